# read_datalog and read_limits against the datalog stdfconv writes with the same options: same
# titles, every cell, the limit lines.

# read_datalog options beside the stdfconv arguments that write the same datalog.
option_cases <- list(
  list(r = list(), cli = "--no-pf"),
  list(r = list(pf = TRUE), cli = character()),
  list(r = list(limits = FALSE), cli = c("--no-pf", "--no-limits")),
  list(r = list(columns = "name"), cli = c("--no-pf", "--columns", "name")),
  list(r = list(columns = c("number", "units"), pf = TRUE), cli = c("--columns", "number,units")),
  list(r = list(multi = "pins"), cli = c("--no-pf", "--multi", "pins")),
  list(r = list(ftr = TRUE), cli = c("--no-pf", "--ftr")),
  list(r = list(conditions = TRUE), cli = c("--no-pf", "--conditions")),
  list(r = list(last_dtr = "QUALDATA"), cli = c("--no-pf", "--last-dtr", "QUALDATA")),
  list(r = list(scale = TRUE), cli = c("--no-pf", "--scale")),
  list(r = list(drop_empty_columns = TRUE), cli = c("--no-pf", "--drop-empty-columns")),
  list(r = list(encoding = "utf-8"), cli = c("--no-pf", "--encoding", "utf-8")),
  list(r = list(max_memory = "64K", pf = TRUE), cli = character())
)

test_that("every option set gives the cells of stdfconv's datalog", {
  lot <- multi_site_lot()
  for (case in option_cases) {
    df <- do.call(read_datalog, c(list(lot), case$r))
    csv <- stdfconv_datalog(lot, case$cli)
    encoding <- if (identical(case$r$encoding, "utf-8")) "UTF-8" else "latin1"
    expect_matches_datalog(df, csv, !isFALSE(case$r$limits), encoding)
  }
})

test_that("retested parts read twice give the datalog of both reads, and one row each with unique xy", {
  lot <- multi_site_lot()
  for (args in list(list(r = list(), cli = "--no-pf"),
                    list(r = list(unique = "xy", max_memory = 1),
                         cli = c("--no-pf", "--unique", "xy")))) {
    df <- do.call(read_datalog, c(list(c(lot, lot)), args$r))
    expect_matches_datalog(df, stdfconv_datalog(c(lot, lot), args$cli))
  }
})

test_that("the real lot gives the cells of its datalog", {
  path <- real_lot()
  df <- suppressWarnings(read_datalog(path))
  expect_matches_datalog(df, stdfconv_datalog(path, "--no-pf"))
})

test_that("columns have R types: doubles, integers, texts and logical pass/fail", {
  df <- read_datalog(multi_site_lot(), pf = TRUE)
  tests <- names(attr(df, "limits"))
  expect_type(df[[tests[1]]], "double")
  expect_type(df$Site, "integer")
  expect_type(df$HBIN, "integer")
  expect_type(df[["Lot id"]], "character")
  expect_type(df[[paste0("PF", tests[1])]], "logical")
})

test_that("read_limits gives the limit lines of the limits-only datalog", {
  lot <- multi_site_lot()
  lim <- read_limits(lot)
  cells <- datalog_cells(stdfconv_datalog(lot, "--limits-only"))
  expect_equal(nrow(cells), 4)
  at <- match(names(lim), trimws(cells[1, ]))
  expect_false(anyNA(at))
  expect_identical(unname(vapply(lim, function(x) x[[1]], "")), unname(cells[2, at]))
  low <- vapply(lim, function(x) x[[2]], 0)
  expect_identical(unname(ifelse(is.na(low), "", sprintf("%e", low))), unname(cells[3, at]))
})

test_that("convert writes the bytes of stdfconv -o", {
  lot <- multi_site_lot()
  for (case in option_cases[c(1, 2, 6)]) {
    out <- tempfile(fileext = ".csv")
    info <- do.call(convert, c(list(lot, out), case$r, if (is.null(case$r$pf)) list(pf = FALSE)))
    expect_identical(readBin(out, "raw", 1e7), readBin(stdfconv_datalog(lot, case$cli), "raw", 1e7))
    expect_equal(info$parts, 48)
  }
})

test_that("a lot compressed with bzip2, xz or zstd reads as the plain lot, whatever its name", {
  lot <- multi_site_lot()
  plain <- read_datalog(lot)
  bytes <- readBin(lot, "raw", file.size(lot))
  types <- c("bzip2", "xz", if (nzchar(Sys.which("zstd"))) "zstd")
  for (type in types) {
    packed <- file.path(tempdir(), paste0("packed-", type, ".stdf"))
    if (type == "zstd") {
      system2("zstd", c("-q", "-f", "-o", packed, lot))
    } else {
      writeBin(memCompress(bytes, type), packed)
    }
    df <- read_datalog(packed)
    # The first column names the input file; the rest is the plain lot's.
    expect_identical(df[-1], plain[-1], info = type)
  }
})

test_that("every option of the table is taken by convert with the bytes of its stdfconv option", {
  lot <- multi_site_lot()
  selection <- tempfile(fileext = ".txt")
  writeLines("nothing", selection)
  samples <- list(columns = "units,name", tests = selection, max_memory = "64K",
                  last_dtr = "BINS")
  table <- vantu:::.option_table()
  for (i in seq_along(table$name)) {
    name <- table$name[i]
    choices <- table$choices[[i]]
    value <- if (table$kind[i] != "value") TRUE else
      if (length(choices) > 0L) choices[length(choices)] else samples[[name]]
    option <- paste0("--", gsub("_", "-", name))
    args <- if (isTRUE(value)) option else c(option, value)
    ours <- tempfile(fileext = ".csv")
    do.call(convert, c(list(lot, ours), setNames(list(value), name)))
    expect_identical(readBin(ours, "raw", file.size(ours)),
                     readBin(theirs <- stdfconv_datalog(lot, args), "raw", file.size(theirs)),
                     label = name)
  }
})
