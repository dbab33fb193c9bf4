"""Lot report: one self-contained HTML page with the yield, bins, wafer maps and test distributions
of a datalog table.

The page is computed from the table that ``vantu.read_datalog`` returns (one row per part, the
datalog's columns and titles, ``df.attrs["limits"]`` with the rows "Unit", "Low Limit" and "High
Limit" over the test columns); :func:`write_report` takes such a table, whatever produced it, and
:func:`report` reads the STDF files first.

Rules the numbers follow (also printed on the page):

* A part passes when its hard bin is a passing bin. The datalog carries no part pass/fail flag (the
  PRR's part flags are not one of its columns), so the passing hard bins are given: ``pass_bins``,
  by default hard bin 1. A soft bin is passing when every part in it passed, failing when none did,
  and "mixed" otherwise.
* Test statistics are those of pandas over the column: N = non-missing values, mean, standard
  deviation with ``ddof=1`` (``Series.std()``), min, max.
  Cpk = min(USL - mean, mean - LSL) / (3 std), only when both limits exist and std > 0.
* Fails of a test: the failing cells of its pass/fail column when the table has one (the tester's
  own judgement, ``pf=True``): "F", or False in a boolean column; otherwise the values below the
  low or above the high limit. A functional test's column (no unit, no limits, only 0 and 1)
  counts its 0 cells as fails then.

Command line: ``python3 -m vantu.report INPUT... -o report.html [options]`` (``vantu.report`` is
also the package's function, which calls :func:`report`).

Example::

    import vantu
    vantu.report("lot.stdf", output="lot.html", tests=30)

    from vantu.lot_report import write_report
"""

import argparse
import base64
import datetime
import html
import importlib
import io
import math
import os
import sys
import time

import numpy as np
import pandas as pd

__all__ = ["report", "write_report", "main"]

# Titles of the datalog's leading columns, compared without their leading spaces.
_WAFER = "Wafer id"
_SUB_LOT = "Sub Lot id"
_TESTER = "Tester"
_LAST_LEADING = "ATR_Present"
_MISSING_COORDINATE = -32768

# Page limits: beyond these the page shows a part and says so.
_MAX_WAFER_MAPS = 60
_MAX_HISTOGRAM_VALUES = 200_000
_HISTOGRAM_BINS = 40


# ----------------------------------------------------------------------------- table analysis


class _Lot:
    """The columns of one datalog table sorted by role, and the per-part facts the page needs."""

    def __init__(self, df, pass_bins):
        self.df = df
        self.by_title = {}
        for c in df.columns:
            self.by_title.setdefault(str(c).strip(), c)
        self.pass_bins = frozenset(int(b) for b in pass_bins)
        self.site = self._int_column("Site")
        self.hbin = self._int_column("HBIN")
        self.sbin = self._int_column("SBIN")
        self.x = self._int_column("X")
        self.y = self._int_column("Y")
        wafer = self.column(_WAFER)
        self.wafer = None
        if wafer is not None:
            wafer = wafer.fillna("").astype(str)
            if (wafer != "").any():
                self.wafer = wafer
        if self.hbin is not None:
            self.passed = self.hbin.isin(list(self.pass_bins)).to_numpy()
        else:
            self.passed = None
        self._find_tests()

    def column(self, title):
        c = self.by_title.get(title)
        return None if c is None else self.df[c]

    def _int_column(self, title):
        s = self.column(title)
        if s is None:
            return None
        # float64 with NaN for empty cells: plain numpy masks, whatever integer type the table used
        s = pd.to_numeric(s, errors="coerce").astype(float)
        if title in ("X", "Y"):
            s = s.where(s != _MISSING_COORDINATE)
        return s

    def _find_tests(self):
        columns = list(self.df.columns)
        titles = [str(c).strip() for c in columns]
        start = titles.index(_LAST_LEADING) + 1 if _LAST_LEADING in titles else 0
        names = set(columns[start:])
        self.pf_of = {}
        pf_columns = set()
        for c in columns[start:]:
            s = str(c)
            if s.startswith("PF") and s[2:] in names:
                self.pf_of[s[2:]] = c
                pf_columns.add(c)
        limits = self.df.attrs.get("limits")
        self.limits = limits if isinstance(limits, pd.DataFrame) else None
        self.tests = [
            c
            for c in columns[start:]
            if c not in pf_columns
            and pd.api.types.is_numeric_dtype(self.df[c].dtype)
            and not pd.api.types.is_bool_dtype(self.df[c].dtype)
        ]

    def limit(self, row, test):
        if self.limits is None or row not in self.limits.index or test not in self.limits.columns:
            return None
        value = self.limits.at[row, test]
        if row == "Unit":
            return (
                ""
                if value is None or (isinstance(value, float) and math.isnan(value))
                else str(value)
            )
        try:
            value = float(value)
        except (TypeError, ValueError):
            return None
        return None if math.isnan(value) else value


def _fail_marks(frame):
    """Where the pass/fail cells of `frame` mark a fail, as a boolean array of its shape: "F" in a
    text column, False in a boolean one; a missing cell is no fail. The one place that reads a
    pass/fail cell."""
    boolean = np.array([pd.api.types.is_bool_dtype(t) for t in frame.dtypes], dtype=bool)
    if not boolean.any():
        return frame.to_numpy(dtype=object) == "F"
    marks = np.zeros(frame.shape, dtype=bool)
    if boolean.any():
        cells = frame.loc[:, boolean]
        marks[:, boolean] = cells.eq(False).fillna(False).to_numpy(dtype=bool)
    if not boolean.all():
        marks[:, ~boolean] = frame.loc[:, ~boolean].to_numpy(dtype=object) == "F"
    return marks


