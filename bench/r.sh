#!/usr/bin/env bash
# R package benchmark: read_datalog of the real lot read 20 times over (one call, 20 inputs)
# against stdfconv -o of the same inputs, and against .C("LoadStdf") followed by read.csv of its
# datalog (the three limit lines skipped so that test columns stay numeric). Medians of the
# runs, wall time and CPU time (user + system; stdfconv's from its process), taken inside one R
# session. On a busy machine the CPU times are the steadier comparison.
# Usage: bench/r.sh [runs]   (default 5)
# Environment: VANTU_REAL_LOT (default /work/shared/data/lot2.stdf.gz), VANTU_BENCH_DIR (where
# the datalogs go, default build/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
root=$(pwd)
lot=${VANTU_REAL_LOT:-/work/shared/data/lot2.stdf.gz}
data=${VANTU_BENCH_DIR:-$root/build/bench-data}
lib=$root/build/r-lib
[ -f "$lot" ] || { echo "bench/r.sh: the lot $lot is not there (set VANTU_REAL_LOT)" >&2; exit 1; }
mkdir -p "$data" "$lib"
export VANTU_SOURCE_DIR="$root" VANTU_BUILD_DIR="$root/build/r"
R CMD INSTALL --clean -l "$lib" r >"$data/r-install.log" 2>&1 || { cat "$data/r-install.log"; exit 1; }
cmake --build build/r --target stdfconv -j "$(nproc)" >/dev/null

R_LIBS="$lib" Rscript - "$runs" "$lot" "$root/build/r/stdfconv" "$data" <<'R'
args <- commandArgs(trailingOnly = TRUE)
runs <- as.integer(args[1]); lot <- args[2]; stdfconv <- args[3]; data <- args[4]
library(vantu)
inputs <- rep(normalizePath(lot), 20)
csv <- file.path(data, "r-bench.csv")
# Wall and CPU seconds of evaluating `expr` (CPU time of this process and its children).
seconds <- function(expr) {
  cpu <- function(t) sum(t[c("user.self", "sys.self", "user.child", "sys.child")], na.rm = TRUE)
  start <- proc.time()
  force(expr)
  end <- proc.time()
  c(wall = end[["elapsed"]] - start[["elapsed"]], cpu = cpu(end) - cpu(start))
}
# The datalog of .C("LoadStdf") (limit lines, no pass/fail columns) read back by read.csv.
load_and_read <- function() {
  .C("LoadStdf", inputs, csv, 1L, length(inputs), 0L, "", PACKAGE = "vantu")
  titles <- names(read.csv(csv, nrows = 0, check.names = FALSE))
  df <- read.csv(csv, skip = 4, header = FALSE, col.names = titles, check.names = FALSE)
  df
}
routes <- c("stdfconv", "read_datalog", "read_datalog_16M", "load_read_csv")
times <- array(0, c(runs, length(routes), 2), list(NULL, routes, c("wall", "cpu")))
for (i in seq_len(runs)) {
  times[i, "stdfconv", ] <- seconds(system2(stdfconv, c("-q", "--no-pf", "-o", csv, inputs)))
  times[i, "read_datalog", ] <- seconds(df <- read_datalog(inputs))
  times[i, "read_datalog_16M", ] <- seconds(read_datalog(inputs, max_memory = "16M"))
  times[i, "load_read_csv", ] <- seconds(csv_df <- load_and_read())
}
stopifnot(identical(dim(df), dim(csv_df)))
medians <- apply(times, c(2, 3), median)
cat(sprintf("table %d x %d; medians of %d runs (seconds); load average %s\n", nrow(df),
            ncol(df), runs, readLines("/proc/loadavg")))
print(round(medians, 3))
for (kind in c("wall", "cpu")) {
  m <- medians[, kind]
  cat(sprintf("%s: read_datalog / stdfconv %.2f x (16M budget %.2f x); LoadStdf + read.csv / read_datalog %.2f x (16M budget %.2f x)\n",
              kind, m[["read_datalog"]] / m[["stdfconv"]], m[["read_datalog_16M"]] / m[["stdfconv"]],
              m[["load_read_csv"]] / m[["read_datalog"]], m[["load_read_csv"]] / m[["read_datalog_16M"]]))
}
R
