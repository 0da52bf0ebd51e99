# The road from R to the native library: the one call of the engine, the
# thread count and the tests' hooks of its runs, its statuses, and the
# watch of a selection.

# Scaling codes of the entry point.
scaling_code <- function(scaling) c(none = 0L, sd = 1L, mad = 2L)[[scaling]]

# The package's one call of the engine (the native quorbel_run): the job
# on training data x (records x variables, classes y as a factor) and, for
# the test-set job, test data, with the engine's named options
# (src/entry/run_options.h: selection, backward, scaling, max_steps, cache,
# strict, finer_ties, shares, predict_k, leave_one_out, threads and the
# watch's, see watch_options; a name it does not know is an error).  The
# tests' hooks come from R's options (see engine_options).  Returns the
# native list: error_rates, best_k_index, weights and scale_factors (one
# per column, the class column's first), scaled, train, predictions,
# shares, status (cancelled_status when Ctrl-C stopped a run or the
# search) and a watched selection's path.
call_engine <- function(x, y, test = NULL, test_y = NULL, k, weights = rep(1, ncol(x)),
                        scale_factors = rep(1, ncol(x)), ...) {
  train_data <- engine_data(y, x)
  test_data <- if (!is.null(test)) {
    engine_data(if (is.null(test_y)) rep(0L, nrow(test)) else test_y, test)
  }
  .Call("quorbel_run", train_data, test_data, nlevels(y), as.integer(k),
        as.double(c(1, weights)), as.double(c(1, scale_factors)), engine_options(...),
        PACKAGE = "quorbel")
}

# The engine's named options of a call (src/entry/run_options.h), with the
# tests' hooks from R's options: quorbel.interrupt_after_checks acts as
# Ctrl-C at that check of the engine inside a run,
# quorbel.interrupt_after_runs after that many runs of a watched
# selection, quorbel.threads_on_every_run gives even small runs their
# threads, and quorbel.path_room keeps at most that many steps of a
# watched selection's path, as when memory runs short.  Every engine call
# from R takes its settings so, a worker's batch too.
engine_options <- function(...) {
  list(..., interrupt_at_check = getOption("quorbel.interrupt_after_checks", 0L),
       interrupt_after_runs = getOption("quorbel.interrupt_after_runs", 0L),
       path_room = getOption("quorbel.path_room", 0L),
       threads_on_every_run = isTRUE(getOption("quorbel.threads_on_every_run", FALSE)))
}

# A data set as the engine holds it: a double matrix without names, the
# class codes from 0 (of the factor y, or the codes given) in column 0,
# then the variables of x.
engine_data <- function(y, x) {
  data <- cbind(if (is.factor(y)) as.integer(y) - 1L else y, x)
  storage.mode(data) <- "double"
  dimnames(data) <- NULL
  data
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
# quorbel.threads, else the cores it may run on (at most 2 under R CMD check,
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

# The cores this process may run on, asked once per session: those of its
# CPU affinity where the system tells them (a process that taskset or a
# batch system's cpuset holds to some cores gets as many threads), else
# the machine's.  parallel::detectCores() runs a command each time, which
# every call's default thread count would pay.
machine <- new.env(parent = emptyenv())
machine_cores <- function() {
  if (is.null(machine$cores)) {
    allowed <- tryCatch(length(parallel::mcaffinity()), error = function(e) 0L)
    machine$cores <- if (allowed > 0L) allowed else parallel::detectCores()
  }
  machine$cores
}

check_threads <- function(threads, arg) {
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || !is.finite(threads) ||
      threads < 1 || threads != round(threads)) {
    stop_arg(arg, "NULL or a whole number of 1 or more", describe(threads))
  }
  # The engine takes as many as its pool allows (most_workers, in
  # src/nn/pool/worker_pool.h); here the count need only fit an integer.
  as.integer(min(threads, .Machine$integer.max))
}

# The status of a call that Ctrl-C stopped, inside a run or between two
# (QUORBEL_RUN_CANCELLED in src/nn/nn.h): not a failure.
cancelled_status <- -3L

# The one reading of a call's status: Ctrl-C stops the caller (`what`, for
# the message, and its call) with an interrupt; any other failure with an
# error.
check_status <- function(out, what, call) {
  if (out$status == cancelled_status) stop_for_interrupt(what, call)
  if (out$status != 0L) {
    # The library's one table of what its statuses mean.
    meaning <- .Call("quorbel_status_meaning", out$status, PACKAGE = "quorbel")
    stop(sprintf("the native library reported status %d: %s", out$status, meaning), call. = FALSE)
  }
  invisible(out)
}

# What the next searches belong to, for their progress lines: knn_assess
# names each fold here while its search runs ("" outside an assessment).
search_progress <- new.env(parent = emptyenv())
search_progress$label <- ""

# The named options that have a selection call on x (records x variables)
# watched (src/r_glue/search_watch.c): its path kept, Ctrl-C between runs,
# and with verbose its progress on the message stream: redrawn in place
# only on an interactive terminal whose messages are not diverted;
# anywhere else (a log, a knitted document, a batch job) a line per
# accepted step and one at the end of each search, or only the latter
# without step_lines.  label names what the search belongs to ("fold 3 of
# 10").  quorbel.progress_terminal stands in for a terminal.
watch_options <- function(verbose, x, label = "", step_lines = TRUE) {
  on_terminal <- interactive() && isatty(stderr()) && sink.number(type = "message") == 2L
  terminal <- getOption("quorbel.progress_terminal", on_terminal)
  list(watch = TRUE, progress_shown = verbose, progress_terminal = isTRUE(terminal),
       progress_step_lines = step_lines, progress_width = progress_width(on_terminal),
       variable_names = if (is.null(colnames(x))) character() else colnames(x),
       progress_label = label)
}

# The width the redrawn progress line must stay below: the COLUMNS
# environment variable when it holds a width (the shell's, or the user's
# choice), else the terminal's own (only when the messages go to one),
# else R's width option.
progress_width <- function(on_terminal) {
  columns <- suppressWarnings(as.integer(Sys.getenv("COLUMNS", "")))
  if (is.na(columns) || columns < 1L) {
    columns <- if (on_terminal) .Call("quorbel_console_width", PACKAGE = "quorbel") else NA_integer_
  }
  if (is.na(columns) || columns < 1L) columns <- as.integer(getOption("width", 80L))
  columns
}
