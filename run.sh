#!/usr/bin/env bash
# Builds vantu (release) and converts an STDF file into a datalog CSV.
#   ./run.sh                        generate a demo lot with stdfgen and convert it
#   ./run.sh input.stdf             convert to ./<input name>.csv
#   ./run.sh input.stdf output.csv  convert to output.csv
# Installs the Debian packages it needs first (fresh Debian 12).
set -euo pipefail
caller_dir=$(pwd)
cd "$(dirname "$0")"
root=$(pwd)

# Paths given by the caller are taken from the caller's directory.
resolve() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$caller_dir/$1" ;; esac; }
input=""
output=""
if [ $# -ge 1 ]; then
  input=$(resolve "$1")
  if [ $# -ge 2 ]; then
    output=$(resolve "$2")
  else
    output="$caller_dir/$(basename "$1").csv"
  fi
  if [ ! -r "$input" ]; then
    echo "run.sh: cannot read $input" >&2
    exit 1
  fi
fi

./scripts/setup-deps.sh
build="$root/build/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target stdfconv stdfgen

if [ -z "$input" ]; then
  demo="$root/build/demo"
  mkdir -p "$demo"
  input="$demo/demo_lot.stdf"
  output="$demo/demo_lot.csv"
  "$build/stdfgen" --parts 200 --tests 25 --sites 4 --parts-per-wafer 100 --mpr 2 --ftr 3 \
    --dtr --seed 7 -o "$input"
  echo "Generated demo lot $input"
fi

# stdfconv prints the test-column header it builds; keep that out of the way.
log="$build/stdfconv.log"
if ! "$build/stdfconv" "$input" "$output" >"$log"; then
  echo "run.sh: conversion failed (see $log)" >&2
  exit 1
fi
echo "Datalog written to $output"
echo "First lines (cut at 160 characters):"
head -n 6 "$output" | cut -c1-160
