"""vantu: STDF V4 test data for Python.

Reads STDF V4 files (plain, gzip or zip archives of STDF entries) with the C++ library of vantu:

- :func:`read_datalog` -- the datalog table (one row per part, one column per test) as a
  ``pandas.DataFrame``, with the limit lines in ``df.attrs["limits"]``;
- :func:`read_limits` -- the limit lines alone;
- :func:`records` -- every STDF record as a Python object, for exploring raw files;
- :func:`convert` -- writes the datalog CSV exactly as ``stdfconv`` with the same options;
- :func:`convert_many` -- converts many files on a Dask ``distributed`` cluster or a local
  process pool and returns a summary table.

Errors: a missing file raises ``FileNotFoundError``; an unreadable or non-STDF file raises
:class:`StdfError` (a ``ValueError``) naming the file; a damaged file (cut short, invalid
headers or records) still gives everything read before the damage and emits a
:class:`StdfWarning` naming the byte offset, or raises :class:`StdfError` with ``strict=True``.

Threads: the GIL is released while the library works, and every read and conversion keeps its
state to itself, so reads and conversions on several threads of one process run at once (a
``concurrent.futures.ThreadPoolExecutor`` uses every core).

Messages: the library's own lines (the test column header line, skipped damaged bytes, ...) go
to the ``logging`` logger ``"vantu"`` (notes at INFO, trouble with the input at WARNING); nothing
is written to standard output.

Examples
--------
>>> import vantu
>>> df = vantu.read_datalog("lot.stdf")                        # doctest: +SKIP
>>> df.shape                                                   # doctest: +SKIP
(3000, 527)
>>> df.attrs["limits"].loc["High Limit"]                       # doctest: +SKIP
>>> for rec in vantu.records("lot.stdf", types=("PRR",)):      # doctest: +SKIP
...     print(rec.PART_ID, rec.HARD_BIN)
>>> vantu.convert("lot.stdf", "lot.csv")                       # doctest: +SKIP
{'input': 'lot.stdf', 'output': 'lot.csv', 'parts': 3000, 'test_columns': 505, ...}
"""

import logging
import os
import time
import warnings

from . import _vantu

__all__ = [
    "StdfError",
    "StdfWarning",
    "read_datalog",
    "read_limits",
    "records",
    "convert",
    "convert_many",
    "read_datalogs",
    "read_limits_many",
    "record_frames",
    "report",
    "RECORD_TYPES",
]

__version__ = _vantu.version()

#: The 25 STDF V4 record types :func:`records` knows, in the standard's table order.
RECORD_TYPES = tuple(_vantu.record_types())


class StdfError(ValueError):
    """An input that is not STDF, cannot be read, or (with ``strict=True``) is damaged.

    ``path`` is the file concerned (``None`` for ``bytes`` input); ``offset`` the byte offset of
    the first damage when the input is damaged, else ``None``.

    Examples
    --------
    >>> try:                                                   # doctest: +SKIP
    ...     vantu.read_datalog("notes.txt")
    ... except vantu.StdfError as e:
    ...     print(e.path)
    notes.txt
    """

    def __init__(self, message, path=None, offset=None):
        super().__init__(message)
        self.path = path
        self.offset = offset


class StdfWarning(UserWarning):
    """A damaged input: what was read before the damage was kept (the message names the offset).

    Examples
    --------
    >>> import warnings                                        # doctest: +SKIP
    >>> warnings.simplefilter("error", vantu.StdfWarning)      # doctest: +SKIP
    """


# ---------------------------------------------------------------------------------------------
# Options

# The conversion options, by their keyword name, from the library's one option table (the table
# that also drives stdfconv's command line): kind "flag" or "switch" (True or False) or "value",
# the words a value may be, and whether the option may be given several values.
_OPTION_TABLE = {entry["name"]: entry for entry in _vantu.option_table() if entry["conversion"]}
_COLUMN_PARTS = ("name", "number", "units")
OPTIONS = tuple(_OPTION_TABLE)
_SIZE_SUFFIXES = {"": 0, "K": 10, "M": 20, "G": 30}
_DEFAULT_MAX_MEMORY = 1 << 30  # what stdfconv takes without --max-memory


