\name{read_limits}
\alias{read_limits}
\title{Read the limit lines of STDF files}
\description{
  The Unit, Low Limit and High Limit lines of the datalog, as \code{LoadStdfLimits} writes
  them (test columns titled by name alone unless \code{columns} says otherwise).
}
\usage{
read_limits(files, strict = FALSE, ...)
}
\arguments{
  \item{files}{Paths of STDF files, as for \code{\link{read_datalog}}.}
  \item{strict}{Stop for a damaged file instead of warning.}
  \item{\dots}{Options as for \code{\link{read_datalog}}.}
}
\value{
  A data frame with rows \code{"Unit"}, \code{"Low Limit"}, \code{"High Limit"} and one
  column per test, each a list of the unit (character) and the two limits (double, \code{NA}
  when absent).
}
\examples{
lot <- system.file("extdata", "demo.stdf.gz", package = "vantu")
lim <- read_limits(lot)
lim[, 1:2]
}
