# Shared pieces of the tests: the tree's stdfgen and stdfconv, generated lots, and the datalog
# file read back cell by cell.

# A program of the source tree's build (VANTU_STDFGEN, VANTU_STDFCONV, else on the PATH).
tool <- function(name) {
  given <- Sys.getenv(paste0("VANTU_", toupper(name)))
  if (nzchar(given) && file.exists(given)) return(given)
  found <- Sys.which(name)
  if (nzchar(found)) found else NULL
}

skip_without_tool <- function(name) {
  if (is.null(tool(name))) skip(paste(name, "not built (set VANTU_", toupper(name), ")"))
  tool(name)
}

real_lot <- function() {
  path <- Sys.getenv("VANTU_REAL_LOT", "/work/shared/data/lot2.stdf.gz")
  if (!file.exists(path)) skip("the real lot is not available")
  path
}

lot_folder <- file.path(tempdir(), "vantu-lots")
dir.create(lot_folder, showWarnings = FALSE)

# A lot made once per session with stdfgen `args` (and its truth file).
lot <- function(name, ...) {
  gen <- skip_without_tool("stdfgen")
  path <- file.path(lot_folder, paste0(name, ".stdf"))
  if (!file.exists(path)) {
    status <- system2(gen, c("-o", path, ..., "--truth", paste0(path, ".truth")),
                      stdout = FALSE)
    stopifnot(status == 0)
  }
  path
}

# Two sites, multi-result and functional tests, DTRs and wafers.
multi_site_lot <- function() {
  lot("multi", "--parts", "48", "--tests", "8", "--sites", "4", "--mpr", "1", "--ftr", "1",
      "--dtr", "--parts-per-wafer", "16", "--full")
}

# The datalog stdfconv writes for `inputs` with command-line `args`.
stdfconv_datalog <- function(inputs, args = character()) {
  conv <- skip_without_tool("stdfconv")
  out <- tempfile(fileext = ".csv")
  status <- system2(conv, c("-q", args, "-o", out, inputs), stdout = FALSE, stderr = FALSE)
  stopifnot(status %in% c(0, 3))
  out
}

# The lines of a datalog file as a character matrix of its cells (the quotes removed), titles
# first.
datalog_cells <- function(path, encoding = "latin1") {
  lines <- readLines(path, encoding = encoding, warn = FALSE)
  cells <- utils::read.table(text = lines, sep = ",", quote = "\"", header = FALSE,
                             colClasses = "character", na.strings = character(),
                             comment.char = "", strip.white = FALSE, fill = TRUE,
                             check.names = FALSE, blank.lines.skip = FALSE,
                             encoding = if (encoding == "latin1") "latin1" else "UTF-8")
  as.matrix(cells)
}

# Whether a column's values show as the datalog's cells: results by "%.10e", die sizes by "%f",
# integers exactly, pass/fail as P and F, texts as they are, NA where the cell is empty.
cells_match <- function(values, cells) {
  empty <- is.na(values)
  ok <- ifelse(empty, cells == "", FALSE)
  if (is.logical(values)) {
    ok[!empty] <- ifelse(values[!empty], "P", "F") == cells[!empty]
  } else if (is.character(values)) {
    ok[!empty] <- enc2utf8(values[!empty]) == enc2utf8(cells[!empty])
  } else {
    v <- values[!empty]
    text <- cells[!empty]
    shown <- ifelse(grepl("e", text, fixed = TRUE), sprintf("%.10e", v),
                    ifelse(grepl(".", text, fixed = TRUE), sprintf("%f", v),
                           sprintf("%.0f", v)))
    ok[!empty] <- shown == text
  }
  ok
}

# Checks a table against the datalog file at `path` cell by cell, and its limit lines.
expect_matches_datalog <- function(df, path, with_limits = TRUE, encoding = "latin1") {
  cells <- datalog_cells(path, encoding)
  titles <- unname(trimws(cells[1, ]))
  expect_identical(enc2utf8(names(df)), enc2utf8(titles))
  body <- cells[-1, , drop = FALSE]
  if (with_limits) {
    limit_lines <- body[1:3, , drop = FALSE]
    body <- body[-(1:3), , drop = FALSE]
    expect_identical(unname(limit_lines[, 6]), c("Unit", "Low Limit", "High Limit"))
    lim <- attr(df, "limits")
    expect_identical(rownames(lim), c("Unit", "Low Limit", "High Limit"))
    at <- match(names(lim), titles)
    expect_false(anyNA(at))
    units <- vapply(lim, function(column) column[[1]], "")
    expect_identical(enc2utf8(unname(units)), enc2utf8(unname(limit_lines[1, at])))
    for (row in 2:3) {
      values <- vapply(lim, function(column) column[[row]], 0)
      shown <- ifelse(is.na(values), "", sprintf("%e", values))
      expect_identical(unname(shown), unname(limit_lines[row, at]))
    }
  } else {
    expect_null(attr(df, "limits"))
  }
  expect_equal(nrow(df), nrow(body))
  for (i in seq_along(df)) {
    ok <- cells_match(df[[i]], unname(body[, i]))
    if (!all(ok)) {
      row <- which(!ok)[1]
      fail(sprintf("column %s row %d: %s against cell \"%s\"", titles[i], row,
                   format(df[[i]][row]), body[row, i]))
    }
  }
  succeed()
}
