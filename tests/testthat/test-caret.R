# The selection inside caret's train(): each resampled fit is a selection on
# that resample's records alone, and its held-out predictions are those of
# knn_test() with the variables that selection chose, at the k caret tuned.

# caret's dependencies ask the system for its time zone when they load,
# which warns where the system cannot tell.
skip_without_caret <- function() suppressWarnings(skip_if_not_installed("caret"))

test_that("train() under 10-fold cross-validation on Sonar predicts each held-out fold as knn_test does", {
  skip_without_caret()
  skip_if_not_installed("mlbench")
  data("Sonar", package = "mlbench", envir = environment())
  x <- Sonar[, 1:60]
  y <- Sonar$Class
  set.seed(31)
  tuned <- suppressWarnings(caret::train(x, y, method = knn_caret(), threads = 1,
                                         trControl = caret::trainControl("cv", 10, savePredictions = "final")))
  k <- tuned$bestTune$k
  expect_true(k %in% c(1, 3, 5))
  held_out <- tuned$pred
  for (resample in names(tuned$control$index)) {
    fitted_on <- tuned$control$index[[resample]]
    held <- held_out[held_out$Resample == resample, ]
    fit <- knn_select(x[fitted_on, ], y[fitted_on], k = k, verbose = FALSE, threads = 1)
    expected <- knn_test(x[fitted_on, fit$variables], x[held$rowIndex, fit$variables], y[fitted_on],
                         k = k, threads = 1)$predictions
    expect_identical(held$pred, expected, info = resample)
  }
  final <- tuned$finalModel
  expect_identical(final$variables, knn_select(x, y, k = k, verbose = FALSE)$variables)
  expect_identical(predict(tuned, x[1:20, ]),
                   knn_test(x[, final$variables], x[1:20, final$variables], y, k = k)$predictions)
  prob <- predict(tuned, x[1:20, ], type = "prob")
  expect_identical(names(prob), levels(y))
  expect_equal(unname(rowSums(prob)), rep(1, 20))
})

test_that("the model's grid, sort and further arguments reach the selection", {
  skip_without_caret()
  model <- knn_caret()
  grid <- model$grid(iris[1:4], iris$Species, len = 4)
  expect_identical(grid$k, c(1L, 3L, 5L, 7L))
  expect_identical(unique(grid$direction), "forward")
  # Only as many k as the records allow.
  expect_identical(model$grid(iris[1:4, 1:4], iris$Species[1:4], len = 4)$k, c(1L, 3L))
  expect_identical(model$sort(grid)$k, c(7L, 5L, 3L, 1L))
  fit <- model$fit(iris[1:4], iris$Species, param = data.frame(k = 3, direction = "backward"),
                   scaling = "sd", max_steps = 1)
  expect_identical(fit$k, 3L)
  expect_identical(fit$direction, "backward")
  expect_identical(fit$scaling, "sd")
  expect_identical(nrow(fit$path[fit$path$search == "unscaled", ]), 2L)
  expect_identical(model$levels(fit), levels(iris$Species))
})
