# The one road into the native library: the entry point's argument block.

# Scaling codes of the entry point.
scaling_code <- function(scaling) c(none = 0L, sd = 1L, mad = 2L)[[scaling]]

# Runs the entry point on training data x (records x variables, classes y as
# a factor) and optional test data.  Returns the vectors as they come back.
call_knnvar <- function(x, y, test = NULL, test_y = NULL, k, leave_one_out,
                        weights = rep(1, ncol(x)), scaling = 0L, scale_factors = rep(1, ncol(x)),
                        backward = FALSE, max_steps = -1L, cache = FALSE) {
  train_data <- cbind(as.integer(y) - 1L, x)
  storage.mode(train_data) <- "double"
  if (is.null(test)) {
    test_data <- train_data
  } else {
    test_codes <- if (is.null(test_y)) rep(0L, nrow(test)) else as.integer(test_y) - 1L
    test_data <- cbind(test_codes, test)
    storage.mode(test_data) <- "double"
  }
  .C("knnvar",
     train_data = train_data,
     train_dim = as.integer(dim(train_data)),
     test_data = test_data,
     test_dim = as.integer(dim(test_data)),
     class_count = as.integer(nlevels(y)),
     k_list = as.integer(k),
     k_count = length(k),
     leave_one_out = as.integer(leave_one_out),
     error_rates = double(length(k)),
     all_rates = 1L,
     best_k_index = 0L,
     weight_data = as.double(c(1, weights)),
     scaling = as.integer(scaling),
     scale_factors = as.double(c(1, scale_factors)),
     want_predictions = 1L,
     predictions = integer(nrow(test_data)),
     backward = as.integer(backward),
     max_steps = as.integer(max_steps),
     spare_a = 0L,
     spare_b = 0L,
     status = if (cache) 2L else 0L,
     PACKAGE = "quorbel")
}

# The test-set job of the entry point with the class vote shares at the
# first k of the list beside its predictions: the vectors of call_knnvar's
# test-set job, and "shares", a matrix of test records x classes.
call_vote_shares <- function(x, y, test, test_y, k, weights, scaling, scale_factors) {
  train_data <- cbind(as.integer(y) - 1L, x)
  test_codes <- if (is.null(test_y)) rep(0L, nrow(test)) else as.integer(test_y) - 1L
  test_data <- cbind(test_codes, test)
  storage.mode(train_data) <- "double"
  storage.mode(test_data) <- "double"
  dimnames(train_data) <- dimnames(test_data) <- NULL
  .Call("quorbel_vote_shares", train_data, test_data, nlevels(y), as.integer(k),
        as.double(c(1, weights)), as.integer(scaling), as.double(c(1, scale_factors)),
        PACKAGE = "quorbel")
}

# What each status of the entry point means.  The R functions check every
# limit first, so -2 would mean that one of those checks is missing.
status_meaning <- c("-1" = "memory was not available, or a classification run failed",
                    "-2" = "a limit on the arguments did not hold (the R checks should have caught it; please report this)")

check_status <- function(out) {
  if (out$status != 0L) {
    meaning <- status_meaning[as.character(out$status)]
    stop(sprintf("the native library reported status %d: %s", out$status,
                 if (is.na(meaning)) "an unknown status" else meaning), call. = FALSE)
  }
  invisible(out)
}

# Starts the native watcher of the next selection call over the given
# number of columns.  Its progress line is redrawn in place only on an
# interactive terminal whose messages are not diverted; anywhere else (a
# log, a knitted document, a batch job) each update is a line of its own.
# The option lets the tests simulate Ctrl-C after a given number of runs.
start_watch <- function(verbose, columns) {
  terminal <- interactive() && isatty(stderr()) && sink.number(type = "message") == 2L
  .Call("quorbel_watch_start", verbose, terminal, columns,
        as.integer(getOption("quorbel.interrupt_after_runs", 0L)), PACKAGE = "quorbel")
}
