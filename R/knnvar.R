# The one road into the native library: the entry point's argument block.

# Scaling codes of the entry point.
scaling_code <- function(scaling) c(none = 0L, sd = 1L, mad = 2L)[[scaling]]

# Runs the entry point on training data x (records x variables, classes y as
# a factor) and optional test data, each run on up to `threads` threads.
# Returns the vectors as they come back, with `interrupted`: whether Ctrl-C
# stopped a run (the status is then -1).
call_knnvar <- function(x, y, test = NULL, test_y = NULL, k, leave_one_out,
                        weights = rep(1, ncol(x)), scaling = 0L, scale_factors = rep(1, ncol(x)),
                        backward = FALSE, max_steps = -1L, cache = FALSE, threads = 1L) {
  train_data <- cbind(as.integer(y) - 1L, x)
  storage.mode(train_data) <- "double"
  if (is.null(test)) {
    test_data <- train_data
  } else {
    test_codes <- if (is.null(test_y)) rep(0L, nrow(test)) else as.integer(test_y) - 1L
    test_data <- cbind(test_codes, test)
    storage.mode(test_data) <- "double"
  }
  prepare_runs(threads)
  on.exit(prepare_runs(1L))
  out <- .C("knnvar",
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
  out$interrupted <- .Call("quorbel_runs_interrupted", PACKAGE = "quorbel")
  out
}

# The threads of the runs that follow, with the tests' hooks: the option
# quorbel.interrupt_after_checks acts as Ctrl-C at that check of the engine
# inside a run, and quorbel.threads_on_every_run gives even small runs
# their threads.
prepare_runs <- function(threads) {
  invisible(.Call("quorbel_prepare_runs", as.integer(threads),
                  as.integer(getOption("quorbel.interrupt_after_checks", 0L)),
                  isTRUE(getOption("quorbel.threads_on_every_run", FALSE)), PACKAGE = "quorbel"))
}

# The condition of a call that Ctrl-C stopped: an interrupt like R's own,
# not an error, so that a tryCatch(error = ) of a retry loop or a pipeline
# lets the user's Ctrl-C through and only interrupt handlers see it.  Left
# unhandled, it stops the evaluation with its message.
stop_for_interrupt <- function(what, call) {
  stop(structure(class = c("quorbel_interrupt", "interrupt", "condition"),
                 list(message = sprintf("%s interrupted by the user", what), call = call)))
}

# The threads each run may use: those asked for, or by default the option
# quorbel.threads, else the machine's cores (at most 2 under R CMD check,
# which sets _R_CHECK_LIMIT_CORES_).  Runs on worker processes use one
# thread each unless threads are asked for.
resolve_threads <- function(threads, workers = NULL) {
  if (!is.null(threads)) return(check_threads(threads, "threads"))
  if (!is.null(workers)) return(1L)
  option <- getOption("quorbel.threads")
  if (!is.null(option)) return(check_threads(option, "getOption(\"quorbel.threads\")"))
  cores <- machine_cores()
  if (is.na(cores) || cores < 1L) cores <- 1L
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(limit) && !identical(tolower(limit), "false")) cores <- min(cores, 2L)
  as.integer(cores)
}

# The machine's cores, asked once per session: parallel::detectCores() runs
# a command each time, which every call's default thread count would pay.
machine <- new.env(parent = emptyenv())
machine_cores <- function() {
  if (is.null(machine$cores)) machine$cores <- parallel::detectCores()
  machine$cores
}

check_threads <- function(threads, arg) {
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || !is.finite(threads) ||
      threads < 1 || threads != round(threads)) {
    stop_arg(arg, "NULL or a whole number of 1 or more", describe(threads))
  }
  as.integer(min(threads, 64))
}

# The test-set job of the entry point with the class vote shares at the
# first k of the list beside its predictions: the vectors of call_knnvar's
# test-set job, and "shares", a matrix of test records x classes.
call_vote_shares <- function(x, y, test, test_y, k, weights, scaling, scale_factors, threads = 1L) {
  train_data <- cbind(as.integer(y) - 1L, x)
  test_codes <- if (is.null(test_y)) rep(0L, nrow(test)) else as.integer(test_y) - 1L
  test_data <- cbind(test_codes, test)
  storage.mode(train_data) <- "double"
  storage.mode(test_data) <- "double"
  dimnames(train_data) <- dimnames(test_data) <- NULL
  prepare_runs(threads)
  on.exit(prepare_runs(1L))
  out <- .Call("quorbel_vote_shares", train_data, test_data, nlevels(y), as.integer(k),
               as.double(c(1, weights)), as.integer(scaling), as.double(c(1, scale_factors)),
               PACKAGE = "quorbel")
  out$interrupted <- .Call("quorbel_runs_interrupted", PACKAGE = "quorbel")
  out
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