def _parse_size(value, where):
    """Bytes from an int or a text such as ``"256M"`` (K, M, G: powers of 1024); None stays."""
    if value is None or (isinstance(value, int) and not isinstance(value, bool) and value >= 0):
        return value
    if isinstance(value, str):
        text = value.strip().upper()
        number, suffix = text.rstrip("KMG"), text[len(text.rstrip("KMG")):]
        if number.isdigit() and suffix in _SIZE_SUFFIXES:
            return int(number) << _SIZE_SUFFIXES[suffix]
    raise ValueError(f"{where}: max_memory takes bytes or a size such as '256M', not {value!r}")


def _normalize_options(options, where):
    """Checks the option names and values and returns the dict the extension takes."""
    result = {}
    for key, value in options.items():
        entry = _OPTION_TABLE.get(key)
        if entry is None:
            raise TypeError(f"{where}: unknown option {key!r} (options: {', '.join(OPTIONS)})")
        if entry["kind"] != "value":
            if value is None and entry["kind"] == "switch":
                continue
            if not isinstance(value, bool):
                raise TypeError(f"{where}: option {key} takes True or False, not {value!r}")
            result[key] = value
        elif entry["choices"]:
            if value is None or value is False:
                continue
            if value not in entry["choices"]:
                raise ValueError(f"{where}: option {key} takes one of "
                                 f"{', '.join(map(repr, entry['choices']))}, not {value!r}")
            result[key] = value
        elif value is None:
            continue
        elif key == "columns":
            parts = value.split(",") if isinstance(value, str) else list(value)
            if not parts or any(p not in _COLUMN_PARTS for p in parts):
                raise ValueError(f"{where}: columns takes parts among "
                                 f"{', '.join(_COLUMN_PARTS)}, not {value!r}")
            result[key] = parts
        elif key == "tests":
            value = os.fspath(value)
            if not os.path.exists(value):
                raise FileNotFoundError(2, "No such file or directory", value)
            result[key] = value
        elif key == "max_memory":
            result[key] = _parse_size(value, where)
        elif entry["repeatable"]:
            values = [value] if isinstance(value, str) else list(value)
            if not all(isinstance(v, str) for v in values):
                raise TypeError(f"{where}: {key} takes a text or a list of texts")
            result[key] = values
        else:
            if not isinstance(value, str):
                raise TypeError(f"{where}: {key} takes a text, not {value!r}")
            result[key] = value
    return result


# ---------------------------------------------------------------------------------------------
# Inputs


class _Inputs:
    """The inputs of a call: file paths (each must exist), or the bytes of one whole STDF file
    (plain, compressed or a zip archive), handed to the library as they are. Whether an input is
    STDF V4 is the library's decision, the same in every host."""

    def __init__(self, paths, where, single=False):
        if isinstance(paths, (bytes, bytearray, memoryview)):
            data = bytes(paths)
            self.paths = [data]
            self.names = ["<bytes>"]
            return
        if isinstance(paths, (str, os.PathLike)):
            paths = [paths]
        else:
            paths = list(paths)
            if single and len(paths) != 1:
                raise TypeError(f"{where} takes one path or bytes")
        if not paths:
            raise ValueError(f"{where}: no input given")
        self.paths = []
        for p in paths:
            p = os.fspath(p)
            if not os.path.exists(p):
                raise FileNotFoundError(2, "No such file or directory", p)
            self.paths.append(p)
        self.names = list(self.paths)

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_log = logging.getLogger("vantu")


def _log_diagnostics(lines):
    """Hands the library's lines of one call to the ``vantu`` logger."""
    for level, line in lines or ():
        _log.log(logging.INFO if level == 0 else logging.WARNING, "%s", line)


