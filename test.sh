#!/usr/bin/env bash
# Builds vantu with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, then runs
# each fuzz target briefly (VANTU_FUZZ_SECONDS, default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh
jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVANTU_SANITIZE=ON -DVANTU_BUILD_TESTS=ON \
  -DVANTU_BUILD_FUZZ=ON -DVANTU_BUILD_BENCH=OFF >/dev/null
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")
./scripts/fuzz.sh "${VANTU_FUZZ_SECONDS:-60}"
echo "All tests passed."
