"""Test-only stand-in for vantu.read_datalog: a datalog CSV (written by stdfconv with limit lines)
read into the table read_datalog returns, with the limit lines moved to df.attrs["limits"]."""

import csv

import pandas as pd

LIMIT_ROWS = ("Unit", "Low Limit", "High Limit")


def read_datalog_csv(path):
    with open(path, newline="", encoding="latin-1") as f:
        reader = csv.reader(f)
        header = next(reader)
        limit_lines = [next(reader) for _ in LIMIT_ROWS]
    start = header.index("ATR_Present") + 1
    # Leading cells the datalog quotes are texts (a sub-lot "02" stays "02"), as read_datalog
    # keeps them.
    numbers = {
        "Site",
        "Part id",
        "X",
        "Y",
        "HBIN",
        "SBIN",
        "Alarms",
        "Part Insertions",
        "Part_Count",
        "Retest_Count",
        "Die_Length",
        "Die_Width",
        "Test_Time",
        "Test_Flag_Fails",
        "Parm_Flag_Fails",
        "ATR_Present",
    }
    texts = {c: str for c in header[:start] if c.strip() not in numbers}
    df = pd.read_csv(
        path,
        skiprows=[1, 2, 3],
        low_memory=False,
        encoding="latin-1",
        keep_default_na=False,
        na_values=[""],
        dtype=texts,
    )
    for c in texts:
        df[c] = df[c].fillna("")
    tests = [c for c in header[start:] if not (c.startswith("PF") and c[2:] in header)]
    limits = pd.DataFrame(
        [[line[header.index(c)] for c in tests] for line in limit_lines],
        index=list(LIMIT_ROWS),
        columns=tests,
    )
    for row in ("Low Limit", "High Limit"):
        limits.loc[row] = pd.to_numeric(limits.loc[row], errors="coerce")
    df.attrs["limits"] = limits
    return df