def _check_report(report, inputs, strict, stacklevel=3):
    """Logs the library's lines of a call, then turns its report into an exception or a
    warning."""
    _log_diagnostics(report.get("diagnostics"))
    status = report["status"]
    failure = report["failure"]
    path = report["input"] or None
    if inputs is not None and isinstance(inputs.paths[0], bytes):
        path = None  # bytes have no path
    message = report["message"]
    if status == "failed":
        if failure == "input":
            raise StdfError(message, path)
        if failure == "options":
            raise ValueError(message)
        if failure == "output":
            raise OSError(message)
        raise StdfError(message, path)
    if status == "damaged":
        offset = report["outcome"]["offset"]
        if strict:
            raise StdfError(message, path, offset)
        warnings.warn(message, StdfWarning, stacklevel=stacklevel)
    elif message:
        # Read without fault, but an input held no parts.
        warnings.warn(message, StdfWarning, stacklevel=stacklevel)


# ---------------------------------------------------------------------------------------------
# Datalog tables


def _column_array(kind, values, pd):
    if kind == "integer":
        return pd.arrays.IntegerArray(*values)
    return values


def _frame(table, pd, np):
    """The DataFrame of an extension table: the result block and the text block are handed to
    pandas as they are (no copy), the other columns as blocks of their own, in datalog order."""
    titles = pd.Index(table["titles"], dtype=object)
    rows = table["rows"]
    block = table["block"]
    positions = table["block_positions"]
    if block is not None and list(table["block_rows"]) != list(range(block.shape[0])):
        block = block[table["block_rows"]]
    try:
        from pandas.core.internals import BlockManager
        from pandas.core.internals.api import make_block
    except ImportError:  # another pandas: build the frame column by column
        BlockManager = None
    if BlockManager is not None:
        blocks = []
        if positions:
            blocks.append(make_block(block, placement=positions))
        if table["object_positions"]:
            blocks.append(make_block(table["objects"], placement=table["object_positions"]))
        for position, kind, values in table["columns"]:
            array = _column_array(kind, values, pd)
            if kind == "integer":
                blocks.append(make_block(array, placement=[position], ndim=2))
            else:
                blocks.append(make_block(array.reshape(1, -1), placement=[position]))
        return pd.DataFrame(BlockManager(blocks, [titles, pd.RangeIndex(rows)]))
    data = {}
    for i, position in enumerate(positions):
        data[position] = block[i]
    for i, position in enumerate(table["object_positions"]):
        data[position] = table["objects"][i]
    for position, kind, values in table["columns"]:
        data[position] = _column_array(kind, values, pd)
    df = pd.DataFrame({k: data[k] for k in sorted(data)}, index=pd.RangeIndex(rows))
    df.columns = titles
    return df


def _table(paths, options, strict, where):
    import numpy as np
    import pandas as pd

    with _Inputs(paths, where) as inputs:
        table = _vantu.read_table(inputs.paths, options)
        _check_report(table["report"], inputs, strict, stacklevel=4)
    df = _frame(table, pd, np)
    limits = None
    if table["limits"] is not None:
        ltitles, (units, lows, highs) = table["limits"]
        limits = pd.DataFrame([units, lows, highs], index=["Unit", "Low Limit", "High Limit"],
                              dtype=object)
        limits.columns = pd.Index(ltitles, dtype=object)
    return df, limits


def _limits_frame(lim):
    """`lim` as a :class:`LimitsFrame` (pandas compares the attrs of the tables it concatenates)."""
    import pandas as pd

    global LimitsFrame
    if LimitsFrame is None:

        class _LimitsFrame(pd.DataFrame):
            """The limit lines of a datalog table, kept in ``df.attrs["limits"]``.

            A DataFrame in every way but one: ``a == b`` between two of them is a single bool
            (``a.equals(b)``), because ``pandas.concat`` compares the ``attrs`` of the tables it
            joins, which an element-wise comparison of differently labelled frames would break.
            """

            def __eq__(self, other):
                if isinstance(other, LimitsFrame):
                    return self.equals(other)
                return super().__eq__(other)

            def __ne__(self, other):
                if isinstance(other, LimitsFrame):
                    return not self.equals(other)
                return super().__ne__(other)

        _LimitsFrame.__name__ = _LimitsFrame.__qualname__ = "LimitsFrame"
        LimitsFrame = _LimitsFrame
    return LimitsFrame(lim)


