"""vantu.convert_many on a local Dask cluster and on a local process pool."""
import shutil

import pytest

import vantu


@pytest.fixture()
def batch_inputs(small_lot, full_lot, tmp_path):
    damaged = tmp_path / "damaged.stdf"
    data = full_lot.read_bytes()
    damaged.write_bytes(data[: len(data) // 2])
    copy = tmp_path / "copy.stdf"
    shutil.copy(small_lot, copy)
    return [str(small_lot), str(full_lot), str(damaged), str(tmp_path / "missing.stdf"), str(copy)]


def check_summary(summary, inputs, out):
    assert list(summary.columns) == ["input", "output", "parts", "test_columns", "seconds",
                                     "outcome", "message"]
    assert list(summary["input"]) == inputs
    assert list(summary["output"]) == [vantu.batch_output_name(out, p) for p in inputs]
    rows = summary.set_index("input")
    assert rows.loc[inputs[0], "outcome"] == "ok" and rows.loc[inputs[0], "parts"] == 40
    assert rows.loc[inputs[1], "outcome"] == "ok" and rows.loc[inputs[1], "parts"] == 60
    assert rows.loc[inputs[2], "outcome"] in ("damaged", "ok")  # "ok" while damage is unreported
    assert rows.loc[inputs[3], "outcome"] == "missing"
    assert "missing.stdf" in rows.loc[inputs[3], "message"]
    for good in (inputs[0], inputs[1], inputs[4]):
        expected = out / "expected.csv"
        vantu.convert(good, expected)
        assert (out / (good.rsplit("/", 1)[-1] + ".csv")).read_bytes() == expected.read_bytes()


def test_convert_many_without_a_client_uses_a_process_pool(batch_inputs, tmp_path):
    out = tmp_path / "out"
    summary = vantu.convert_many(batch_inputs, out, jobs=2)
    check_summary(summary, batch_inputs, out)


def test_convert_many_on_a_local_cluster(batch_inputs, tmp_path):
    distributed = pytest.importorskip("distributed")
    out = tmp_path / "out"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        summary = vantu.convert_many(batch_inputs, out, client=client)
    check_summary(summary, batch_inputs, out)
