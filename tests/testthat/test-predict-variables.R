# predict() needs only the variables the model uses: by name from a data
# frame or a named matrix, and from an unnamed matrix either every training
# column or exactly the model's.

test_that("new records need only the model's variables, and give the same classes and shares", {
  d <- two_class_data(61, 80, 6)
  fit <- knn_select(d$x[1:60, ], d$y[1:60], k = c(1, 3), direction = "backward", scaling = "sd",
                    max_steps = 3, verbose = FALSE)
  chosen <- fit$variables
  expect_gt(length(chosen), 1L)
  expect_lt(length(chosen), 6L)
  new <- d$x[61:80, ]
  expected <- predict(fit, new, type = "prob")
  # The oracle: every column, the model's weights and factors.
  direct <- knn_test(d$x[1:60, ], new, d$y[1:60], k = fit$best_k, weights = fit$weights,
                     scale_factors = if (fit$scaled) fit$scale_factors, prob = TRUE)
  expect_identical(expected, direct$prob)
  unused <- setdiff(colnames(new), chosen)
  cases <- list(
    "a data frame of the model's variables" = as.data.frame(new[, chosen]),
    "a data frame of them in reverse order, with other columns" =
      data.frame(new[, rev(chosen)], note = "x"),
    "a named matrix of the model's variables" = new[, rev(chosen)],
    "an unnamed matrix of every variable" = unname(new),
    "an unnamed matrix of the model's variables" = unname(new[, chosen]),
    "missing values where the model does not look" = replace(new, cbind(1:20, match(unused[1], colnames(new))), NA))
  for (name in names(cases)) {
    expect_identical(unname(predict(fit, cases[[name]], type = "prob")), unname(expected), info = name)
  }
})

test_that("new records without the model's variables are refused, saying what was expected", {
  d <- two_class_data(63, 60, 5)
  fit <- knn_select(d$x, d$y, k = 1, max_steps = 3, verbose = FALSE)
  expect_identical(fit$variables, c("x1", "x2", "x5"))
  cases <- list(
    list(as.data.frame(d$x[, -1]),
         "^'newdata' must be a data frame with the 3 variables the model uses, by name \\(.x1., .x2., .x5.\\); .x1. missing$"),
    list(d$x[, -c(1, 5)],
         "^'newdata' must be a matrix with the 3 variables the model uses, by name .*; .x1., .x5. missing$"),
    list(unname(d$x[, 1:4]),
         "^'newdata' must be of 5 columns \\(every training variable\\) or 3 \\(the variables the model uses, in training order\\); it has 4$"))
  for (case in cases) expect_error(predict(fit, case[[1]]), case[[2]])
})

test_that("a model without variables predicts the majority class for any records", {
  y <- factor(c("a", "b", "b", "a", "b"))
  fit <- knn_select(cbind(v = c(0, 9, 1, 8, 2)), y, k = 1, max_steps = 0, verbose = FALSE)
  expect_length(fit$variables, 0L)
  for (new in list(data.frame(other = 1:3), cbind(v = c(5, 6, 7)), matrix(1, 3, 1))) {
    expect_identical(as.vector(predict(fit, new)), rep("b", 3))
  }
})
