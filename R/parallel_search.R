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

# The search, in the shape of the selection job's vectors (see call_knnvar):
# weight_data, error_rates, best_k_index, scaling, scale_factors, train_data
# and status (-1 when the watcher stopped the search).
parallel_search <- function(x, y, k, backward, scaling, max_steps, workers, threads = 1L) {
  train <- cbind(as.integer(y) - 1L, x)
  storage.mode(train) <- "double"
  dimnames(train) <- NULL
  scaled <- if (scaling != 0L) .Call("quorbel_scale_training_set", train, scaling, PACKAGE = "quorbel")
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, list(train, scaled$train))) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers))
  prepare_workers(workers)
  problem <- list(train = train, class_count = nlevels(y), k = as.integer(k),
                  backward = backward, max_steps = max_steps, threads = threads)
  columns <- ncol(train)

  first <- search_on_cluster(workers, problem, search = 0L,
                             weights = rep(if (backward) 1 else 0, columns), best_k_index = 0L)
  if (is.null(first)) return(list(status = -1L))
  if (scaling == 0L) {
    return(selection_vectors(first, scaling = 0L, factors = rep(1, columns), train = train))
  }
  problem$train <- scaled$train
  # The second search starts with the class column switched on in both
  # directions.
  second <- search_on_cluster(workers, problem, search = 1L,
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

# One greedy search from the given weights, every run on the workers.  The
# first run does not decide which candidates the first step tries, so it
# goes out with them.  Returns the accepted weights, the best rate, its k
# position and the accepted model's rates, or NULL when the watcher stopped
# the search.
search_on_cluster <- function(workers, problem, search, weights, best_k_index) {
  if (workers$inherited) {
    call_every_worker(workers, hold_inherited_data, search + 1L, problem$class_count, problem$k,
                      problem$threads)
  } else {
    call_every_worker(workers, hold_search_data, problem$train, problem$class_count, problem$k,
                      problem$threads)
  }
  pool <- new_run_pool(workers, length(problem$k))
  switched <- if (problem$backward) 0 else 1
  within_limit <- function(steps) problem$max_steps < 0L || steps < problem$max_steps
  best_rate <- Inf  # not known before the first run
  first_run <- TRUE
  steps <- 0L
  last_switched <- -1L
  repeat {
    plan <- step_plan(if (within_limit(steps)) which(weights != switched) - 1L else integer(),
                      last_switched)
    may_step <- within_limit(steps) && !plan$repeats
    if (!may_step && !first_run) break
    runs <- if (may_step) plan$runs else integer()
    rates <- step_rates(workers, pool, weights, c(if (first_run) -1L, runs), switched,
                        search, model_rate = best_rate, more_steps = may_step && within_limit(steps + 1L))
    if (is.null(rates)) return(NULL)
    if (first_run) {
      first <- .Call("quorbel_first_run_score", rates[, 1L], PACKAGE = "quorbel")
      best_rate <- first$rate
      if (first$k_index >= 0L) best_k_index <- first$k_index
      kept_rates <- rates[, 1L]
      watch_step(search, -1L, 0, best_rate, best_k_index)
      rates <- rates[, -1L, drop = FALSE]
      first_run <- FALSE
    }
    if (!may_step) break
    # The class column, when it is a candidate, comes first and is scored
    # with the model's kept rates.
    candidates <- c(if (plan$class_candidate) 0L, runs)
    if (plan$class_candidate) rates <- cbind(kept_rates, rates, deparse.level = 0)
    step <- .Call("quorbel_choose_step", rates, best_rate, PACKAGE = "quorbel")
    if (step$candidate < 0L) break
    column <- candidates[step$candidate + 1L]
    weights[column + 1L] <- switched
    best_rate <- step$score
    best_k_index <- step$k_index
    kept_rates <- rates[, step$candidate + 1L]
    watch_step(search, column, switched, best_rate, best_k_index)
    last_switched <- column
    steps <- steps + 1L
  }
  finish_runs(workers)
  list(weights = weights, best_rate = best_rate, best_k_index = best_k_index,
       kept_rates = kept_rates)
}

# Which of the candidate columns need a run, whether the class column is a
# candidate (its rates are the model's kept rates), and whether the step
# repeats the one before it (it then ends the search without a run): the
# library's rule, so the workers make exactly the selection job's runs.
step_plan <- function(candidates, last_switched) {
  .Call("quorbel_step_plan", as.integer(candidates), as.integer(last_switched), PACKAGE = "quorbel")
}

watch_run <- function(search, column) {
  .Call("quorbel_watch_run", search, column, PACKAGE = "quorbel")
}

watch_step <- function(search, column, weight, best_rate, best_k_index) {
  invisible(.Call("quorbel_watch_step", search, column, weight, best_rate, best_k_index,
                  PACKAGE = "quorbel"))
}

# The runs of one search, by their weights: the rates of those answered and
# the run each worker is making.
new_run_pool <- function(workers, k_count) {
  pool <- new.env(parent = emptyenv())
  pool$k_count <- k_count
  pool$rates <- new.env(hash = TRUE, parent = emptyenv())
  pool$making <- rep(NA_character_, length(workers$cluster))
  pool
}

run_key <- function(weights) paste(weights, collapse = "")

# The answered rates of the runs with the given keys, one column each.
pooled_rates <- function(pool, keys) {
  matrix(vapply(keys, get, numeric(pool$k_count), envir = pool$rates, inherits = FALSE,
                USE.NAMES = FALSE), nrow = pool$k_count)
}

switch_column <- function(weights, column, switched) {
  if (column >= 0L) weights[column + 1L] <- switched
  weights
}

# The rates of the runs with each of the columns switched (-1: the weights
# as they are), a matrix with one column per run in the order given, or NULL
# when the watcher stopped the search.  Each worker gets the next run as
# soon as it answers.  When none of the step's runs is left to hand out, a
# worker that would wait for the step's last answers makes a run of the step
# most likely to follow instead: the step after the best candidate answered
# so far, by the search's own rule (with more_steps, when the step limit
# allows one).  Its answer is kept for that step; whatever comes next, the
# step's result is the same.  The watcher learns of each run of the step
# once, when its answer is in.
step_rates <- function(workers, pool, weights, columns, switched, search, model_rate, more_steps) {
  keys <- vapply(columns, function(column) run_key(switch_column(weights, column, switched)), "")
  answered <- function(wanted) {
    vapply(wanted, exists, logical(1), envir = pool$rates, inherits = FALSE, USE.NAMES = FALSE)
  }
  counted <- rep(FALSE, length(keys))
  watcher_stops <- function() {
    for (i in which(!counted & answered(keys))) {
      counted[i] <<- TRUE
      if (watch_run(search, columns[i])) return(TRUE)
    }
    FALSE
  }
  next_run <- function() {
    waiting <- which(!answered(keys) & !(keys %in% pool$making))
    if (length(waiting)) return(switch_column(weights, columns[waiting[1L]], switched))
    if (more_steps) likely_next_run(pool, weights, columns, keys, switched, model_rate) else NULL
  }
  if (watcher_stops()) return(stop_runs(workers))
  while (!all(counted)) {
    for (worker in which(!workers$pending)) {
      run <- next_run()
      if (is.null(run)) break
      send_to_worker(workers, worker, score_weights, list(run))
      pool$making[worker] <- run_key(run)
    }
    answer <- receive_from_any(workers)
    assign(pool$making[answer$worker], answer$value, envir = pool$rates)
    pool$making[answer$worker] <- NA_character_
    if (watcher_stops()) return(stop_runs(workers))
  }
  pooled_rates(pool, keys)
}

# A run of the step after the best candidate answered so far that is neither
# answered nor being made; NULL when there is none, or when no step would be
# taken on what is known.
likely_next_run <- function(pool, weights, columns, keys, switched, model_rate) {
  known <- which(columns >= 0L & vapply(keys, exists, logical(1), envir = pool$rates,
                                         inherits = FALSE, USE.NAMES = FALSE))
  if (!length(known)) return(NULL)
  best <- .Call("quorbel_choose_step", pooled_rates(pool, keys[known]), model_rate,
                PACKAGE = "quorbel")
  if (best$candidate < 0L) return(NULL)
  chosen <- columns[known[best$candidate + 1L]]
  following <- switch_column(weights, chosen, switched)
  plan <- step_plan(which(following != switched) - 1L, chosen)
  if (plan$repeats) return(NULL)
  for (column in plan$runs) {
    run <- switch_column(following, column, switched)
    key <- run_key(run)
    if (!exists(key, envir = pool$rates, inherits = FALSE) && !(key %in% pool$making)) return(run)
  }
  NULL
}

# Reads the answers still owed when the search no longer needs them.
finish_runs <- function(workers) {
  while (any(workers$pending)) receive_from_any(workers)
}

stop_runs <- function(workers) {
  drain_workers(workers)
  NULL
}

# On a worker: the rates of the held training set with the given weights.
score_weights <- function(weights) {
  if (is.null(worker_search$train)) stop("this worker holds no training set for the search")
  prepare_runs(worker_search$threads)
  on.exit(prepare_runs(1L))
  .Call("quorbel_leave_one_out_rates", worker_search$train, worker_search$class_count,
        worker_search$k, weights, PACKAGE = "quorbel")
}

# On a worker: the data of the search that follows, held until the next
# search or until the search lets go of the cluster.
hold_search_data <- function(train, class_count, k, threads = 1L) {
  worker_search$train <- train
  worker_search$threads <- threads
  worker_search$class_count <- class_count
  worker_search$k <- k
  TRUE
}

# On a forked worker: the training set of the search that follows is one of
# those it started with.
hold_inherited_data <- function(search, class_count, k, threads = 1L) {
  hold_search_data(worker_search$inherited[[search]], class_count, k, threads)
}

release_search_data <- function() {
  rm(list = ls(worker_search), envir = worker_search)
  TRUE
}
