# The selection search with its candidate runs made by the worker processes
# of a cluster from the parallel package.  Each worker is an R process with
# its own copy of the library; it receives the training sets once per call
# and makes whole leave-one-out runs.  The search itself (its start, the
# runs of each step, the tie rules and the finer ranking with the shares it
# needs, strict steps, the step limit, the comparison of the two searches,
# the batches and their sizes) is the library's selection driver, the one
# the selection job drives (src/entry/search_driver.h): R only ships each
# batch it hands out to a free worker and hands it the worker's answer, so
# the outcome is the selection job's, bit for bit, however many workers
# there are.

# What a worker holds for the current search.
worker_search <- new.env(parent = emptyenv())

# NULL, a whole number of worker processes, or a cluster.
check_workers <- function(workers) {
  # The workers' timeout is checked before any worker starts.
  if (!is.null(workers)) worker_timeout()
  if (is.null(workers) || inherits(workers, "cluster")) {
    if (!is.null(workers) && length(workers) < 1L) {
      stop_arg("workers", "a cluster with at least one node", "it has none")
    }
    return(workers)
  }
  if (!is.numeric(workers) || length(workers) != 1L || is.na(workers) || !is.finite(workers) ||
      workers < 1 || workers != round(workers)) {
    stop_arg("workers", "NULL, a whole number of 1 or more, or a cluster made by parallel::makeCluster()",
             "it is not")
  }
  check_worker_count(workers)
}

# A count of local worker processes must be one this R session can reach:
# each takes one of R's connections (128 at once, the console's three
# included, unless R was started with a larger --max-connections).  A forked
# worker inherits the connections open when it starts, and loading the
# package there opens a few more: a few are kept free for that.  The check runs before any process
# starts.  More workers than cores share the cores and make the search no
# faster, only slower to start: that is allowed, with a warning.
check_worker_count <- function(workers) {
  most <- free_connections() - 4L
  if (workers > most) {
    stop_arg("workers", sprintf("at most %d here", most),
             sprintf(paste("it is %s; each worker process needs one of R's %d connections, and %d of",
                           "them are open (R allows more with --max-connections at start-up)"),
                     format(workers, scientific = FALSE), connection_limit(), connection_limit() - most - 4L))
  }
  cores <- machine_cores()
  if (!is.na(cores) && workers > cores) {
    warning(sprintf("'workers' is %d but this machine has %d cores: workers beyond the cores share them and make the search no faster",
                    as.integer(workers), cores), call. = FALSE)
  }
  as.integer(workers)
}

# R's limit on connections open at once, and how many of them are free.
connection_limit <- function() {
  given <- sub("^--max-connections=", "", grep("^--max-connections=", commandArgs(), value = TRUE))
  limit <- suppressWarnings(as.integer(given[length(given)]))
  if (length(limit) == 1L && !is.na(limit) && limit > 128L) limit else 128L
}

free_connections <- function() connection_limit() - length(getAllConnections())

# Whether a search is long enough to pay for starting worker processes for
# it (some 60 ms for four forked workers, more for sockets): the runs of its
# steps (each step at most one run per variable, the first run with them),
# at the time estimated_run_seconds gives, must take about 0.1 s or more in
# this process; a shorter search is made here, with the same result.  A
# cluster given by the caller is always used.  Tests of the workers set the
# option quorbel.workers_for_short_searches to use them on small data.
search_pays_for_workers <- function(records, variables, backward, max_steps) {
  if (isTRUE(getOption("quorbel.workers_for_short_searches"))) return(TRUE)
  steps <- if (max_steps < 0L) variables else min(max_steps, variables)
  used <- if (backward) variables - 1L else 1L
  (steps + 1) * variables * estimated_run_seconds(records, used) >= 0.1
}

# The time of a run: the pairs of records, each at a few nanoseconds and a
# little more per variable in use (the driver's first estimate too, before
# it has measured the workers).
estimated_run_seconds <- function(records, used) {
  as.numeric(records)^2 * (4e-9 + 3e-10 * max(used, 1))
}

# Worker processes on this machine for one call: forked where the platform
# forks, otherwise R processes reached over local sockets.  Forked workers
# start with the training sets of both searches: they share this process's
# copy of them (its pages are not written), where a copy sent to each
# worker would be one more copy per worker in the machine's caches.
start_local_cluster <- function(workers, training_sets) {
  if (.Platform$OS.type != "unix") return(parallel::makePSOCKcluster(workers))
  worker_search$inherited <- training_sets
  on.exit(release_search_data())
  parallel::makeForkCluster(workers)
}

