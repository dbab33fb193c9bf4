"""vantu.read_datalogs (lots as one Dask DataFrame, computed on a two-worker LocalCluster),
read_limits_many and record_frames."""
import zipfile

import pandas as pd
import pytest

import vantu

distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.dataframe")


@pytest.fixture(scope="module")
def three_lots(lots):
    """Three lots whose test sets differ (5, 9 and 3 tests; the generator names tests alike, so
    the sets overlap), one with wafers."""
    return [
        lots.get("dask_a", "--parts", "30", "--tests", "5", "--sites", "2"),
        lots.get("dask_b", "--parts", "25", "--tests", "9", "--sites", "4", "--ftr", "1",
                 "--seed", "2"),
        lots.get("dask_c", "--parts", "20", "--tests", "3", "--sites", "1", "--seed", "3",
                 "--parts-per-wafer", "10"),
    ]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("options", [{}, {"pf": True, "columns": "name"}], ids=["default", "pf"])
def test_frame_of_three_lots_equals_concat_of_their_tables(three_lots, client, options):
    frame = vantu.read_datalogs(three_lots, client=client, **options)
    assert frame.npartitions == 3
    expected = pd.concat([vantu.read_datalog(p, **options) for p in three_lots])
    # The meta announces the columns and dtypes the partitions hold.
    assert list(frame.columns) == list(expected.columns)
    assert list(frame.dtypes) == list(expected.dtypes)
    computed = client.compute(frame).result()
    pd.testing.assert_frame_equal(computed, expected)
    # Tests a lot lacks are NaN in its rows.
    only_b = [c for c in expected.columns if c not in vantu.read_datalog(three_lots[0], **options)]
    assert only_b and computed.iloc[:30][only_b].isna().all().all()


def test_each_stdf_entry_of_a_zip_archive_is_a_partition(three_lots, tmp_path, client):
    archive = tmp_path / "lots.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for p in three_lots[:2]:
            z.write(p, p.name)
        z.writestr("notes.txt", "not a lot")
    frame = vantu.read_datalogs([archive, three_lots[2]], client=client)
    assert frame.npartitions == 3
    computed = client.compute(frame).result()
    expected = pd.concat([vantu.read_datalog(p) for p in three_lots])
    # The data-file column names the input, which for an entry is given as bytes.
    pd.testing.assert_frame_equal(computed.iloc[:, 1:], expected.iloc[:, 1:])


def test_limits_many_is_one_table_keyed_by_input(three_lots, tmp_path, client):
    limits = vantu.read_limits_many(three_lots, client=client)
    assert list(limits.index.names) == ["input", "line"]
    for p in three_lots:
        own = vantu.read_limits(p)
        pd.testing.assert_frame_equal(limits.loc[str(p)][own.columns], own, check_names=False)


def test_record_frames_hold_one_column_per_field_and_one_row_per_record(three_lots):
    path = three_lots[0]
    frames = vantu.record_frames(path, types=("PTR", "PRR", "WIR"))
    assert list(frames) == ["PTR", "PRR", "WIR"]
    for kind, frame in frames.items():
        recs = [r.to_dict() for r in vantu.records(path, types=(kind,))]
        assert len(frame) == len(recs)
        assert list(frame.columns) == list(vantu._vantu.record_fields(kind))
        if recs:
            assert frame.iloc[-1].to_dict() == recs[-1]
    assert frames["WIR"].empty
    assert len(frames["PRR"]) == 30