def _split_title(title):
    """(number, name) of a test column title such as "Vdd::100" (either part may be missing)."""
    s = str(title)
    if "::" in s:
        left, right = s.rsplit("::", 1)
        if right.isdigit():
            return int(right), left
        if left.isdigit():
            return int(left), right
    if s.isdigit():
        return int(s), ""
    return None, s


# ----------------------------------------------------------------------------- page templates

# Filled with str.format; every value put in is escaped text or markup made in this module.
_PAGE = (
    '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>{title}</title>'
    '<meta name="viewport" content="width=device-width,initial-scale=1">'
    "<style>{css}</style></head>"
    "<body>{header}<main>{sections}</main><script>{script}</script></body></html>"
)
_HEADER = "<header><h1>{title}</h1><p>{sources}{separator} generated {when}</p></header>"
_SECTION = '<section id="{id}"><h2>{heading}</h2>{body}</section>'
_KPIS = (
    '<div class="kpis"><div class="kpi"><b>{parts}</b><span>parts</span></div>'
    '<div class="kpi good"><b>{passed}</b><span>passed</span></div>'
    '<div class="kpi bad"><b>{failed}</b><span>failed</span></div>'
    '<div class="kpi yield"><b>{yield_}%</b><span>yield</span></div>'
    '<div class="kpi"><b>{tests}</b><span>tests</span></div></div>'
)
_TABLE = (
    '<table id="{id}"{sortable}>{caption}<thead><tr>{headings}</tr></thead>'
    "<tbody>{rows}</tbody></table>"
)
_TESTS_INTRO = (
    "<p>{count} test columns; click a heading to sort. Fails counted from: {sources}.</p>"
)
_HISTOGRAMS_INTRO = (
    "<h2>Histograms of {count} test(s): most fails, then lowest Cpk</h2>"
    "<p>One colour per site; dashed red lines are the limits.</p>"
)
_HISTOGRAM = (
    '<figure id="{anchor}"><figcaption>{title} <span>fails {fails} · Cpk {cpk}{outliers}</span>'
    "</figcaption>{image}</figure>"
)


# ----------------------------------------------------------------------------- HTML helpers


def _e(value):
    return html.escape("" if value is None else str(value), quote=True)


def _fmt(value, digits=6):
    if value is None or (isinstance(value, float) and math.isnan(value)) or value is pd.NA:
        return ""
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    return "%.*g" % (digits, float(value))


def _pct(count, total):
    return float("nan") if total == 0 else 100.0 * count / total


def _pct_text(value):
    return "" if math.isnan(value) else "%.2f" % value


def _cell(value, text=None, cls=None, style=None):
    """A table cell; numbers carry their exact value in data-v for sorting and checking."""
    attrs = ""
    if isinstance(value, (int, float, np.integer, np.floating)) and not (
        isinstance(value, (float, np.floating)) and math.isnan(value)
    ):
        attrs += ' data-v="%r"' % (
            int(value) if isinstance(value, (int, np.integer)) else float(value)
        )
        if text is None:
            text = _fmt(value)
        cls = (cls + " " if cls else "") + "n"
    if cls:
        attrs += ' class="%s"' % cls
    if style:
        attrs += ' style="%s"' % style
    return "<td%s>%s</td>" % (attrs, _e("" if text is None else text))


def _table(table_id, headers, rows, caption=None, sortable=False):
    """A table of `rows` (lists of cells made by _cell) under `headers`."""
    return _TABLE.format(
        id=table_id,
        sortable=' class="sortable"' if sortable else "",
        caption="<caption>%s</caption>" % _e(caption) if caption else "",
        headings="".join("<th>%s</th>" % _e(h) for h in headers),
        rows="".join("<tr>%s</tr>" % "".join(r) for r in rows),
    )


def _div(cls, body):
    return '<div class="%s">%s</div>' % (cls, body)


# ----------------------------------------------------------------------------- figures


class _Figures:
    """Draws matplotlib figures (Agg, no pyplot state) into PNG data URIs."""

    def __init__(self):
        import matplotlib

        matplotlib.use("Agg", force=False)
        from matplotlib.figure import Figure
        from matplotlib.backends.backend_agg import FigureCanvasAgg

        self._figure = Figure
        self._canvas = FigureCanvasAgg
        self.bytes = 0
        self.count = 0

    def new(self, width, height):
        fig = self._figure(figsize=(width, height), dpi=80)
        self._canvas(fig)
        return fig

    def uri(self, fig):
        buf = io.BytesIO()
        fig.savefig(buf, format="png", dpi=80)
        data = buf.getvalue()
        self.bytes += len(data)
        self.count += 1
        return "data:image/png;base64," + base64.b64encode(data).decode("ascii")


def _img(uri, alt, width=None):
    w = ' style="max-width:%dpx"' % width if width else ""
    return '<img src="%s" alt="%s"%s>' % (uri, _e(alt), w)


_PASS_COLOURS = ["#2ca02c", "#98df8a", "#17becf", "#9edae5"]
_FAIL_COLOURS = [
    "#d62728",
    "#ff7f0e",
    "#1f77b4",
    "#9467bd",
    "#8c564b",
    "#e377c2",
    "#7f7f7f",
    "#bcbd22",
    "#ff9896",
    "#ffbb78",
    "#aec7e8",
    "#c5b0d5",
    "#c49c94",
    "#f7b6d2",
    "#c7c7c7",
    "#dbdb8d",
]


def _bin_colours(bins, pass_bins):
    colours, p, f = {}, 0, 0
    for b in bins:
        if b in pass_bins:
            colours[b] = _PASS_COLOURS[p % len(_PASS_COLOURS)]
            p += 1
        else:
            colours[b] = _FAIL_COLOURS[f % len(_FAIL_COLOURS)]
            f += 1
    return colours


