#!/usr/bin/env bash
# Batch benchmark of stdfconv -d: generates 8 lots of about 100 MB with stdfgen, converts them all
# with -j 1 and with -j 2, and prints the wall-clock seconds of each run, the speed-up and the
# load average of the machine. The lots and datalogs go to a scratch folder that is deleted at
# the end. Usage: bench/batch.sh [runs]   (default 1 run per job count)
# Environment: VANTU_BENCH_DIR (scratch folder, default /tmp/vantu-batch-bench), VANTU_BENCH_BUILD
# (the build folder whose stdfconv is timed, default build/release), VANTU_BENCH_LOTS (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
root=$(pwd)
data=${VANTU_BENCH_DIR:-/tmp/vantu-batch-bench}
build=${VANTU_BENCH_BUILD:-$root/build/release}
lots=${VANTU_BENCH_LOTS:-8}

if [ -z "${VANTU_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target stdfconv stdfgen >/dev/null

mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

# About 100 MB each: 4 sites, 2,000 parts per wafer, 500 parametric tests with all optional
# fields, some MPRs, FTRs and DTRs; each lot with its own seed.
inputs=()
for ((i = 1; i <= lots; i++)); do
  "$build/stdfgen" --sites 4 --parts-per-wafer 2000 --tests 500 --mpr 4 --ftr 4 --dtr --full \
    --parts 3000 --seed "$i" -o "$data/lot$i.stdf"
  inputs+=("$data/lot$i.stdf")
done
total=$(du -cb "${inputs[@]}" | tail -n 1 | cut -f 1)
echo "inputs: $lots lots, $((total / 1000000)) MB in all"

for ((run = 1; run <= runs; run++)); do
  for jobs in 1 2; do
    rm -rf "$data/out"
    load=$(cut -d ' ' -f 1 /proc/loadavg)
    start=$(date +%s%N)
    "$build/stdfconv" -q --no-progress -d "$data/out" -j "$jobs" "${inputs[@]}"
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    echo "run $run  -j $jobs  $((ms / 1000)).$(printf '%03d' $((ms % 1000))) s  $((total / 1000 / ms)) MB/s  load before: $load"
    eval "ms$jobs=$ms"
  done
  echo "run $run  speed-up of -j 2 over -j 1: $(awk "BEGIN { printf \"%.2f\", $ms1 / $ms2 }")"
done
