"""vantu.records against the truth file stdfgen writes with a lot."""
import gzip

import pytest

import vantu


def parse_truth(path):
    lot, tests, parts = None, [], []
    with open(path) as f:
        for line in f:
            cells = line.rstrip("\n").split("\t")
            if cells[0] == "lot":
                lot = cells[1:]
            elif cells[0] == "ptest":
                tests.append((int(cells[1]), cells[2], cells[3], float.fromhex(cells[4]),
                              float.fromhex(cells[5])))
            elif cells[0] == "part":
                parts.append(cells[1:])
    return lot, tests, parts


def test_records_give_every_part_and_result_of_the_truth_file(full_lot):
    lot, tests, parts = parse_truth(str(full_lot).replace(".stdf", ".truth"))
    numbers = [t[0] for t in tests]
    results = {}  # site -> {test number: RESULT} of the part being tested
    seen = []
    mir = None
    limits = {}
    for rec in vantu.records(full_lot):
        if rec.type == "MIR":
            mir = rec
        elif rec.type == "PTR":
            results.setdefault(rec.SITE_NUM, {})[rec.TEST_NUM] = rec.RESULT
            limits.setdefault(rec.TEST_NUM, (rec.TEST_TXT, rec.UNITS, rec.LO_LIMIT, rec.HI_LIMIT))
        elif rec.type == "PRR":
            got = results.pop(rec.SITE_NUM, {})
            seen.append((rec.PART_ID, rec.SITE_NUM, rec.X_COORD, rec.Y_COORD, rec.HARD_BIN,
                         rec.SOFT_BIN, rec.TEST_T, [got.get(n) for n in numbers]))
    assert (mir.LOT_ID, mir.SBLOT_ID, mir.PART_TYP, mir.JOB_NAM, mir.JOB_REV, mir.NODE_NAM,
            mir.START_T) == (lot[0], lot[1], lot[2], lot[3], lot[4], lot[5], int(lot[6]))
    assert len(seen) == len(parts)
    for (part_id, site, x, y, hbin, sbin, test_t, values), truth in zip(seen, parts):
        assert [part_id, str(site), str(x), str(y), str(hbin), str(sbin), str(test_t)] == \
            [truth[0], truth[1], truth[3], truth[4], truth[5], truth[6], truth[7]]
        expected = [None if v == "-" else float.fromhex(v) for v in truth[8:8 + len(numbers)]]
        assert values == expected
    for number, name, units, low, high in tests:
        assert limits[number] == (name, units, low, high)


def test_records_select_types_and_keep_file_order(small_lot):
    everything = [r.type for r in vantu.records(small_lot)]
    chosen = [r.type for r in vantu.records(small_lot, types=("PRR", "pir"))]
    assert chosen == [t for t in everything if t in ("PIR", "PRR")]
    assert everything[0] == "FAR" and everything[-1] == "MRR"


def test_record_fields_follow_the_standard_and_to_dict_holds_them_all(small_lot):
    ptr = next(iter(vantu.records(small_lot, types=("PTR",))))
    assert ptr.fields[:6] == ("TEST_NUM", "HEAD_NUM", "SITE_NUM", "TEST_FLG", "PARM_FLG",
                              "RESULT")
    d = ptr.to_dict()
    assert list(d) == list(ptr.fields)
    assert d["RESULT"] == ptr.RESULT and isinstance(ptr.TEST_TXT, str)
    with pytest.raises(AttributeError, match="PTR record has no field NOPE"):
        ptr.NOPE
    mpr = next(iter(vantu.records(small_lot, types=("MPR",))))
    assert len(mpr.RTN_RSLT) == mpr.RSLT_CNT and len(mpr.RTN_INDX) == mpr.RTN_ICNT


def test_records_of_gzip_bytes_equal_those_of_the_file(small_lot):
    data = gzip.compress(small_lot.read_bytes())
    from_file = [r.to_dict() for r in vantu.records(small_lot)]
    assert [r.to_dict() for r in vantu.records(data)] == from_file


def test_unknown_record_type_is_refused(small_lot):
    with pytest.raises(ValueError, match="unknown record type"):
        vantu.records(small_lot, types=("XYZ",))


def test_a_record_iterator_left_open_blocks_no_other_read(lots, small_lot, tmp_path):
    # Enough records that the reading thread still waits for the iterator.
    medium = lots.get("medium", "--parts", "400", "--tests", "80", "--sites", "4")
    it = vantu.records(medium)
    first = next(it).to_dict()
    assert vantu.convert(small_lot, tmp_path / "x.csv")["outcome"] == "ok"
    rest = sum(1 for _ in it)
    assert first == next(vantu.records(medium)).to_dict()
    assert rest + 1 == sum(1 for _ in vantu.records(medium))
