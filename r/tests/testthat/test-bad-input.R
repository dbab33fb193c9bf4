# The bad-input table of the source tree (tests/support/bad_inputs.txt) run against read_datalog:
# the answer of stdfconv, the load functions and Python, per input.

bad_input_table <- function() {
  path <- file.path(Sys.getenv("VANTU_SOURCE_DIR"), "tests", "support", "bad_inputs.txt")
  if (!nzchar(Sys.getenv("VANTU_SOURCE_DIR")) || !file.exists(path)) {
    skip("the source tree's bad-input table is not available (set VANTU_SOURCE_DIR)")
  }
  lines <- readLines(path)
  lines <- lines[nzchar(lines) & !startsWith(lines, "#")]
  lapply(strsplit(lines, "|", fixed = TRUE), trimws)
}

bad_input_content <- function(cell) {
  if (startsWith(cell, "hex:")) {
    digits <- gsub(" ", "", substring(cell, 5L))
    return(as.raw(strtoi(substring(digits, seq(1L, nchar(digits), 2L),
                                   seq(2L, nchar(digits), 2L)), 16L)))
  }
  if (startsWith(cell, "text:")) return(charToRaw(gsub("\\n", "\n", substring(cell, 6L), fixed = TRUE)))
  raw()
}

make_bad_input <- function(folder, name, packing, content) {
  path <- file.path(folder, name)
  write_with <- function(con) {
    writeBin(content, con)
    close(con)
  }
  if (packing == "dir") {
    dir.create(path)
  } else if (packing == "gzip") {
    write_with(gzfile(path, "wb"))
  } else if (packing == "xz") {
    write_with(xzfile(path, "wb"))
  } else if (startsWith(packing, "zip:")) {
    entry <- file.path(folder, substring(packing, 5L))
    writeBin(content, entry)
    status <- system2("zip", c("-jq", shQuote(path), shQuote(entry)))
    if (status != 0) skip("the zip program is not available")
  } else {
    writeBin(content, path)
  }
  path
}

test_that("read_datalog gives the answer of the bad-input table for every input", {
  if (!nzchar(Sys.which("zip"))) skip("the zip program is not available")
  for (row in bad_input_table()) {
    folder <- tempfile("bad-input-")
    dir.create(folder)
    path <- make_bad_input(folder, row[[1L]], row[[2L]], bad_input_content(row[[3L]]))
    answer <- row[[4L]]
    if (startsWith(answer, "refused: ")) {
      line <- paste0(path, " is not an STDF V4 file: ", substring(answer, 10L))
      e <- tryCatch(read_datalog(path), error = function(e) e)
      expect_s3_class(e, "vantu_not_stdf")
      expect_identical(conditionMessage(e), line)
    } else {
      w <- tryCatch(read_datalog(path), warning = function(w) w)
      expect_s3_class(w, "vantu_no_parts")
      expect_identical(conditionMessage(w), paste0(path, " holds no parts"))
      expect_equal(nrow(suppressWarnings(read_datalog(path))), 0L)
    }
    unlink(folder, recursive = TRUE)
  }
})
