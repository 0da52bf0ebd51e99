# Results are bit-identical on every build only if each product is rounded
# before it is added: a build that fuses a multiply and an add into one
# rounding (what compilers do by default where the CPU has the instruction,
# as on arm64) gets each of these cases wrong.

test_that("a tie of distances whose terms come in opposite orders stays a tie", {
  # From the origin, 60.531^2 + 63.113^2 and 63.113^2 + 60.531^2 round to
  # the same sum term by term; fused, the second record comes out nearer.
  # Both then join the vote for k = 1, and the tie goes to the first level.
  far <- cbind(500 + 1:14, 500)
  train <- rbind(c(60.531, 63.113), c(63.113, 60.531), far)
  cl <- factor(c("a", "b", rep(c("a", "b"), 7)))
  test <- matrix(0, 8, 2)
  colnames(train) <- colnames(test) <- c("u", "v")
  fit <- knn_test(train, test, cl, factor(rep("a", 8), levels = levels(cl)), k = 1)
  expect_identical(as.character(fit$predictions), rep("a", 8))
  expect_identical(fit$best_rate, 0)
})

test_that("standard deviations are accumulated one rounding at a time", {
  x <- c(39.22, 74.82, 73.99, 27.89, 46.24, 8.37, 80.48, 68.97)
  running_sd <- function(x) {
    m <- 0
    s <- 0
    for (i in seq_along(x)) {
      next_m <- m + (x[i] - m) / i
      s <- s + (x[i] - m) * (x[i] - next_m)
      m <- next_m
    }
    sqrt(s / (length(x) - 1))
  }
  fit <- knn_select(cbind(v = x), factor(rep(c("a", "b"), 4)), k = 1, scaling = "sd",
                    verbose = FALSE)
  expect_identical(unname(fit$scale_factors), running_sd(x))
})
