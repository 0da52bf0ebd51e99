# The library's own messages reach R's console (where sink(), an IDE or a
# knitted report sees them), not the process's standard error stream.

test_that("the entry point's refusal of a caller limit is written to R's console", {
  x <- cbind(v = c(1, 2, 3, 4, 5))
  y <- factor(c("a", "b", "a", "b", "a"))
  out <- NULL
  said <- capture.output(out <- quorbel:::call_engine(x, y, k = 10L, selection = TRUE),
                         type = "message")
  expect_identical(out$status, -2L)
  expect_identical(said, "knnvar: k_list[0] is 10; every k must be from 1 to 4, the candidate neighbours")
})