def _pareto(ax, counts, names, title):
    bins = [b for b, _ in counts]
    values = np.array([n for _, n in counts], dtype=float)
    labels = ["%d %s" % (b, names.get(b, "")) for b in bins]
    positions = np.arange(len(bins))
    ax.bar(positions, values, color="#d62728")
    ax.set_xticks(positions)
    ax.set_xticklabels([lbl[:18] for lbl in labels], rotation=40, ha="right", fontsize=8)
    ax.set_ylabel("parts")
    ax.set_title(title, fontsize=10)
    if values.sum() > 0:
        twin = ax.twinx()
        twin.plot(
            positions, 100.0 * np.cumsum(values) / values.sum(), color="#333", marker="o", ms=3
        )
        twin.set_ylim(0, 105)
        twin.set_ylabel("cumulative %")


def _draw_flat(ax, flat, x0, x1, y0, y1):
    """Marks the wafer's flat or notch side ("U", "D", "L", "R") with a bar beyond the dies."""
    flat = (flat or "").strip().upper()[:1]
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    w, h = (x1 - x0) * 0.3, (y1 - y0) * 0.3
    kw = dict(color="#333", lw=4, solid_capstyle="butt", clip_on=False)
    if flat == "D":
        ax.plot([cx - w, cx + w], [y0 - 1.2, y0 - 1.2], **kw)
    elif flat == "U":
        ax.plot([cx - w, cx + w], [y1 + 1.2, y1 + 1.2], **kw)
    elif flat == "L":
        ax.plot([x0 - 1.2, x0 - 1.2], [cy - h, cy + h], **kw)
    elif flat == "R":
        ax.plot([x1 + 1.2, x1 + 1.2], [cy - h, cy + h], **kw)
    else:
        return False
    return True


def _die_grid(x, y, values, x0, x1, y0, y1):
    grid = np.full((y1 - y0 + 1, x1 - x0 + 1), np.nan)
    grid[y - y0, x - x0] = values
    return grid


# ----------------------------------------------------------------------------- page sections


def _header_section(lot, paths):
    df = lot.df
    keys = [t for t in ("Data File", "Lot id", _SUB_LOT, "Date", "Time") if t in lot.by_title]
    rows = []
    if keys and len(df):
        groups = df.groupby([lot.by_title[k] for k in keys], sort=False, dropna=False)
        for _, part_rows in groups:
            first = part_rows.iloc[0]

            def text(title):
                c = lot.by_title.get(title)
                v = None if c is None else first[c]
                return "" if v is None or (isinstance(v, float) and math.isnan(v)) else str(v)

            program = " ".join(t for t in (text("Program"), text("Program_Rev")) if t)
            rows.append(
                [
                    _cell(None, text("Data File")),
                    _cell(None, text("Lot id")),
                    _cell(None, text(_SUB_LOT)),
                    _cell(None, program),
                    _cell(None, text(_TESTER) or text("Test_System")),
                    _cell(None, (text("Date") + " " + text("Time")).strip()),
                    _cell(len(part_rows)),
                    _cell(len(lot.tests)),
                ]
            )
    table = _table(
        "insertions",
        ["Data file", "Lot", "Sub-lot", "Program / revision", "Tester", "Start", "Parts", "Tests"],
        rows,
    )
    return table


def _yield_rows(lot, groups):
    rows = []
    for label, mask in groups:
        n = int(mask.sum())
        good = int(lot.passed[mask].sum())
        rows.append(
            [
                _cell(None, label),
                _cell(n),
                _cell(good),
                _cell(n - good),
                _cell(_pct(good, n), _pct_text(_pct(good, n))),
            ]
        )
    return rows


def _yield_section(lot):
    headers = ["Scope", "Parts", "Passed", "Failed", "Yield %"]
    n = len(lot.df)
    everything = np.ones(n, dtype=bool)
    out = [_table("yield", headers, _yield_rows(lot, [("Lot", everything)]), "Overall")]
    if lot.site is not None:
        sites = sorted(lot.site.dropna().unique())
        out.append(
            _table(
                "yield-site",
                headers,
                _yield_rows(lot, [("Site %d" % s, (lot.site == s).to_numpy()) for s in sites]),
                "Per site",
            )
        )
    if lot.wafer is not None:
        wafers = list(dict.fromkeys(lot.wafer[lot.wafer != ""]))
        out.append(
            _table(
                "yield-wafer",
                headers,
                _yield_rows(lot, [(w, (lot.wafer == w).to_numpy()) for w in wafers]),
                "Per wafer",
            )
        )
    return out


def _bin_names(lot, number_col, name_col):
    names = {}
    desc = lot.column(name_col)
    if desc is None:
        return names
    frame = pd.DataFrame({"b": number_col, "d": desc.fillna("").astype(str)})
    frame = frame[frame["d"] != ""]
    for b, d in frame.groupby("b")["d"]:
        names[int(b)] = d.value_counts().index[0]
    return names


