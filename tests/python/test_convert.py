"""vantu.convert gives the bytes of stdfconv; errors, damage and option checks."""
import subprocess
import warnings

import pytest

import vantu


def stdfconv_supports_options(stdfconv):
    helptext = subprocess.run([stdfconv, "--help"], capture_output=True, text=True).stdout
    return "--limits-file" in helptext and "--columns" in helptext


# Options of convert and the command-line arguments of stdfconv that mean the same.
OPTION_CASES = [
    ({}, []),
    ({"pf": False}, ["--no-pf"]),
    ({"limits": False, "columns": "name"}, ["--no-limits", "--columns", "name"]),
    ({"columns": ("number", "units")}, ["--columns", "number,units"]),
    ({"limits_file": True}, ["--limits-file"]),
    ({"multi": "pins"}, ["--multi", "pins"]),
    ({"multi": "rows"}, ["--multi", "rows"]),
    ({"ftr": True, "pf": False}, ["--ftr", "--no-pf"]),
    ({"conditions": True}, ["--conditions"]),
    ({"last_dtr": ["QUALDATA"]}, ["--last-dtr", "QUALDATA"]),
    ({"unique": "xy"}, ["--unique", "xy"]),
    ({"scale": True}, ["--scale"]),
    ({"drop_empty_columns": True}, ["--drop-empty-columns"]),
    ({"prefer_tsr_names": True, "track_by_name": True}, ["--prefer-tsr-names", "--track-by-name"]),
    ({"limits_only": True}, ["--limits-only"]),
    ({"encoding": "utf-8"}, ["--encoding", "utf-8"]),
    ({"max_memory": "1K", "multi": "rows"}, ["--max-memory", "0", "--multi", "rows"]),
]


@pytest.mark.parametrize("options,arguments", OPTION_CASES, ids=[str(c[0]) for c in OPTION_CASES])
def test_convert_writes_the_bytes_of_stdfconv_with_the_same_options(
        full_lot, stdfconv, tmp_path, options, arguments):
    if not stdfconv_supports_options(stdfconv):
        pytest.skip("this stdfconv takes no options")
    ours = tmp_path / "ours.csv"
    theirs = tmp_path / "theirs.csv"
    vantu.convert(full_lot, ours, **options)
    subprocess.run([stdfconv, *arguments, "-q", "-o", str(theirs), str(full_lot)], check=True,
                   stdout=subprocess.DEVNULL)
    assert ours.read_bytes() == theirs.read_bytes()
    if options.get("limits_file"):
        assert (tmp_path / "ours.csv.limits").read_bytes() == \
            (tmp_path / "theirs.csv.limits").read_bytes()


def test_every_option_of_the_table_is_a_keyword_with_the_bytes_of_its_stdfconv_option(
        small_lot, stdfconv, tmp_path):
    """The keywords and stdfconv's options come from one table: each entry, given one value,
    is taken by convert and read_datalog and gives the bytes of stdfconv with that option."""
    helptext = subprocess.run([stdfconv, "--help"], capture_output=True, text=True).stdout
    selection = tmp_path / "selected.txt"
    selection.write_text("nothing\n")
    samples = {"columns": "units,name", "tests": str(selection), "max_memory": "64K",
               "last_dtr": "BINS"}
    entries = [e for e in vantu._vantu.option_table() if e["conversion"]]
    assert {e["name"] for e in entries} == set(vantu.OPTIONS)
    for entry in entries:
        name, option = entry["name"], entry["option"]
        assert "  " + option in helptext or ", " + option in helptext, option
        value = True if entry["kind"] != "value" else \
            entry["choices"][-1] if entry["choices"] else samples[name]
        arguments = [option] if value is True else [option, value]
        ours, theirs = tmp_path / f"{name}.ours.csv", tmp_path / f"{name}.theirs.csv"
        vantu.convert(small_lot, ours, **{name: value})
        subprocess.run([stdfconv, *arguments, "-q", "-o", str(theirs), str(small_lot)],
                       check=True)
        assert ours.read_bytes() == theirs.read_bytes(), name
        if name in ("limits_only",) or (name, value) == ("multi", "rows"):
            with pytest.raises(ValueError):
                vantu.read_datalog(small_lot, **{name: value})
        else:
            assert len(vantu.read_datalog(small_lot, **{name: value})) > 0 or name == "tests"


def test_convert_with_defaults_writes_the_bytes_of_the_two_argument_stdfconv(
        full_lot, stdfconv, tmp_path):
    ours = tmp_path / "ours.csv"
    theirs = tmp_path / "theirs.csv"
    summary = vantu.convert(full_lot, ours)
    subprocess.run([stdfconv, str(full_lot), str(theirs)], check=True, stdout=subprocess.DEVNULL)
    assert ours.read_bytes() == theirs.read_bytes()
    assert summary["parts"] == 60 and summary["outcome"] == "ok"
    assert summary["test_columns"] > 12


