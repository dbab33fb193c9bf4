#!/usr/bin/python3
"""Writes an STDF lot whose part records are repeated: everything before the first PIR, then the
records from the first PIR to the last PRR `times` times, then everything after the last PRR.

Usage: bench/repeat_parts.py INPUT OUTPUT TIMES   (INPUT plain or gzip; OUTPUT plain)

Benchmarks use it to make a large lot with the record mix of a real tester file.
"""
import gzip
import struct
import sys


def records(data):
    """Yields (offset, end, type, subtype) of each record; the byte order comes from the FAR."""
    order = ">" if len(data) > 4 and data[4] == 1 else "<"
    at = 0
    while at + 4 <= len(data):
        (length,) = struct.unpack_from(order + "H", data, at)
        end = at + 4 + length
        if end > len(data):
            break
        yield at, end, data[at + 2], data[at + 3]
        at = end


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    source, target, times = argv[1], argv[2], int(argv[3])
    with open(source, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    first_pir = last_prr_end = None
    for at, end, rec_typ, rec_sub in records(data):
        if (rec_typ, rec_sub) == (5, 10) and first_pir is None:
            first_pir = at
        elif (rec_typ, rec_sub) == (5, 20):
            last_prr_end = end
    if first_pir is None or last_prr_end is None:
        sys.exit(f"{source}: no part records")
    with open(target, "wb") as out:
        out.write(data[:first_pir])
        for _ in range(times):
            out.write(data[first_pir:last_prr_end])
        out.write(data[last_prr_end:])


if __name__ == "__main__":
    main(sys.argv)
