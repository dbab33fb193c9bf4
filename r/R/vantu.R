# The R face of vantu: datalogs as data frames, records as tables and datalog files, read by the
# package's C++ library. Inputs and options are checked here; the reads run in C++.

.column_parts <- c("name", "number", "units")
.cache <- new.env(parent = emptyenv())

# The conversion options of the library's one option table (the table stdfconv's command line
# is built from), read once: name, kind ("flag", "switch" or "value"), choices (a list of the
# words a value may be, empty for any) and repeatable.
.option_table <- function() {
  if (is.null(.cache$options)) {
    table <- .Call(vantu_option_table)
    table$choices <- lapply(strsplit(table$choices, "|", fixed = TRUE), as.character)
    names(table$choices) <- table$name
    .cache$options <- table
  }
  .cache$options
}

.limit_rows <- c("Unit", "Low Limit", "High Limit")

.fail <- function(message, class) {
  stop(errorCondition(message, class = c(class, "vantu_error"), call = NULL))
}

# Bytes from a number or a text such as "256M" (K, M, G: powers of 1024).
.parse_size <- function(value, where) {
  if (is.numeric(value) && length(value) == 1L && !is.na(value) && value >= 0) {
    return(as.numeric(value))
  }
  if (is.character(value) && length(value) == 1L) {
    m <- regmatches(value, regexec("^\\s*([0-9]+)\\s*([KMGkmg]?)\\s*$", value))[[1]]
    if (length(m) == 3L) {
      shift <- c(K = 10, M = 20, G = 30)[toupper(m[3])]
      return(as.numeric(m[2]) * if (is.na(shift)) 1 else 2^shift)
    }
  }
  .fail(sprintf("%s: max_memory takes bytes or a size such as \"256M\", not %s", where,
                deparse(value)), "vantu_bad_option")
}

# Checks the option names and values against the option table; returns the list the C++ side
# takes.
.options <- function(options, where) {
  table <- .option_table()
  logical_options <- table$name[table$kind != "value"]
  choices <- table$choices[lengths(table$choices) > 0L]
  result <- list()
  for (key in names(options)) {
    value <- options[[key]]
    if (is.null(value) || (key %in% names(choices) && isFALSE(value))) next
    if (key %in% logical_options) {
      if (!is.logical(value) || length(value) != 1L || is.na(value)) {
        .fail(sprintf("%s: option %s takes TRUE or FALSE", where, key), "vantu_bad_option")
      }
    } else if (key %in% names(choices)) {
      if (is.character(value)) value <- tolower(value)
      if (!is.character(value) || length(value) != 1L || !value %in% choices[[key]]) {
        .fail(sprintf("%s: option %s takes one of %s", where, key,
                      paste0("\"", choices[[key]], "\"", collapse = ", ")),
              "vantu_bad_option")
      }
    } else if (key == "columns") {
      value <- unlist(strsplit(as.character(value), ",", fixed = TRUE))
      if (length(value) == 0L || !all(value %in% .column_parts)) {
        .fail(sprintf("%s: columns takes parts among %s", where,
                      paste(.column_parts, collapse = ", ")), "vantu_bad_option")
      }
    } else if (key == "last_dtr") {
      if (!is.character(value)) {
        .fail(sprintf("%s: last_dtr takes a character vector", where), "vantu_bad_option")
      }
    } else if (key == "tests") {
      value <- path.expand(as.character(value)[1L])
      if (!file.exists(value)) {
        .fail(sprintf("%s: tests file %s does not exist", where, value), "vantu_file_missing")
      }
    } else if (key == "max_memory") {
      value <- .parse_size(value, where)
    } else {
      .fail(sprintf("%s: unknown option %s (options: %s)", where, key,
                    paste(table$name, collapse = ", ")), "vantu_bad_option")
    }
    result[[key]] <- value
  }
  result
}

# The input paths, checked: they exist. Whether each is STDF V4 is the library's decision, the
# same in every host.
.inputs <- function(files, where, single = FALSE) {
  if (!is.character(files) || length(files) == 0L || anyNA(files)) {
    .fail(sprintf("%s: files takes a character vector of paths", where), "vantu_bad_option")
  }
  if (single && length(files) != 1L) {
    .fail(sprintf("%s takes one file", where), "vantu_bad_option")
  }
  files <- path.expand(files)
  for (f in files) {
    if (!file.exists(f)) .fail(sprintf("cannot open %s: no such file", f), "vantu_file_missing")
  }
  files
}

# The library's own lines of a call (notes on the conversion, details of damage), as messages
# when options(vantu.verbose = TRUE).
.library_lines <- function(lines) {
  if (length(lines) > 0L && isTRUE(getOption("vantu.verbose"))) {
    for (line in lines) message(line)
  }
}

