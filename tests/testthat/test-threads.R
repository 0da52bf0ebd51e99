# Threads within a run: the same results, bit for bit, for any number of
# threads, on every path of the engine (the option quorbel.threads_on_every_run
# gives even these small runs their threads); the default number of threads;
# and Ctrl-C inside a run, on one thread and on two.

# Small integers: many records at equal distances, and votes that tie.
tied_data <- function(seed, n, p, classes = 3L) {
  set.seed(seed)
  y <- factor(sample(letters[seq_len(classes)], n, replace = TRUE))
  x <- matrix(sample(0:3, n * p, replace = TRUE), n, p,
              dimnames = list(NULL, paste0("v", seq_len(p))))
  x[, 1] <- x[, 1] + (y == "b")
  list(x = x, y = y)
}

# Each call's results for the thread counts given, which must all be those
# of one thread.
expect_same_for_threads <- function(call, counts) {
  old <- options(quorbel.threads_on_every_run = TRUE)
  on.exit(options(old))
  one <- call(1L)
  for (threads in counts) expect_identical(call(threads), one, info = sprintf("%d threads", threads))
}

thread_counts <- function() if (identical(Sys.getenv("NOT_CRAN"), "true")) c(2L, 3L, 7L) else 2L

test_that("test sets give the same rates and predictions on any number of threads", {
  d <- tied_data(1, 700, 6)
  train <- seq_len(500)
  for (weights in list(rep(1, 6), c(2, 0, 0.5, 1, 0, 3))) {
    expect_same_for_threads(function(threads) {
      list(knn_test(d$x[train, ], d$x[-train, ], d$y[train], d$y[-train], k = c(1, 4, 9, 30),
                    weights = weights, threads = threads),
           knn_test(d$x[train, ], d$x[-train, ], d$y[train], k = c(4, 9), weights = weights,
                    prob = TRUE, threads = threads)$prob)
    }, thread_counts())
  }
  # The index search: few variables, many records.
  big <- tied_data(2, 7000, 2)
  expect_same_for_threads(function(threads) {
    knn_test(big$x[1:5000, ], big$x[5001:7000, ], big$y[1:5000], big$y[5001:7000], k = c(1, 5, 25),
             threads = threads)[c("rates", "predictions")]
  }, thread_counts())
})

test_that("selections and their predictions are the same on any number of threads", {
  d <- tied_data(3, 240, 7)
  for (setting in list(list(direction = "forward", scaling = "none", cache = FALSE),
                       list(direction = "backward", scaling = "sd", cache = TRUE),
                       list(direction = "forward", scaling = "mad", cache = TRUE))) {
    expect_same_for_threads(function(threads) {
      fit <- knn_select(d$x, d$y, k = c(1, 3, 8), direction = setting$direction,
                        scaling = setting$scaling, cache = setting$cache, verbose = FALSE,
                        threads = threads)
      list(fit[c("weights", "rates", "best_k", "path", "scaled")],
           predict(fit, d$x[1:50, ], threads = threads))
    }, thread_counts())
  }
})

test_that("workers' runs take the threads asked for, with the same results", {
  skip_on_cran()
  d <- tied_data(4, 150, 5)
  serial <- knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, threads = 1)
  old <- options(quorbel.threads_on_every_run = TRUE)
  on.exit(options(old))
  on_workers <- knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, workers = 2, threads = 2)
  expect_identical(on_workers[c("weights", "rates", "best_k", "path")],
                   serial[c("weights", "rates", "best_k", "path")])
})

test_that("the cores by default are those the process may run on", {
  skip_on_cran()
  taskset <- Sys.which("taskset")
  allowed <- tryCatch(parallel::mcaffinity(), error = function(e) NULL)
  skip_if(!nzchar(taskset) || length(allowed) < 2L, "no CPU affinity to hold a process to")
  held <- system2(taskset, c("-c", allowed[1L] - 1L, file.path(R.home("bin"), "Rscript"), "-e",
                             shQuote("cat(quorbel:::resolve_threads(NULL))")),
                  stdout = TRUE, env = c(paste0("R_LIBS=", paste(.libPaths(), collapse = ":")),
                                         "R_TESTS=", "_R_CHECK_LIMIT_CORES_="))
  expect_identical(held, "1")
})

test_that("the default number of threads follows the option, the cores and R CMD check", {
  resolve <- quorbel:::resolve_threads
  old <- options(quorbel.threads = NULL)
  on.exit(options(old))
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", NA)
  on.exit(if (is.na(limit)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
          else Sys.setenv("_R_CHECK_LIMIT_CORES_" = limit), add = TRUE)
  cores <- quorbel:::machine_cores()
  Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
  expect_identical(resolve(NULL), as.integer(cores))
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  expect_identical(resolve(NULL), as.integer(min(cores, 2L)))
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "false")
  expect_identical(resolve(NULL), as.integer(cores))
  options(quorbel.threads = 3)
  expect_identical(resolve(NULL), 3L)
  expect_identical(resolve(5), 5L)
  # Workers' runs take one thread each unless threads are given.
  expect_identical(resolve(NULL, workers = 2L), 1L)
  expect_identical(resolve(4, workers = 2L), 4L)
  # The engine holds the cap on threads (its pool's); R passes any count on.
  expect_identical(resolve(1000), 1000L)
  train <- matrix(c(1, 2, 3, 4, 5, 6), 3)
  expect_identical(knn_test(train, train, c("a", "b", "a"), threads = 1e6)$predictions,
                   knn_test(train, train, c("a", "b", "a"), threads = 1)$predictions)
  for (bad in list(0, 1.5, NA, "2", c(1, 2), Inf)) {
    expect_error(knn_test(matrix(1:4, 2), matrix(1:4, 2), c("a", "b"), threads = bad),
                 "'threads' must be NULL or a whole number of 1 or more")
  }
  options(quorbel.threads = 0)
  expect_error(knn_test(matrix(1:4, 2), matrix(1:4, 2), c("a", "b")), "quorbel.threads")
})

test_that("Ctrl-C inside a run stops the call, serial and threaded, and the next call is whole", {
  # Runs large enough to take the threads asked for; the option stands in
  # for Ctrl-C at the first check, and while it is set every poll of a run
  # asks the check, so that it comes inside the run on any machine.
  d <- two_class_data(5, 6000, 12)
  train <- seq_len(4000)
  for (threads in c(1L, 2L)) {
    fresh_test <- knn_test(d$x[train, ], d$x[-train, ], d$y[train], d$y[-train], k = c(1, 3),
                           threads = threads)
    fresh_select <- knn_select(d$x[1:3000, ], d$y[1:3000], k = c(1, 3), direction = "backward",
                               max_steps = 1, verbose = FALSE, threads = threads)
    old <- options(quorbel.interrupt_after_checks = 1L)
    expect_interrupt(knn_test(d$x[train, ], d$x[-train, ], d$y[train], d$y[-train], k = c(1, 3),
                              threads = threads))
    expect_interrupt(knn_select(d$x[1:3000, ], d$y[1:3000], k = c(1, 3), direction = "backward",
                                max_steps = 1, verbose = FALSE, threads = threads))
    options(old)
    expect_identical(knn_test(d$x[train, ], d$x[-train, ], d$y[train], d$y[-train], k = c(1, 3),
                              threads = threads), fresh_test)
    again <- knn_select(d$x[1:3000, ], d$y[1:3000], k = c(1, 3), direction = "backward",
                        max_steps = 1, verbose = FALSE, threads = threads)
    expect_identical(again[c("weights", "rates", "best_k", "path")],
                     fresh_select[c("weights", "rates", "best_k", "path")])
  }
})
