#!/usr/bin/env bash
# Whole-conversion benchmark: generates lots with stdfgen, then times stdfconv on them (plain and
# gzip) against the header walk and zcat of the same files, all in one run, and prints medians,
# ratios and peak memory. Usage: bench/conversion.sh [runs]   (default 5 runs per command)
# Environment: VANTU_BENCH_DIR (where the lots go, default build/bench-data), VANTU_BENCH_SKIP_GB=1
# to leave out the 4 GB scaling lot, VANTU_BENCH_BOUNDED (the --max-memory of the bounded runs,
# default 64M), VANTU_BENCH_BUILD (the build folder whose stdfconv is timed, default
# build/release; give one configured with -DVANTU_BUILD_BENCH=ON to compare revisions).
# The "conv" runs read their input twice (VANTU_TWO_PASS=on: plan, then write each part's row as
# it is read again), the "one" runs once (VANTU_TWO_PASS=off: every part held), the "def" runs
# as stdfconv chooses by default, the "bounded" runs as it chooses for their budget (two passes
# past half of it); the "busy" runs convert
# beside a `yes >/dev/null` that keeps one core taken. Every time is printed less the median time of
# starting the program (`stdfconv --version`, the walk of an empty file). VANTU_PYTHON: a Python with the vantu package
# installed (e.g. build/python-venv/bin/python after test.sh): read_datalog of each lot is then
# timed too, inside Python.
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
: >"$data/empty.stdf"  # the walk's own start

# Lot shapes: 4 sites, 2,000 parts per wafer, 500 parametric tests, some MPRs, FTRs and DTRs.
common=(--sites 4 --parts-per-wafer 2000 --tests 500 --mpr 4 --ftr 4 --dtr --seed 7)
gen() {  # name parts extra-options...
  local name=$1 parts=$2
  shift 2
  if [ ! -s "$data/$name.stdf" ]; then
    "$build/stdfgen" "${common[@]}" --parts "$parts" "$@" -o "$data/$name.stdf"
  fi
}
gz() {  # name
  if [ ! -s "$data/$1.stdf.gz" ]; then
    gzip -1 -c "$data/$1.stdf" >"$data/$1.stdf.gz"
  fi
}
gen full 3000 --full
gen compact 7500
gz full
gz compact
lots=(full compact)
# The real tester lot with its part records repeated 20 times (its record mix differs from the
# generated lots'), when the shared data folder has it.
real=$root/../shared/data/lot2.stdf.gz
if [ -s "$real" ]; then
  [ -s "$data/real20.stdf" ] || /usr/bin/python3 bench/repeat_parts.py "$real" "$data/real20.stdf" 20
  gz real20
  lots+=(real20)
fi
# About 4 GB, converted in the bounded mode only (no gzip copy: compressing it takes minutes).
big=()
if [ "${VANTU_BENCH_SKIP_GB:-0}" != 1 ]; then
  gen full4g 120000 --full
  big=(full4g)
fi
# The budget of the bounded runs: well below the in-memory model of every lot, so that parts
# move to the temporary file in all of them.
bounded=${VANTU_BENCH_BOUNDED:-64M}
# A stdfconv from before --max-memory (VANTU_BENCH_BUILD of an older revision) holds every lot in
# memory: it is timed without the option and without bounded runs.
whole=(--max-memory 0)
# (grep reads the whole help: with -q it could stop early and fail the pipe.)
if ! "$build/stdfconv" --help | grep -- --max-memory >/dev/null; then
  whole=()
  bounded=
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

