# stdf_records against the generator's truth: record counts and the fields of one record.

test_that("records come one table per type, counted as the generator wrote them", {
  lot <- multi_site_lot()
  truth <- strsplit(readLines(paste0(lot, ".truth")), "\t", fixed = TRUE)
  kinds <- vapply(truth, `[`, "", 1)
  tests <- sum(kinds == "ptest")
  # A part's line holds its test values after nine fields; "-" marks an absent result.
  values <- unlist(lapply(truth[kinds == "part"], function(x) x[9 + seq_len(tests)]))
  rec <- stdf_records(lot, types = c("MIR", "PRR", "PTR", "MPR", "WIR", "RDR"))
  expect_named(rec, c("MIR", "RDR", "WIR", "PRR", "PTR", "MPR"))
  expect_equal(nrow(rec$PRR), sum(kinds == "part"))
  expect_equal(nrow(rec$PTR), sum(values != "-"))
  expect_true(any(values == "-"))
  expect_equal(nrow(rec$WIR), sum(kinds == "wafer"))
  expect_equal(nrow(rec$MPR), 48)
  expect_equal(nrow(rec$RDR), 0)
  expect_named(rec$PTR, record_types()$PTR)
  expect_type(rec$MPR$RTN_RSLT, "list")
  expect_length(rec$MPR$RTN_RSLT[[1]], 4)
})

test_that("the fields of a record are the generator's", {
  lot <- multi_site_lot()
  truth <- strsplit(readLines(paste0(lot, ".truth")), "\t", fixed = TRUE)
  mir <- stdf_records(lot, types = "MIR")$MIR
  lot_line <- Find(function(x) x[1] == "lot", truth)
  expect_identical(c(mir$LOT_ID, mir$SBLOT_ID, mir$PART_TYP, mir$JOB_NAM, mir$JOB_REV,
                     mir$NODE_NAM), lot_line[2:7])
  expect_equal(mir$START_T, as.numeric(lot_line[8]))
  part <- Find(function(x) x[1] == "part", truth)
  prr <- stdf_records(lot, types = "PRR")$PRR[1, ]
  expect_identical(c(prr$PART_ID, as.character(c(prr$SITE_NUM, prr$X_COORD, prr$Y_COORD,
                                                 prr$HARD_BIN, prr$SOFT_BIN, prr$TEST_T))),
                   part[c(2, 3, 5:9)])
})

test_that("every type the file holds comes with types = NULL", {
  rec <- stdf_records(multi_site_lot(), types = NULL)
  expect_true(all(c("FAR", "MIR", "PIR", "PRR", "PTR", "MRR") %in% names(rec)))
  expect_equal(nrow(rec$FAR), 1)
})
