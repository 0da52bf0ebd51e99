library(testthat)
library(quorbel)

test_check("quorbel")