def _bins_section(lot, figs, notes):
    n = len(lot.df)
    out = []
    hnames = _bin_names(lot, lot.hbin, "HBIN_desc")
    snames = _bin_names(lot, lot.sbin, "SBIN_desc") if lot.sbin is not None else {}
    passed = pd.Series(lot.passed, index=lot.df.index)
    verdicts = {}
    for kind, numbers, names in (("hard", lot.hbin, hnames), ("soft", lot.sbin, snames)):
        if numbers is None:
            continue
        counts = numbers.value_counts(dropna=True).sort_index()
        good = passed.groupby(numbers).sum()
        rows, verdict = [], {}
        for b, count in counts.items():
            b = int(b)
            if kind == "hard":
                v = "P" if b in lot.pass_bins else "F"
            else:
                g = int(good.get(b, 0))
                v = "P" if g == count else ("F" if g == 0 else "mixed")
            verdict[b] = v
            rows.append(
                [
                    _cell(b),
                    _cell(None, names.get(b, "")),
                    _cell(None, v, cls="pf-" + ("P" if v == "P" else "F" if v == "F" else "M")),
                    _cell(int(count)),
                    _cell(_pct(count, n), _pct_text(_pct(count, n))),
                ]
            )
        verdicts[kind] = (counts, verdict, names)
        out.append(
            _table(
                "%sbins" % kind[0],
                ["Bin", "Name", "P/F", "Count", "%"],
                rows,
                "%s bins" % kind.capitalize(),
            )
        )

    # Pareto of the failing bins, hard and soft side by side.
    panels = [(k, verdicts[k]) for k in ("hard", "soft") if k in verdicts]
    fail_panels = []
    for kind, (counts, verdict, names) in panels:
        failing = [(int(b), int(c)) for b, c in counts.items() if verdict[int(b)] != "P" and c > 0]
        failing.sort(key=lambda bc: (-bc[1], bc[0]))
        fail_panels.append((kind, failing, names))
    pareto = ""
    if any(f for _, f, _ in fail_panels):
        fig = figs.new(3.6 * len(fail_panels), 3.0)
        for i, (kind, failing, names) in enumerate(fail_panels):
            ax = fig.add_subplot(1, len(fail_panels), i + 1)
            _pareto(ax, failing, names, "Failing %s bins" % kind)
        fig.tight_layout()
        pareto = _img(figs.uri(fig), "Pareto of the failing bins")

    site_tables = []
    if lot.site is not None:
        sites = sorted(lot.site.dropna().unique())
        for kind, (counts, verdict, names) in panels:
            numbers = lot.hbin if kind == "hard" else lot.sbin
            table = pd.crosstab(lot.site, numbers)
            overall = {int(b): c / n for b, c in counts.items()}
            rows = []
            for s in sites:
                row_total = int(table.loc[s].sum())
                row = [_cell(int(s))]
                for b in counts.index:
                    c = int(table.at[s, b]) if b in table.columns else 0
                    share = c / row_total if row_total else 0.0
                    expected = overall[int(b)]
                    style = None
                    # A failing bin that takes more of this site's parts than chance allows (over 2
                    # binomial standard deviations above the lot's share) is shaded, redder the
                    # further above.
                    sd = math.sqrt(row_total * expected * (1.0 - expected))
                    z = (c - row_total * expected) / sd if sd > 0 else 0.0
                    if verdict[int(b)] != "P" and z > 2.0:
                        style = "background:rgba(214,39,40,%.2f)" % (
                            0.15 + 0.55 * min(1.0, (z - 2) / 4)
                        )
                    row.append(_cell(c, "%d (%s%%)" % (c, _pct_text(100.0 * share)), style=style))
                row.append(_cell(row_total))
                rows.append(row)
            headers = (
                ["Site"]
                + ["%d %s" % (int(b), names.get(int(b), "")) for b in counts.index]
                + ["Parts"]
            )
            site_tables.append(
                _table(
                    "site%sbins" % kind[0],
                    headers,
                    rows,
                    "Site × %s bin: count (share of the site's parts); shaded when over 2σ "
                    "above the lot's share" % kind,
                )
            )
    if lot.pf_of:
        fails_in_pass = 0
        pf_cols = [lot.pf_of[t] for t in lot.tests if t in lot.pf_of]
        if pf_cols:
            any_fail = _fail_marks(lot.df[pf_cols]).any(axis=1)
            fails_in_pass = int((any_fail & lot.passed).sum())
        if fails_in_pass:
            notes.append(
                "%d part(s) in passing hard bins have a failing test result." % fails_in_pass
            )
    return out, pareto, site_tables


def _wafer_section(lot, figs, notes):
    if lot.wafer is None or lot.x is None or lot.y is None or lot.hbin is None:
        return []
    ok = (lot.wafer != "").to_numpy() & lot.x.notna().to_numpy() & lot.y.notna().to_numpy()
    ok &= lot.hbin.notna().to_numpy()
    if not ok.any():
        return []
    x = lot.x.to_numpy()[ok].astype(int)
    y = lot.y.to_numpy()[ok].astype(int)
    hb = lot.hbin.to_numpy()[ok].astype(int)
    wafer = lot.wafer.to_numpy()[ok]
    failed = ~lot.passed[ok]
    x0, x1, y0, y1 = x.min(), x.max(), y.min(), y.max()
    bins = sorted(set(hb.tolist()))
    colours = _bin_colours(bins, lot.pass_bins)
    index = {b: i for i, b in enumerate(bins)}
    from matplotlib.colors import ListedColormap
    from matplotlib.patches import Patch

    cmap = ListedColormap([colours[b] for b in bins])
    names = _bin_names(lot, lot.hbin, "HBIN_desc")
    flat_col = lot.column("Flat")
    flat = ""
    if flat_col is not None:
        values = flat_col.fillna("").astype(str)
        values = values[values.str.strip() != ""]
        flat = values.iloc[0] if len(values) else ""
    wafers = list(dict.fromkeys(wafer))
    shown = wafers[:_MAX_WAFER_MAPS]
    if len(wafers) > len(shown):
        notes.append(
            "Wafer maps: the first %d of %d wafers are drawn; the stacked fail map holds all."
            % (len(shown), len(wafers))
        )
    images = []
    codes = np.array([index[b] for b in hb])
    extent = (x0 - 0.5, x1 + 0.5, y0 - 0.5, y1 + 0.5)
    for w in shown:
        m = wafer == w
        fig = figs.new(4.4, 3.6)
        fig.subplots_adjust(left=0.1, right=0.7, bottom=0.08, top=0.92)
        ax = fig.add_subplot(1, 1, 1)
        grid = _die_grid(x[m], y[m], codes[m], x0, x1, y0, y1)
        ax.imshow(
            grid,
            origin="lower",
            extent=extent,
            cmap=cmap,
            vmin=-0.5,
            vmax=len(bins) - 0.5,
            interpolation="nearest",
            aspect="equal",
        )
        _draw_flat(ax, flat, x0, x1, y0, y1)
        good = int((~failed[m]).sum())
        ax.set_title(
            "%s: %d dies, yield %s%%" % (w, int(m.sum()), _pct_text(100.0 * good / m.sum())),
            fontsize=9,
        )
        ax.tick_params(labelsize=7)
        present = sorted(set(hb[m].tolist()))
        handles = [
            Patch(color=colours[b], label=("%d %s" % (b, names.get(b, ""))).strip())
            for b in present
        ]
        ax.legend(
            handles=handles,
            fontsize=6,
            loc="upper left",
            bbox_to_anchor=(1.0, 1.0),
            frameon=False,
            title="hard bin",
            title_fontsize=7,
        )
        images.append(_img(figs.uri(fig), "Wafer map of %s" % w))
    # Stacked map: failing parts per coordinate over all wafers.
    fig = figs.new(4.4, 3.6)
    fig.subplots_adjust(left=0.1, right=0.9, bottom=0.08, top=0.92)
    ax = fig.add_subplot(1, 1, 1)
    fails = np.zeros((y1 - y0 + 1, x1 - x0 + 1))
    tested = np.zeros_like(fails)
    np.add.at(fails, (y - y0, x - x0), failed.astype(float))
    np.add.at(tested, (y - y0, x - x0), 1.0)
    fails[tested == 0] = np.nan
    im = ax.imshow(
        fails,
        origin="lower",
        extent=extent,
        cmap="Reds",
        interpolation="nearest",
        aspect="equal",
        vmin=0,
    )
    _draw_flat(ax, flat, x0, x1, y0, y1)
    fig.colorbar(im, ax=ax, label="failing parts")
    ax.set_title("Fails per die over %d wafer(s)" % len(wafers), fontsize=9)
    ax.tick_params(labelsize=7)
    images.append(_img(figs.uri(fig), "Stacked fail map"))
    note = "X to the right, Y upward."
    if flat:
        note += " The bar outside the dies marks the flat/notch (%s)." % flat
    notes.append("Wafer maps: " + note)
    return images


