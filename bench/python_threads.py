"""Python threads benchmark: read_datalog of four lots one after another against the same four
reads on a ThreadPoolExecutor of four workers, in one process, with the tables compared.

    build/python-venv/bin/python bench/python_threads.py [runs]    (default 5)

The package must be installed as the README says (test.sh and bench/python.sh install it into
build/python-venv). Environment: VANTU_BENCH_DIR (where the lots go, default build/bench-data),
VANTU_STDFGEN (default build/python/stdfgen, else build/release/stdfgen).
"""
import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pandas  # noqa: F401  (imported before timing, as in a session)

import vantu

ROOT = Path(__file__).resolve().parents[1]
LOTS = 4
# About 34 MB each: 1,000 parts x 500 parametric tests with every optional field, 4 MPRs,
# 4 FTRs and DTRs on 4 sites; seeds 11 to 14 make four different lots.
LOT_ARGS = ["--sites", "4", "--parts-per-wafer", "1000", "--tests", "500", "--mpr", "4",
            "--ftr", "4", "--dtr", "--parts", "1000", "--full"]


def stdfgen():
    given = os.environ.get("VANTU_STDFGEN")
    candidates = [given] if given else [ROOT / "build/python/stdfgen",
                                        ROOT / "build/release/stdfgen"]
    for candidate in candidates:
        if candidate and Path(candidate).is_file():
            return str(candidate)
    sys.exit("python_threads: no stdfgen built (set VANTU_STDFGEN)")


def make_lots():
    folder = Path(os.environ.get("VANTU_BENCH_DIR", ROOT / "build/bench-data"))
    folder.mkdir(parents=True, exist_ok=True)
    lots = []
    for i in range(LOTS):
        lot = folder / f"threads{i}.stdf"
        if not lot.is_file() or lot.stat().st_size == 0:
            subprocess.run([stdfgen(), *LOT_ARGS, "--seed", str(11 + i), "-o", str(lot)],
                           check=True, stdout=subprocess.DEVNULL)
        lots.append(str(lot))
    return lots


def serial(lots):
    return [vantu.read_datalog(lot) for lot in lots]


def pooled(pool, lots):
    return list(pool.map(vantu.read_datalog, lots))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    lots = make_lots()
    megabytes = sum(os.path.getsize(lot) for lot in lots) / 1e6
    load_before = os.getloadavg()[0]
    times = {"serial": [], "pool": []}
    with ThreadPoolExecutor(max_workers=LOTS) as pool:
        expected = serial(lots)  # a first pass warms the page cache and the heap
        for run in range(runs):
            # The order alternates so that neither form always runs on a warmer heap.
            for form in (("serial", "pool") if run % 2 == 0 else ("pool", "serial")):
                start = time.perf_counter()
                tables = serial(lots) if form == "serial" else pooled(pool, lots)
                times[form].append(time.perf_counter() - start)
                for alone, got in zip(expected, tables):
                    if not alone.equals(got):
                        sys.exit(f"python_threads: the {form} tables differ from the first pass")
    load_after = os.getloadavg()[0]
    rows = sum(len(t) for t in expected)
    print(f"{LOTS} lots, {megabytes:.1f} MB, {rows} rows in all; {runs} runs; "
          f"{os.cpu_count()} cores; load average {load_before:.1f} before, {load_after:.1f} after")
    print("| Form | Median s | Fastest s | MB/s (median) |")
    print("| --- | ---: | ---: | ---: |")
    for form, label in (("serial", "one after another"), ("pool", "ThreadPoolExecutor(4)")):
        median = statistics.median(times[form])
        print(f"| {label} | {median:.3f} | {min(times[form]):.3f} | {megabytes / median:.1f} |")
    print(f"Speed-up of the pool (medians): "
          f"{statistics.median(times['serial']) / statistics.median(times['pool']):.2f}")


if __name__ == "__main__":
    main()