# The class of ``df.attrs["limits"]``, made on first use (pandas is imported only when needed).
LimitsFrame = None


def read_datalog(paths, *, limits=True, pf=False, columns=("name", "number"), strict=False,
                 **options):
    """Read STDF files into the datalog table, one row per part.

    The columns, their order and their titles are those of the datalog that the same conversion
    (``stdfconv`` or :func:`convert` with the same options) would write; the table is built from
    the library's column plan, not by writing and parsing CSV text.

    Parameters
    ----------
    paths : str, path-like, list of them, or bytes
        One STDF file, several (read in turn into one table, as ``stdfconv -o`` reads several
        inputs), or the bytes of a whole STDF file (plain or gzip).
    limits : bool, default True
        Put the limit lines in ``df.attrs["limits"]``: a DataFrame with rows ``Unit``,
        ``Low Limit``, ``High Limit`` over the test columns. Tables read from several calls can
        be joined with ``pandas.concat``; the result keeps the limits only when all are equal.
    pf : bool, default False
        Add a pass/fail column after each test column, holding ``"P"``, ``"F"`` or ``None``
        (missing), as the datalog writes them.
    columns : sequence of {"name", "number", "units"} or str, default ("name", "number")
        The parts of a test column's title, in order (``"name,number"`` works too).
    strict : bool, default False
        Raise :class:`StdfError` for a damaged file instead of warning.
    **options
        The printer options of ``stdfconv``, with underscores: ``scale``, ``multi="pins"``
        (a column per pin; multi-result rows have no table form), ``ftr``, ``conditions`` (a
        row per part and condition), ``last_dtr=[...]``, ``unique="xy"|"serial"``,
        ``tests=FILE`` (the file is kept), ``track_by_name``, ``prefer_tsr_names``,
        ``drop_empty_columns``, ``all_records``, ``follow``, ``recover`` (read on after
        damage in the middle of a file), ``encoding="raw"|"utf-8"``, ``max_memory`` (bytes,
        or a text such as ``"256M"``; default: no limit; it matters only for inputs read once:
        a plain or gzip file is read twice, the cells taken as the second read files each part,
        so no part's results wait; for a zip archive or a stream, past half of it, parts
        already complete wait in an unnamed temporary file until the table is built).
        ``limits_file`` is ignored (nothing is written).

    Returns
    -------
    pandas.DataFrame
        Test values are float64 holding the exact double the datalog formats (``"%.10e" % v``
        gives the datalog's cell), NaN where a part has no result; site, bins, coordinates and
        counts are nullable integers (``Int64``, also where the datalog quotes the site
        number); texts are ``str`` (a text the datalog quotes stays text even when it looks
        like a number: a sub-lot "03" stays "03"; part ids, texts of the file, are ``str`` too),
        ``None`` where empty; pass/fail columns hold ``"P"``, ``"F"`` or ``None``. With ``encoding="raw"`` (default) each byte of a text becomes the character of the
        same code (Latin-1); ``encoding="utf-8"`` reads texts as Windows-1252.

    Raises
    ------
    FileNotFoundError
        An input does not exist.
    StdfError
        An input is not STDF or cannot be read (or is damaged, with ``strict=True``).

    Notes
    -----
    The GIL is released while the file is read; reads on several threads run at once.

    Examples
    --------
    >>> df = vantu.read_datalog("lot.stdf")                     # doctest: +SKIP
    >>> df[["Site", "Hard Bin"]].value_counts()                 # doctest: +SKIP
    >>> lim = df.attrs["limits"]                                # doctest: +SKIP
    >>> df = vantu.read_datalog(["a.stdf", "b.stdf.gz"], pf=True, unique="xy")  # doctest: +SKIP
    >>> df = vantu.read_datalog(open("lot.stdf.gz", "rb").read())  # doctest: +SKIP
    """
    opts = _normalize_options(dict(options, limits=limits, pf=pf, columns=columns),
                              "read_datalog")
    if opts.get("limits_only"):
        raise ValueError("read_datalog: limits_only gives no table; use read_limits")
    if opts.get("multi") == "rows":
        raise ValueError("read_datalog: multi='rows' has no table form; use multi='pins' or "
                         "convert()")
    df, lim = _table(paths, opts, strict, "read_datalog")
    if lim is not None:
        df.attrs["limits"] = _limits_frame(lim)
    return df


