# Errors and warnings the R way: missing and non-STDF inputs, damaged files, interrupts.

test_that("a missing file and a non-STDF file stop with their classes", {
  missing <- file.path(tempdir(), "no-such-lot.stdf")
  text <- tempfile(fileext = ".txt")
  writeLines("not test data", text)
  for (read in list(read_datalog, read_limits, function(f) stdf_records(f))) {
    expect_error(read(missing), class = "vantu_file_missing")
    expect_error(read(text), class = "vantu_not_stdf")
  }
  expect_error(convert(missing, tempfile()), "no such file")
})

test_that("a damaged file gives the parts before the damage and a warning naming the offset", {
  lot <- multi_site_lot()
  bytes <- readBin(lot, "raw", file.size(lot))
  cut <- tempfile(fileext = ".stdf")
  writeBin(bytes[seq_len(length(bytes) %/% 2)], cut)
  expect_warning(df <- read_datalog(cut), class = "vantu_damaged")
  w <- tryCatch(read_datalog(cut), warning = function(w) w)
  expect_match(conditionMessage(w), "at byte [0-9]+")
  expect_true(w$offset > 0 && w$offset < length(bytes))
  expect_gt(nrow(df), 0)
  expect_lt(nrow(df), 48)
  test <- names(attr(df, "limits"))[1]
  expect_identical(df[[test]], head(read_datalog(lot)[[test]], nrow(df)))
  expect_error(read_datalog(cut, strict = TRUE), class = "vantu_damaged")
  expect_warning(rec <- stdf_records(cut, types = "PRR"), class = "vantu_damaged")
  expect_equal(nrow(rec$PRR), nrow(df))
})

test_that("bad options stop before reading", {
  lot <- multi_site_lot()
  expect_error(read_datalog(lot, unique = "yx"), class = "vantu_bad_option")
  expect_error(read_datalog(lot, colour = TRUE), class = "vantu_bad_option")
  expect_error(read_datalog(lot, multi = "rows"), class = "vantu_bad_option")
  expect_error(stdf_records(lot, types = "XYZ"), class = "vantu_bad_option")
})

test_that("an interrupt (here a time limit) stops a long read cleanly", {
  big <- lot("big", "--parts", "20000", "--tests", "40", "--sites", "8")
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  expect_error({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    read_datalog(rep(big, 20))
  }, class = "vantu_interrupted")
  setTimeLimit(elapsed = Inf)
  expect_equal(nrow(read_datalog(multi_site_lot())), 48)
})
