\name{stdf_records}
\alias{stdf_records}
\alias{record_types}
\title{Read the records of an STDF file, one table per record type}
\description{
  \code{stdf_records} reads the records of the given types into one data frame per type, one
  row per record in file order and one column per field, named as in the STDF standard.
  \code{record_types} lists the 25 STDF V4 record types with their fields.
}
\usage{
stdf_records(file, types = c("PTR", "PRR"), strict = FALSE)
record_types()
}
\arguments{
  \item{file}{The path of one STDF file (plain, \code{.gz} or a zip archive).}
  \item{types}{Record types to read, e.g. \code{c("PTR", "PRR")}; \code{NULL} reads every
    type the file holds.}
  \item{strict}{Stop for a damaged file instead of warning.}
}
\value{
  \code{stdf_records}: a named list of data frames, one per type asked for (a type the file
  lacks gives a table without rows). Whole-number fields are integer (double when a value
  does not fit R's integers), real fields double, texts character (each byte read as
  Latin-1); arrays are list columns of vectors, B*n and D*n data list columns of raw vectors,
  GDR's \code{GEN_DATA} a list column of lists. A field a record lacks is \code{NA} (or
  \code{NULL} in a list column).

  \code{record_types}: a named list of the field names of each type.
}
\examples{
lot <- system.file("extdata", "demo.stdf.gz", package = "vantu")
rec <- stdf_records(lot, types = c("PTR", "PRR"))
nrow(rec$PRR)
head(rec$PTR[, c("TEST_NUM", "SITE_NUM", "RESULT")])
names(record_types())
}
