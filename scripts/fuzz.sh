#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for the given number of seconds,
# starting from the replay seeds and the committed corpus of small generated lots (fuzz/corpus/
# <target>), with the dictionary of record headers for the file targets. New inputs go to
# build/fuzz/corpus/<target>. A long run: scripts/fuzz.sh 3600 (an hour per target).
# -close_fd_mask=3 sends what the library itself prints (a line per damaged record, on standard
# output and standard error) to /dev/null; libFuzzer's own output, sanitizer reports and the
# targets' invariant messages still come through.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ "$seconds" -gt 0 ] || exit 0
# clang 19's libFuzzer keeps its rare-feature bookkeeping cheap (with clang 14's it took more
# than half of the datalog target's time); another clang++ serves when 19 is missing.
cxx=$(command -v clang++-19 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "clang++ not found: fuzzing skipped"
  exit 0
fi
cc=${cxx/clang++/clang}
# A build made by another compiler is configured afresh.
if [ -f build/fuzz/CMakeCache.txt ] && ! grep -q "CMAKE_CXX_COMPILER:[A-Z]*=$cxx\$" build/fuzz/CMakeCache.txt; then
  rm -rf build/fuzz/CMakeCache.txt build/fuzz/CMakeFiles
fi
CC=$cc CXX=$cxx cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTU_BUILD_FUZZ=ON -DVANTU_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  stem=${name#fuzz_}
  extra=()
  [ -d "fuzz/corpus/$stem" ] && extra+=("fuzz/corpus/$stem")
  dict=()
  [ "$stem" != record_decode ] && dict=(-dict=fuzz/stdf.dict)
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 "${dict[@]}" "$corpus" fuzz/seeds "${extra[@]}" \
    2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$name failed"; exit 1; }
done