def read_limits(paths, *, strict=False, **options):
    """Read the limit lines of STDF files: what ``LoadStdfLimits`` writes, as a DataFrame.

    Parameters
    ----------
    paths : str, path-like, list of them, or bytes
        As for :func:`read_datalog`.
    strict : bool, default False
        Raise :class:`StdfError` for a damaged file instead of warning.
    **options
        As for :func:`read_datalog`; ``columns`` defaults to ``("name",)`` as in
        ``LoadStdfLimits``.

    Returns
    -------
    pandas.DataFrame
        Rows ``Unit``, ``Low Limit``, ``High Limit``, one column per test: units as ``str``,
        limits as float (``None`` where the datalog leaves the cell empty).

    Notes
    -----
    The GIL is released while the file is read; reads on several threads run at once.

    Examples
    --------
    >>> lim = vantu.read_limits("lot.stdf")                     # doctest: +SKIP
    >>> lim.loc["Low Limit", "VDD_LEAK::1001"]                  # doctest: +SKIP
    """
    opts = _normalize_options(dict(options, limits_only=True), "read_limits")
    _, lim = _table(paths, opts, strict, "read_limits")
    return lim


# ---------------------------------------------------------------------------------------------
# Records


def records(path, types=None, *, strict=False):
    """Iterate over the records of an STDF file, as Python objects.

    Parameters
    ----------
    path : str, path-like or bytes
        One STDF file (plain, gzip or zip) or the bytes of one.
    types : iterable of str, optional
        Record types to deliver, e.g. ``("PTR", "PRR")``; all 25 types of STDF V4 when omitted
        (:data:`RECORD_TYPES`).
    strict : bool, default False
        Raise :class:`StdfError` at the end of a damaged file instead of warning.

    Yields
    ------
    Record
        ``rec.type`` is the record's name (``"PTR"``); its fields are attributes named as the
        STDF standard writes them (``rec.TEST_NUM``, ``rec.RESULT``), ``rec.fields`` lists them
        in the standard's order, ``rec.to_dict()`` gives them all. Numbers are ``int`` or
        ``float`` (an R*4 field gives the exact float widened to double), texts ``str`` (each
        byte as the character of the same code), arrays ``list``, D*n and B*n data ``bytes``.
        A field beyond the end of a short record holds the library's default (0 or empty);
        FTR's ``SPIN_MAP`` is ``None`` (the library does not keep its length).

    Notes
    -----
    Records are read in batches by a C++ thread without the GIL; a field is turned into a Python
    object only when it is asked for. Each iterator has a reader of its own, kept until it is
    exhausted or closed (``it.close()``): several iterators, tables and conversions may be open
    at once, on one thread or on several.

    Examples
    --------
    >>> for rec in vantu.records("lot.stdf", types=("PTR",)):   # doctest: +SKIP
    ...     if rec.TEST_NUM == 1001:
    ...         print(rec.SITE_NUM, rec.RESULT)
    >>> next(iter(vantu.records("lot.stdf"))).to_dict()         # doctest: +SKIP
    {'CPU_TYPE': 2, 'STDF_VER': 4}
    """
    indexes = []
    if types is not None:
        if isinstance(types, str):
            types = (types,)
        for t in types:
            index = _vantu.record_type_index(str(t).upper())
            if index < 0:
                raise ValueError(f"records: unknown record type {t!r} "
                                 f"(types: {', '.join(RECORD_TYPES)})")
            indexes.append(index)
    inputs = _Inputs(path, "records", single=True)
    # Records are handed out lazily: an input that is not STDF is refused before the first one.
    refusal = _vantu.input_refusal(inputs.paths[0])
    if refusal:
        raise StdfError(refusal, None if isinstance(inputs.paths[0], bytes) else inputs.names[0])
    try:
        reader = _vantu.RecordReader(inputs.paths[0], indexes)
    except BaseException:
        inputs.close()
        raise
    return _record_iterator(reader, inputs, strict)


