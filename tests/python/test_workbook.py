"""convert(..., format="xlsx") and stdfconv --format xlsx: the workbook read back with pandas
(openpyxl) equals the datalog cell by cell, its formats are there, and its Limits and Bins sheets
hold the limits file and the bin counts."""
import collections
import math
import subprocess

import pandas as pd
import pytest

import vantu
from conftest import read_datalog_csv

openpyxl = pytest.importorskip("openpyxl")

pytestmark = pytest.mark.skipif(not vantu._vantu.workbooks_supported(),
                                reason="vantu built without libxlsxwriter")

RED_FILL = "FFC7CE"


def cell_value(text, quoted):
    """What the workbook holds for one datalog cell: None, a number or a text."""
    if text == "":
        return None
    if not quoted:
        try:
            number = float(text)
        except ValueError:
            return text
        if math.isfinite(number) and not text.startswith(" "):
            return number
    return text


def read_sheets(path):
    return pd.read_excel(path, sheet_name=None, header=None, dtype=object, engine="openpyxl")


def assert_sheet_is_lines(sheet, lines):
    assert sheet.shape == (len(lines), max(len(cells) for cells in lines))
    for r, cells in enumerate(lines):
        for c, (text, quoted) in enumerate(cells):
            got = sheet.iat[r, c]
            want = cell_value(text, quoted)
            if want is None:
                assert pd.isna(got), (r, c, got)
            else:
                assert got == want, (r, c, got, text)


@pytest.fixture(scope="module")
def failing_lot(lots):
    """Enough parts and tests for some failing results (about one in a hundred fails)."""
    return lots.get("failing", "--parts", "400", "--tests", "20", "--sites", "3", "--ftr", "1")


def test_workbook_holds_the_datalog_the_limits_file_and_the_bins(small_lot, tmp_path):
    csv = tmp_path / "lot.csv"
    book = tmp_path / "lot.xlsx"
    vantu.convert(small_lot, csv, limits_file=True)
    report = vantu.convert(small_lot, book, format="xlsx")
    assert report["output"] == str(book)
    # Nothing but the workbook is left beside it.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["lot.csv", "lot.csv.limits", "lot.xlsx"]
    sheets = read_sheets(book)
    assert list(sheets) == ["Datalog", "Limits", "Bins"]
    lines = read_datalog_csv(csv)
    assert_sheet_is_lines(sheets["Datalog"], lines)
    assert_sheet_is_lines(sheets["Limits"], read_datalog_csv(str(csv) + ".limits"))

    header = [text.strip() for text, _ in lines[0]]
    site, hbin = header.index("Site"), header.index("HBIN")
    rows = [cells for cells in lines[1:] if cells[5][0] not in ("Unit", "Low Limit", "High Limit")]
    per_site = collections.Counter(cells[site][0] for cells in rows)
    per_bin = collections.Counter((cells[site][0], cells[hbin][0]) for cells in rows)
    bins = sheets["Bins"]
    titles = list(bins.iloc[0])
    for _, row in bins.iloc[1:].iterrows():
        if row.iloc[0] != "Hard":
            continue
        for s, parts in per_site.items():
            count = row.iloc[titles.index(f"Site {s} parts")]
            assert count == per_bin[(s, str(row.iloc[1]))]
            assert row.iloc[titles.index(f"Site {s} %")] == pytest.approx(count / parts)
    hard = bins[bins[0] == "Hard"]
    assert hard[titles.index("All parts")].sum() == len(rows)


def test_workbook_marks_failing_cells_and_freezes_the_header(failing_lot, tmp_path):
    book = tmp_path / "lot.xlsx"
    vantu.convert(failing_lot, book, format="xlsx")
    sheet = openpyxl.load_workbook(book)["Datalog"]
    rows = list(sheet.iter_rows())
    header = [cell.value for cell in rows[0]]
    limit_lines = [r for r in rows[1:4] if r[5].value in ("Unit", "Low Limit", "High Limit")]
    assert len(limit_lines) == 3
    assert sheet.freeze_panes == "A5"
    assert sheet.auto_filter.ref.startswith("A1:")
    low = {c: cell.value for c, cell in enumerate(rows[2]) if isinstance(cell.value, float)}
    high = {c: cell.value for c, cell in enumerate(rows[3]) if isinstance(cell.value, float)}
    marked = {"pass/fail": 0, "outside": 0}
    for row in rows[4:]:
        for c, cell in enumerate(row):
            red = (cell.fill.fgColor.rgb or "").endswith(RED_FILL)
            name = header[c] or ""
            if name.startswith("PF") and isinstance(cell.value, str):
                assert red == (cell.value == "F"), (cell.coordinate, cell.value)
                marked["pass/fail"] += red
            elif c in low and isinstance(cell.value, (int, float)):
                tolerance = 1e-6 * max(abs(low[c]), abs(high.get(c, 0)))
                outside = cell.value < low[c] - tolerance or (
                    c in high and cell.value > high[c] + tolerance)
                inside = low[c] + tolerance < cell.value < high.get(c, math.inf) - tolerance
                if outside or inside:
                    assert red == outside, (cell.coordinate, cell.value, low[c], high.get(c))
                marked["outside"] += red
    assert marked["pass/fail"] > 0 and marked["outside"] > 0


def test_stdfconv_writes_the_workbook_of_convert(failing_lot, stdfconv, tmp_path):
    ours = tmp_path / "ours.xlsx"
    vantu.convert(failing_lot, ours, format="xlsx")
    # -d names the workbook after its input.
    run = subprocess.run([stdfconv, "-q", "--format", "xlsx", "-d", str(tmp_path / "out"),
                          str(failing_lot)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    theirs = tmp_path / "out" / (failing_lot.name + ".xlsx")
    for name, sheet in read_sheets(ours).items():
        pd.testing.assert_frame_equal(read_sheets(theirs)[name], sheet)


def test_convert_many_writes_a_workbook_per_input(small_lot, full_lot, tmp_path):
    summary = vantu.convert_many([small_lot, full_lot], tmp_path / "books", jobs=2,
                                 format="xlsx")
    assert list(summary.outcome) == ["ok", "ok"]
    for path, output in zip([small_lot, full_lot], summary.output):
        assert output == vantu.batch_output_name(tmp_path / "books", path, "xlsx")
        expected = tmp_path / (path.name + ".xlsx")
        vantu.convert(path, expected, format="xlsx")
        for name, sheet in read_sheets(expected).items():
            pd.testing.assert_frame_equal(read_sheets(output)[name], sheet)


def test_unknown_format_is_refused(small_lot, tmp_path):
    with pytest.raises(ValueError, match="format must be 'csv' or 'xlsx'"):
        vantu.convert(small_lot, tmp_path / "lot.ods", format="ods")
