# The selection search with its candidate runs made by the worker processes
# of a cluster from the parallel package.  Each worker is an R process with
# its own copy of the library; it receives the training set once per search
# and makes whole leave-one-out runs.  The search itself (the order of the
# candidates, the tie rules, the scaling, the comparison of the two
# searches) is the library's: R gathers the rates and asks the library for
# every decision, so the outcome is the selection job's, bit for bit,
# however many workers there are.

# What a worker holds for the current search.
worker_search <- new.env(parent = emptyenv())

# NULL, a whole number of worker processes, or a cluster.
check_workers <- function(workers) {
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
  as.integer(workers)
}

# Worker processes on this machine for one call: forked where the platform
# forks, otherwise R processes reached over local sockets.
start_local_cluster <- function(workers) {
  if (.Platform$OS.type == "unix") parallel::makeForkCluster(workers)
  else parallel::makePSOCKcluster(workers)
}

# The search, in the shape of the selection job's vectors (see call_knnvar):
# weight_data, error_rates, best_k_index, scaling, scale_factors, train_data
# and status (-1 when the watcher stopped the search).
parallel_search <- function(x, y, k, backward, scaling, max_steps, workers) {
  cluster <- workers
  if (!inherits(workers, "cluster")) {
    cluster <- suspendInterrupts(start_local_cluster(workers))
    on.exit(suspendInterrupts(stop_cluster_quietly(cluster)))
  } else {
    on.exit(suspendInterrupts(forget_search_data(cluster)))
  }
  nodes <- prepare_workers(cluster)
  train <- cbind(as.integer(y) - 1L, x)
  storage.mode(train) <- "double"
  dimnames(train) <- NULL
  problem <- list(train = train, class_count = nlevels(y), k = as.integer(k),
                  backward = backward, max_steps = max_steps)
  columns <- ncol(train)

  first <- search_on_cluster(cluster, nodes, problem, search = 0L,
                             weights = rep(if (backward) 1 else 0, columns), best_k_index = 0L)
  if (is.null(first)) return(list(status = -1L))
  if (scaling == 0L) {
    return(selection_vectors(first, scaling = 0L, factors = rep(1, columns), train = train))
  }
  scaled <- suspendInterrupts(.Call("quorbel_scale_training_set", train, scaling, PACKAGE = "quorbel"))
  problem$train <- scaled$train
  # The second search starts with the class column switched on in both
  # directions.
  second <- search_on_cluster(cluster, nodes, problem, search = 1L,
                              weights = c(1, rep(if (backward) 1 else 0, columns - 1L)),
                              best_k_index = first$best_k_index)
  if (is.null(second)) return(list(status = -1L))
  won <- .Call("quorbel_scaled_search_wins", second$best_rate, first$best_rate, PACKAGE = "quorbel")
  selection_vectors(if (won) second else first, scaling = if (won) 1L else 0L,
                    factors = scaled$factors, train = scaled$train)
}

selection_vectors <- function(outcome, scaling, factors, train) {
  list(weight_data = outcome$weights, error_rates = outcome$kept_rates,
       best_k_index = outcome$best_k_index, scaling = scaling, scale_factors = factors,
       train_data = train, status = 0L)
}

# One greedy search from the given weights: the first run on this process,
# every step's candidates on the workers.  Returns the accepted weights, the
# best rate, its k position and the accepted model's rates, or NULL when the
# watcher stopped the search.
search_on_cluster <- function(cluster, nodes, problem, search, weights, best_k_index) {
  send_search_data(cluster, nodes, problem)
  switched <- if (problem$backward) 0 else 1
  rates <- suspendInterrupts(.Call("quorbel_leave_one_out_rates", problem$train,
                                   problem$class_count, problem$k, weights, PACKAGE = "quorbel"))
  if (watch_run(search, -1L)) return(NULL)
  first <- .Call("quorbel_first_run_score", rates, PACKAGE = "quorbel")
  best_rate <- first$rate
  if (first$k_index >= 0L) best_k_index <- first$k_index
  kept_rates <- rates
  watch_step(search, -1L, 0, best_rate, best_k_index)
  steps <- 0L
  while (problem$max_steps < 0L || steps < problem$max_steps) {
    candidates <- which(weights != switched) - 1L
    rates <- candidate_rates(cluster, nodes, weights, candidates, switched, search,
                             length(problem$k))
    if (is.null(rates)) return(NULL)
    step <- .Call("quorbel_choose_step", rates, best_rate, PACKAGE = "quorbel")
    if (step$candidate < 0L) break
    column <- candidates[step$candidate + 1L]
    weights[column + 1L] <- switched
    best_rate <- step$score
    best_k_index <- step$k_index
    kept_rates <- rates[, step$candidate + 1L]
    watch_step(search, column, switched, best_rate, best_k_index)
    steps <- steps + 1L
  }
  list(weights = weights, best_rate = best_rate, best_k_index = best_k_index,
       kept_rates = kept_rates)
}

watch_run <- function(search, column) {
  .Call("quorbel_watch_run", search, column, PACKAGE = "quorbel")
}

watch_step <- function(search, column, weight, best_rate, best_k_index) {
  invisible(.Call("quorbel_watch_step", search, column, weight, best_rate, best_k_index,
                  PACKAGE = "quorbel"))
}