def _record_iterator(reader, inputs, strict):
    try:
        while True:
            batch = reader.next_batch()
            if batch is None:
                break
            yield from batch
        outcome = reader.outcome()
        _log_diagnostics(outcome.get("diagnostics"))
        name = inputs.names[0]
        if outcome["status"] == 1:
            raise StdfError(outcome["message"], name)
        if outcome["status"] == 2 or (not outcome["opened"] and outcome["status"] == 0):
            report = {"status": "damaged", "failure": "", "input": inputs.paths[0],
                      "message": outcome["message"],
                      "outcome": outcome}
            _check_report(report, inputs, strict, stacklevel=3)
    finally:
        reader.close()
        inputs.close()


# ---------------------------------------------------------------------------------------------
# Conversions


def convert(paths, output, *, strict=False, **options):
    """Write the datalog CSV of STDF files, exactly as ``stdfconv`` with the same options.

    ``vantu.convert(["a.stdf", "b.stdf"], "out.csv", pf=False, columns="name")`` writes the same
    bytes as ``stdfconv --no-pf --columns name -o out.csv a.stdf b.stdf``. The datalog is written
    to ``<output>.tmp`` and renamed into place only when it is complete.

    Parameters
    ----------
    paths : str, path-like, list of them, or bytes
        The inputs, read in turn into one datalog.
    output : str or path-like
        The datalog file (replaced when complete). With ``limits_file=True`` the limits file
        goes to ``<output>.limits``.
    format : {"csv", "xlsx"}, default "csv"
        ``"xlsx"`` writes an Excel workbook instead, as ``stdfconv --format xlsx``: sheets
        "Datalog" (the datalog's cells, numbers as numbers, the header and limit lines frozen,
        failing cells marked red), "Limits" and "Bins" (parts per hard and soft bin and site).
    strict : bool, default False
        Raise :class:`StdfError` for a damaged input (nothing is written) instead of warning.
    **options
        The options of ``stdfconv`` with underscores (see :func:`read_datalog`), and
        ``limits`` (default True), ``pf`` (default True), ``columns`` (default "name,number"),
        ``max_memory`` (default ``"1G"``, as ``stdfconv --max-memory``; the bytes written do
        not depend on it).

    Returns
    -------
    dict
        ``input``, ``output``, ``parts`` (part rows), ``test_columns``, ``outcome`` (``"ok"`` or
        ``"damaged"``) and ``message`` (the damage warning, or that an input held no parts, else
        empty).

    Notes
    -----
    The GIL is released while converting; conversions on several threads run at once.

    Examples
    --------
    >>> vantu.convert("lot.stdf.gz", "lot.csv", limits_file=True)  # doctest: +SKIP
    {'input': 'lot.stdf.gz', 'output': 'lot.csv', 'parts': 3000, 'test_columns': 505,
     'outcome': 'ok', 'message': ''}
    """
    output_format = options.pop("format", "csv")
    if output_format == "xlsx":
        return _convert_to_workbook(paths, os.fspath(output), strict, options)
    if output_format != "csv":
        raise ValueError(f"convert: format must be 'csv' or 'xlsx', not {output_format!r}")
    opts = _normalize_options(options, "convert")
    opts.setdefault("max_memory", _DEFAULT_MAX_MEMORY)
    output = os.fspath(output)
    with _Inputs(paths, "convert") as inputs:
        report = _vantu.convert(inputs.paths, output, opts)
        if strict and report["status"] == "damaged":
            for name in (output, output + ".limits"):
                try:
                    os.remove(name)
                except OSError:
                    pass
        _check_report(report, inputs, strict)
        names = inputs.names
    return {
        "input": names[0] if len(names) == 1 else names,
        "output": output,
        "parts": report["parts"],
        "test_columns": report["test_columns"],
        "outcome": report["status"],
        "message": report["message"],
    }