# Turns a report of the C++ side into an error or a warning.
.check_report <- function(report, strict) {
  .library_lines(report$diagnostics)
  if (report$status == "failed") {
    class <- switch(report$failure,
                    interrupted = "vantu_interrupted", input = "vantu_not_stdf",
                    options = "vantu_bad_option", output = "vantu_output", "vantu_failed")
    message <- if (report$failure == "interrupted") "reading was interrupted" else report$message
    .fail(message, class)
  }
  if (report$status == "damaged") {
    if (strict) {
      stop(errorCondition(report$message, offset = report$offset,
                          class = c("vantu_damaged", "vantu_error"), call = NULL))
    }
    warning(warningCondition(report$message, offset = report$offset,
                             class = "vantu_damaged", call = NULL))
  } else if (nzchar(report$message)) {
    # Read without fault, but an input held no parts.
    warning(warningCondition(report$message, class = "vantu_no_parts", call = NULL))
  }
  invisible(report)
}

.frame <- function(columns, names, rows) {
  structure(columns, names = names, row.names = .set_row_names(rows), class = "data.frame")
}

# The limit lines as a data frame: rows Unit, Low Limit, High Limit; each column a list of the
# unit (character) and the two limits (double, NA when absent).
.limits_frame <- function(limits) {
  titles <- limits[[1L]]
  units <- limits[[2L]]
  lows <- limits[[3L]]
  highs <- limits[[4L]]
  columns <- lapply(seq_along(titles), function(i) list(units[i], lows[i], highs[i]))
  structure(columns, names = titles, row.names = .limit_rows, class = "data.frame")
}

.read_table <- function(files, options, strict) {
  table <- .Call(vantu_read_table, files, options)
  .check_report(table[[1L]], strict)
  table
}

read_datalog <- function(files, limits = TRUE, pf = FALSE, columns = c("name", "number"),
                         strict = FALSE, ...) {
  options <- .options(c(list(limits = limits, pf = pf, columns = columns), list(...)),
                      "read_datalog")
  if (isTRUE(options$limits_only)) {
    .fail("read_datalog: limits_only gives no table; use read_limits()", "vantu_bad_option")
  }
  if (identical(options$multi, "rows")) {
    .fail("read_datalog: multi = \"rows\" has no table form; use multi = \"pins\" or convert()",
          "vantu_bad_option")
  }
  options$limits_file <- NULL
  table <- .read_table(.inputs(files, "read_datalog"), options, strict)
  rows <- table[[1L]]$parts
  df <- .frame(table[[3L]], table[[2L]], rows)
  if (!is.null(table[[4L]])) attr(df, "limits") <- .limits_frame(table[[4L]])
  df
}

read_limits <- function(files, strict = FALSE, ...) {
  options <- .options(c(list(...), list(limits_only = TRUE)), "read_limits")
  options$limits_file <- NULL
  table <- .read_table(.inputs(files, "read_limits"), options, strict)
  .limits_frame(table[[4L]])
}

convert <- function(files, output, strict = FALSE, ...) {
  options <- .options(list(...), "convert")
  if (is.null(options$max_memory)) options$max_memory <- 2^30  # what stdfconv takes by default
  if (!is.character(output) || length(output) != 1L || is.na(output)) {
    .fail("convert: output takes one path", "vantu_bad_option")
  }
  files <- .inputs(files, "convert")
  output <- path.expand(output)
  report <- .Call(vantu_convert, files, output, options)
  if (strict && report$status == "damaged") {
    unlink(c(output, paste0(output, ".limits")))
  }
  .check_report(report, strict)
  invisible(list(input = files, output = output, parts = report$parts,
                 test_columns = report$test_columns, outcome = report$status,
                 message = report$message))
}

record_types <- function() {
  .Call(vantu_record_types)
}

stdf_records <- function(file, types = c("PTR", "PRR"), strict = FALSE) {
  known <- names(record_types())
  if (!is.null(types)) {
    types <- toupper(as.character(types))
    unknown <- setdiff(types, known)
    if (length(unknown) > 0L) {
      .fail(sprintf("stdf_records: unknown record type %s (types: %s)",
                    paste(unknown, collapse = ", "), paste(known, collapse = ", ")),
            "vantu_bad_option")
    }
  }
  file <- .inputs(file, "stdf_records", single = TRUE)
  wanted <- if (is.null(types)) integer() else match(unique(types), known) - 1L
  read <- .Call(vantu_read_records, file, wanted)
  .library_lines(read[[5L]])
  status <- read[[1L]]
  if (status == "interrupted") .fail("reading was interrupted", "vantu_interrupted")
  if (status == "cannot_open") {
    .fail(if (nzchar(read[[2L]])) read[[2L]] else sprintf("cannot read %s", file), "vantu_not_stdf")
  }
  if (status == "failed") .fail(read[[2L]], "vantu_failed")
  if (status == "damaged") {
    .check_report(list(status = "damaged", message = read[[2L]], offset = read[[3L]]), strict)
  }
  lapply(read[[4L]], function(fields) {
    .frame(fields, names(fields), if (length(fields)) length(fields[[1L]]) else 0L)
  })
}
