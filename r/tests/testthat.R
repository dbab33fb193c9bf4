# Runs the package's tests (R CMD check runs this file).
library(testthat)
library(vantu)

test_check("vantu")
