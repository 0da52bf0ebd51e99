# Numeric outcomes: k-nearest-neighbour regression.  Hand-worked means
# with ties at the k-th distance; FNN::knn.reg's predictions on tie-free
# data; the selection, its screen and its refusals.

# What print shows, read without a temporary file (a forked worker that
# quits, in another test file, takes the session's temporary directory).
printed <- function(x) paste(utils::capture.output(print(x)), collapse = "\n")

# Continuous data without equal distances: y a smooth function of the
# first two of p variables, with a little noise.
regression_data <- function(seed, n, p) {
  set.seed(seed)
  x <- matrix(runif(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  list(x = x, y = sin(4 * x[, 1]) + x[, 2]^2 + rnorm(n, sd = 0.1))
}

test_that("the mean at k counts every neighbour at the k-th distance, in list order", {
  # x = 0, 1, 2, 3: record 1's nearest others are 0 and 2, tied at
  # distance 1, and record 2's are 1 and 3.
  x <- matrix(0:3, ncol = 1)
  y <- c(1, 2, 4, 8)
  loo <- knn_loo(x, y, k = 1:3)
  expect_identical(unname(loo$predictions), c(2, 2.5, 5, 4))
  expect_identical(unname(knn_loo(x, y, k = 2)$predictions), c(3, 2.5, 5, 3))
  at_3 <- c(2 + 4 + 8, 1 + 4 + 8, 2 + 8 + 1, 4 + 2 + 1) / 3
  expect_identical(unname(knn_loo(x, y, k = 3)$predictions), at_3)
  expect_identical(loo$rates[["1"]], 18.25 / 4)
  expect_identical(loo$rates[["2"]], 30.25 / 4)
  expect_identical(loo$rmse, sqrt(loo$rates))
  expect_identical(loo$best_k, 1L)
  # A test record halfway between two training records takes both at k = 1.
  test <- knn_test(x, matrix(c(0.5, 2.5), ncol = 1), y, c(1, 8), k = 1:2)
  expect_identical(test$predictions, c(1.5, 6))
  expect_identical(test$rates[["1"]], (0.5^2 + 2^2) / 2)
})

test_that("leave-one-out and test-set predictions agree with FNN::knn.reg", {
  skip_if_not_installed("FNN")
  d <- regression_data(51, 400, 3)
  loo <- knn_loo(d$x, d$y, k = 1:15)
  for (k in 1:15) {
    ours <- unname(knn_loo(d$x, d$y, k = k)$predictions)
    theirs <- FNN::knn.reg(d$x, y = d$y, k = k)$pred
    # The same neighbours; the sums differ only in their order, by a few
    # units in the last place.
    expect_equal(ours, theirs, tolerance = 1e-14)
    expect_equal(loo$rates[[k]], mean((theirs - d$y)^2), tolerance = 1e-13)
  }
  train <- 1:300
  test <- knn_test(d$x[train, ], d$x[-train, ], d$y[train], d$y[-train], k = 1:15, predict_k = 7)
  theirs <- FNN::knn.reg(d$x[train, ], d$x[-train, ], d$y[train], k = 7)$pred
  expect_equal(test$predictions, theirs, tolerance = 1e-14)
  expect_equal(test$rates[["7"]], mean((theirs - d$y[-train])^2), tolerance = 1e-13)
})

test_that("results are the same bits for any scale of the outcome by a power of two, and any threads", {
  d <- regression_data(52, 300, 4)
  base <- knn_loo(d$x, d$y, k = 1:9)
  for (scale in c(2^-30, 1, 2^40)) {
    scaled <- knn_loo(d$x, d$y * scale, k = 1:9, threads = 3)
    expect_identical(scaled$predictions, base$predictions * scale)
    expect_identical(scaled$rates, base$rates * scale^2)
  }
  expect_identical(knn_loo(d$x, d$y + 1000, k = 1:9)$rates, knn_loo(d$x, d$y + 1000, k = 1:9, threads = 2)$rates)
})

test_that("a whole-number numeric outcome is a regression, and its factor a set of classes", {
  d <- regression_data(53, 60, 2)
  counts <- round(3 * d$y) + 3
  numeric_fit <- knn_loo(d$x, counts, k = 1:3)
  expect_true(numeric_fit$regression)
  expect_type(numeric_fit$predictions, "double")
  expect_match(printed(numeric_fit), "regression")
  classes <- knn_loo(d$x, factor(counts), k = 1:3)
  expect_false(classes$regression)
  expect_s3_class(classes$predictions, "factor")
  expect_match(printed(classes), "Misclassification rate")
})

test_that("selection chooses the informative variables, with every option", {
  d <- regression_data(54, 300, 8)
  for (case in list(list(direction = "forward", scaling = "none", screen = NULL, strict = FALSE),
                    list(direction = "backward", scaling = "sd", screen = NULL, strict = TRUE),
                    list(direction = "forward", scaling = "mad", screen = 4, strict = FALSE))) {
    fit <- knn_select(d$x, d$y, k = 1:9, direction = case$direction, scaling = case$scaling,
                      screen = case$screen, strict = case$strict, verbose = FALSE, threads = 2)
    expect_identical(fit$variables, c("x1", "x2"))
    expect_true(fit$regression)
    # The search's rate is the chosen model's leave-one-out error.
    loo <- knn_loo(fit$x_used, d$y, k = 1:9, weights = fit$weights)
    expect_identical(loo$rates, fit$rates)
    expect_identical(fitted(fit), knn_loo(fit$x_used, d$y, k = fit$best_k, weights = fit$weights)$predictions)
    expect_equal(mean((fitted(fit) - d$y)^2), fit$best_rate)
    won <- if (fit$scaled) "scaled" else "unscaled"
    expect_identical(utils::tail(fit$path$rate[fit$path$search == won], 1L), fit$best_rate)
  }
  expect_match(printed(fit), "regression, forward selection under leave-one-out")
  expect_match(printed(summary(fit)), "root mean squared error by k")
  plain <- knn_select(d$x, d$y, k = 1:9, verbose = FALSE)
  new <- knn_test(d$x[, plain$variables], d$x[1:5, plain$variables], d$y, k = plain$best_k)
  expect_identical(predict(plain, d$x[1:5, ]), new$predictions)
})

test_that("the screen keeps the variables of highest absolute correlation with the outcome", {
  d <- regression_data(55, 200, 5)
  d$x[, 4] <- -3 * d$y + rnorm(200, sd = 0.01)
  fit <- knn_select(d$x, d$y, k = 1:5, screen = 2, verbose = FALSE)
  correlation <- abs(cor(d$x, d$y))[, 1]
  expect_identical(fit$screened, colnames(d$x)[sort(order(-correlation)[1:2])])
  expect_true("x4" %in% fit$screened)
})

test_that("assessment and caret measure a regression's held-out squared errors", {
  d <- regression_data(56, 120, 4)
  a <- knn_assess(d$x, d$y, k = 1:5, folds = 4, seed = 2, verbose = FALSE)
  expect_true(a$regression)
  expect_null(a$confusion)
  expect_equal(a$outer_rate, mean((a$predictions[, 1] - d$y)^2))
  expect_match(printed(a), "Outer mean squared error")
  expect_true("Regression" %in% knn_caret()$type)
})

test_that("bad outcomes and vote shares are refused with the argument named", {
  d <- regression_data(57, 20, 2)
  expect_error(knn_loo(d$x, replace(d$y, 3, NA)), "'y' must be finite (a numeric outcome without NA, NaN or Inf); record 3 holds NA", fixed = TRUE)
  expect_error(knn_loo(d$x, replace(d$y, 4, Inf)), "'y' must be finite", fixed = TRUE)
  expect_error(knn_select(d$x, rep(2, 20), verbose = FALSE), "'y' must be a numeric outcome that varies (or classes: give factor() of it); every record holds 2", fixed = TRUE)
  expect_error(knn_loo(d$x, d$y[-1]), "'y' must be of length 20 (one outcome per record); it has length 19", fixed = TRUE)
  expect_error(knn_test(d$x, d$x, d$y, factor(d$y > 0)), "'test_cl' must be a numeric outcome, as 'cl' is", fixed = TRUE)
  expect_error(knn_loo(d$x, d$y, prob = TRUE), "'prob' must be left at its default for a numeric outcome", fixed = TRUE)
  expect_error(knn_select(d$x, d$y, ties = "votes", verbose = FALSE), "'ties' must be left at its default for a numeric outcome", fixed = TRUE)
  fit <- knn_select(d$x, d$y, verbose = FALSE)
  expect_error(predict(fit, d$x, type = "prob"), "'type' must be \"class\" (the mean outcome) for a numeric outcome", fixed = TRUE)
  expect_error(knn_loo(d$x, c(1e-300, d$y[-1] * 1e300)), "'y' must be a numeric outcome whose values lie within", fixed = TRUE)
})

test_that("the progress lines show a regression's mean squared error in the outcome's units", {
  d <- regression_data(58, 80, 3)
  y <- 1000 * d$y
  lines <- capture.output(fit <- knn_select(d$x, y, k = 1:3, verbose = TRUE), type = "message")
  last <- fit$path[nrow(fit$path), ]
  expect_match(lines[length(lines)], sprintf("best MSE %.4g at k = %d", last$rate, last$best_k),
               fixed = TRUE)
})

test_that("a regression on workers gives the result of one process, bit for bit", {
  skip_on_os("windows")
  d <- regression_data(59, 90, 4)
  # Outcomes far from 1, so that the outcome's scale matters.
  y <- 3000 * d$y
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster))
  for (case in list(list(direction = "forward", scaling = "none", strict = FALSE),
                    list(direction = "backward", scaling = "sd", strict = TRUE))) {
    select <- function(workers) {
      knn_select(d$x, y, k = 1:5, direction = case$direction, scaling = case$scaling,
                 strict = case$strict, verbose = FALSE, workers = workers)
    }
    one <- select(NULL)
    shared <- select(cluster)
    for (part in c("variables", "weights", "rates", "best_k", "path", "scaled")) {
      expect_identical(shared[[part]], one[[part]])
    }
  }
  test_one <- knn_test(d$x[1:60, ], d$x[61:90, ], y[1:60], y[61:90], k = c(1, 4, 9), predict_k = 4)
  expect_identical(knn_test(d$x[1:60, ], d$x[61:90, ], y[1:60], y[61:90], k = c(1, 4, 9), predict_k = 4,
                            workers = cluster), test_one)
})
