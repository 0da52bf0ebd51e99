# knn_test: rates, best k and predictions against class::knn, its weights
# and scale factors, and the checks of its arguments.

test_that("rates, best k and predictions equal class::knn on continuous two-class data", {
  skip_if_not_installed("class")
  ks <- c(1L, 3L, 5L, 7L, 9L, 15L)
  for (case in list(c(1, 40, 2), c(2, 120, 3), c(3, 300, 5), c(4, 77, 1))) {
    train <- two_class_data(case[1], case[2], case[3])
    test <- two_class_data(case[1] + 100, case[2] %/% 2, case[3])
    fit <- knn_test(train$x, test$x, train$y, test$y, k = ks)
    expected <- vapply(ks, function(k) mean(class::knn(train$x, test$x, train$y, k = k) != test$y),
                       numeric(1))
    expect_equal(unname(fit$rates), expected, tolerance = 0)
    expect_identical(fit$best_k, ks[which.min(expected)])
    expect_identical(fit$predictions, class::knn(train$x, test$x, train$y, k = ks[1]))
  }
})

test_that("predictions come for the first k of the list unless predict_k names another", {
  skip_if_not_installed("class")
  d <- two_class_data(7, 60, 2)
  a <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], k = c(5, 1))
  b <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], k = 5)
  expect_identical(a$predictions, b$predictions)
  expect_identical(a$predicted_k, 5L)
  expect_true(all(is.na(a$rates)))
  expect_true(is.na(a$best_k))
  # predict_k changes the predictions and shares only: the rates and the
  # best k (the first among equal rates) are those of the list as given,
  # also when predict_k is not in it.
  ks <- c(1L, 3L, 9L, 15L)
  plain <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], d$y[41:60], k = ks, prob = TRUE)
  for (chosen in c(9L, 15L, 7L)) {
    alone <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], k = chosen, prob = TRUE)
    fit <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], d$y[41:60], k = ks, prob = TRUE,
                    predict_k = chosen)
    expect_identical(fit$predictions, alone$predictions)
    expect_identical(fit$prob, alone$prob)
    expect_identical(fit$predicted_k, chosen)
    expect_identical(fit[c("rates", "best_k", "best_rate")], plain[c("rates", "best_k", "best_rate")])
    expect_identical(fit$predictions, class::knn(d$x[1:40, ], d$x[41:60, ], d$y[1:40], k = chosen))
  }
})

test_that("a predict_k above the list changes no rate where more than K + 15 neighbours tie", {
  # 31 training records at 0 tie for every test record at 0: the list of
  # k = 1:4 (19 slots) and that of predict_k = 5 (20 slots) hold different
  # ones of them.
  x <- matrix(c(rep(0, 31), rep(1, 10), rep(3, 5)))
  y <- factor(c("A", "B")[c(rep(1:2, 8), 2, 2, 1, 1, 2, rep(2, 10), rep(1, 10), rep(2, 5))])
  tx <- matrix(c(0, 0, 0.4, 1, 3))
  ty <- factor(c("A", "B", "A", "A", "B"))
  plain <- knn_test(x, tx, y, ty, k = 1:4)
  expect_identical(unname(plain$rates), rep(0.4, 4))
  longer <- knn_test(x, tx, y, ty, k = 1:4, predict_k = 5, prob = TRUE)
  expect_identical(longer[c("rates", "best_k", "best_rate")], plain[c("rates", "best_k", "best_rate")])
  alone <- knn_test(x, tx, y, ty, k = 5, prob = TRUE)
  expect_identical(longer[c("predictions", "prob")], alone[c("predictions", "prob")])
})