pyread=${VANTU_PYTHON:-}
# read_datalog timed inside Python, pandas imported first (importing it alone takes 0.3 to 1 s).
pymeasure() {  # label file
  "$pyread" -c "import resource, sys, time, pandas, vantu
start = time.perf_counter()
vantu.read_datalog(sys.argv[1])
took = time.perf_counter() - start
print(int(took * 1e6), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)" "$2" |
    sed "s/^/$1 /" >>"$timings"
}
for ((i = 1; i <= runs; i++)); do
  measure "start" "$build/stdfconv" --version
  measure "walkstart" "$build/bench/header_walk" "$data/empty.stdf"
  for lot in "${lots[@]}"; do
    if [ -n "$pyread" ]; then
      pymeasure "pyread:$lot" "$data/$lot.stdf"
    fi
    measure "walk:$lot" "$build/bench/header_walk" "$data/$lot.stdf"
    measure "conv:$lot" env VANTU_TWO_PASS=on "$build/stdfconv" "${whole[@]}" "$data/$lot.stdf" \
      "$data/$lot.csv"
    measure "one:$lot" env VANTU_TWO_PASS=off "$build/stdfconv" "${whole[@]}" "$data/$lot.stdf" \
      "$data/$lot.one.csv"
    measure "def:$lot" "$build/stdfconv" "$data/$lot.stdf" "$data/$lot.def.csv"
    if [ -n "$bounded" ]; then
      measure "bounded:$lot" "$build/stdfconv" --max-memory "$bounded" "$data/$lot.stdf" \
        "$data/$lot.bounded.csv"
    fi
    measure "zcat:$lot" sh -c "zcat '$data/$lot.stdf.gz' >/dev/null"
    measure "convgz:$lot" "$build/stdfconv" "$data/$lot.stdf.gz" "$data/$lot.gz.csv"
  done
  for lot in "${big[@]}"; do
    [ -n "$bounded" ] || continue
    measure "walk:$lot" "$build/bench/header_walk" "$data/$lot.stdf"
    measure "bounded:$lot" "$build/stdfconv" --max-memory "$bounded" "$data/$lot.stdf" \
      "$data/$lot.bounded.csv"
  done
done
# Beside a process that keeps one core busy.
yes >/dev/null &
busy=$!
for ((i = 1; i <= runs; i++)); do
  for lot in "${lots[@]}"; do
    measure "busy:$lot" env VANTU_TWO_PASS=on "$build/stdfconv" "$data/$lot.stdf" \
      "$data/$lot.busy.csv"
    measure "busyone:$lot" env VANTU_TWO_PASS=off "$build/stdfconv" "$data/$lot.stdf" \
      "$data/$lot.busyone.csv"
    measure "busygz:$lot" "$build/stdfconv" "$data/$lot.stdf.gz" "$data/$lot.busygz.csv"
    measure "busydef:$lot" "$build/stdfconv" "$data/$lot.stdf" "$data/$lot.busydef.csv"
  done
done
kill "$busy"
for lot in "${lots[@]}"; do
  cmp "$data/$lot.csv" "$data/$lot.one.csv"
  cmp "$data/$lot.csv" "$data/$lot.busy.csv"
  cmp "$data/$lot.csv" "$data/$lot.def.csv"
  cmp "$data/$lot.csv" "$data/$lot.busydef.csv"
  cmp "$data/$lot.gz.csv" "$data/$lot.busygz.csv"  # (the file column names the .gz)
done
if [ -n "$bounded" ]; then
  for lot in "${lots[@]}"; do
    cmp "$data/$lot.csv" "$data/$lot.bounded.csv"
  done
fi

/usr/bin/python3 - "$timings" "$data" "$bounded" "${lots[@]}" "${big[@]}" <<'PY'
import os, statistics, sys
path, data, bounded, lots = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
times, mem = {}, {}
for line in open(path):
    label, micros, kib = line.split()
    times.setdefault(label, []).append(int(micros) / 1e6)
    mem.setdefault(label, []).append(int(kib) * 1024)
# Medians less the start of a process (of Python and the package, for read_datalog).
start = statistics.median(times.pop("start", [0.0]))
walkstart = statistics.median(times.pop("walkstart", [0.0]))
for k in ("start", "walkstart"):
    mem.pop(k, None)
def less_start(label):
    if label.startswith("pyread:"):
        return 0.0  # timed inside Python
    return walkstart if label.startswith("walk:") else start
med = {k: max(statistics.median(v) - less_start(k), 1e-3) for k, v in times.items()}
print(f"process start: stdfconv {start*1e3:.1f} ms, header walk {walkstart*1e3:.1f} ms"
      " (each as timed here, on an empty run): taken off every time below")
peak = {k: max(v) for k, v in mem.items()}

def results(lot):
    # Stored results = part rows x value cells of the datalog (header cells after the fixed ones).
    csv = os.path.join(data, lot + ".csv")
    if not os.path.exists(csv):
        csv = os.path.join(data, lot + ".bounded.csv")
    rows = 0
    with open(csv, encoding="latin-1") as f:
        header = f.readline()
        tests = sum(1 for c in header.split(",") if c.startswith('"') and not c.startswith('"PF'))
        for line in f:
            if line.startswith(",,,,,"):
                continue
            rows += 1
    return rows * max(tests, 1), rows, tests