def _test_stats(lot):
    """The tests table, one dict per test column in table order: pandas' count, mean, standard
    deviation (ddof=1), min and max of the column, its unit and limits, Cpk, and the fails with
    where they come from. Missing limits are None."""
    tests = lot.tests
    if not tests:
        return []
    # Columns by position: titles need not be unique.
    values = lot.df[tests].astype(float)
    values.columns = pd.RangeIndex(len(tests))
    n, mean, std = values.count(), values.mean(), values.std()
    unit = pd.Series([lot.limit("Unit", t) or "" for t in tests])
    low, high = (
        pd.Series([lot.limit(row, t) for t in tests], dtype=float)
        for row in ("Low Limit", "High Limit")
    )
    with np.errstate(invalid="ignore", divide="ignore"):
        cpk = (np.minimum(high - mean, mean - low) / (3.0 * std)).where(
            low.notna() & high.notna() & (n > 1) & (std > 0)
        )

    # Fails: the pass/fail column's marks; else a functional column's 0 cells; else the values
    # beyond the limits.
    beyond = (values.lt(low, axis="columns") | values.gt(high, axis="columns")).sum()
    present = values.notna()
    functional = (
        low.isna()
        & high.isna()
        & unit.eq("")
        & present.any()
        & (values.eq(0.0) | values.eq(1.0) | ~present).all()
    )
    fails = beyond.where(~functional, values.eq(0.0).sum())
    source = pd.Series(np.where(functional, "functional result 0", "limits"), dtype=object)
    with_pf = [i for i, t in enumerate(tests) if t in lot.pf_of]
    if with_pf:
        marks = _fail_marks(lot.df[[lot.pf_of[tests[i]] for i in with_pf]])
        fails[with_pf] = marks.sum(axis=0)
        source[with_pf] = "pass/fail column"

    split = [_split_title(t) for t in tests]
    table = pd.DataFrame(
        dict(
            column=pd.Series(tests, dtype=object),
            position=pd.RangeIndex(len(tests)),
            number=pd.Series([number for number, _ in split], dtype=object),
            name=[name for _, name in split],
            unit=unit,
            n=n,
            mean=mean,
            std=std,
            min=values.min(),
            max=values.max(),
            low=pd.Series([None if math.isnan(v) else v for v in low], dtype=object),
            high=pd.Series([None if math.isnan(v) else v for v in high], dtype=object),
            cpk=cpk,
            fails=fails.astype(int),
            source=source,
        )
    )
    return table.to_dict("records")


def _tests_table(stats, anchors):
    rows = []
    for st in stats:
        name = _e(st["name"])
        if st["column"] in anchors:
            name = '<a href="#%s">%s</a>' % (anchors[st["column"]], name)
        rows.append(
            [
                _cell(st["number"]) if st["number"] is not None else _cell(None, ""),
                '<td class="name">%s</td>' % name,
                _cell(None, st["unit"]),
                _cell(st["n"]),
                _cell(st["mean"]),
                _cell(st["std"]),
                _cell(st["min"]),
                _cell(st["max"]),
                _cell(st["low"]) if st["low"] is not None else _cell(None, ""),
                _cell(st["high"]) if st["high"] is not None else _cell(None, ""),
                _cell(st["cpk"], _fmt(st["cpk"], 4)),
                _cell(st["fails"]),
            ]
        )
    return _table(
        "tests",
        [
            "Number",
            "Name",
            "Units",
            "N",
            "Mean",
            "Std",
            "Min",
            "Max",
            "Low limit",
            "High limit",
            "Cpk",
            "Fails",
        ],
        rows,
        sortable=True,
    )