test_that("the print names the k of the predictions and the tie rule of the best k", {
  d <- two_class_data(7, 60, 2)
  tied <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], d$y[41:60], k = c(25, 1, 5, 1), predict_k = 3)
  expect_identical(tied$best_k, c(25L, 1L, 5L, 1L)[which.min(tied$rates)])
  printed <- capture.output(print(tied))
  expect_identical(printed[length(printed) - 1:0],
                   c(sprintf("Best k: %d (rate %.4f; the first k among equal rates)", tied$best_k, tied$best_rate),
                     "Predictions at k = 3 (choose their k with predict_k)"))
  expect_error(knn_test(d$x, d$x, d$y, k = 1:3, predict_k = c(1, 2)), "'predict_k' must be a whole number; ")
  expect_error(knn_test(d$x, d$x, d$y, k = 1:3, predict_k = 61), "'predict_k' must be at most 60")
})

test_that("weights of zero leave variables out, and no variable gives the majority class", {
  d <- two_class_data(8, 80, 2)
  only_first <- knn_test(d$x[1:50, ], d$x[51:80, ], d$y[1:50], d$y[51:80], k = 3, weights = c(1, 0))
  first <- knn_test(d$x[1:50, 1, drop = FALSE], d$x[51:80, 1, drop = FALSE], d$y[1:50], d$y[51:80], k = 3)
  expect_identical(only_first$predictions, first$predictions)
  naive <- knn_test(d$x[1:50, ], d$x[51:80, ], d$y[1:50], d$y[51:80], k = c(1, 3), weights = c(0, 0))
  majority <- names(which.max(table(d$y[1:50])))
  expect_true(all(naive$predictions == majority))
  expect_equal(naive$rates[[1]], naive$rates[[2]])
})

test_that("knn_test checks its arguments and names them", {
  d <- two_class_data(9, 30, 2)
  expect_error(knn_test(d$x, d$x[, 1, drop = FALSE], d$y), "'test' must be of 2 variables")
  expect_error(knn_test(d$x, d$x, d$y[-1]), "'cl' must be of length 30")
  expect_error(knn_test(d$x, d$x, d$y, k = 0), "'k' must be at least 1")
  expect_error(knn_test(d$x, d$x, d$y, k = 2.5), "'k' must be whole numbers")
  expect_error(knn_test(d$x, d$x, d$y, k = 31), "'k' must be at most 30")
  bad <- d$x
  bad[3, 2] <- NA
  expect_error(knn_test(bad, d$x, d$y), "'train' must be free of missing")
  expect_error(knn_test(data.frame(a = letters[1:30]), d$x, d$y), "'train' must be numeric")
  expect_error(knn_test(d$x, d$x, d$y, weights = c(1, -1)), "'weights' must be 2 finite non-negative")
})

test_that("scale factors must be positive and finite", {
  d <- two_class_data(10, 30, 2)
  for (factors in list(c(0, 1), c(-1, 1), c(1, Inf), c(NaN, 1), c(1, NA), 1, c("1", "1"))) {
    expect_error(knn_test(d$x, d$x, d$y, d$y, k = 1, scale_factors = factors), "'scale_factors' must be 2 positive finite",
                 label = deparse(factors))
  }
  scaled <- knn_test(d$x, d$x, d$y, d$y, k = 3, scale_factors = c(2, 0.5))
  expect_identical(scaled$rates, knn_test(sweep(d$x, 2, c(2, 0.5), "/"), sweep(d$x, 2, c(2, 0.5), "/"),
                                          d$y, d$y, k = 3)$rates)
})

test_that("a status from the native library is reported by what it means", {
  for (case in list(c(-1, "memory was not available, or a classification run failed"),
                    c(-2, "a limit on the arguments did not hold"),
                    c(-7, "an unknown status"))) {
    expect_error(quorbel:::check_status(list(status = as.integer(case[1]))),
                 sprintf("reported status %s: %s", case[1], case[2]), fixed = TRUE)
  }
  expect_silent(quorbel:::check_status(list(status = 0L)))
})

