# A selection or an assessment keeps its call, as R's model objects do, so
# that update() makes it again with the arguments it changes.

test_that("update() runs a selection or an assessment again with the arguments it changes", {
  d <- two_class_data(31, 60, 4)
  cases <- list(
    list(fit = knn_select(Species ~ ., data = iris, k = 1:5, verbose = FALSE),
         changed = list(k = 1:3),
         again = knn_select(Species ~ ., data = iris, k = 1:3, verbose = FALSE)),
    list(fit = knn_select(Species ~ ., data = iris, k = 1:5, verbose = FALSE),
         changed = list(. ~ . - Petal.Width),
         again = knn_select(Species ~ Sepal.Length + Sepal.Width + Petal.Length, data = iris, k = 1:5,
                            verbose = FALSE)),
    list(fit = knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE),
         changed = list(direction = "backward", scaling = "mad"),
         again = knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, direction = "backward",
                            scaling = "mad")),
    list(fit = knn_assess(d$x, d$y, k = c(1, 3), folds = 3, seed = 1, verbose = FALSE),
         changed = list(seed = 2),
         again = knn_assess(d$x, d$y, k = c(1, 3), folds = 3, seed = 2, verbose = FALSE)),
    list(fit = knn_assess(Species ~ ., data = iris, k = 1:3, folds = 3, seed = 1, verbose = FALSE),
         changed = list(max_steps = 1),
         again = knn_assess(Species ~ ., data = iris, k = 1:3, folds = 3, seed = 1, verbose = FALSE,
                            max_steps = 1)))
  for (case in cases) {
    updated <- do.call(update, c(list(case$fit), case$changed))
    expect_identical(without_call(updated), without_call(case$again))
  }
  # The call leaves out what changes no result.
  expect_identical(getCall(cases[[1]]$fit), quote(knn_select(formula = Species ~ ., data = iris, k = 1:5)))
  expect_identical(getCall(cases[[3]]$fit)[[1L]], as.name("knn_select"))
})
