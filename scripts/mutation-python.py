"""Damaged copies read through Python: for every copy in a folder (written by
``stdfmutate --write-only``), the rows of ``vantu.read_datalog`` must be the part rows of
``stdfconv -o --no-pf`` (0 where it writes no datalog, as where Python raises StdfError).

    python scripts/mutation-python.py STDFCONV FOLDER [KEEP]

Run by scripts/mutation-campaign.sh with the virtual environment of the test command; exit status
1 names every copy where the two disagree, each moved into KEEP when given.
"""
import csv
import shutil
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

import vantu


def stdfconv_rows(stdfconv, copy, output):
    """Part rows of stdfconv's datalog: every record after the header (limit lines left out)."""
    output.unlink(missing_ok=True)
    subprocess.run([stdfconv, "-o", str(output), "--no-pf", "--no-limits", str(copy)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    if not output.exists():
        return 0
    with open(output, encoding="latin-1", newline="") as f:
        return max(sum(1 for _ in csv.reader(f)) - 1, 0)


def python_rows(copy):
    """The table's rows, 0 for StdfError, or the text of any other exception."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return len(vantu.read_datalog(copy))
        except vantu.StdfError:
            return 0
        except Exception as e:  # noqa: BLE001  (any other exception is a finding)
            return f"{type(e).__name__}: {e}"


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    stdfconv, folder = argv[1], Path(argv[2])
    keep = Path(argv[3]) if len(argv) == 4 else None
    copies = sorted(p for p in folder.iterdir() if p.name.startswith("copy-"))
    if not copies:
        sys.exit(f"mutation-python: no copies in {folder}")
    disagreeing = []
    rows = 0
    with tempfile.TemporaryDirectory() as work:
        output = Path(work) / "datalog.csv"
        for copy in copies:
            expected = stdfconv_rows(stdfconv, copy, output)
            got = python_rows(copy)
            rows += got if isinstance(got, int) else 0
            if got != expected:
                disagreeing.append(copy)
                print(f"{copy.name}: read_datalog {got if isinstance(got, str) else f'{got} rows'}"
                      f", stdfconv -o {expected} rows", file=sys.stderr)
    if keep is not None and disagreeing:
        keep.mkdir(parents=True, exist_ok=True)
        for copy in disagreeing:
            shutil.move(str(copy), str(keep / ("python-" + copy.name)))
    print(f"mutation-python: {len(copies)} copies, {rows} rows read, "
          f"{len(disagreeing)} disagreeing with stdfconv")
    return 1 if disagreeing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
