"""Many lots at once: one Dask DataFrame over many inputs (a partition per input or zip entry),
their limits as one table, and the records of one input as a table per record type."""
import os
import zipfile

from . import _vantu, read_datalog, read_limits, records


def _is_stdf_entry(name):
    """The library's rule for zip entries: the last '.'-separated piece of the name (a final '.'
    aside), in lower case, is std, stdf or std_1."""
    if name.endswith("/") or name.endswith("\\"):
        return False
    name = name[:-1] if name.endswith(".") else name
    return "." in name and name.rsplit(".", 1)[1].lower() in ("std", "stdf", "std_1")


def _items(paths):
    """The partitions of `paths`: (name, path, entry) with entry None for a file, else the name
    of an STDF entry of the zip archive `path` (name "path/entry")."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    items = []
    for p in paths:
        p = os.fspath(p)
        with open(p, "rb") as f:
            archive = f.read(2) == b"PK"
        if not archive:
            items.append((p, p, None))
            continue
        with zipfile.ZipFile(p) as z:
            entries = [i.filename for i in z.infolist() if _is_stdf_entry(i.filename)]
        items += [(p + "/" + e, p, e) for e in entries]
    if not items:
        raise ValueError("no input given")
    return items


def _source(item):
    """What the library reads for one partition: a path, or the bytes of a zip entry."""
    _, path, entry = item
    if entry is None:
        return path
    with zipfile.ZipFile(path) as z:
        return z.read(entry)


def _read_item(item, options):
    df = read_datalog(_source(item), **options)
    df.attrs.pop("limits", None)
    return df


def _head(item, options):
    """The columns and dtypes of one partition. The types of the lot-level columns follow their
    values, so the input is read whole; only the empty head travels back."""
    return _read_item(item, options).iloc[:0]


def _conform(item, options, meta):
    """One partition with the columns of `meta` (NaN in those of tests the lot lacks), in its
    order and with its dtypes."""
    df = _read_item(item, options)
    missing = [c for c in meta.columns if c not in df.columns]
    df = df.reindex(columns=meta.columns)
    for c in missing:
        df[c] = df[c].astype(meta.dtypes[c])
    return df


def _run(tasks, client):
    """Computes dask.delayed `tasks` on `client` (or dask's current scheduler without one)."""
    import dask

    if client is not None:
        return client.gather(client.compute(list(tasks)))
    return list(dask.compute(*tasks))


def read_datalogs(paths, *, client=None, **options):
    """Read many STDF files into one ``dask.dataframe.DataFrame``, one partition per input.

    The table of each input (each STDF entry of a zip archive is an input of its own) is what
    :func:`read_datalog` gives for it with the same options; the columns are the union of every
    input's columns in the order ``pandas.concat`` puts them (first appearance), with ``NaN``
    where a lot lacks a test. Computing the frame equals ``pandas.concat`` of the tables, index
    included (each partition keeps its own 0-based index).

    Parameters
    ----------
    paths : str, path-like or list of them
        The inputs.
    client : distributed.Client, optional
        The cluster whose workers read the inputs (they must import ``vantu`` and reach the
        paths); without one, dask's current scheduler.
    **options
        As for :func:`read_datalog` (``limits`` only matters to :func:`read_limits_many`).

    Returns
    -------
    dask.dataframe.DataFrame
        Lazy: each partition reads its input when computed. Its ``meta`` comes from a first pass
        that reads every input once, in parallel on the cluster, and brings back only the
        columns and their dtypes (lot-level columns are typed by their values).

    Examples
    --------
    >>> from distributed import Client                          # doctest: +SKIP
    >>> ddf = vantu.read_datalogs(glob.glob("lots/*.stdf.gz"), client=Client())  # doctest: +SKIP
    >>> ddf.groupby("Site")["VDD_LEAK::1001"].mean().compute()  # doctest: +SKIP
    """
    import dask
    import dask.dataframe as dd
    import pandas as pd

    items = _items(paths)
    options = dict(options)
    options.setdefault("strict", False)
    heads = _run([dask.delayed(_head, pure=True)(item, options) for item in items], client)
    meta = pd.concat(heads) if len(heads) > 1 else heads[0]
    parts = [dask.delayed(_conform, pure=True)(item, options, meta) for item in items]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)


def _limits_of(item, options):
    return read_limits(_source(item), **options)


def read_limits_many(paths, *, client=None, **options):
    """The limit lines of many inputs as one ``pandas.DataFrame``.

    Rows are indexed by (``input``, ``line``): the input's name (``archive.zip/entry.stdf`` for a
    zip entry) and ``Unit``, ``Low Limit``, ``High Limit``; columns are the union of the test
    titles in order of first appearance (``None``/``NaN`` where a lot lacks a test). Options and
    defaults are those of :func:`read_limits`; with ``client`` the inputs are read on its workers.
    """
    import dask
    import pandas as pd

    items = _items(paths)
    frames = _run([dask.delayed(_limits_of, pure=True)(item, options) for item in items], client)
    return pd.concat(frames, keys=[name for name, _, _ in items], names=["input", "line"])


def record_frames(path, types=("PTR", "PRR"), *, strict=False):
    """The records of one STDF input as one ``pandas.DataFrame`` per record type.

    Parameters
    ----------
    path : str, path-like or bytes
        As for :func:`records`.
    types : iterable of str, default ("PTR", "PRR")
        The record types wanted.
    strict : bool, default False
        Raise :class:`StdfError` for a damaged input instead of warning.

    Returns
    -------
    dict of str to pandas.DataFrame
        Keyed by type (in the order given), one row per record in file order and one column per
        field in the standard's order, valued as :func:`records` gives them; a type without
        records gives an empty table with its columns.

    Examples
    --------
    >>> frames = vantu.record_frames("lot.stdf", types=("PTR",))  # doctest: +SKIP
    >>> frames["PTR"].groupby("TEST_NUM")["RESULT"].describe()  # doctest: +SKIP
    """
    import pandas as pd

    if isinstance(types, str):
        types = (types,)
    types = [str(t).upper() for t in types]
    rows = {t: [] for t in types}
    for rec in records(path, types=types, strict=strict):
        rows[rec.type].append(rec.to_dict())
    return {t: pd.DataFrame(rows[t], columns=list(_vantu.record_fields(t))) for t in types}
