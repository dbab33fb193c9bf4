"""Lot report: every number of the page's tables against a generated lot's truth, the page in a
headless browser, and the real lot against pandas over its datalog."""

import base64
import glob
import html.parser
import importlib.util
import math
import os
import re
import subprocess
import sys
import time
import types

import numpy as np
import pandas as pd
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import datalog_adapter  # noqa: E402
import headless_browser  # noqa: E402


def _load_report_module():
    """The report module of this tree, loaded from its file: it needs neither the extension nor an
    installed package (it imports vantu only to read STDF files)."""
    path = os.path.join(ROOT, "python", "vantu", "lot_report.py")
    found = importlib.util.spec_from_file_location("vantu_report_under_test", path)
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module
    found.loader.exec_module(module)
    return module


lot_report = _load_report_module()

REAL_LOT = next(
    (
        p
        for p in (
            os.path.join(ROOT, "..", "shared", "data", "lot2.stdf.gz"),
            os.path.join(ROOT, "..", "..", "shared", "data", "lot2.stdf.gz"),
        )
        if os.path.exists(p)
    ),
    os.path.join(ROOT, "..", "shared", "data", "lot2.stdf.gz"),
)
PARTS, TESTS, SITES, PER_WAFER = 400, 30, 4, 200


def _tool(name):
    """A built vantu program: $VANTU_<NAME>, $VANTU_BUILD_DIR/<name>, else the newest
    build/*/<name>."""
    given, build = os.environ.get("VANTU_" + name.upper()), os.environ.get("VANTU_BUILD_DIR")
    if given:
        candidates = [given]
    elif build:
        candidates = [os.path.join(build, name)]
    else:
        candidates = glob.glob(os.path.join(ROOT, "build", "*", name))
    candidates = [c for c in candidates if os.access(c, os.X_OK)]
    if not candidates:
        pytest.skip("%s is not built (set VANTU_BUILD_DIR)" % name)
    return max(candidates, key=os.path.getmtime)


def read_table(stdf, workdir, pf=True, ftr=False):
    """The datalog table of `stdf` (one path or a list): vantu.read_datalog when the package has
    it, otherwise the datalog stdfconv writes with the same options, read the same way."""
    try:
        import vantu

        read_datalog = vantu.read_datalog
    except (ImportError, AttributeError):
        read_datalog = None
    if read_datalog is not None:
        return read_datalog(stdf, limits=True, pf=pf, ftr=ftr)
    inputs = [stdf] if isinstance(stdf, str) else list(stdf)
    csv = os.path.join(workdir, "+".join(os.path.basename(p) for p in inputs) + ".csv")
    command = [_tool("stdfconv"), "-q", "--no-progress", "--pf" if pf else "--no-pf", "-o", csv]
    command += ["--ftr"] if ftr else []
    subprocess.run(command + inputs, check=True, stdout=subprocess.DEVNULL)
    return datalog_adapter.read_datalog_csv(csv)


# ----------------------------------------------------------------------------- page parsing


class _Tables(html.parser.HTMLParser):
    """Tables of a page by id: rows of (text, data-v or None) cells; also every <img> src."""

    def __init__(self):
        super().__init__()
        self.tables, self.images, self.figure_ids = {}, [], []
        self._table = self._row = self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self._table = self.tables.setdefault(a.get("id"), [])
        elif tag == "tr" and self._table is not None:
            self._row = []
        elif tag in ("td", "th") and self._row is not None:
            self._cell = ["", a.get("data-v")]
        elif tag == "img":
            self.images.append(a.get("src", ""))
        elif tag == "figure" and a.get("id"):
            self.figure_ids.append(a["id"])

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self._row.append((self._cell[0].strip(), self._cell[1]))
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self._table.append(self._row)
            self._row = None
        elif tag == "table":
            self._table = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell[0] += data


def parse_page(path):
    parser = _Tables()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser


def records(parser, table_id):
    """A table as a list of {heading: (text, data-v)} dicts."""
    rows = parser.tables[table_id]
    headings = [text for text, _ in rows[0]]
    return [dict(zip(headings, row)) for row in rows[1:]]


def check_number(cell, expected, rel=1e-9, shown_rel=None):
    """A number cell: its exact value (data-v) and its shown text both equal `expected`."""
    text, exact = cell
    if expected is None or (isinstance(expected, float) and math.isnan(expected)):
        assert text == "" and exact is None, cell
        return
    assert exact is not None, cell
    assert float(exact) == pytest.approx(expected, rel=rel, abs=1e-300), cell
    assert float(text) == pytest.approx(expected, rel=shown_rel or 5e-6, abs=1e-300), cell


