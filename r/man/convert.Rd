\name{convert}
\alias{convert}
\title{Write the datalog CSV file of STDF files}
\description{
  Writes the datalog of \code{files} to \code{output}: the bytes \code{stdfconv -o} writes
  with the same options. The datalog goes to \code{<output>.tmp} and is renamed into place
  only when it is complete.
}
\usage{
convert(files, output, strict = FALSE, ...)
}
\arguments{
  \item{files}{Paths of STDF files, read in turn into one datalog.}
  \item{output}{The datalog file (replaced when complete).}
  \item{strict}{Stop for a damaged input (nothing is left written) instead of warning.}
  \item{\dots}{The options of \code{stdfconv} with underscores (see
    \code{\link{read_datalog}}), and \code{limits} (default \code{TRUE}), \code{pf} (default
    \code{TRUE}), \code{columns} (default \code{c("name", "number")}), \code{multi = "rows"},
    \code{limits_file = TRUE} (also \code{<output>.limits}), \code{limits_only = TRUE} and
    \code{max_memory} (default \code{"1G"}, as \code{stdfconv}; the bytes written do not
    depend on it).}
}
\value{
  Invisibly, a list: \code{input}, \code{output}, \code{parts} (part rows),
  \code{test_columns}, \code{outcome} (\code{"ok"} or \code{"damaged"}) and \code{message}
  (the damage warning, else empty).
}
\examples{
lot <- system.file("extdata", "demo.stdf.gz", package = "vantu")
out <- tempfile(fileext = ".csv")
info <- convert(lot, out, pf = FALSE)
info$parts
readLines(out, n = 1)
unlink(out)
}
