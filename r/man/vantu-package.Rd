\name{vantu-package}
\alias{vantu-package}
\alias{vantu}
\docType{package}
\title{STDF V4 test data as data frames}
\description{
  Reads semiconductor test data written as STDF V4 files (plain, gzip-compressed, or zip
  archives of STDF entries) with the package's C++ library:
  \itemize{
    \item \code{\link{read_datalog}}: the datalog (one row per part, one column per test) as a
      data frame, with the limit lines in \code{attr(df, "limits")};
    \item \code{\link{read_limits}}: the limit lines alone;
    \item \code{\link{stdf_records}}: the records of each type as a data frame, one column per
      field named as in the STDF standard;
    \item \code{\link{convert}}: the datalog CSV file, byte for byte as \code{stdfconv -o}
      writes it.
  }
  Errors are R conditions of class \code{"vantu_error"} (with a subclass:
  \code{"vantu_file_missing"}, \code{"vantu_not_stdf"}, \code{"vantu_bad_option"},
  \code{"vantu_damaged"} with \code{strict = TRUE}, \code{"vantu_interrupted"}). A damaged
  file (cut short, invalid headers or records) gives what was read before the damage and a
  warning of class \code{"vantu_damaged"} naming the byte offset (also in its \code{offset}
  field). R's interrupt key stops a long read. The library's own lines (notes on the
  conversion, details of damage) are shown as messages with \code{options(vantu.verbose = TRUE)}.

  The package also registers the library's C function \code{LoadStdf} for \code{.C()}.
}
\examples{
lot <- system.file("extdata", "demo.stdf.gz", package = "vantu")
df <- read_datalog(lot)
dim(df)
}
