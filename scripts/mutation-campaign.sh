#!/usr/bin/env bash
# Mutation campaign: damaged copies of two generated lots (both byte orders, MPR/FTR/DTR and
# V4-2007 records) and of the real lot when present, each converted through the library by
# stdfmutate and checked (no crash or sanitizer report, bounded time and memory, well-formed
# datalogs, recovery keeping at least as many parts). With VANTU_PYTHON set to a Python that
# imports vantu, the same copies are then read through read_datalog, which must give the part
# rows of stdfconv -o --no-pf (scripts/mutation-python.py).
#   scripts/mutation-campaign.sh [copies [build dir [data dir]]]
# CI runs a few hundred copies; a long campaign: scripts/mutation-campaign.sh 20000 build/test;
# with Python: VANTU_PYTHON=build/python-venv/bin/python scripts/mutation-campaign.sh 300 build/test
# Failing copies are kept in $VANTU_MUTATION_KEEP (default build dir/mutation-failures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
copies=${1:-300}
build=$(cd "${2:-$root/build/test}" && pwd)
data=${3:-$root/../shared/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/stdfgen" -o "$work/le.stdf" --parts 40 --tests 10 --sites 4 --parts-per-wafer 20 \
  --mpr 1 --ftr 2 --dtr --seed 5
"$build/stdfgen" -o "$work/be.stdf" --parts 30 --tests 6 --sites 2 --byte-order 1 --mpr 1 \
  --ftr 1 --v4-2007 --seed 6
lots=("$work/le.stdf" "$work/be.stdf")
if [ -f "$data/lot2.stdf.gz" ]; then lots+=("$data/lot2.stdf.gz"); fi
# A damaged count can make a multi-result test write up to 65,535 rows per part: a sanitizer
# build then needs up to a minute for such a copy.
keep=${VANTU_MUTATION_KEEP:-$build/mutation-failures}
"$build/stdfmutate" --copies "$copies" --seed "${VANTU_MUTATION_SEED:-1}" --seconds 120 \
  --work "$work/copies" --keep "$keep" "${lots[@]}"
python=${VANTU_PYTHON:-}
if [ -z "$python" ]; then exit 0; fi
if ! "$python" -c 'import vantu' >/dev/null 2>&1; then
  echo "mutation campaign through Python: $python cannot import vantu" >&2
  exit 1
fi
# The same copies again (each is made from its seed alone), kept for Python to read.
"$build/stdfmutate" --copies "$copies" --seed "${VANTU_MUTATION_SEED:-1}" --write-only --work "$work/python" "${lots[@]}"
"$python" "$root/scripts/mutation-python.py" "$build/stdfconv" "$work/python" "$keep"