def _histogram_range(values, low, high):
    """(lo, hi, beyond): the x range of a histogram and how many values lie outside it.

    The range holds the limits and the values, with a margin so that a limit at the edge shows;
    when a few far outliers would squeeze the bulk of the values into a few bins, it holds the 0.5
    to 99.5 percentiles and the limits instead, and the outliers are drawn in the end bins."""
    limits = [t for t in (low, high) if t is not None]
    lo, hi = min([values.min()] + limits), max([values.max()] + limits)
    p_lo, p_hi = np.percentile(values, (0.5, 99.5))
    core_lo, core_hi = min([p_lo] + limits), max([p_hi] + limits)
    if hi > lo and (core_hi - core_lo) < 0.2 * (hi - lo):
        lo, hi = core_lo, core_hi
    if not hi > lo:
        lo, hi = lo - 0.5, hi + 0.5
    beyond = int(((values < lo) | (values > hi)).sum())
    pad = 0.03 * (hi - lo)
    return lo - pad, hi + pad, beyond


def _histograms(lot, stats, count, figs, notes):
    order = sorted(
        stats,
        key=lambda st: (
            -st["fails"],
            st["cpk"] if not math.isnan(st["cpk"]) else math.inf,
            st["position"],
        ),
    )
    chosen = [st for st in order if st["n"] > 0][:count]
    sites = sorted(lot.site.dropna().unique()) if lot.site is not None else []
    site_codes = lot.site.to_numpy() if lot.site is not None else None
    colours = [
        "#1f77b4",
        "#ff7f0e",
        "#2ca02c",
        "#9467bd",
        "#8c564b",
        "#e377c2",
        "#7f7f7f",
        "#bcbd22",
        "#17becf",
        "#d62728",
    ]
    rng = np.random.default_rng(0)
    sampled = False
    out, anchors = [], {}
    fig = ax = None
    for k, st in enumerate(chosen):
        values = lot.df[st["column"]].to_numpy(dtype=float)
        keep = ~np.isnan(values)
        if keep.sum() > _MAX_HISTOGRAM_VALUES:
            idx = np.flatnonzero(keep)
            keep = np.zeros_like(keep)
            keep[rng.choice(idx, _MAX_HISTOGRAM_VALUES, replace=False)] = True
            sampled = True
        v = values[keep]
        lo, hi, beyond = _histogram_range(v, st["low"], st["high"])
        edges = np.linspace(lo, hi, _HISTOGRAM_BINS + 1)
        v_drawn = np.clip(v, lo, hi)
        # One figure serves every histogram: making the axes costs as much as drawing them.
        if fig is None:
            fig = figs.new(4.8, 2.5)
            fig.subplots_adjust(left=0.1, right=0.97, bottom=0.18, top=0.96)
            ax = fig.add_subplot(1, 1, 1)
            ax.tick_params(labelsize=7)
            ax.locator_params(axis="both", nbins=5)
        for artist in list(ax.lines) + list(ax.patches):
            artist.remove()
        top = 0
        groups = [v_drawn]
        if sites and site_codes is not None:
            sv = site_codes[keep]
            groups = [v_drawn[sv == s] for s in sites]
        for i, part in enumerate(groups):
            if part.size:
                counts = np.histogram(part, bins=edges)[0]
                top = max(top, int(counts.max()))
                ax.stairs(counts, edges, lw=1.4, color=colours[i % len(colours)])
        for limit in (st["low"], st["high"]):
            if limit is not None:
                ax.axvline(limit, color="#d62728", ls="--", lw=1.2)
        ax.set_xlim(lo, hi)
        ax.set_ylim(0, max(1, top) * 1.05)
        # Titles and the site key are HTML (matplotlib's text layout is the slow part of a figure).
        title = "%s%s" % ("%s " % st["number"] if st["number"] is not None else "", st["name"])
        ax.set_xlabel(st["unit"], fontsize=8)
        anchor = "h%d" % k
        anchors[st["column"]] = anchor
        out.append(
            _HISTOGRAM.format(
                anchor=anchor,
                title=_e(title),
                fails=st["fails"],
                cpk=_e(_fmt(st["cpk"], 3) or "–"),
                outliers=" · %d outliers in the end bins" % beyond if beyond else "",
                image=_img(figs.uri(fig), "Histogram of " + title),
            )
        )
    if not sampled:
        notes.append("Histograms are drawn from every value (nothing downsampled).")
    else:
        notes.append(
            "Histograms: tests with more than %d values are drawn from a random sample of "
            "%d values (the tests table uses all values)."
            % (_MAX_HISTOGRAM_VALUES, _MAX_HISTOGRAM_VALUES)
        )
    return out, anchors, len(chosen)


_CSS = """
body{font:14px/1.4 system-ui,sans-serif;margin:0;color:#222;background:#f6f7f9}
header{background:#1f2d3d;color:#fff;padding:14px 24px}
header h1{margin:0;font-size:22px}
header p{margin:4px 0 0;color:#c9d3df;font-size:13px}
main{padding:8px 24px 40px}
section{background:#fff;border:1px solid #dde2e8;border-radius:6px;margin:14px 0;padding:10px 16px}
h2{font-size:17px;margin:4px 0 10px}
.kpis{display:flex;gap:12px;flex-wrap:wrap;margin:4px 0 10px}
.kpi{background:#f0f3f7;border-radius:6px;padding:8px 16px;min-width:110px}
.kpi b{display:block;font-size:24px}
.kpi span{color:#555;font-size:12px}
.kpi.good b{color:#237a2b}
.kpi.yield b{color:#1f4e8c}
.kpi.bad b{color:#b3261e}
.row{display:flex;flex-wrap:wrap;gap:18px;align-items:flex-start}
table{border-collapse:collapse;margin:6px 0 12px;font-size:13px}
caption{text-align:left;font-weight:600;padding:2px 0 4px}
th,td{border:1px solid #dde2e8;padding:3px 6px;text-align:left;white-space:nowrap}
td.name{white-space:normal;min-width:120px;max-width:240px}
th{background:#eef1f5}
td.n{text-align:right;font-variant-numeric:tabular-nums}
table.sortable th{cursor:pointer}
table.sortable th:after{content:" \\2195";color:#999}
td.pf-P{color:#237a2b;font-weight:600}
td.pf-F{color:#b3261e;font-weight:600}
td.pf-M{color:#a86b00}
figure{display:inline-block;margin:4px;vertical-align:top}
figcaption{font-size:12px;font-weight:600;max-width:384px}
figcaption span{font-weight:400;color:#555}
.key{border-bottom:3px solid;padding:0 4px;margin:0 2px}
img{max-width:100%}
.wide{overflow-x:auto}
.notes li{margin:2px 0}
.scroll{max-height:640px;overflow:auto}
.scroll thead th{position:sticky;top:0}
"""

