"""vantu.read_datalog and read_limits against the datalog CSV of the same conversion: same
columns, every cell (numbers by the "%.10e" rule, texts equal), the limit lines."""
import bz2
import gc
import gzip
import lzma
import subprocess
import sys
import warnings
import zipfile

import numpy as np
import pandas as pd
import pytest

import vantu
from conftest import REAL_LOT, read_datalog_csv


def is_missing(value):
    return value is None or value is pd.NA or (isinstance(value, float) and np.isnan(value))


def number_matches(value, text):
    """A number against its cell: results by "%.10e", die sizes by "%f", integers exactly."""
    if is_missing(value) or isinstance(value, str):
        return False
    if "e" in text:
        return "%.10e" % value == text
    if "." in text:
        return "%f" % value == text
    return float(value) == int(value) and int(value) == int(text)


def check_cell(value, text, quoted, where):
    if isinstance(value, str):
        # Texts: quoted cells ("03" stays "03"), pass/fail marks and part ids written bare.
        assert value == text, where
    elif text == "" and not quoted:
        assert is_missing(value), where
    else:
        # Numbers, also those the datalog quotes (site, die sizes).
        assert number_matches(value, text), (where, value, text)


def check_against_datalog(df, csv_path, with_limits=True, encoding="latin-1"):
    lines = read_datalog_csv(csv_path, encoding)
    titles = [text.strip() for text, _ in lines[0]]
    assert list(df.columns) == titles
    body = lines[1:]
    if with_limits:
        limit_lines, body = body[:3], body[3:]
        limits = df.attrs["limits"]
        assert list(limits.index) == ["Unit", "Low Limit", "High Limit"]
        positions = {title: i for i, title in enumerate(titles)}
        for title in limits.columns:
            i = positions[title]
            unit, low, high = (limit_lines[k][i][0] for k in range(3))
            assert limits.at["Unit", title] == unit, title
            for cell, value in ((low, limits.at["Low Limit", title]),
                                (high, limits.at["High Limit", title])):
                assert (cell == "" and value is None) or "%e" % value == cell, title
        # Every column with a limit cell (the sixth holds the line's label) is in the table.
        assert [line[5][0] for line in limit_lines] == ["Unit", "Low Limit", "High Limit"]
        for i, title in enumerate(titles):
            if i != 5 and any(limit_lines[k][i][0] for k in range(3)):
                assert title in limits.columns
    else:
        assert "limits" not in df.attrs
    assert len(df) == len(body)
    columns = [df.iloc[:, i].tolist() for i in range(df.shape[1])]
    for r, cells in enumerate(body):
        assert len(cells) == len(titles), f"row {r}"
        for c, (text, quoted) in enumerate(cells):
            check_cell(columns[c][r], text, quoted, f"row {r} column {titles[c]!r}")


def test_read_datalog_of_the_real_lot_matches_its_datalog(tmp_path):
    if not REAL_LOT.exists():
        pytest.skip("the real lot is not available")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vantu.StdfWarning)
        df = vantu.read_datalog(REAL_LOT)
        vantu.convert(REAL_LOT, tmp_path / "real.csv", pf=False)
    check_against_datalog(df, tmp_path / "real.csv")


# The power of ten of each unit prefix a scaled Unit line can carry.
PREFIX_EXPONENTS = {"E": -18, "P": -15, "T": -12, "G": -9, "M": -6, "k": -3, "h": -2, "da": -1,
                    "": 0, "d": 1, "c": 2, "m": 3, "u": 6, "n": 9, "p": 12, "f": 15, "a": 18}


def test_scaled_real_lot_holds_limits_and_results_in_the_unit_of_its_unit_line():
    if not REAL_LOT.exists():
        pytest.skip("the real lot is not available")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vantu.StdfWarning)
        plain = vantu.read_datalog(REAL_LOT)
        scaled = vantu.read_datalog(REAL_LOT, scale=True)
    plain_limits, scaled_limits = plain.attrs["limits"], scaled.attrs["limits"]
    assert list(scaled_limits.columns) == list(plain_limits.columns)
    prefixed = 0
    for title in plain_limits.columns:
        unit, scaled_unit = plain_limits.at["Unit", title], scaled_limits.at["Unit", title]
        if not unit:
            continue
        assert scaled_unit.endswith(unit), title
        factor = 10.0 ** PREFIX_EXPONENTS[scaled_unit[: -len(unit)]]
        prefixed += factor != 1.0
        for row in ("Low Limit", "High Limit"):
            low_or_high = plain_limits.at[row, title]
            if low_or_high is None:
                assert scaled_limits.at[row, title] is None, (row, title)
            else:
                assert scaled_limits.at[row, title] == pytest.approx(low_or_high * factor,
                                                                     rel=1e-12), (row, title)
        # The lot's tests scale results and limits alike, so the results agree by the same factor.
        np.testing.assert_allclose(scaled[title], plain[title] * factor, rtol=1e-12,
                                   err_msg=title)
    assert prefixed > 10