test_that("matrices without column names are taken by position", {
  d <- two_class_data(9, 60, 2)
  named <- knn_test(d$x[1:40, ], d$x[41:60, ], d$y[1:40], d$y[41:60], k = c(1, 3))
  plain <- knn_test(unname(d$x[1:40, ]), unname(d$x[41:60, ]), d$y[1:40], d$y[41:60], k = c(1, 3))
  expect_identical(plain$rates, named$rates)
  expect_identical(plain$predictions, named$predictions)
  expect_error(knn_test(unname(d$x[1:40, ]), unname(d$x[41:60, 1, drop = FALSE]), d$y[1:40], k = 1),
               "'test' must be of 2 variables like 'train'; it has 1", fixed = TRUE)
})

test_that("test records shared out among workers give the result of one process, bit for bit", {
  skip_on_os("windows")
  set.seed(91)
  n <- 150
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  # Coarse values: distances, votes and rates tie.
  x <- cbind(u = round(as.integer(y) + rnorm(n), 0), v = sample(0:2, n, replace = TRUE),
             w = round(rnorm(n), 1))
  train <- 1:100
  test <- 101:150
  cases <- list(
    list(k = c(1, 3, 5, 9)),
    list(k = c(2, 4), prob = TRUE, predict_k = 4),
    list(k = c(1, 3), prob = TRUE, predict_k = 30, scale_factors = c(2, 0.5, 3)),
    list(k = 1:6, weights = c(1, 0, 2)),
    list(k = c(3, 1), weights = c(0, 0, 0), prob = TRUE),
    list(k = c(1, 5), test_cl = FALSE),
    list(k = c(1, 7), records = 101L)
  )
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster))
  for (case in cases) {
    records <- if (is.null(case$records)) test else case$records
    run_on <- function(workers) {
      knn_test(x[train, ], x[records, , drop = FALSE], y[train],
               if (!isFALSE(case$test_cl)) y[records], k = case$k, weights = case$weights,
               scale_factors = case$scale_factors, prob = isTRUE(case$prob),
               predict_k = if (is.null(case$predict_k)) case$k[1L] else case$predict_k,
               workers = workers)
    }
    one <- run_on(NULL)
    expect_identical(run_on(cluster), one)
  }
  expect_identical(run_on(2L), one)
  # The records a share holds are the records of the whole, in order.
  expect_identical(quorbel:::record_shares(10L, 2L), list(first = c(0L, 1L, 2L, 4L, 5L, 6L, 8L, 9L),
                                                          end = c(1L, 2L, 4L, 5L, 6L, 8L, 9L, 10L)))
  expect_identical(quorbel:::record_shares(3L, 4L), list(first = 0:2, end = 1:3))
})

test_that("a worker lost while classifying test records costs its share, with one warning", {
  skip_on_os("windows")
  d <- two_class_data(92, 90, 3)
  one <- knn_test(d$x[1:60, ], d$x[61:90, ], d$y[1:60], d$y[61:90], k = c(1, 3), prob = TRUE)
  forked <- parallel::makeForkCluster(2L)
  pid <- parallel::clusterCall(forked[2L], Sys.getpid)[[1L]]
  on.exit({
    parallel::stopCluster(forked[1L])
    close(forked[[2L]]$con)
  })
  # The worker's process ends when it first reads the training set it holds.
  sabotage <- function() {
    makeActiveBinding("test_set", function(value) if (missing(value)) tools::pskill(Sys.getpid(), tools::SIGKILL),
                      asNamespace("quorbel")$worker_search)
    TRUE
  }
  environment(sabotage) <- globalenv()
  parallel::clusterCall(forked[2L], sabotage)
  caught <- with_warnings(
    knn_test(d$x[1:60, ], d$x[61:90, ], d$y[1:60], d$y[61:90], k = c(1, 3), prob = TRUE, workers = forked))
  made <- caught$value
  warnings <- caught$warnings
  expect_identical(made, one)
  expect_length(warnings, 1L)
  expect_match(conditionMessage(warnings[[1L]]), sprintf("^quorbel: worker 2 \\(host [^,]+, process %d\\) was lost", pid))
})