def _convert_to_workbook(paths, output, strict, options):
    """convert(..., format="xlsx"): the datalog of `paths` made into the workbook `output`."""
    if not _vantu.workbooks_supported():
        raise ValueError("convert: format='xlsx' is not available: vantu was built without "
                         "libxlsxwriter")
    limits_file = bool(options.pop("limits_file", False))
    datalog = output + ".tmp.csv"
    book = output + ".tmp.xlsx"
    temporary = (datalog, datalog + ".limits", book)
    try:
        # The Limits sheet is made from the limits file.
        report = convert(paths, datalog, strict=strict, limits_file=True, **options)
        error = _vantu.write_workbook(datalog, datalog + ".limits", book)
        if error:
            raise StdfError(error)
        os.replace(book, output)
        if limits_file:
            os.replace(datalog + ".limits", output + ".limits")
    finally:
        for name in temporary:
            try:
                os.remove(name)
            except OSError:
                pass
    report["output"] = output
    return report


def batch_output_name(output_dir, path, format="csv"):
    """The datalog name ``convert_many`` (and ``stdfconv -d``) gives an input:
    ``<output_dir>/<input file name>.csv`` (``.xlsx`` with ``format="xlsx"``).

    Examples
    --------
    >>> vantu.batch_output_name("out", "/data/lot1.stdf.gz")
    'out/lot1.stdf.gz.csv'
    """
    name = os.fspath(path).rstrip("/") or os.fspath(path)
    name = name.rsplit("/", 1)[-1]
    output_dir = os.fspath(output_dir)
    return output_dir + ("" if output_dir.endswith("/") else "/") + name + "." + format


def _convert_one(path, output, options):
    """One conversion of convert_many; never raises: every outcome is a row."""
    start = time.perf_counter()
    row = {"input": path, "output": output, "parts": 0, "test_columns": 0, "seconds": 0.0,
           "outcome": "failed", "message": ""}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", StdfWarning)
            summary = convert(path, output, **options)
        row.update(parts=summary["parts"], test_columns=summary["test_columns"],
                   outcome=summary["outcome"], message=summary["message"])
    except FileNotFoundError as e:
        row.update(outcome="missing", message=f"{e.filename}: {e.strerror}")
    except StdfError as e:
        row.update(outcome="failed", message=str(e))
    except Exception as e:  # noqa: BLE001 - a summary row, never a lost batch
        row.update(outcome="failed", message=f"{type(e).__name__}: {e}")
    row["seconds"] = time.perf_counter() - start
    return row


def _one_core_each():
    # A worker beside siblings that take the other cores converts on one core: a second read on
    # threads of its own would only take turns with theirs. A setting of the caller's stays.
    os.environ.setdefault("VANTU_TWO_PASS_THREADS", "1")