# read_datalog options and the convert options that write the same datalog.
TABLE_CASES = [
    {},
    {"pf": True},
    {"limits": False},
    {"columns": ("name",)},
    {"columns": "number,units", "pf": True},
    {"multi": "pins"},
    {"ftr": True},
    {"conditions": True},
    {"last_dtr": ["QUALDATA"]},
    {"unique": "xy"},
    {"scale": True},
    {"drop_empty_columns": True},
    {"prefer_tsr_names": True},
    {"all_records": True},
    {"encoding": "utf-8"},
    {"max_memory": 1, "unique": "xy"},  # every part waits in the temporary file
    {"max_memory": "64K", "pf": True},
]


@pytest.mark.parametrize("options", TABLE_CASES, ids=[str(c) for c in TABLE_CASES])
def test_read_datalog_matches_the_datalog_of_the_same_options(full_lot, tmp_path, options):
    df = vantu.read_datalog(full_lot, **options)
    convert_options = dict(options)
    convert_options.setdefault("pf", False)
    vantu.convert(full_lot, tmp_path / "lot.csv", **convert_options)
    check_against_datalog(df, tmp_path / "lot.csv", options.get("limits", True),
                          "utf-8" if options.get("encoding") == "utf-8" else "latin-1")


def test_read_datalog_of_several_lots_matches_their_datalog(small_lot, full_lot, tmp_path):
    df = vantu.read_datalog([small_lot, full_lot], pf=True)
    vantu.convert([small_lot, full_lot], tmp_path / "both.csv")
    check_against_datalog(df, tmp_path / "both.csv")
    assert len(df) == 100


def test_column_types(full_lot):
    df = vantu.read_datalog(full_lot, pf=True)
    test_column = df.attrs["limits"].columns[0]
    assert df[test_column].dtype == np.float64
    assert df["Lot id"].map(type).eq(str).all()
    assert df["HBIN"].dtype == "Int64"
    pf_columns = [c for c in df.columns if c.startswith("PF")]
    assert set(df[pf_columns[0]].dropna()) <= {"P", "F"}


def test_bytes_plain_and_gzip_give_the_table_of_the_file(full_lot):
    from_file = vantu.read_datalog(full_lot)
    data = full_lot.read_bytes()
    for given in (data, gzip.compress(data)):
        from_bytes = vantu.read_datalog(given)
        # The data-file column names the input; everything else is the same.
        pd.testing.assert_frame_equal(from_bytes.iloc[:, 1:], from_file.iloc[:, 1:])
        pd.testing.assert_frame_equal(from_bytes.attrs["limits"], from_file.attrs["limits"])


@pytest.mark.parametrize("compress", [bz2.compress, lzma.compress], ids=["bzip2", "xz"])
def test_compressed_bytes_and_files_give_the_table_of_the_plain_file(full_lot, tmp_path, compress):
    from_file = vantu.read_datalog(full_lot)
    packed = compress(full_lot.read_bytes())
    # Named as a plain file: the format is told by the bytes.
    path = tmp_path / full_lot.name
    path.write_bytes(packed)
    for given in (packed, path):
        table = vantu.read_datalog(given)
        pd.testing.assert_frame_equal(table.iloc[:, 1:], from_file.iloc[:, 1:])


@pytest.mark.parametrize("entries", [1, 3], ids=["one entry", "three entries"])
def test_a_zip_archive_path_or_bytes_gives_the_parts_of_stdfconv(full_lot, stdfconv, tmp_path,
                                                                 entries):
    archive = tmp_path / "lots.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(entries):
            z.write(full_lot, f"lot{i}.stdf")
    subprocess.run([stdfconv, "-q", "--no-pf", "-o", str(tmp_path / "zip.csv"), str(archive)],
                   check=True)
    from_path = vantu.read_datalog(archive)
    assert len(from_path) == 60 * entries
    check_against_datalog(from_path, tmp_path / "zip.csv")
    from_bytes = vantu.read_datalog(archive.read_bytes())
    pd.testing.assert_frame_equal(from_bytes, from_path)


