#!/usr/bin/env bash
# Whole-conversion benchmark: generates lots with stdfgen, then times stdfconv on them (plain and
# gzip) against the header walk and zcat of the same files, all in one run, and prints medians,
# ratios and peak memory. Usage: bench/conversion.sh [runs]   (default 5 runs per command)
# Environment: VANTU_BENCH_DIR (where the lots go, default build/bench-data), VANTU_BENCH_SKIP_GB=1
# to leave out the 1 GB scaling lot, VANTU_BENCH_BUILD (the build folder whose stdfconv is timed,
# default build/release; give one configured with -DVANTU_BUILD_BENCH=ON to compare revisions).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
root=$(pwd)
data=${VANTU_BENCH_DIR:-$root/build/bench-data}
build=${VANTU_BENCH_BUILD:-$root/build/release}

./scripts/setup-deps.sh
if [ -z "${VANTU_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTU_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target stdfconv stdfgen header_walk >/dev/null
mkdir -p "$data"

# Lot shapes: 4 sites, 2,000 parts per wafer, 500 parametric tests, some MPRs, FTRs and DTRs.
common=(--sites 4 --parts-per-wafer 2000 --tests 500 --mpr 4 --ftr 4 --dtr --seed 7)
gen() {  # name parts extra-options...
  local name=$1 parts=$2
  shift 2
  if [ ! -s "$data/$name.stdf" ]; then
    "$build/stdfgen" "${common[@]}" --parts "$parts" "$@" -o "$data/$name.stdf"
  fi
  if [ ! -s "$data/$name.stdf.gz" ]; then
    gzip -1 -c "$data/$name.stdf" >"$data/$name.stdf.gz"
  fi
}
gen full 3000 --full
gen compact 7500
lots=(full compact)
if [ "${VANTU_BENCH_SKIP_GB:-0}" != 1 ]; then
  gen full1g 30000 --full
  lots+=(full1g)
fi

timings=$data/timings.txt
: >"$timings"
measure() {  # label command...
  local label=$1
  shift
  local start end
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%M' -o "$data/.rss" "$@" >/dev/null 2>"$data/.err"; then
    echo "failed: $*" >&2
    cat "$data/.err" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "$label $(( (end - start) / 1000 )) $(tail -n 1 "$data/.rss")" >>"$timings"
}

for ((i = 1; i <= runs; i++)); do
  for lot in "${lots[@]}"; do
    measure "walk:$lot" "$build/bench/header_walk" "$data/$lot.stdf"
    measure "conv:$lot" "$build/stdfconv" "$data/$lot.stdf" "$data/$lot.csv"
    measure "zcat:$lot" sh -c "zcat '$data/$lot.stdf.gz' >/dev/null"
    measure "convgz:$lot" "$build/stdfconv" "$data/$lot.stdf.gz" "$data/$lot.gz.csv"
  done
done

python3 - "$timings" "$data" "${lots[@]}" <<'PY'
import os, statistics, sys
path, data, lots = sys.argv[1], sys.argv[2], sys.argv[3:]
times, mem = {}, {}
for line in open(path):
    label, micros, kib = line.split()
    times.setdefault(label, []).append(int(micros) / 1e6)
    mem.setdefault(label, []).append(int(kib) * 1024)
med = {k: statistics.median(v) for k, v in times.items()}
peak = {k: max(v) for k, v in mem.items()}

def results(lot):
    # Stored results = part rows x value cells of the datalog (header cells after the fixed ones).
    csv = os.path.join(data, lot + ".csv")
    rows = 0
    with open(csv, encoding="latin-1") as f:
        header = f.readline()
        tests = sum(1 for c in header.split(",") if c.startswith('"') and not c.startswith('"PF'))
        for line in f:
            if line.startswith(",,,,,"):
                continue
            rows += 1
    return rows * max(tests, 1), rows, tests

print(f"{'lot':8} {'MB':>7} {'walk s':>8} {'conv s':>8} {'ratio':>6} {'zcat s':>8} {'conv.gz s':>9} {'ratio':>6} {'peak MB':>8} {'B/result':>9}")
per_mb = {}
for lot in lots:
    size = os.path.getsize(os.path.join(data, lot + ".stdf"))
    n, rows, tests = results(lot)
    w, c, z, g = med["walk:" + lot], med["conv:" + lot], med["zcat:" + lot], med["convgz:" + lot]
    p = peak["conv:" + lot]
    per_mb[lot] = (c / (size / 1e6), p / (size / 1e6))
    print(f"{lot:8} {size/1e6:7.1f} {w:8.3f} {c:8.3f} {c/max(w,1e-3):6.1f} {z:8.3f} {g:9.3f} {g/max(z,1e-3):6.2f} {p/1e6:8.1f} {p/max(n,1):9.1f}")
    print(f"         ({rows} part rows x {tests} test columns; peak/input {p/size:.2f})")
if "full1g" in per_mb:
    t_small, m_small = per_mb["full"]
    t_big, m_big = per_mb["full1g"]
    print(f"scaling full1g/full: time per MB {t_big/t_small:.2f}x, memory per MB {m_big/m_small:.2f}x")
print("targets: full conv <= 12x walk; compact conv <= 40x walk; gzip conv <= 1.3x zcat;")
print("         full peak <= input size; compact <= 80 B/result; 1 GB lot within 1.2x per MB")
PY