def check_percent(cell, count, total):
    value = 100.0 * count / total
    assert float(cell[1]) == pytest.approx(value, rel=1e-12), cell
    assert cell[0] == "%.2f" % value, cell


# ----------------------------------------------------------------------------- truth


class Truth:
    """The generated lot as stdfgen's truth file describes it."""

    def __init__(self, path):
        self.ptests, self.ftests, self.hbins, self.sbins, parts = [], [], {}, {}, []
        with open(path) as f:
            for line in f:
                cells = line.rstrip("\n").split("\t")
                kind = cells[0]
                if kind == "lot":
                    self.lot = cells[1:]
                elif kind == "ptest":
                    self.ptests.append(
                        dict(
                            number=int(cells[1]),
                            name=cells[2],
                            unit=cells[3],
                            low=float.fromhex(cells[4]),
                            high=float.fromhex(cells[5]),
                        )
                    )
                elif kind == "ftest":
                    self.ftests.append(dict(number=int(cells[1]), name=cells[2]))
                elif kind == "hbin":
                    self.hbins[int(cells[1])] = cells[2]
                elif kind == "sbin":
                    self.sbins[int(cells[1])] = cells[2]
                elif kind == "part":
                    parts.append(cells[1:])
        p, f = len(self.ptests), len(self.ftests)
        self.parts = pd.DataFrame(
            [dict(site=int(c[1]), wafer=c[2], hbin=int(c[5]), sbin=int(c[6])) for c in parts]
        )
        self.values = np.array(
            [[np.nan if v == "-" else float.fromhex(v) for v in c[8 : 8 + p]] for c in parts]
        )
        self.ptest_pf = np.array([c[8 + p : 8 + 2 * p] for c in parts])
        self.ftest_pf = np.array([c[8 + 2 * p : 8 + 2 * p + f] for c in parts])
        pass_bin = [b for b, name in self.hbins.items() if name == "PASS"]
        assert pass_bin == [1]
        self.parts["passed"] = self.parts["hbin"] == 1