@pytest.mark.parametrize("entries", [1, 3], ids=["one entry", "three entries"])
def test_a_damaged_zip_archive_path_or_bytes_gives_the_parts_and_the_warning_of_stdfconv(
        full_lot, stdfconv, tmp_path, entries):
    whole = full_lot.read_bytes()
    archive = tmp_path / "lots.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(entries - 1):
            z.write(full_lot, f"lot{i}.stdf")
        z.writestr(f"lot{entries - 1}.stdf", whole[:len(whole) * 2 // 3])  # cut inside a part
    done = subprocess.run([stdfconv, "-q", "--no-pf", "-o", str(tmp_path / "zip.csv"),
                           str(archive)], capture_output=True, text=True)
    assert done.returncode == 3, done.stderr
    with pytest.warns(vantu.StdfWarning) as caught:
        from_path = vantu.read_datalog(archive)
    assert 60 * (entries - 1) < len(from_path) < 60 * entries
    check_against_datalog(from_path, tmp_path / "zip.csv")
    # One damage text in every host: stdfconv's warning line is the Python warning.
    assert f"stdfconv: warning: {caught[0].message}" in done.stderr.splitlines()
    with pytest.warns(vantu.StdfWarning):
        from_bytes = vantu.read_datalog(archive.read_bytes())
    pd.testing.assert_frame_equal(from_bytes, from_path)


def test_an_archive_of_another_kind_is_refused_naming_what_it_is(tmp_path):
    path = tmp_path / "lot.7z"
    path.write_bytes(b"7z\xbc\xaf\x27\x1c" + bytes(58))
    with pytest.raises(Exception, match="a 7-Zip archive, which is not read"):
        vantu.read_datalog(path)


def test_read_limits_is_the_limits_only_datalog(full_lot, tmp_path):
    limits = vantu.read_limits(full_lot)
    vantu.convert(full_lot, tmp_path / "limits.csv", limits_only=True)
    lines = read_datalog_csv(tmp_path / "limits.csv")
    titles = [text.strip() for text, _ in lines[0]]
    assert len(lines) == 4
    for title in limits.columns:
        i = titles.index(title)
        assert limits.at["Unit", title] == lines[1][i][0]
        low = limits.at["Low Limit", title]
        assert (low is None and lines[2][i][0] == "") or "%e" % low == lines[2][i][0]
    assert list(limits.columns) == titles[len(titles) - len(limits.columns):]


def test_multi_result_rows_have_no_table_form(full_lot):
    with pytest.raises(ValueError, match="multi='rows'"):
        vantu.read_datalog(full_lot, multi="rows")


def test_tables_of_several_reads_concatenate(small_lot, full_lot):
    import pandas as pd

    a = vantu.read_datalog(small_lot)
    b = vantu.read_datalog(full_lot)
    joined = pd.concat([a, b], ignore_index=True)
    assert len(joined) == len(a) + len(b)
    assert "limits" not in joined.attrs  # the lots' limits differ
    same = pd.concat([a, vantu.read_datalog(small_lot)], ignore_index=True)
    assert same.attrs["limits"].equals(a.attrs["limits"])
    assert (a.attrs["limits"] == "V").any().any()  # comparisons with values stay element-wise


def test_a_result_block_of_more_than_four_mib_matches_its_datalog(lots, tmp_path):
    # 1,100 parts x 500 results: the float64 block is memory mapped on its own.
    lot = lots.get("large", "--parts", "1100", "--tests", "500", "--sites", "4",
                   "--parts-per-wafer", "600")
    df = vantu.read_datalog(lot, pf=True)
    assert (df.dtypes == np.float64).sum() * len(df) * 8 > 4 << 20
    vantu.convert(lot, tmp_path / "large.csv")
    check_against_datalog(df, tmp_path / "large.csv")


def test_texts_of_the_table_are_released_with_it(full_lot):
    df = vantu.read_datalog(full_lot, pf=True)
    column = list(df.dtypes).index(object)
    cell = df.iat[0, column]
    assert isinstance(cell, str)
    held = sys.getrefcount(cell)
    del df
    gc.collect()
    # Equal neighbouring texts share one string, so the table may have held several references;
    # once it is gone only this function's own remain.
    assert sys.getrefcount(cell) < held
    assert sys.getrefcount(cell) == 2