def convert_many(paths, output_dir, *, client=None, jobs=None, **options):
    """Convert many STDF files, one datalog each, on a Dask cluster or a local process pool.

    Each input ``p`` gives ``<output_dir>/<file name of p>.csv`` (as ``stdfconv -d`` names
    them; ``.xlsx``, a workbook as :func:`convert` writes it, with ``format="xlsx"``), written with ``stdfconv``'s defaults and the given options. A missing or damaged
    input is a row of the summary, never an exception that loses the other results.

    Parameters
    ----------
    paths : iterable of str or path-like
        The inputs.
    output_dir : str or path-like
        Where the datalogs go (created when missing).
    client : distributed.Client, optional
        Run each input as a task on this cluster's workers (they must be able to import
        ``vantu`` and reach the paths).
    jobs : int, optional
        Without a client: the number of local worker processes (default: the number of cores).
    **options
        As for :func:`convert`.

    Returns
    -------
    pandas.DataFrame
        One row per input, in input order: ``input``, ``output``, ``parts``, ``test_columns``,
        ``seconds``, ``outcome`` (``"ok"``, ``"damaged"``, ``"missing"`` or ``"failed"``) and
        ``message``.

    Notes
    -----
    Each worker process converts one input at a time (the library allows one conversion per
    process at once), so parallelism comes from processes, not threads.

    Examples
    --------
    >>> summary = vantu.convert_many(glob.glob("lots/*.stdf"), "csv", jobs=2)   # doctest: +SKIP
    >>> summary[summary.outcome != "ok"]                                       # doctest: +SKIP
    >>> from distributed import Client                                         # doctest: +SKIP
    >>> summary = vantu.convert_many(paths, "csv", client=Client("tcp://sched:8786"))  # doctest: +SKIP
    """
    import pandas as pd

    output_format = options.pop("format", "csv")
    if output_format not in ("csv", "xlsx"):
        raise ValueError(f"convert_many: format must be 'csv' or 'xlsx', not {output_format!r}")
    opts = _normalize_options(options, "convert_many")
    paths = [os.fspath(p) for p in ([paths] if isinstance(paths, (str, os.PathLike)) else paths)]
    output_dir = os.fspath(output_dir)
    os.makedirs(output_dir, exist_ok=True)
    outputs = [batch_output_name(output_dir, p, output_format) for p in paths]
    if output_format == "xlsx":
        opts["format"] = "xlsx"
    rows = []
    if not paths:
        pass
    elif client is not None:
        futures = client.map(_convert_one, paths, outputs, [opts] * len(paths), pure=False)
        for path, output, future in zip(paths, outputs, futures):
            try:
                rows.append(future.result())
            except Exception as e:  # noqa: BLE001 - a worker lost: still a row
                rows.append({"input": path, "output": output, "parts": 0, "test_columns": 0,
                             "seconds": 0.0, "outcome": "failed",
                             "message": f"{type(e).__name__}: {e}"})
    else:
        import concurrent.futures
        import multiprocessing

        workers = max(1, min(jobs or os.cpu_count() or 1, len(paths)))
        # A fresh server process forks the workers: none inherits this process's threads or
        # a read in progress.
        context = multiprocessing.get_context("forkserver")
        # Workers that take every core read on one each (see _one_core_each).
        shared = 2 * workers > (os.cpu_count() or 1)
        with concurrent.futures.ProcessPoolExecutor(
                workers, mp_context=context,
                initializer=_one_core_each if shared else None) as pool:
            futures = [pool.submit(_convert_one, p, o, opts) for p, o in zip(paths, outputs)]
            for path, output, future in zip(paths, outputs, futures):
                try:
                    rows.append(future.result())
                except Exception as e:  # noqa: BLE001
                    rows.append({"input": path, "output": output, "parts": 0, "test_columns": 0,
                                 "seconds": 0.0, "outcome": "failed",
                                 "message": f"{type(e).__name__}: {e}"})
    columns = ["input", "output", "parts", "test_columns", "seconds", "outcome", "message"]
    return pd.DataFrame(rows, columns=columns)


def report(paths, output="report.html", **options):
    """Write the lot report of STDF files: one self-contained HTML page.

    Yield overall, per site and per wafer; hard and soft bins with a Pareto chart and site x bin
    tables; wafer maps; a sortable table of every test column with Cpk and fails; histograms of
    the tests with the most fails. Options: ``tests=20`` (histograms), ``all_tests``,
    ``pass_bins=(1,)``, and those of :func:`read_datalog`. Returns a summary dict. The same from
    a shell: ``python3 -m vantu.report INPUT... -o report.html``. See :mod:`vantu.lot_report`,
    whose ``write_report`` writes the page of any table of that shape.

    Examples
    --------
    >>> vantu.report("lot.stdf", output="lot.html", tests=30)  # doctest: +SKIP
    """
    from vantu import lot_report

    return lot_report.report(paths, output, **options)


# Many lots as one Dask DataFrame, their limits, and record tables (vantu.lots).
from vantu.lots import read_datalogs, read_limits_many, record_frames  # noqa: E402