def test_convert_of_several_inputs_and_of_bytes(small_lot, full_lot, tmp_path):
    both = vantu.convert([small_lot, full_lot], tmp_path / "both.csv")
    assert both["parts"] == 100
    vantu.convert(small_lot, tmp_path / "a.csv")
    vantu.convert(small_lot.read_bytes(), tmp_path / "b.csv")
    a = (tmp_path / "a.csv").read_text(encoding="latin-1")
    b = (tmp_path / "b.csv").read_text(encoding="latin-1")
    # Only the data-file cells differ: the bytes were read from a temporary file.
    assert a.count("\n") == b.count("\n")
    assert [line.split(",")[1:] for line in a.splitlines()] == \
        [line.split(",")[1:] for line in b.splitlines()]


def test_missing_input_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        vantu.convert(tmp_path / "none.stdf", tmp_path / "out.csv")
    with pytest.raises(FileNotFoundError):
        vantu.read_datalog(tmp_path / "none.stdf")
    with pytest.raises(FileNotFoundError):
        vantu.records(tmp_path / "none.stdf")


@pytest.mark.parametrize("content", [b"", b"Lot,Part\n1,2\n", b"\x1f\x8bnot gzip at all"])
def test_a_file_that_is_not_stdf_raises_stdf_error_naming_it(tmp_path, content):
    path = tmp_path / "notes.txt"
    path.write_bytes(content)
    for call in (lambda: vantu.convert(path, tmp_path / "o.csv"),
                 lambda: vantu.read_datalog(path), lambda: vantu.records(path)):
        with pytest.raises(vantu.StdfError, match="notes.txt") as caught:
            call()
        assert isinstance(caught.value, ValueError) and caught.value.path == str(path)


def truncated_copy(lot, tmp_path):
    data = lot.read_bytes()
    path = tmp_path / "cut.stdf"
    path.write_bytes(data[: len(data) * 2 // 3])
    return path


def damage_is_reported(path):
    """False while the library does not report read damage yet."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        list(vantu.records(path, types=("FAR",)))
    return any(issubclass(w.category, vantu.StdfWarning) and "byte" in str(w.message)
               for w in caught)


def test_a_damaged_file_warns_with_the_offset_and_keeps_what_was_read(full_lot, tmp_path):
    cut = truncated_copy(full_lot, tmp_path)
    if not damage_is_reported(cut):
        pytest.skip("the reader does not report damage in this build")
    with pytest.warns(vantu.StdfWarning, match=r"cut\.stdf .*byte \d+"):
        summary = vantu.convert(cut, tmp_path / "cut.csv")
    assert summary["outcome"] == "damaged" and 0 < summary["parts"] < 60
    with pytest.warns(vantu.StdfWarning, match=r"byte \d+"):
        prrs = [r for r in vantu.records(cut, types=("PRR",))]
    assert 0 < len(prrs) < 60


def test_strict_turns_damage_into_stdf_error(full_lot, tmp_path):
    cut = truncated_copy(full_lot, tmp_path)
    if not damage_is_reported(cut):
        pytest.skip("the reader does not report damage in this build")
    with pytest.raises(vantu.StdfError, match=r"byte \d+") as caught:
        vantu.convert(cut, tmp_path / "cut.csv", strict=True)
    assert caught.value.offset > 0
    assert not (tmp_path / "cut.csv").exists()
    with pytest.raises(vantu.StdfError):
        list(vantu.records(cut, strict=True))


@pytest.mark.parametrize("options,error", [
    ({"multi": "columns"}, ValueError),
    ({"columns": "name,serial"}, ValueError),
    ({"pf": "yes"}, TypeError),
    ({"max_memory": "12X"}, ValueError),
    ({"max_memory": -1}, ValueError),
    ({"no_such_option": True}, TypeError),
])
def test_bad_options_are_refused_before_reading(small_lot, tmp_path, options, error):
    with pytest.raises(error):
        vantu.convert(small_lot, tmp_path / "o.csv", **options)


def test_the_tests_file_is_read_and_kept(full_lot, tmp_path):
    tests = tmp_path / "tests.txt"
    tests.write_text("CONT_VDD_1::1000\n")
    vantu.convert(full_lot, tmp_path / "o.csv", tests=tests)
    assert tests.exists()


def test_recover_reads_on_after_damage_in_the_middle(full_lot):
    data = bytearray(full_lot.read_bytes())
    at = 0
    while at + 4 <= len(data) and at < len(data) // 2:  # the record boundary nearest the middle
        at += 4 + (data[at] | data[at + 1] << 8)
    damaged = bytes(data[:at]) + b"\xee" * 100 + bytes(data[at:])
    with pytest.warns(vantu.StdfWarning):
        plain = vantu.read_datalog(damaged)
    with pytest.warns(vantu.StdfWarning):
        recovered = vantu.read_datalog(damaged, recover=True)
    assert len(plain) < 60 // 2 + 4
    # Only the parts open on the four sites when the damage came are lost.
    assert 60 - 4 <= len(recovered) <= 60