# The search, in the shape of call_engine's selection: weights, error_rates,
# best_k_index, scaled, scale_factors, train, status (cancelled_status
# when the watcher or Ctrl-C on a worker stopped the search) and the
# path of the watch that the named options of watch ask for.
parallel_search <- function(x, y, k, backward, scaling, max_steps, workers, threads = 1L,
                            choice = list(strict = FALSE, finer_ties = FALSE), watch = list()) {
  # A regression's outcomes go to the engine scaled by a power of two, as
  # call_engine sends them, and its rates come back in the outcome's units.
  regression <- is_regression(y)
  scale <- if (regression) outcome_scale(y) else 1
  train <- engine_data(if (regression) y / scale else y, x)
  kind <- if (regression) list(regression = TRUE)
  worker_count <- if (inherits(workers, "cluster")) length(workers) else workers
  opened <- .Call("quorbel_open_worker_search", train, as.integer(k), as.integer(worker_count),
                  do.call(engine_options, c(list(selection = TRUE, backward = backward, scaling = scaling,
                                                 max_steps = max_steps, strict = isTRUE(choice$strict),
                                                 finer_ties = isTRUE(choice$finer_ties), threads = threads),
                                            kind, watch)),
                  PACKAGE = "quorbel")
  # A search that an error ends lets go of its watch, ending its progress.
  on.exit(.Call("quorbel_next_batches", opened$search, -1L, PACKAGE = "quorbel"))
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, opened$sets)) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers), add = TRUE)
  # Should every worker be lost, the path searched so far goes with the
  # error (quorbel_worker_search_path).
  workers$progress <- function() .Call("quorbel_worker_search_path", opened$search, PACKAGE = "quorbel")
  prepare_workers(workers)
  options <- do.call(engine_options, c(list(threads = threads, finer_ties = isTRUE(choice$finer_ties)), kind))
  class_count <- if (regression) 1L else nlevels(y)
  if (workers$inherited) {
    call_every_worker(workers, hold_inherited_data, class_count, as.integer(k), options)
  } else {
    call_every_worker(workers, hold_search_data, opened$sets, class_count, as.integer(k), options)
  }
  outcome <- deal_batches(workers, opened$search)
  if (outcome$status == cancelled_status) {
    drain_workers(workers)
    return(outcome)
  }
  finish_runs(workers)
  if (outcome$status != 0L) return(outcome)
  if (regression) outcome$error_rates <- outcome$error_rates * scale^2
  c(outcome, list(scale_factors = opened$scale_factors,
                  train = if (scaling != 0L) opened$sets[[2L]] else train))
}

# Deals the search's batches to the free workers and hands it their
# answers until it ends; returns its outcome.  A lost worker's batch goes
# again, as it was, to the next worker free (idle_workers): its answer
# carries the batch's id, whichever worker made it.
deal_batches <- function(workers, search) {
  repeat {
    free <- idle_workers(workers)
    dealt <- .Call("quorbel_next_batches", search, length(free), PACKAGE = "quorbel")
    for (i in seq_along(dealt$batches)) send_to_worker(workers, free[[i]], batch_call, list(dealt$batches[[i]]))
    if (!is.null(dealt$outcome)) return(dealt$outcome)
    answer <- receive_from_any(workers)
    .Call("quorbel_hand_answer", search, answer$value, PACKAGE = "quorbel")
  }
}

# Reads the answers still owed when the search no longer needs them; the
# batches of workers lost meanwhile are not needed either, and are not
# dealt again.
finish_runs <- function(workers) {
  repeat {
    workers$requeued <- list()
    if (!any(workers$pending)) break
    answer <- read_next_answer(workers)
    if (!is.null(answer) && inherits(answer$value, "try-error")) {
      drain_workers(workers)
      stop_for_worker_error(workers, answer$worker, as.character(answer$value))
    }
  }
}

# What goes out with each batch: a function small enough to keep the
# message short (a function goes whole, body included, and
# score_candidates takes several kilobytes).
batch_call <- function(...) score_candidates(...)

# On a worker: a batch of the held training set of its search (the
# library's answer, see quorbel_worker_batch, with the seconds it took).
score_candidates <- function(batch) {
  if (is.null(worker_search$sets)) stop("this worker holds no training set for the search")
  started <- proc.time()[["elapsed"]]
  answer <- .Call("quorbel_worker_batch", worker_search$sets[[batch$search + 1L]],
                  worker_search$class_count, worker_search$k, batch, worker_search$options,
                  PACKAGE = "quorbel")
  c(answer, list(seconds = proc.time()[["elapsed"]] - started))
}

# On a worker: the training sets of the call's searches (the scaled one
# NULL without scaling) and the engine's named options of its runs, held
# until the search lets go of the cluster.
hold_search_data <- function(sets, class_count, k, options) {
  worker_search$sets <- sets
  worker_search$class_count <- class_count
  worker_search$k <- k
  worker_search$options <- options
  TRUE
}

# On a forked worker: the training sets are those it started with.
hold_inherited_data <- function(class_count, k, options) {
  hold_search_data(worker_search$inherited, class_count, k, options)
}

release_search_data <- function() {
  rm(list = ls(worker_search), envir = worker_search)
  TRUE
}
