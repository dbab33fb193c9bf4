"""Reads and conversions on several Python threads at once: each read keeps its state to itself,
nothing of the extension touches standard output, and the library's lines reach ``logging``."""
import logging
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import vantu


def _lots(lots):
    return [
        lots.get("threads_a", "--parts", "300", "--tests", "20", "--sites", "4", "--dtr"),
        lots.get("threads_b", "--parts", "200", "--tests", "30", "--sites", "2", "--mpr", "2",
                 "--gzip"),
        lots.get("threads_c", "--parts", "250", "--tests", "10", "--ftr", "2",
                 "--parts-per-wafer", "50"),
        lots.get("threads_d", "--parts", "150", "--tests", "40", "--full", "--sites", "8"),
    ]


# One option set per lot, one of them with a memory budget small enough to move parts out.
_OPTIONS = [dict(pf=True), dict(unique="xy", max_memory="64K"), dict(columns=("name",)),
            dict(conditions=True, last_dtr=["QUALDATA"])]


def test_a_thread_pool_of_four_reads_gives_the_serial_tables(lots):
    paths = _lots(lots)
    serial = [vantu.read_datalog(p, **o) for p, o in zip(paths, _OPTIONS)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(2):
            together = list(pool.map(lambda args: vantu.read_datalog(args[0], **args[1]),
                                     zip(paths, _OPTIONS)))
            for alone, at_once in zip(serial, together):
                assert alone.equals(at_once)
                assert list(alone.columns) == list(at_once.columns)


def test_conversions_on_threads_write_the_serial_datalogs(lots, tmp_path):
    paths = _lots(lots)
    for i, (p, o) in enumerate(zip(paths, _OPTIONS)):
        vantu.convert(p, tmp_path / f"alone{i}.csv", **o)
    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(lambda i: vantu.convert(paths[i], tmp_path / f"together{i}.csv",
                                              **_OPTIONS[i]), range(4)))
    for i in range(4):
        assert ((tmp_path / f"alone{i}.csv").read_bytes()
                == (tmp_path / f"together{i}.csv").read_bytes())


def test_a_print_from_another_thread_during_a_read_is_not_lost(lots, tmp_path):
    big = lots.get("threads_big", "--parts", "4000", "--tests", "60", "--sites", "4")
    # Standard output at the descriptor level: a file, so that what reaches fd 1 can be read.
    captured = tmp_path / "stdout.txt"
    sys.stdout.flush()
    saved = os.dup(1)
    with open(captured, "wb") as f:
        os.dup2(f.fileno(), 1)
    try:
        started = threading.Event()
        done = threading.Event()

        def read():
            started.set()
            vantu.read_datalog(big)
            done.set()

        reader = threading.Thread(target=read)
        reader.start()
        started.wait()
        printed = 0
        while not done.is_set() or printed == 0:
            os.write(1, f"line {printed}\n".encode())
            printed += 1
        reader.join()
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    lines = captured.read_text().splitlines()
    assert lines == [f"line {i}" for i in range(printed)]


def test_library_lines_arrive_as_log_records(small_lot, caplog):
    with caplog.at_level(logging.INFO, logger="vantu"):
        vantu.read_datalog(small_lot)
    messages = [r.getMessage() for r in caplog.records if r.name == "vantu"]
    # The note naming the test substitution file, as an info record.
    assert any(m.startswith("test sub file is") for m in messages), messages
    assert all(r.levelno == logging.INFO for r in caplog.records if r.name == "vantu")
