# A selection's candidates side by side on threads: for 2, 3 and 7 threads
# every search of the table (forward and backward, the cache, scaling by sd
# and mad, a step limit, candidates tied on equal rates, a wide design, and
# strict steps with equal candidates ranked by their votes)
# gives the one-thread fit, its path and its progress lines, identical();
# so does a cross-validated assessment; and Ctrl-C inside a threaded step
# stops the call, after which the next call is whole.

# Small integers: many equal distances and candidates of equal rates.
tied_values <- function(seed, n, p) {
  set.seed(seed)
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  x <- matrix(sample(0:2, n * p, replace = TRUE), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
  x[, 1] <- x[, 1] + (y == "b")
  list(x = x, y = y)
}

# CRAN's checks see at most 2 threads.
side_by_side_threads <- function() if (identical(Sys.getenv("NOT_CRAN"), "true")) c(2L, 3L, 7L) else 2L

searches <- list(
  forward = list(data = two_class_data(81, 120, 8), k = c(1, 3, 5), direction = "forward", scaling = "none", max_steps = Inf, cache = FALSE),
  backward = list(data = two_class_data(82, 110, 7), k = c(1, 3, 5), direction = "backward", scaling = "none", max_steps = Inf, cache = FALSE),
  cached = list(data = two_class_data(83, 90, 6), k = c(3, 1), direction = "backward", scaling = "none", max_steps = Inf, cache = TRUE),
  sd = list(data = two_class_data(84, 100, 6), k = c(1, 5), direction = "forward", scaling = "sd", max_steps = Inf, cache = FALSE),
  mad = list(data = tied_values(85, 100, 6), k = 1:4, direction = "backward", scaling = "mad", max_steps = Inf, cache = FALSE),
  step_limit = list(data = two_class_data(86, 100, 9), k = c(1, 3), direction = "forward", scaling = "none", max_steps = 2, cache = FALSE),
  equal_rates = list(data = tied_values(87, 80, 7), k = c(1, 3, 5), direction = "forward", scaling = "sd", max_steps = Inf, cache = FALSE),
  wide = list(data = two_class_data(88, 30, 600), k = c(1, 3, 5), direction = "forward", scaling = "none", max_steps = 6, cache = FALSE),
  strict_votes = list(data = two_class_data(91, 30, 300), k = c(1, 3, 5), direction = "forward", scaling = "none", max_steps = 5, cache = FALSE,
                      strict = TRUE, ties = "votes"))

# The fit and its progress lines (written to the error stream).
select_on <- function(case, threads) {
  fit <- NULL
  progress <- capture.output(type = "message",
    fit <- knn_select(case$data$x, case$data$y, k = case$k, direction = case$direction,
                      scaling = case$scaling, max_steps = case$max_steps, cache = case$cache,
                      strict = isTRUE(case$strict), ties = if (is.null(case$ties)) "column" else case$ties,
                      verbose = TRUE, threads = threads))
  list(fit = fit, progress = progress)
}

test_that("every search gives the one-thread fit, path and progress on any number of threads", {
  for (name in names(searches)) {
    one <- select_on(searches[[name]], 1L)
    expect_gt(nrow(one$fit$path), 1L)
    expect_gt(length(one$progress), 0L)
    for (threads in side_by_side_threads()) {
      expect_identical(select_on(searches[[name]], threads), one, info = sprintf("%s, %d threads", name, threads))
    }
  }
})

test_that("an assessment gives the one-thread outcome on any number of threads", {
  d <- two_class_data(89, 60, 40)
  one <- knn_assess(d$x, d$y, k = c(1, 3), max_steps = 4, folds = 4, seed = 3, verbose = FALSE, threads = 1)
  for (threads in side_by_side_threads()) {
    expect_identical(knn_assess(d$x, d$y, k = c(1, 3), max_steps = 4, folds = 4, seed = 3, verbose = FALSE,
                                threads = threads), one, info = sprintf("%d threads", threads))
  }
})

test_that("Ctrl-C inside a threaded step stops the call, and the next call is whole", {
  # Steps whose runs go side by side; the option stands in for Ctrl-C once
  # the watcher has seen the search's second run, the first step's first,
  # while the step's other runs go on.
  d <- two_class_data(90, 2500, 12)
  threads <- max(side_by_side_threads())
  fresh <- knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, threads = threads)
  old <- options(quorbel.interrupt_after_runs = 2L)
  expect_interrupt(knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, threads = threads))
  options(old)
  expect_identical(knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, threads = threads), fresh)
})
