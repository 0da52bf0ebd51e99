# knn_loo against class::knn.cv (on data without vote ties) and against
# the search's own leave-one-out runs; a selection's fitted() and nobs().

test_that("leave-one-out predictions and rates are class::knn.cv's", {
  skip_if_not_installed("class")
  d <- two_class_data(41, 120, 3)
  loo <- knn_loo(d$x, d$y, k = c(1, 3, 5, 7), predict_k = 5, prob = TRUE)
  expect_identical(unname(loo$predictions), class::knn.cv(d$x, d$y, k = 5))
  for (k in c(1, 3, 7)) {
    expect_equal(loo$rates[[as.character(k)]], mean(class::knn.cv(d$x, d$y, k = k) != d$y))
  }
  expect_equal(unname(rowSums(loo$prob)), rep(1, 120))
  expect_identical(levels(d$y)[max.col(loo$prob, ties.method = "first")], as.character(loo$predictions))
  expect_identical(fitted(loo), loo$predictions)
  expect_identical(nobs(loo), 120L)
})

test_that("the rates are those of the search's first runs, scaled or not", {
  d <- two_class_data(42, 90, 4)
  d$x[, 4] <- d$x[, 4] * 100
  k <- 1:9
  for (scaling in c("none", "sd", "mad")) {
    fit <- knn_select(d$x, d$y, k = k, direction = "backward", max_steps = 0, scaling = scaling,
                      verbose = FALSE)
    first <- fit$path[fit$path$step == 0L, ]
    loo <- knn_loo(d$x, d$y, k = k, scaling = scaling)
    expect_identical(loo$best_rate, first$rate[first$search == if (scaling == "none") "unscaled" else "scaled"])
    if (scaling == "none") expect_identical(loo$rates, fit$rates)
  }
})

test_that("a selection's fitted values are its leave-one-out predictions at best_k", {
  d <- two_class_data(43, 100, 5)
  for (scaling in c("none", "sd")) {
    fit <- knn_select(d$x, d$y, k = 1:7, scaling = scaling, verbose = FALSE)
    predicted <- fitted(fit)
    expect_s3_class(predicted, "factor")
    expect_identical(mean(predicted != d$y), fit$best_rate)
    expect_identical(predicted, knn_loo(fit$x_used, d$y, k = fit$best_k, weights = fit$weights)$predictions)
  }
  expect_identical(nobs(fit), 100L)
})

test_that("refusals name the argument", {
  d <- two_class_data(44, 10, 2)
  expect_error(knn_loo(d$x, d$y, k = 10), "'k' must be at most 9 (the number of candidate neighbours); it holds 10",
               fixed = TRUE)
  expect_error(knn_loo(d$x, d$y[-1]), "'y' must be of length 10 (one class per record); it has length 9", fixed = TRUE)
  expect_error(knn_loo(d$x[1, , drop = FALSE], "a"), "'x' must be a matrix with at least 2 records; it has 1",
               fixed = TRUE)
  expect_error(knn_loo(d$x, d$y, scaling = "range"), "'scaling' must be one of", fixed = TRUE)
})
