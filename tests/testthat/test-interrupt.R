# Ctrl-C as a user's code meets it: the package's interrupt is R's kind of
# condition, so that error handlers let it through.  The options stand in
# for Ctrl-C: after a number of runs of a search, or at a check inside a run.

test_that("Ctrl-C passes error handlers and reaches interrupt handlers, on every road", {
  small <- two_class_data(41, 60, 5)
  large <- two_class_data(5, 6000, 12)
  train <- seq_len(4000)
  cases <- list(
    "between the runs of a search" = list(
      options = list(quorbel.interrupt_after_runs = 4L),
      call = function() knn_select(small$x, small$y, k = c(1, 3), direction = "backward",
                                   verbose = FALSE)),
    "inside a search's run" = list(
      options = list(quorbel.interrupt_after_checks = 1L),
      call = function() knn_select(large$x[1:3000, ], large$y[1:3000], k = 1, direction = "backward",
                                   max_steps = 1, verbose = FALSE, threads = 1L)),
    "inside a test-set run" = list(
      options = list(quorbel.interrupt_after_checks = 1L),
      call = function() knn_test(large$x[train, ], large$x[-train, ], large$y[train], k = 1,
                                 threads = 2L)),
    "inside a leave-one-out run" = list(
      options = list(quorbel.interrupt_after_checks = 1L),
      call = function() knn_loo(large$x, large$y, k = 1, threads = 1L)),
    "inside a run that finds the neighbours" = list(
      options = list(quorbel.interrupt_after_checks = 1L),
      call = function() knn_neighbours(large$x, k = 5, threads = 2L)))
  for (name in names(cases)) {
    old <- do.call(options, cases[[name]]$options)
    expect_interrupt(cases[[name]]$call(), info = name)
    options(old)
  }
})

test_that("a run stopped by Ctrl-C comes back with the cancellation's own status", {
  # -1 would be memory's: R reads the interrupt from the status alone.
  d <- two_class_data(5, 6000, 12)
  train <- seq_len(4000)
  old <- options(quorbel.interrupt_after_checks = 1L)
  on.exit(options(old))
  for (threads in c(1L, 2L)) {
    out <- quorbel:::call_engine(d$x[train, ], d$y[train], d$x[-train, ], NULL, k = 1L,
                                 threads = threads)
    expect_identical(out$status, quorbel:::cancelled_status, info = threads)
  }
})