@pytest.fixture(scope="module")
def lot(tmp_path_factory):
    work = tmp_path_factory.mktemp("report")
    stdf, truth = str(work / "lot.stdf"), str(work / "truth.tsv")
    subprocess.run(
        [
            _tool("stdfgen"),
            "--parts",
            str(PARTS),
            "--tests",
            str(TESTS),
            "--sites",
            str(SITES),
            "--parts-per-wafer",
            str(PER_WAFER),
            "--mpr",
            "1",
            "--ftr",
            "2",
            "--truth",
            truth,
            "-o",
            stdf,
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    df = read_table(stdf, str(work))
    page = str(work / "lot.html")
    summary = lot_report.write_report(df, page, paths=[stdf])
    return dict(
        work=work,
        stdf=stdf,
        truth=Truth(truth),
        df=df,
        page=page,
        summary=summary,
        parsed=parse_page(page),
    )


# ----------------------------------------------------------------------------- tables against truth


def test_generated_lot_has_failing_parts_on_every_site_and_wafer(lot):
    t = lot["truth"]
    assert len(t.parts) == PARTS
    assert 0 < (~t.parts["passed"]).sum() < PARTS
    # A part passes exactly when it failed no test: the pass bin is the one of the passing parts.
    no_fail = ~((t.ptest_pf == "F").any(axis=1) | (t.ftest_pf == "F").any(axis=1))
    assert (no_fail == t.parts["passed"].to_numpy()).all()


def test_yield_overall_per_site_and_per_wafer_equal_the_truth(lot):
    t, page = lot["truth"].parts, lot["parsed"]
    groups = [
        ("yield", [("Lot", t)]),
        ("yield-site", [("Site %d" % s, g) for s, g in t.groupby("site")]),
        ("yield-wafer", [(w, g) for w, g in t.groupby("wafer", sort=False)]),
    ]
    for table_id, expected in groups:
        rows = records(page, table_id)
        assert [r["Scope"][0] for r in rows] == [label for label, _ in expected]
        for row, (_, g) in zip(rows, expected):
            n, good = len(g), int(g["passed"].sum())
            check_number(row["Parts"], n)
            check_number(row["Passed"], good)
            check_number(row["Failed"], n - good)
            check_percent(row["Yield %"], good, n)


def test_hard_and_soft_bin_tables_equal_the_truth(lot):
    t = lot["truth"]
    for table_id, column, names in (("hbins", "hbin", t.hbins), ("sbins", "sbin", t.sbins)):
        rows = records(lot["parsed"], table_id)
        counts = t.parts[column].value_counts().sort_index()
        assert [int(r["Bin"][1]) for r in rows] == list(counts.index)
        for row, (number, count) in zip(rows, counts.items()):
            assert row["Name"][0] == names[number]
            passed = t.parts.loc[t.parts[column] == number, "passed"]
            assert row["P/F"][0] == ("P" if passed.all() else "F" if not passed.any() else "mixed")
            check_number(row["Count"], int(count))
            check_percent(row["%"], count, len(t.parts))


def test_site_by_bin_tables_equal_the_truth(lot):
    t = lot["truth"]
    for table_id, column in (("sitehbins", "hbin"), ("sitesbins", "sbin")):
        rows = records(lot["parsed"], table_id)
        expected = pd.crosstab(t.parts["site"], t.parts[column])
        headings = list(rows[0].keys())
        assert [int(h.split()[0]) for h in headings[1:-1]] == list(expected.columns)
        assert [int(r["Site"][1]) for r in rows] == list(expected.index)
        for row, (site, counts) in zip(rows, expected.iterrows()):
            for heading, number in zip(headings[1:-1], expected.columns):
                count = int(counts[number])
                assert row[heading][1] == repr(count)
                assert row[heading][0] == "%d (%.2f%%)" % (count, 100.0 * count / counts.sum())
            check_number(row["Parts"], int(counts.sum()))


def test_insertion_line_names_the_lot_program_tester_start_and_counts(lot):
    t = lot["truth"]
    lot_id, sublot, _, program, revision, node, start = t.lot
    (row,) = records(lot["parsed"], "insertions")
    assert row["Data file"][0] == "lot.stdf"
    assert row["Lot"][0] == lot_id
    assert row["Sub-lot"][0] == sublot
    assert row["Program / revision"][0] == "%s %s" % (program, revision)
    assert row["Tester"][0] == node
    assert row["Start"][0] == time.strftime("%m/%d/%Y %H:%M:%S", time.localtime(int(start)))
    check_number(row["Parts"], PARTS)
    check_number(row["Tests"], len(t.ptests) + len(t.ftests))


def _expected_test_rows(t):
    rows = []
    for i, test in enumerate(t.ptests):
        v = t.values[:, i]
        v = v[~np.isnan(v)]
        rows.append(
            dict(
                number=test["number"],
                name=test["name"],
                unit=test["unit"],
                values=v,
                low=test["low"],
                high=test["high"],
                fails=int((t.ptest_pf[:, i] == "F").sum()),
            )
        )
    for i, test in enumerate(t.ftests):
        fails = t.ftest_pf[:, i] == "F"
        rows.append(
            dict(
                number=test["number"],
                name=test["name"],
                unit="",
                values=np.where(fails, 0.0, 1.0),
                low=None,
                high=None,
                fails=int(fails.sum()),
            )
        )
    return rows


def test_tests_table_equals_the_truth(lot):
    rows = records(lot["parsed"], "tests")
    expected = _expected_test_rows(lot["truth"])
    assert [int(r["Number"][1]) for r in rows] == [e["number"] for e in expected]
    for row, e in zip(rows, expected):
        v = e["values"]
        assert row["Name"][0] == e["name"]
        assert row["Units"][0] == e["unit"]
        check_number(row["N"], len(v))
        check_number(row["Mean"], v.mean())
        check_number(row["Std"], v.std(ddof=1))
        check_number(row["Min"], v.min())
        check_number(row["Max"], v.max())
        check_number(row["Fails"], e["fails"])
        # The datalog writes limits with 7 significant digits.
        for heading, limit in (("Low limit", e["low"]), ("High limit", e["high"])):
            check_number(row[heading], limit, rel=1e-6, shown_rel=1e-5)
        if e["low"] is None:
            assert row["Cpk"] == ("", None)
            continue
        cpk = min(e["high"] - v.mean(), v.mean() - e["low"]) / (3 * v.std(ddof=1))
        check_number(row["Cpk"], cpk, rel=1e-3, shown_rel=1e-3)
        # ... and exactly the Cpk of the row's own numbers.
        own = [float(row[h][1]) for h in ("Mean", "Std", "Low limit", "High limit")]
        assert float(row["Cpk"][1]) == pytest.approx(
            min(own[3] - own[0], own[0] - own[2]) / (3 * own[1]), rel=1e-12
        )


def test_fails_without_pass_fail_columns_are_counted_by_the_limits(lot):
    # Functional tests keep their columns (1 pass, 0 fail) without pass/fail columns only with ftr.
    df = read_table(lot["stdf"], str(lot["work"]), pf=False, ftr=True)
    page = str(lot["work"] / "nopf.html")
    lot_report.write_report(df, page)
    rows = records(parse_page(page), "tests")
    expected = _expected_test_rows(lot["truth"])
    assert [int(r["Fails"][1]) for r in rows] == [e["fails"] for e in expected]
    assert sum(e["fails"] for e in expected) > 0


def test_histograms_show_the_tests_with_most_fails_then_lowest_cpk(lot):
    rows = records(lot["parsed"], "tests")
    key = [
        (-int(r["Fails"][1]), float(r["Cpk"][1]) if r["Cpk"][1] else math.inf, i)
        for i, r in enumerate(rows)
    ]
    order = [i for _, _, i in sorted(key)][:20]
    assert lot["summary"]["histograms"] == 20
    assert lot["parsed"].figure_ids == ["h%d" % k for k in range(20)]
    with open(lot["page"], encoding="utf-8") as f:
        text = f.read()
    # Each chosen test's name links to its histogram, in the chosen order.
    for k, i in enumerate(order):
        assert '<a href="#h%d">%s</a>' % (k, rows[i]["Name"][0]) in text


def test_tests_option_and_all_tests_set_the_number_of_histograms(lot):
    page = str(lot["work"] / "few.html")
    assert lot_report.write_report(lot["df"], page, tests=3)["histograms"] == 3
    assert lot_report.write_report(lot["df"], page, all_tests=True)["histograms"] == TESTS + 2


def test_pass_bins_option_moves_parts_between_passed_and_failed(lot):
    page = str(lot["work"] / "bins.html")
    lot_report.write_report(lot["df"], page, pass_bins=(1, 2))
    t = lot["truth"].parts
    (row,) = records(parse_page(page), "yield")
    check_number(row["Passed"], int(t["hbin"].isin([1, 2]).sum()))


def test_page_is_self_contained_with_png_images(lot):
    with open(lot["page"], encoding="utf-8") as f:
        text = f.read()
    assert "http://" not in text and "https://" not in text and "<link" not in text
    images = lot["parsed"].images
    assert len(images) == lot["summary"]["images"] >= 20 + 1 + 2 + 1
    for src in images:
        prefix = "data:image/png;base64,"
        assert src.startswith(prefix)
        assert base64.b64decode(src[len(prefix) :]).startswith(b"\x89PNG\r\n\x1a\n")


BROWSER_CHECK = """(function(){
  var images = Array.from(document.images).map(function(i){
      return i.complete && i.naturalWidth > 0;});
  var th = document.querySelectorAll('#tests th')[11];
  th.click();
  var first = Array.from(document.querySelectorAll('#tests tbody tr')).map(function(r){
      return parseFloat(r.cells[11].getAttribute('data-v'));});
  th.click();
  var second = Array.from(document.querySelectorAll('#tests tbody tr')).map(function(r){
      return parseFloat(r.cells[11].getAttribute('data-v'));});
  return {images: images, first: first, second: second};
})()"""


def test_page_renders_in_headless_chromium_without_errors_and_with_every_image(lot):
    if headless_browser.chromium() is None:
        pytest.skip("chromium is not installed")
    errors, value = headless_browser.open_page(lot["page"], BROWSER_CHECK)
    assert errors == []
    assert len(value["images"]) == lot["summary"]["images"]
    assert all(value["images"])
    # Clicking the Fails heading sorts the tests table, once each way.
    assert value["first"] == sorted(value["first"])
    assert value["second"] == sorted(value["second"], reverse=True)


# ----------------------------------------------------------------------------- the real lot


@pytest.fixture(scope="module")
def real_lot(tmp_path_factory):
    if not os.path.exists(REAL_LOT):
        pytest.skip("the real lot is not in ../shared/data")
    work = tmp_path_factory.mktemp("real")
    df = read_table(REAL_LOT, str(work))
    page = str(work / "lot2.html")
    summary = lot_report.write_report(df, page, paths=[REAL_LOT])
    return dict(df=df, page=page, summary=summary, parsed=parse_page(page))


def test_real_lot_tables_equal_pandas_over_its_datalog(real_lot):
    df, page = real_lot["df"], real_lot["parsed"]
    hbin = pd.to_numeric(df["HBIN"])
    (row,) = records(page, "yield")
    check_number(row["Parts"], len(df))
    check_number(row["Passed"], int((hbin == 1).sum()))
    rows = records(page, "hbins")
    counts = hbin.value_counts().sort_index()
    assert [(int(r["Bin"][1]), int(r["Count"][1])) for r in rows] == list(counts.items())
    limits = df.attrs["limits"]
    tests = [c for c in limits.columns if not (c.startswith("PF") and c[2:] in df.columns)]
    rows = records(page, "tests")
    assert len(rows) == len(tests)
    for r, c in zip(rows, tests):
        s = df[c].astype(float)
        check_number(r["N"], int(s.count()))
        if s.count():
            check_number(r["Mean"], s.mean())
            check_number(r["Min"], s.min())
            check_number(r["Max"], s.max())
        if s.count() > 1:
            check_number(r["Std"], s.std())
        pf = df["PF" + c] if "PF" + c in df.columns else None
        if pf is not None:
            check_number(r["Fails"], int((pf.astype(str) == "F").sum()))


def test_real_lot_scaled_or_not_gives_the_same_cpk_and_fails(real_lot, tmp_path):
    try:
        import vantu

        vantu.read_datalog  # noqa: B018
    except (ImportError, AttributeError):
        pytest.skip("vantu.read_datalog is not built")
    page = str(tmp_path / "scaled.html")
    lot_report.write_report(vantu.read_datalog(REAL_LOT, limits=True, pf=False, scale=True), page)
    unscaled = str(tmp_path / "unscaled.html")
    lot_report.write_report(vantu.read_datalog(REAL_LOT, limits=True, pf=False), unscaled)
    scaled_rows, rows = records(parse_page(page), "tests"), records(parse_page(unscaled), "tests")
    assert [r["Name"] for r in scaled_rows] == [r["Name"] for r in rows]
    assert any(r["Units"] != s["Units"] for r, s in zip(rows, scaled_rows))
    assert any(r["Cpk"][1] is not None for r in rows)
    for r, s in zip(rows, scaled_rows):
        # Fails by the limits (no pass/fail columns), so both depend on the units agreeing.
        assert s["Fails"] == r["Fails"], r["Name"]
        if r["Cpk"][1] is None:
            assert s["Cpk"][1] is None, r["Name"]
        else:
            assert float(s["Cpk"][1]) == pytest.approx(float(r["Cpk"][1]), rel=1e-9), r["Name"]


def test_real_lot_page_renders_in_headless_chromium(real_lot):
    if headless_browser.chromium() is None:
        pytest.skip("chromium is not installed")
    errors, images = headless_browser.open_page(
        real_lot["page"], "Array.from(document.images).map(function(i){return i.naturalWidth > 0;})"
    )
    assert errors == []
    assert images and all(images)


def test_command_line_writes_the_report(tmp_path):
    try:
        import vantu

        vantu.read_datalog  # noqa: B018
    except (ImportError, AttributeError):
        pytest.skip("vantu.read_datalog is not built")
    if not os.path.exists(REAL_LOT):
        pytest.skip("the real lot is not in ../shared/data")
    out = tmp_path / "r.html"
    done = subprocess.run(
        [sys.executable, "-m", "vantu.report", REAL_LOT, "-o", str(out), "--tests", "5"],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    assert len(parse_page(str(out)).figure_ids) == 5


def test_vantu_report_is_the_function_and_vantu_lot_report_the_module(lot, tmp_path):
    try:
        import vantu

        vantu.read_datalog  # noqa: B018
    except (ImportError, AttributeError):
        pytest.skip("vantu.read_datalog is not built")
    import importlib

    module = importlib.import_module("vantu.lot_report")
    with pytest.raises(ImportError):
        importlib.import_module("vantu.report")  # a command only
    assert isinstance(vantu.report, types.FunctionType) and vantu.lot_report is module
    summary = vantu.report(lot["stdf"], output=str(tmp_path / "f.html"), tests=3)
    assert (summary["parts"], summary["histograms"]) == (PARTS, 3)


# ----------------------------------------------------------------------------- other shapes of lots


def _small_table(**columns):
    """A datalog-shaped table of a few parts: leading columns, then the given test columns."""
    n = len(next(iter(columns.values())))
    df = pd.DataFrame(
        {
            "Data File": ["a.stdf"] * n,
            "Lot id": ["L1"] * n,
            "Date": ["01/02/2024"] * n,
            " Time": ["10:00:00"] * n,
            " Wafer id": [""] * n,
            "Site": [1] * n,
            "Part id": list(range(1, n + 1)),
            "ATR_Present": [0] * n,
        }
    )
    for name, values in columns.items():
        df[name] = values
    return df


def test_soft_bin_holding_passing_and_failing_parts_is_mixed(tmp_path):
    df = _small_table(Vdd=[1.0, 1.1, 1.2, 1.3])
    df.insert(7, "HBIN", [1, 1, 2, 1])
    df.insert(8, "SBIN", [1, 5, 5, 1])
    page = str(tmp_path / "mixed.html")
    lot_report.write_report(df, page)
    rows = records(parse_page(page), "sbins")
    assert [(r["Bin"][0], r["P/F"][0], r["Count"][0]) for r in rows] == [
        ("1", "P", "2"),
        ("5", "mixed", "2"),
    ]


def test_table_without_limits_or_bins_still_gets_its_tests_table(tmp_path):
    df = _small_table(Vdd=[1.0, 2.0, np.nan])
    page = str(tmp_path / "plain.html")
    summary = lot_report.write_report(df, page)
    parsed = parse_page(page)
    assert "yield" not in parsed.tables and "hbins" not in parsed.tables
    (row,) = records(parsed, "tests")
    check_number(row["N"], 2)
    check_number(row["Std"], np.std([1.0, 2.0], ddof=1))
    assert row["Low limit"] == ("", None) and row["Cpk"] == ("", None) and row["Fails"][0] == "0"
    assert summary["histograms"] == 1


def test_package_lot_without_wafers_has_no_wafer_tables_or_maps(tmp_path):
    stdf = str(tmp_path / "pkg.stdf")
    subprocess.run(
        [_tool("stdfgen"), "--parts", "40", "--tests", "5", "--parts-per-wafer", "0", "-o", stdf],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    page = str(tmp_path / "pkg.html")
    lot_report.write_report(read_table(stdf, str(tmp_path)), page)
    parsed = parse_page(page)
    assert "yield-wafer" not in parsed.tables
    with open(page, encoding="utf-8") as f:
        text = f.read()
    assert 'id="wafers"' not in text and 'alt="Wafer map' not in text and 'alt="Stacked' not in text
    (row,) = records(parsed, "yield")
    check_number(row["Parts"], 40)


def test_several_insertions_get_one_header_line_each(lot, tmp_path):
    stdf = str(tmp_path / "retest.stdf")
    subprocess.run(
        [
            _tool("stdfgen"),
            "--parts",
            "40",
            "--tests",
            str(TESTS),
            "--sites",
            str(SITES),
            "--parts-per-wafer",
            "200",
            "--mpr",
            "1",
            "--ftr",
            "2",
            "--seed",
            "7",
            "-o",
            stdf,
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    df = read_table([lot["stdf"], stdf], str(tmp_path))
    page = str(tmp_path / "two.html")
    lot_report.write_report(df, page)
    rows = records(parse_page(page), "insertions")
    assert [(r["Data file"][0], int(r["Parts"][1])) for r in rows] == [
        ("lot.stdf", PARTS),
        ("retest.stdf", 40),
    ]


def test_command_line_passes_its_options_to_read_datalog(lot, tmp_path, monkeypatch):
    calls = []

    def fake_read_datalog(paths, **kwargs):
        calls.append((paths, kwargs))
        return lot["df"]

    monkeypatch.setitem(sys.modules, "vantu", types.SimpleNamespace(read_datalog=fake_read_datalog))
    out = str(tmp_path / "cli.html")
    assert (
        lot_report.main(
            [
                lot["stdf"],
                "-o",
                out,
                "--tests",
                "4",
                "--pass-bins",
                "1,2",
                "--unique",
                "xy",
                "--columns",
                "name",
                "--selected-tests",
                "sel.txt",
            ]
        )
        == 0
    )
    assert calls == [
        ([lot["stdf"]], dict(limits=True, pf=True, unique="xy", columns=("name",), tests="sel.txt"))
    ]
    parsed = parse_page(out)
    assert len(parsed.figure_ids) == 4
    (row,) = records(parsed, "yield")
    check_number(row["Passed"], int(lot["truth"].parts["hbin"].isin([1, 2]).sum()))


def test_boolean_pass_fail_columns_count_their_fails_as_text_ones_do(tmp_path):
    # Part 2 fails Vdd in a passing bin, part 3 fails Idd in bin 2, part 4 has no Vdd verdict.
    marks = {"PFVdd": ["P", "F", "P", None], "PFIdd": ["P", "P", "F", "P"]}
    pages = {}
    for kind in ("text", "boolean", "mixed"):
        df = _small_table(Vdd=[1.0, 3.0, 1.2, np.nan], Idd=[0.1, 0.2, 0.9, 0.3])
        df.insert(7, "HBIN", [1, 1, 2, 1])
        for column, cells in marks.items():
            if kind == "boolean" or (kind == "mixed" and column == "PFVdd"):
                cells = pd.array([{"P": True, "F": False}.get(c) for c in cells], dtype="boolean")
            df[column] = cells
        page = str(tmp_path / ("%s.html" % kind))
        lot_report.write_report(df, page)
        parsed = parse_page(page)
        rows = records(parsed, "tests")
        assert [(r["Name"][0], r["Fails"][0]) for r in rows] == [("Vdd", "1"), ("Idd", "1")], kind
        with open(page, encoding="utf-8") as f:
            pages[kind] = re.sub(r" generated [^<]*", "", f.read())
        assert "1 part(s) in passing hard bins have a failing test result." in pages[kind], kind
    assert pages["boolean"] == pages["text"] == pages["mixed"]


def test_far_outliers_are_drawn_in_the_end_bins_of_a_histogram():
    values = np.concatenate([np.linspace(1.0, 2.0, 996), [1000.0] * 4])
    lo, hi, beyond = lot_report._histogram_range(values, 0.5, 2.5)
    assert (lo, hi, beyond) == (pytest.approx(0.44), pytest.approx(2.56), 4)
    lo, hi, beyond = lot_report._histogram_range(np.linspace(1.0, 2.0, 100), 0.5, 2.5)
    assert (lo, hi, beyond) == (pytest.approx(0.44), pytest.approx(2.56), 0)


def test_site_by_bin_table_shades_only_a_site_dependent_failing_bin(tmp_path):
    # 100 parts per site; bin 5 takes 30 parts of site 2 and 2 of site 1, bin 6 takes 3 of each.
    site = [1] * 100 + [2] * 100
    hbin = [5] * 2 + [6] * 3 + [1] * 95 + [5] * 30 + [6] * 3 + [1] * 67
    df = _small_table(Vdd=[1.0] * 200)
    df["Site"] = site
    df.insert(7, "HBIN", hbin)
    page = str(tmp_path / "sites.html")
    lot_report.write_report(df, page)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index('id="sitehbins"') :].split("</table>")[0]
    rows = table.split("<tr>")[2:]
    shaded = [
        [cell.startswith("<td") and "background" in cell for cell in r.split("</td>")[:-1]]
        for r in rows
    ]
    # Columns: site, bin 1, bin 5, bin 6, parts.
    assert shaded == [[False] * 5, [False, False, True, False, False]]


def test_report_command_line_takes_the_options_of_the_table():
    import vantu

    args = lot_report._parser().parse_args(
        ["lot.stdf", "--no-pf", "--columns", "name,units", "--unique", "xy", "--scale",
         "--selected-tests", "list.txt", "--last-dtr", "A", "--last-dtr", "B",
         "--max-memory", "1M", "--tests", "3"])
    assert lot_report._datalog_options(args) == dict(
        limits=True, pf=False, columns=("name", "units"), unique="xy", scale=True,
        tests="list.txt", last_dtr=["A", "B"], max_memory="1M")
    assert args.tests == 3
    assert lot_report._datalog_options(lot_report._parser().parse_args(["lot.stdf"])) == \
        dict(limits=True, pf=True)
    taken = {entry["name"] for entry, _ in lot_report._report_options()}
    assert taken == set(vantu.OPTIONS) - {"limits", "limits_file", "limits_only"}
