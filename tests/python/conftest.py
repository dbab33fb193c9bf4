"""Shared fixtures of the Python package tests: the tree's stdfgen and stdfconv, generated lots
and a reader of datalog CSV text that keeps whether a cell was quoted."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
REAL_LOT = Path(os.environ.get("VANTU_REAL_LOT", ROOT.parent / "shared" / "data" / "lot2.stdf.gz"))
if not REAL_LOT.exists():
    REAL_LOT = Path("/work/shared/data/lot2.stdf.gz")


def _tool(name):
    given = os.environ.get("VANTU_" + name.upper())
    candidates = [given] if given else []
    candidates += [ROOT / "build" / "python" / name, ROOT / "build" / "release" / name]
    for c in candidates:
        if c and Path(c).is_file() and os.access(c, os.X_OK):
            return str(c)
    return shutil.which(name)


@pytest.fixture(scope="session")
def stdfgen():
    tool = _tool("stdfgen")
    if tool is None:
        pytest.skip("stdfgen not built (set VANTU_STDFGEN)")
    return tool


@pytest.fixture(scope="session")
def stdfconv():
    tool = _tool("stdfconv")
    if tool is None:
        pytest.skip("stdfconv not built (set VANTU_STDFCONV)")
    return tool


class Lots:
    """Generates lots once per session under a temporary folder."""

    def __init__(self, stdfgen, folder):
        self.stdfgen = stdfgen
        self.folder = folder
        self.made = {}

    def get(self, name, *args, truth=False):
        if name not in self.made:
            path = self.folder / (name + (".stdf.gz" if "--gzip" in args else ".stdf"))
            command = [self.stdfgen, "-o", str(path), *args]
            if truth:
                command += ["--truth", str(self.folder / (name + ".truth"))]
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            self.made[name] = path
        return self.made[name]


@pytest.fixture(scope="session")
def lots(stdfgen, tmp_path_factory):
    return Lots(stdfgen, tmp_path_factory.mktemp("lots"))


@pytest.fixture(scope="session")
def small_lot(lots):
    """Two sites, a few parametric, multi-result and functional tests, DTRs, truth file."""
    return lots.get("small", "--parts", "40", "--tests", "6", "--sites", "2", "--mpr", "1",
                    "--ftr", "1", "--dtr", "--parts-per-wafer", "16", truth=True)


@pytest.fixture(scope="session")
def full_lot(lots):
    """Every optional PTR field, four sites, wafers."""
    return lots.get("full", "--parts", "60", "--tests", "12", "--sites", "4", "--mpr", "2",
                    "--ftr", "2", "--dtr", "--full", "--parts-per-wafer", "25", truth=True)


def split_datalog_line(line):
    """Splits one datalog line into (text, quoted) cells. Quoted cells hold no quote or comma
    of their own except inside the quotes; a doubled quote stands for one."""
    cells = []
    i, n = 0, len(line)
    while True:
        if i < n and line[i] == '"':
            j = i + 1
            text = []
            while j < n:
                if line[j] == '"':
                    if j + 1 < n and line[j + 1] == '"':
                        text.append('"')
                        j += 2
                        continue
                    break
                text.append(line[j])
                j += 1
            cells.append(("".join(text), True))
            j += 1
            # Anything between the closing quote and the comma belongs to the cell.
            k = line.find(",", j)
            rest = line[j:] if k < 0 else line[j:k]
            if rest:
                cells[-1] = (cells[-1][0] + rest, True)
            if k < 0:
                break
            i = k + 1
        else:
            k = line.find(",", i)
            cells.append((line[i:] if k < 0 else line[i:k], False))
            if k < 0:
                break
            i = k + 1
    return cells


def read_datalog_csv(path, encoding="latin-1"):
    """The lines of a datalog file, each a list of (text, quoted) cells."""
    with open(path, encoding=encoding, newline="") as f:
        return [split_datalog_line(line.rstrip("\r\n")) for line in f]
