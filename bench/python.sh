#!/usr/bin/env bash
# Python package benchmark: read_datalog of the 100 MB full-record lot of bench/conversion.sh
# against stdfconv alone and against stdfconv + pandas.read_csv, peak memory of each, and the
# records() throughput over the whole file. Usage: bench/python.sh [runs]   (default 5)
# Environment: VANTU_BENCH_DIR (where the lot goes, default build/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
root=$(pwd)
data=${VANTU_BENCH_DIR:-$root/build/bench-data}
venv=$root/build/python-venv

./scripts/setup-deps.sh
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install -q --no-build-isolation ./python
cmake --build build/python -j "$(nproc)" --target stdfconv stdfgen >/dev/null
mkdir -p "$data"
lot=$data/full.stdf
if [ ! -s "$lot" ]; then
  build/python/stdfgen --sites 4 --parts-per-wafer 2000 --tests 500 --mpr 4 --ftr 4 --dtr --seed 7 \
    --parts 3000 --full -o "$lot"
fi

"$venv/bin/python" - "$runs" "$lot" "$root/build/python/stdfconv" "$data" <<'PY'
import os, statistics, subprocess, sys, time
runs, lot, stdfconv, data = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
python = sys.executable
csv = os.path.join(data, "full.py.csv")

def measure(command, env=None):
    """Wall seconds and peak resident set (bytes) of one process."""
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *command], capture_output=True, text=True,
                         env=env)
    seconds = time.perf_counter() - start
    if out.returncode != 0:
        sys.exit(f"failed: {command}\n{out.stderr}")
    return seconds, int(out.stderr.strip().splitlines()[-1]) * 1024, out.stdout

# The two-argument stdfconv writes limit lines and pass/fail columns: read_datalog(pf=True) builds
# the same table. The CSV route must skip the three limit lines to keep test columns numeric.
read_csv = ("import pandas, sys; df = pandas.read_csv(sys.argv[1], skiprows=[1, 2, 3], "
            "low_memory=False); print(df.shape)")
# read_datalog is timed inside the process, after pandas is imported (as in a session); the
# process's wall time is reported besides.
read_datalog = ("import pandas, vantu, sys, time; t = time.perf_counter(); "
                "df = vantu.read_datalog(sys.argv[1], pf=True); "
                "print(df.shape, time.perf_counter() - t)")
# With a small memory budget the store reuses its pages (parts wait in a temporary file).
read_datalog_budget = read_datalog.replace("pf=True", "pf=True, max_memory='16M'")
huge = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.hugetlb=1")
records_all = ("import vantu, sys, time; t = time.perf_counter(); n = sum(1 for r in "
               "vantu.records(sys.argv[1])); print(n, time.perf_counter() - t)")
records_ptr = ("import vantu, sys, time; t = time.perf_counter(); s = 0.0\n"
               "for r in vantu.records(sys.argv[1], types=('PTR',)): s += r.RESULT\n"
               "print(time.perf_counter() - t)")
times, peaks = {}, {}
shapes = {}
for _ in range(runs):
    for label, command in (
            ("stdfconv", [stdfconv, lot, csv]),
            ("read_csv", [python, "-c", read_csv, csv]),
            ("read_datalog", [python, "-c", read_datalog, lot]),
            ("read_datalog_huge", [python, "-c", read_datalog, lot]),
            ("read_datalog_budget", [python, "-c", read_datalog_budget, lot]),
            ("records", [python, "-c", records_all, lot]),
            ("records_ptr", [python, "-c", records_ptr, lot])):
        seconds, peak, out = measure(command, huge if label.endswith("_huge") else None)
        if label.startswith(("records", "read_datalog")):
            times.setdefault(label + "_process", []).append(seconds)
            seconds = float(out.split()[-1])  # the call alone, without the imports
        times.setdefault(label, []).append(seconds)
        peaks[label] = max(peaks.get(label, 0), peak)
        shapes[label] = out.strip()
med = {k: statistics.median(v) for k, v in times.items()}
size = os.path.getsize(lot)
route = med["stdfconv"] + med["read_csv"]
print(f"lot: {lot} ({size / 1e6:.1f} MB); medians of {runs} runs")
print(f"{'what':34} {'seconds':>8} {'peak MB':>8}")
print(f"{'stdfconv alone':34} {med['stdfconv']:8.3f} {peaks['stdfconv'] / 1e6:8.1f}")
print(f"{'pandas.read_csv of its datalog':34} {med['read_csv']:8.3f} {peaks['read_csv'] / 1e6:8.1f}")
print(f"{'stdfconv + read_csv':34} {route:8.3f}")
for label, what in (("read_datalog", "vantu.read_datalog"),
                    ("read_datalog_huge", "  with a huge-page heap"),
                    ("read_datalog_budget", "  with max_memory='16M'")):
    print(f"{what:34} {med[label]:8.3f} {peaks[label] / 1e6:8.1f}   (whole process "
          f"{med[label + '_process']:.3f} s)")
    print(f"  / stdfconv alone: {med[label] / med['stdfconv']:.2f} (target <= 1.3); CSV route / "
          f"it: {route / med[label]:.2f} (target >= 3)")
print(f"shapes: {shapes['read_datalog'].rsplit(' ', 1)[0]} vs read_csv {shapes['read_csv']}")
print(f"records(), every record: {med['records']:.3f} s = {size / 1e6 / med['records']:.1f} MB/s"
      f" (peak {peaks['records'] / 1e6:.1f} MB; {shapes['records'].split()[0]} records)")
print(f"records(types=('PTR',)) reading RESULT: {med['records_ptr']:.3f} s = "
      f"{size / 1e6 / med['records_ptr']:.1f} MB/s (target >= 40 MB/s)")
PY