_SCRIPT = """
document.querySelectorAll('table.sortable').forEach(function(t){
  t.querySelectorAll('th').forEach(function(th,i){
    th.addEventListener('click',function(){
      var b=t.tBodies[0],r=Array.prototype.slice.call(b.rows),d=th.dataset.d==='a'?-1:1;
      th.dataset.d=d===1?'a':'d';
      function k(x){
        var c=x.cells[i],v=c.getAttribute('data-v');
        return v===null?c.textContent:parseFloat(v);
      }
      r.sort(function(a,c){var p=k(a),q=k(c);
        if(typeof p!==typeof q)return typeof p==='number'?-1:1;
        return (p<q?-1:p>q?1:0)*d;});
      r.forEach(function(x){b.appendChild(x);});
    });
  });
});
"""


def _lot_section(lot, paths):
    body = ""
    if lot.passed is not None:
        good = int(lot.passed.sum())
        n = len(lot.df)
        body = _KPIS.format(
            parts=n,
            passed=good,
            failed=n - good,
            yield_=_pct_text(_pct(good, n)),
            tests=len(lot.tests),
        )
    return _SECTION.format(
        id="lot", heading="Lot", body=body + _div("wide", _header_section(lot, paths))
    )


def _bin_sections(lot, figs, notes):
    """The yield, bins and wafer-map sections (a table with hard bins only)."""
    bins, pareto, site_tables = _bins_section(lot, figs, notes)
    sections = [
        _SECTION.format(
            id="yield", heading="Yield", body=_div("row", "".join(_yield_section(lot)))
        ),
        _SECTION.format(
            id="bins",
            heading="Bins",
            body=_div("row", "".join(bins) + pareto) + _div("wide", "".join(site_tables)),
        ),
    ]
    maps = _wafer_section(lot, figs, notes)
    if maps:
        figures = "".join("<figure>%s</figure>" % m for m in maps)
        sections.append(
            _SECTION.format(id="wafers", heading="Wafer maps", body=_div("row", figures))
        )
    return sections


def _tests_section(lot, stats, count, figs, notes):
    """The tests table and the histograms of `count` tests; also how many were drawn."""
    histograms, anchors, drawn = _histograms(lot, stats, count, figs, notes)
    sources = ", ".join(sorted(set(st["source"] for st in stats))) or "-"
    body = _TESTS_INTRO.format(count=len(stats), sources=_e(sources))
    body += _div("wide scroll", _tests_table(stats, anchors))
    if histograms:
        body += _HISTOGRAMS_INTRO.format(count=drawn) + "".join(histograms)
    return _SECTION.format(id="tests", heading="Tests", body=body), drawn


def _notes_section(lot, notes):
    rules = [
        "A part passes when its hard bin is a passing bin: %s. (The datalog has no part pass/fail "
        "column.) A soft bin is P when all its parts passed, F when none did, mixed otherwise."
        % ", ".join(str(b) for b in sorted(lot.pass_bins)),
        "Std is the sample standard deviation (ddof=1); "
        "Cpk = min(USL − mean, mean − LSL) / (3 std), "
        "shown when both limits exist.",
        "Fails come from a test's pass/fail column (F) when the table has one; "
        "otherwise values beyond "
        "the limits, or 0 for a functional test's column.",
    ]
    items = "".join("<li>%s</li>" % _e(t) for t in rules + notes)
    return _SECTION.format(id="notes", heading="Notes", body='<ul class="notes">%s</ul>' % items)


