\name{read_datalog}
\alias{read_datalog}
\title{Read STDF files into the datalog table}
\description{
  Reads one or more STDF files into one data frame: one row per part in datalog order, the
  columns and titles of the datalog that \code{\link{convert}} (or \code{stdfconv -o}) writes
  with the same options. The table is built from the library's column plan, not by writing and
  parsing CSV text.
}
\usage{
read_datalog(files, limits = TRUE, pf = FALSE, columns = c("name", "number"),
             strict = FALSE, ...)
}
\arguments{
  \item{files}{Paths of STDF files (plain, \code{.gz}, or zip archives), read in turn into one
    table.}
  \item{limits}{Put the limit lines in \code{attr(df, "limits")}: a data frame with rows
    \code{"Unit"}, \code{"Low Limit"}, \code{"High Limit"} and one column per test column, each
    a list of the unit (character) and the two limits (double, \code{NA} when absent).}
  \item{pf}{Add a pass/fail column after each test column: \code{TRUE} for pass, \code{FALSE}
    for fail, \code{NA} when the part has no result.}
  \item{columns}{The parts of a test column's title, in order: \code{"name"}, \code{"number"},
    \code{"units"} (\code{"name,number"} works too).}
  \item{strict}{Stop with an error of class \code{"vantu_damaged"} for a damaged file instead
    of warning.}
  \item{\dots}{The datalog options of \code{stdfconv}, with underscores:
    \code{scale = TRUE} (values, limits and units with unit prefixes),
    \code{multi = "pins"} (a column per pin of multi-result tests; \code{"rows"} has no table
    form), \code{ftr = TRUE}, \code{conditions = TRUE} (a row per part and test condition),
    \code{last_dtr = c(...)}, \code{unique = "xy"} or \code{"serial"} (a retested part
    replaces the earlier one), \code{tests = FILE} (selected tests; the file is kept),
    \code{track_by_name}, \code{prefer_tsr_names}, \code{drop_empty_columns},
    \code{all_records}, \code{follow}, \code{recover = TRUE} (read on after damage in the
    middle of a file), \code{encoding = "raw"} or \code{"utf-8"} (texts read as Windows-1252),
    \code{max_memory} (bytes, or a size such as \code{"256M"} or \code{"1G"}: past half of it,
    complete parts wait in a temporary file; default: no limit).}
}
\value{
  A data frame (column names as the datalog writes them, not made syntactic). Test values are
  double (\code{NA} where a part has no result); site, bins, coordinates and counts are
  integer; texts are character (a text the datalog quotes stays text, e.g. a sub-lot
  \code{"03"}); pass/fail columns are logical. With \code{encoding = "raw"} each byte of a
  text is read as Latin-1.
}
\seealso{\code{\link{read_limits}}, \code{\link{convert}}, \code{\link{stdf_records}}}
\examples{
lot <- system.file("extdata", "demo.stdf.gz", package = "vantu")
df <- read_datalog(lot, pf = TRUE)
table(df$Site, df$HBIN)
lim <- attr(df, "limits")
test <- names(lim)[1]
low <- lim["Low Limit", test][[1]]
high <- lim["High Limit", test][[1]]
hist(df[[test]], main = test, xlab = lim["Unit", test][[1]])
abline(v = c(low, high), col = "red")
}
