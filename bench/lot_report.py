"""Times the lot report of the 100 MB full-record lot: reading the table, writing the page, and
the page's size.

Usage: PYTHON bench/lot_report.py [BUILD_DIR]   (BUILD_DIR holds stdfgen and stdfconv; default
build/release). The table comes from vantu.read_datalog when PYTHON has the package installed
(e.g. build/python-venv/bin/python), otherwise from stdfconv's datalog read with pandas (the route
the report tests take without it). The report module is this tree's.
"""

import importlib.util
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.append(os.path.join(ROOT, "tests", "python"))
_spec = importlib.util.spec_from_file_location(
    "vantu_report_bench", os.path.join(ROOT, "python", "vantu", "lot_report.py")
)
lot_report = importlib.util.module_from_spec(_spec)
sys.modules[_spec.name] = lot_report
_spec.loader.exec_module(lot_report)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    work = tempfile.mkdtemp(prefix="vantu-report-bench-")
    stdf = os.path.join(work, "lot.stdf")
    subprocess.run(
        [
            os.path.join(build, "stdfgen"),
            "--parts",
            "3000",
            "--tests",
            "500",
            "--sites",
            "4",
            "--parts-per-wafer",
            "2000",
            "--mpr",
            "2",
            "--ftr",
            "3",
            "--dtr",
            "--full",
            "-o",
            stdf,
        ],
        check=True,
    )
    wall, cpu = time.perf_counter(), time.process_time()
    try:
        import vantu

        df = vantu.read_datalog(stdf, limits=True, pf=True)
        route = "vantu.read_datalog"
    except (ImportError, AttributeError):
        import datalog_adapter

        csv = os.path.join(work, "lot.csv")
        subprocess.run(
            [os.path.join(build, "stdfconv"), stdf, csv], check=True, stdout=subprocess.DEVNULL
        )
        df = datalog_adapter.read_datalog_csv(csv)
        route = "stdfconv + pandas.read_csv"
    read_wall, read_cpu = time.perf_counter() - wall, time.process_time() - cpu
    summary = lot_report.write_report(df, os.path.join(work, "lot.html"), paths=[stdf])
    total_wall, total_cpu = time.perf_counter() - wall, time.process_time() - cpu
    print(
        "input %.1f MB, %d parts x %d test columns, table by %s"
        % (os.path.getsize(stdf) / 1e6, summary["parts"], summary["tests"], route)
    )
    print("read table    %.2f s wall (%.2f s CPU of this process)" % (read_wall, read_cpu))
    print("write report  %.2f s wall (%.2f s CPU)" % (summary["seconds"], total_cpu - read_cpu))
    print("total         %.2f s wall (%.2f s CPU)" % (total_wall, total_cpu))
    print(
        "page          %.2f MB, %d images, %d histograms"
        % (summary["bytes"] / 1e6, summary["images"], summary["histograms"])
    )
    subprocess.run(["rm", "-rf", work], check=True)


if __name__ == "__main__":
    main()