def _page_header(lot, paths, title):
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    sources = (
        ", ".join(os.path.basename(os.fspath(p)) for p in paths)
        if paths and not isinstance(paths, (bytes, bytearray))
        else ""
    )
    return _HEADER.format(
        title=_e(title),
        sources=_e(sources),
        separator=" ·" if sources else "",
        when=_e(datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
    )


def write_report(
    df, output="report.html", *, paths=None, tests=20, all_tests=False, pass_bins=(1,), title=None
):
    """Writes the lot report of a datalog table to ``output`` and returns a summary dict.

    ``df`` is a table as ``vantu.read_datalog`` returns it (with ``df.attrs["limits"]``); ``paths``
    name the inputs in the page's title line. ``tests``: how many tests get a histogram (those with
    the most fails, then the lowest Cpk); ``all_tests``: every test gets one. ``pass_bins``: the
    passing hard bins.

    Example::

        from vantu.lot_report import write_report

        df = vantu.read_datalog("lot.stdf", pf=True)
        df = df[df["Site"] != 3]  # any table of that shape: here without site 3
        write_report(df, "lot.html", paths=["lot.stdf"])
    """
    started = time.perf_counter()
    lot = _Lot(df, pass_bins)
    figs = _Figures()
    notes = []
    if title is None:
        lot_ids = lot.column("Lot id")
        lot_ids = [] if lot_ids is None else dict.fromkeys(lot_ids.dropna().astype(str))
        title = "Lot report: " + (", ".join(v for v in lot_ids if v) or "datalog")

    sections = [_lot_section(lot, paths)]
    if lot.passed is not None:
        sections += _bin_sections(lot, figs, notes)
    else:
        notes.append(
            "The table has no HBIN column (multi-result row layout?): no yield, bins or maps."
        )
    stats = _test_stats(lot)
    tests_section, drawn = _tests_section(
        lot, stats, len(stats) if all_tests else tests, figs, notes
    )
    sections += [tests_section, _notes_section(lot, notes)]

    page = _PAGE.format(
        title=_e(title),
        css=_CSS,
        header=_page_header(lot, paths, title),
        sections="".join(sections),
        script=_SCRIPT,
    )
    with open(output, "w", encoding="utf-8") as f:
        f.write(page)
    return dict(
        output=os.fspath(output),
        parts=len(df),
        tests=len(stats),
        histograms=drawn,
        images=figs.count,
        bytes=len(page.encode("utf-8")),
        seconds=time.perf_counter() - started,
    )


def report(
    paths, output="report.html", *, tests=20, all_tests=False, pass_bins=(1,), pf=True, **options
):
    """Reads STDF files with ``vantu.read_datalog`` and writes their lot report to ``output``.

    ``options`` are those of ``read_datalog`` (``columns``, ``unique``, ``multi`` ...); pass/fail
    columns are read by default (``pf=True``) so that fails are the tester's. Returns the summary of
    :func:`write_report` (output, parts, tests, histograms, images, bytes, seconds).

    Example::

        import vantu
        vantu.report(["lot.stdf"], output="lot.html", tests=30)
    """
    import vantu

    started = time.perf_counter()
    df = vantu.read_datalog(paths, limits=True, pf=pf, **options)
    summary = write_report(
        df, output, paths=paths, tests=tests, all_tests=all_tests, pass_bins=pass_bins
    )
    summary["seconds"] = time.perf_counter() - started
    return summary


# ----------------------------------------------------------------------------- command line


# read_datalog options the report does not offer: it always reads limits, into a table.
_NOT_REPORT_OPTIONS = ("limits", "limits_file", "limits_only")
# The report's own --tests is a histogram count, so the selected-tests list is --selected-tests.
_REPORT_SPELLING = {"tests": "--selected-tests"}


def _report_options():
    """The entries of the library's option table (the one stdfconv's command line is built
    from) that the report takes, as (entry, spelling on the report's command line). Read from
    the extension module itself, which is all the report needs of the package here."""
    table = importlib.import_module("vantu._vantu").option_table()
    return [
        (entry, _REPORT_SPELLING.get(entry["name"], entry["option"]))
        for entry in table
        if entry["conversion"] and entry["name"] not in _NOT_REPORT_OPTIONS
    ]


def _add_datalog_options(parser):
    """read_datalog's options on the command line, from the option table, spelled as stdfconv
    spells them (each kept under "datalog_<name>", clear of the report's own options). --pf is
    on unless --no-pf is given: fails are counted from the pass/fail columns."""
    g = parser.add_argument_group("datalog options (as read_datalog's)")
    for entry, spelling in _report_options():
        dest, text = "datalog_" + entry["name"], entry["help"]
        if entry["kind"] == "switch":
            g.add_argument(spelling, dest=dest, action="store_true", default=None, help=text)
            g.add_argument("--no-" + spelling[2:], dest=dest, action="store_false")
        elif entry["kind"] == "flag":
            g.add_argument(spelling, dest=dest, action="store_true", help=text)
        else:
            g.add_argument(
                spelling,
                dest=dest,
                action="append" if entry["repeatable"] else "store",
                choices=entry["choices"] or None,
                metavar=None if entry["choices"] else entry["value_name"],
                help=text,
            )
    parser.set_defaults(datalog_pf=True)


def _datalog_options(args):
    """read_datalog keyword arguments from the parsed command line (only the options given)."""
    options = dict(limits=True, pf=args.datalog_pf)
    for entry, _ in _report_options():
        name = entry["name"]
        value = getattr(args, "datalog_" + name)
        if name == "pf" or value is None or value is False:
            continue
        if name == "columns":
            value = tuple(s for s in value.split(",") if s)
        options[name] = value
    return options


def _parser():
    p = argparse.ArgumentParser(
        prog="python3 -m vantu.report",
        description="Writes the lot report of STDF files as one HTML page.",
    )
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="STDF files (plain, gzip or zip)")
    p.add_argument("-o", "--output", default="report.html", help="HTML file (default report.html)")
    p.add_argument(
        "--tests",
        type=int,
        default=20,
        metavar="N",
        help="how many tests get a histogram (default 20)",
    )
    p.add_argument("--all-tests", action="store_true", help="a histogram for every test")
    p.add_argument(
        "--pass-bins",
        default="1",
        metavar="LIST",
        help="comma-separated passing hard bins (default 1)",
    )
    _add_datalog_options(p)
    return p


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        pass_bins = tuple(int(b) for b in args.pass_bins.split(",") if b.strip())
    except ValueError:
        parser.error("--pass-bins needs comma-separated bin numbers")
    import vantu

    started = time.perf_counter()
    df = vantu.read_datalog(args.inputs, **_datalog_options(args))
    summary = write_report(
        df,
        args.output,
        paths=args.inputs,
        tests=args.tests,
        all_tests=args.all_tests,
        pass_bins=pass_bins,
    )
    print(
        "%s: %d parts, %d tests, %d images, %.1f MB, %.1f s"
        % (
            summary["output"],
            summary["parts"],
            summary["tests"],
            summary["images"],
            summary["bytes"] / 1e6,
            time.perf_counter() - started,
        )
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