print(f"bounded runs: --max-memory {bounded or '(none: this stdfconv has no such option)'}")
print(f"{'lot':8} {'MB':>7} {'walk s':>7} {'conv s':>7} {'ratio':>6} {'bnd s':>7} {'ratio':>6}"
      f" {'zcat s':>7} {'gz s':>7} {'ratio':>6} {'peak MB':>8} {'bnd MB':>7} {'B/result':>8}")
per_mb = {}
for lot in lots:
    if "walk:" + lot not in med:
        continue
    size = os.path.getsize(os.path.join(data, lot + ".stdf"))
    n, rows, tests = results(lot)
    w, b = med["walk:" + lot], med.get("bounded:" + lot)
    c, z, g = med.get("conv:" + lot), med.get("zcat:" + lot), med.get("convgz:" + lot)
    p, pb = peak.get("conv:" + lot), peak.get("bounded:" + lot)
    if b:
        per_mb[lot] = b / (size / 1e6)
    line = f"{lot:8} {size/1e6:7.1f} {w:7.3f} "
    line += f"{c:7.3f} {c/max(w,1e-3):6.1f} " if c else f"{'-':>7} {'-':>6} "
    line += f"{b:7.3f} {b/max(w,1e-3):6.1f} " if b else f"{'-':>7} {'-':>6} "
    line += f"{z:7.3f} {g:7.3f} {g/max(z,1e-3):6.2f} " if z else f"{'-':>7} {'-':>7} {'-':>6} "
    line += f"{p/1e6:8.1f} " if p else f"{'-':>8} "
    line += f"{pb/1e6:7.1f} " if pb else f"{'-':>7} "
    line += f"{(p or pb)/max(n,1):8.1f}"
    print(line)
    print(f"         ({rows} part rows x {tests} test columns)")
if "full4g" in per_mb:
    print(f"scaling full4g/full (bounded): time per MB {per_mb['full4g']/per_mb['full']:.2f}x")
print(f"{'lot':8} {'one s':>7} {'ratio':>6} {'one MB':>7} {'2-pass':>7} {'busy s':>7} {'x idle':>6}"
      f" {'busy1 s':>7} {'x idle':>6}")
for lot in lots:
    if "one:" + lot not in med:
        continue
    w, c, o = med["walk:" + lot], med["conv:" + lot], med["one:" + lot]
    bz, bo = med.get("busy:" + lot), med.get("busyone:" + lot)
    line = f"{lot:8} {o:7.3f} {o/max(w,1e-3):6.1f} {peak['one:' + lot]/1e6:7.1f} {o/c:6.2f}x "
    line += f"{bz:7.3f} {bz/c:6.2f} {bo:7.3f} {bo/o:6.2f}" if bz and bo else ""
    print(line)
print("(conv: two passes; one: VANTU_TWO_PASS=off; 2-pass: one-pass time / two-pass time;")
print(" busy: two passes beside yes >/dev/null; busy1: one pass beside it)")
print(f"{'lot':8} {'def s':>7} {'x walk':>6} {'def MB':>7} {'busy s':>7} {'x idle':>6} {'gz s':>7}"
      f" {'x zcat':>6} {'busygz s':>8} {'x idle':>6} {'pyread s':>8} {'x def':>6}")
for lot in lots:
    if "def:" + lot not in med:
        continue
    w, d, bd = med["walk:" + lot], med["def:" + lot], med.get("busydef:" + lot)
    g, z, bg = med.get("convgz:" + lot), med.get("zcat:" + lot), med.get("busygz:" + lot)
    line = f"{lot:8} {d:7.3f} {d/w:6.1f} {peak['def:' + lot]/1e6:7.1f} "
    line += f"{bd:7.3f} {bd/d:6.2f} " if bd else f"{'-':>7} {'-':>6} "
    line += f"{g:7.3f} {g/z:6.2f} "
    line += f"{bg:8.3f} {bg/g:6.2f} " if bg else f"{'-':>8} {'-':>6} "
    py = med.get("pyread:" + lot)
    line += f"{py:8.3f} {py/d:6.2f}" if py else ""
    print(line)
print("(def: stdfconv as it chooses, idle and beside yes >/dev/null; gz: as it chooses on the")
print(" gzip copy; pyread: read_datalog, against stdfconv as it chooses)")
print("targets: real20 <= 5x walk; compact <= 7x walk; gzip <= 1.0x zcat; beside a busy core")
print("         <= 1.35x idle; read_datalog <= 1.3x stdfconv on real20; full4g (bounded) <= 64 MB")
print("         peak and time per MB within 1.1x of the 100 MB lot's")
PY
