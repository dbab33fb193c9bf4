#!/usr/bin/env bash
# Builds vantu with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, runs the
# tests that start threads (the read-ahead, conversions at once) under ThreadSanitizer, builds the
# Python package into build/python-venv and runs its tests, installs the R package into a temporary
# library and runs its tests and R CMD check (skipped without R), runs each fuzz target briefly
# (VANTU_FUZZ_SECONDS, default 60; 0 skips fuzzing), then cross-compiles the Windows package and
# tests it under Wine against this build (skipped, with a line saying so, without Wine).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh
jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVANTU_SANITIZE=ON -DVANTU_BUILD_TESTS=ON \
  -DVANTU_BUILD_FUZZ=ON -DVANTU_BUILD_BENCH=OFF >/dev/null
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")
# Threads under ThreadSanitizer, in a build of their own: the input tests whose reads start the
# read-ahead thread (large gzip, bzip2, xz and zstd files, from a file or from memory) or follow a
# growing file, then conversions on several threads at once and the load functions' status.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVANTU_BUILD_TESTS=ON -DVANTU_BUILD_FUZZ=OFF \
  -DVANTU_BUILD_BENCH=OFF -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target input_tests datalog_tests api_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/input_tests \
  --gtest_filter='GzipReaderTest.*Large*:GzipReaderTest.FollowMode*:GzipReaderTest.*ReadAhead*:GzipReaderTest.Stopped*:MemoryReaderTest.ABuffer*:CompressedInputTest.Large*:CompressedInputTest.FollowMode*'
# Conversions on several threads at once, each with its own reader and printer, two-pass
# conversions whose second read runs in pieces on threads of their own, and the load functions'
# per-thread status.
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/datalog_tests \
  --gtest_filter='ConcurrentConversionTest.*:TwoPassConversionTest.*'
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/api_tests --gtest_filter='*OwnLastCall*' >/dev/null
# The Python package, installed into a virtual environment the way the README says, then its
# tests (they use the stdfgen and stdfconv of the same build folder).
/usr/bin/python3 -m venv --system-site-packages build/python-venv
build/python-venv/bin/pip install -q --no-build-isolation ./python
cmake --build build/python -j "$jobs" --target stdfgen stdfconv >/dev/null
build/python-venv/bin/python -m pytest -q -p no:cacheprovider tests/python
./scripts/test-r.sh
./scripts/fuzz.sh "${VANTU_FUZZ_SECONDS:-60}"
./scripts/test-windows.sh build/test
echo "All tests passed."