# The rates of every candidate of one step (a matrix, one column per
# candidate), or NULL when the watcher stopped the search.  The candidates
# go out in rounds of one per worker; a round runs with interrupts held back
# until every worker has answered, so that Ctrl-C never leaves a result
# waiting in the cluster (it takes effect at the end of the round, as it
# takes effect between two runs of the serial search).
candidate_rates <- function(cluster, nodes, weights, candidates, switched, search, k_count) {
  rates <- matrix(0, k_count, length(candidates))
  for (start in seq(1L, length(candidates), by = length(cluster))) {
    round <- start:min(start + length(cluster) - 1L, length(candidates))
    answers <- suspendInterrupts(run_round(cluster, nodes, candidates[round], weights, switched))
    for (i in seq_along(round)) {
      rates[, round[i]] <- answers[[i]]
      if (watch_run(search, candidates[round[i]])) return(NULL)
    }
  }
  rates
}

# One candidate run on each of the first length(columns) workers.  A worker
# that reports an error, or that can no longer be reached, ends the call.
run_round <- function(cluster, nodes, columns, weights, switched) {
  used <- seq_along(columns)
  answers <- tryCatch(
    parallel::clusterApply(cluster[used], columns, score_candidate, weights = weights,
                           switched = switched),
    error = function(e) stop_for_lost_worker(nodes, conditionMessage(e)))
  for (i in used) {
    if (!is.null(answers[[i]]$error)) stop_for_worker_error(nodes[[i]], i, answers[[i]]$error)
  }
  lapply(answers, `[[`, "rates")
}

# On a worker: the rates of the held training set with one column switched.
score_candidate <- function(column, weights, switched) {
  tryCatch({
    if (is.null(worker_search$train)) stop("this worker holds no training set for the search")
    weights[column + 1L] <- switched
    list(rates = .Call("quorbel_leave_one_out_rates", worker_search$train,
                       worker_search$class_count, worker_search$k, weights, PACKAGE = "quorbel"))
  }, error = function(e) list(error = conditionMessage(e)))
}

# On a worker: the data of the search that follows.
hold_search_data <- function(train, class_count, k) {
  worker_search$train <- train
  worker_search$class_count <- class_count
  worker_search$k <- k
  TRUE
}

release_search_data <- function() {
  rm(list = ls(worker_search), envir = worker_search)
  TRUE
}

send_search_data <- function(cluster, nodes, problem) {
  answers <- suspendInterrupts(tryCatch(
    parallel::clusterCall(cluster, hold_search_data, problem$train, problem$class_count, problem$k),
    error = function(e) stop_for_lost_worker(nodes, conditionMessage(e))))
  invisible(answers)
}

# A cluster given by the caller stays running; it only lets go of the data.
forget_search_data <- function(cluster) {
  try(parallel::clusterCall(cluster, release_search_data), silent = TRUE)
}

stop_cluster_quietly <- function(cluster) {
  try(parallel::stopCluster(cluster), silent = TRUE)
}

# Loads this package on every worker, from the library this session loaded
# it from when that library is there, and checks that every worker has the
# same version.  Returns each worker's host and process id, for messages.
prepare_workers <- function(cluster) {
  library_path <- dirname(getNamespaceInfo("quorbel", "path"))
  version <- as.character(utils::packageVersion("quorbel"))
  # The function is sent before the package is loaded on the worker, so it
  # must not refer to the package's namespace.
  load_package <- function(library_path) {
    tryCatch({
      if (dir.exists(library_path) && !(normalizePath(library_path) %in% normalizePath(.libPaths()))) {
        .libPaths(c(library_path, .libPaths()))
      }
      loadNamespace("quorbel")
      list(host = Sys.info()[["nodename"]], pid = Sys.getpid(),
           version = as.character(utils::packageVersion("quorbel")), error = NULL)
    }, error = function(e) list(host = Sys.info()[["nodename"]], pid = Sys.getpid(),
                                error = conditionMessage(e)))
  }
  environment(load_package) <- globalenv()
  nodes <- suspendInterrupts(tryCatch(
    parallel::clusterCall(cluster, load_package, library_path),
    error = function(e) stop(sprintf("quorbel: the cluster's workers could not be reached: %s",
                                     conditionMessage(e)), call. = FALSE)))
  for (i in seq_along(nodes)) {
    if (!is.null(nodes[[i]]$error)) {
      stop_for_worker_error(nodes[[i]], i, sprintf("quorbel could not be loaded (%s)", nodes[[i]]$error))
    }
    if (!identical(nodes[[i]]$version, version)) {
      stop_for_worker_error(nodes[[i]], i, sprintf("it has quorbel %s, this session %s; install the same version on every host",
                                                   nodes[[i]]$version, version))
    }
  }
  nodes
}

describe_worker <- function(node, i) {
  sprintf("worker %d (host %s, process %d)", i, node$host, as.integer(node$pid))
}

stop_for_worker_error <- function(node, i, message) {
  stop(sprintf("quorbel: %s failed: %s", describe_worker(node, i), message), call. = FALSE)
}

# A worker that cannot be reached any more has usually ended; those on this
# host that are gone are named.
stop_for_lost_worker <- function(nodes, message) {
  here <- Sys.info()[["nodename"]]
  gone <- vapply(seq_along(nodes), function(i) {
    identical(nodes[[i]]$host, here) && !tools::pskill(nodes[[i]]$pid, 0L)
  }, logical(1))
  which_ones <- if (any(gone)) {
    paste(vapply(which(gone), function(i) describe_worker(nodes[[i]], i), character(1)), collapse = ", ")
  } else {
    "a worker"
  }
  stop(sprintf("quorbel: %s stopped answering during the search (%s); the cluster cannot be used any more: stop it and make a new one",
               which_ones, message), call. = FALSE)
}
