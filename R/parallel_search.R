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
# best_k_index, scaled, scale_factors, train and status (cancelled_status
# when the watcher stopped the search).
parallel_search <- function(x, y, k, backward, scaling, max_steps, workers, threads = 1L,
                            choice = list(strict = FALSE, finer_ties = FALSE)) {
  train <- engine_data(y, x)
  scaled <- if (scaling != 0L) .Call("quorbel_scale_training_set", train, scaling, PACKAGE = "quorbel")
  owned <- !inherits(workers, "cluster")
  cluster <- if (owned) suspendInterrupts(start_local_cluster(workers, list(train, scaled$train))) else workers
  workers <- open_workers(cluster, owned)
  on.exit(close_workers(workers))
  prepare_workers(workers)
  problem <- list(train = train, class_count = nlevels(y), k = as.integer(k),
                  backward = backward, max_steps = max_steps, threads = threads, choice = choice)
  columns <- ncol(train)

  first <- search_on_cluster(workers, problem, search = 0L,
                             weights = rep(if (backward) 1 else 0, columns), best_k_index = 0L)
  if (is.null(first)) return(list(status = cancelled_status))
  if (scaling == 0L) {
    return(selection_vectors(first, scaled = FALSE, factors = rep(1, columns), train = train))
  }
  problem$train <- scaled$train
  # The second search starts with the class column switched on in both
  # directions.
  second <- search_on_cluster(workers, problem, search = 1L,
                              weights = c(1, rep(if (backward) 1 else 0, columns - 1L)),
                              best_k_index = first$best_k_index)
  if (is.null(second)) return(list(status = cancelled_status))
  won <- .Call("quorbel_scaled_search_wins", second$best_rate, first$best_rate, PACKAGE = "quorbel")
  selection_vectors(if (won) second else first, scaled = won, factors = scaled$factors,
                    train = scaled$train)
}

selection_vectors <- function(outcome, scaled, factors, train) {
  list(weights = outcome$weights, error_rates = outcome$kept_rates,
       best_k_index = outcome$best_k_index, scaled = scaled, scale_factors = factors,
       train = train, status = 0L)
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
  switched <- if (problem$backward) 0 else 1
  # The own-class shares that the finer ranking needs of runs the workers
  # answered, or of the class column's candidate, are counted here.
  share_of <- function(base_weights, columns, k_positions) {
    .Call("quorbel_candidate_shares", problem$train, problem$class_count, problem$k, base_weights,
          as.integer(columns), as.integer(k_positions), switched, PACKAGE = "quorbel")
  }
  pool <- new_run_pool(workers, estimated_run_seconds(nrow(problem$train), sum(weights[-1L] != 0) + 1L),
                       problem$choice$finer_ties, share_of)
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
    if (first_run) watch_step_start(search, 0L, 1L)
    if (may_step) watch_step_start(search, steps + 1L, length(runs))
    answers <- step_rates(workers, pool, weights, c(if (first_run) -1L, runs), switched,
                          search, model_rate = best_rate, more_steps = may_step && within_limit(steps + 1L),
                          finer_ties = problem$choice$finer_ties)
    if (is.null(answers)) return(NULL)
    if (first_run) {
      first <- .Call("quorbel_first_run_score", answers$first, PACKAGE = "quorbel")
      best_rate <- first$rate
      if (first$k_index >= 0L) best_k_index <- first$k_index
      kept_rates <- answers$first
      watch_step(search, -1L, 0, best_rate, best_k_index)
      first_run <- FALSE
    }
    if (!may_step) break
    # The class column, when it is a candidate, comes first and is scored
    # with the model's kept rates; of the runs, only the best can be
    # chosen (see step_rates).
    candidates <- c(if (plan$class_candidate) 0L, if (length(runs)) answers$column)
    rates <- cbind(if (plan$class_candidate) kept_rates, if (length(runs)) answers$rates,
                   deparse.level = 0)
    if (!length(candidates)) break
    shares <- c(if (plan$class_candidate) NA_real_, if (length(runs)) answers$share)
    step <- choose_gathered(rates, candidates, shares, best_rate, problem$choice$strict,
                            problem$choice$finer_ties,
                            function(columns, k_positions) share_of(weights, columns, k_positions))
    if (step$candidate < 0L) break
    column <- candidates[step$candidate + 1L]
    weights[column + 1L] <- switched
    best_rate <- step$score
    best_k_index <- step$k_index
    kept_rates <- rates[, step$candidate + 1L]
    forget_past_steps(pool, base_key(weights, switched))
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

# Counts the runs whose answers came in, in the order given; TRUE when the
# watcher stops the search.
watch_runs <- function(search, columns) {
  .Call("quorbel_watch_run", search, as.integer(columns), PACKAGE = "quorbel")
}

# A step starts with the number of runs it makes (step 0: the first run).
watch_step_start <- function(search, step, runs) {
  invisible(.Call("quorbel_watch_step_start", search, as.integer(step), as.integer(runs),
                  PACKAGE = "quorbel"))
}

watch_step <- function(search, column, weight, best_rate, best_k_index) {
  invisible(.Call("quorbel_watch_step", search, column, weight, best_rate, best_k_index,
                  PACKAGE = "quorbel"))
}

# The runs of one search.  A run is known by the weights of its step (by
# the columns they have switched, see base_key) and its column (-1: those
# weights as they are).  Of each step the pool keeps the columns answered
# and the best run among them by the search's ranking (the lowest score,
# under the finer ranking then the rate sum and the own-class share, the
# later column among equal ones), with its share when it was counted:
# whatever the model's rate, the step can choose no other run, so the
# workers answer a batch with its best run alone and their answers stay
# short.  It also keeps the batch each worker is making, and the latest
# time a worker took per run, from which the batches are sized; and
# share_of(weights, columns, k_positions), which counts shares here.
new_run_pool <- function(workers, seconds_per_run, finer_ties = FALSE, share_of = NULL) {
  pool <- new.env(parent = emptyenv())
  pool$answers <- new.env(hash = TRUE, parent = emptyenv())
  pool$making <- vector("list", length(workers$cluster))
  pool$seconds_per_run <- seconds_per_run
  pool$finer_ties <- finer_ties
  pool$share_of <- share_of
  pool
}

# The step's choice among runs gathered in any order (the library's rule,
# choose_gathered_step), counting with share_of(columns, k_positions) the
# own-class shares that the finer ranking needs (NA: not counted): the
# chosen position from 0 (-1: no step), its score and k position, and the
# shares as counted.
choose_gathered <- function(rates, columns, shares, model_rate, strict, finer_ties, share_of) {
  repeat {
    step <- .Call("quorbel_choose_gathered_step", rates, as.integer(columns), as.double(shares),
                  model_rate, strict, finer_ties, PACKAGE = "quorbel")
    if (!is.na(step$candidate)) break
    shares[step$needs + 1L] <- share_of(columns[step$needs + 1L], step$needs_k)
  }
  step$shares <- shares
  step
}

base_key <- function(weights, switched) {
  paste(c("switched:", which(weights == switched) - 1L), collapse = " ")
}

# The search only moves forward: once a step is taken, the answers of the
# steps before it are never read again, and only those of the step it
# leads to (answered ahead by likely_next_batch) are kept.  Answers of a
# past step still in the making when they come in are dropped at the next
# step.
forget_past_steps <- function(pool, base) {
  rm(list = setdiff(ls(pool$answers, all.names = TRUE), base), envir = pool$answers)
}

step_answers <- function(pool, base) {
  answers <- get0(base, envir = pool$answers, inherits = FALSE)
  if (is.null(answers)) list(columns = integer(), first = NULL, column = NA_integer_, rates = NULL,
                             share = NA_real_)
  else answers
}

columns_in_making <- function(pool, base) {
  unlist(lapply(pool$making, function(batch) if (!is.null(batch) && batch$base == base) batch$columns))
}

# The better of two runs of the step of the given weights by the search's
# ranking, each a column, its rates and its share (NA when not counted).
better_run <- function(pool, weights, run, other) {
  if (is.na(other$column)) return(run)
  if (is.na(run$column)) return(other)
  best <- choose_gathered(cbind(run$rates, other$rates), c(run$column, other$column),
                          c(run$share, other$share), Inf, FALSE, pool$finer_ties,
                          function(columns, k_positions) pool$share_of(weights, columns, k_positions))
  list(column = c(run$column, other$column)[best$candidate + 1L],
       rates = list(run$rates, other$rates)[[best$candidate + 1L]],
       share = best$shares[best$candidate + 1L])
}

keep_answers <- function(pool, base, weights, columns, answer) {
  answers <- step_answers(pool, base)
  answers$columns <- c(answers$columns, columns)
  if (!is.null(answer$first)) answers$first <- answer$first
  best <- better_run(pool, weights, answer, answers)
  answers$column <- best$column
  answers$rates <- best$rates
  answers$share <- best$share
  assign(base, answers, envir = pool$answers)
}

switch_column <- function(weights, column, switched) {
  if (column >= 0L) weights[column + 1L] <- switched
  weights
}

# The time of a run before any is measured: the pairs of records, each at
# a few nanoseconds and a little more per variable in use.  Later batches
# are sized from the workers' own times.
estimated_run_seconds <- function(records, used) {
  as.numeric(records)^2 * (4e-9 + 3e-10 * max(used, 1))
}

# Runs per batch: enough that a batch takes about batch_seconds of a
# worker's time, which pays many times for its message, but no more than
# lets every worker take at least four batches of the step, so that the
# hand-out stays dynamic and a slow worker does not hold the step.
batch_seconds <- 0.02
batch_size <- function(pool, step_runs, worker_count) {
  wanted <- ceiling(batch_seconds / max(pool$seconds_per_run, 1e-7))
  most <- ceiling(step_runs / (4 * worker_count))
  max(1, min(wanted, most))
}

# A batch goes out as the columns its weights have switched and its own
# columns as runs of consecutive ones: a message of a few hundred bytes
# whatever the width of the data.  A message of more than a few kilobytes
# is written to the socket in pieces, and on a local socket the last piece
# then waits for the delayed acknowledgement of the first, some 40 ms: the
# answers are kept short for the same reason.
batch_message <- function(base_weights, columns, switched, finer_ties) {
  breaks <- c(TRUE, diff(columns) != 1L)
  list(at_switched = which(base_weights == switched) - 1L, from = columns[breaks],
       lengths = tabulate(cumsum(breaks)), switched = switched, finer_ties = finer_ties)
}

# The step's runs with each of the columns switched (-1: the weights as
# they are): the first run's rates (when -1 is among the columns), the
# best run's column and rates (NA and NULL when there is no run), or NULL
# when the watcher stopped the search.  Each worker gets the next batch of
# the step's runs as soon as it answers.  When none of the step's runs is
# left to hand out, a worker that would wait for the step's last answers
# makes a batch of the step most likely to follow instead: the step after
# the best candidate answered so far, by the search's own rule (with
# more_steps, when the step limit allows one).  Its answers are kept for
# that step; whatever comes next, the step's result is the same.  The
# watcher learns of each run of the step once, when its answer is in.
step_rates <- function(workers, pool, weights, columns, switched, search, model_rate, more_steps,
                       finer_ties = FALSE) {
  base <- base_key(weights, switched)
  size <- batch_size(pool, length(columns), length(workers$cluster))
  counted <- rep(FALSE, length(columns))
  next_batch <- function() {
    waiting <- columns[!(columns %in% step_answers(pool, base)$columns) &
                       !(columns %in% columns_in_making(pool, base))]
    if (length(waiting)) {
      return(list(base = base, weights = weights, columns = waiting[seq_len(min(size, length(waiting)))]))
    }
    if (more_steps) likely_next_batch(pool, base, weights, switched, model_rate, size) else NULL
  }
  repeat {
    # The runs whose answers are in go to the watcher once each, in the
    # order of the columns.
    fresh <- which(!counted & columns %in% step_answers(pool, base)$columns)
    counted[fresh] <- TRUE
    if (length(fresh) && watch_runs(search, columns[fresh])) return(stop_runs(workers))
    if (all(counted)) break
    for (worker in which(!workers$pending)) {
      batch <- next_batch()
      if (is.null(batch)) break
      send_to_worker(workers, worker, batch_call,
                     batch_message(batch$weights, batch$columns, switched, finer_ties))
      pool$making[[worker]] <- batch[c("base", "columns", "weights")]
    }
    answer <- receive_from_any(workers)
    made <- pool$making[[answer$worker]]
    pool$making[answer$worker] <- list(NULL)
    keep_answers(pool, made$base, made$weights, made$columns, answer$value)
    pool$seconds_per_run <- answer$value$seconds / length(made$columns)
  }
  answers <- step_answers(pool, base)
  list(first = answers$first, column = answers$column, rates = answers$rates, share = answers$share)
}

# A batch of runs of the step after the best candidate answered so far that
# are neither answered nor being made; NULL when there are none, or when no
# step would be taken on what is known.
likely_next_batch <- function(pool, base, weights, switched, model_rate, size) {
  known <- step_answers(pool, base)
  if (is.na(known$column)) return(NULL)
  # A guess only (a strict search may end where this one goes on): the
  # answers are kept for that step, whatever comes next.
  best <- .Call("quorbel_choose_step", cbind(known$rates), model_rate, FALSE, PACKAGE = "quorbel")
  if (best$candidate < 0L) return(NULL)
  following <- switch_column(weights, known$column, switched)
  plan <- step_plan(which(following != switched) - 1L, known$column)
  if (plan$repeats) return(NULL)
  next_base <- base_key(following, switched)
  waiting <- plan$runs[!(plan$runs %in% step_answers(pool, next_base)$columns) &
                       !(plan$runs %in% columns_in_making(pool, next_base))]
  if (!length(waiting)) return(NULL)
  list(base = next_base, weights = following, columns = waiting[seq_len(min(size, length(waiting)))])
}

# Reads the answers still owed when the search no longer needs them.
finish_runs <- function(workers) {
  while (any(workers$pending)) receive_from_any(workers)
}

stop_runs <- function(workers) {
  drain_workers(workers)
  NULL
}

# What goes out with each batch: a function small enough to keep the
# message short (a function goes whole, body included, and
# score_candidates takes several kilobytes).
batch_call <- function(...) score_candidates(...)

# On a worker: a batch of candidate runs of the held training set (see
# batch_message), answered with the first run's rates when -1 is among its
# columns, the column and rates of its best run (by the search's rule,
# whatever the model's rate; NA and NULL without a run) and the seconds
# the runs took.
score_candidates <- function(at_switched, from, lengths, switched, finer_ties = FALSE) {
  if (is.null(worker_search$train)) stop("this worker holds no training set for the search")
  started <- proc.time()[["elapsed"]]
  prepare_runs(worker_search$threads)
  on.exit(prepare_runs(1L))
  weights <- rep(1 - switched, ncol(worker_search$train))
  weights[at_switched + 1L] <- switched
  columns <- sequence(lengths, from = from)
  rates <- .Call("quorbel_candidate_rates", worker_search$train, worker_search$class_count,
                 worker_search$k, weights, as.integer(columns), switched, PACKAGE = "quorbel")
  first <- if (columns[1L] == -1L) rates[, 1L]
  runs <- columns >= 0L
  if (!any(runs)) {
    return(list(first = first, column = NA_integer_, rates = NULL, share = NA_real_,
                seconds = proc.time()[["elapsed"]] - started))
  }
  share_of <- function(columns, k_positions) {
    .Call("quorbel_candidate_shares", worker_search$train, worker_search$class_count, worker_search$k,
          weights, as.integer(columns), as.integer(k_positions), switched, PACKAGE = "quorbel")
  }
  best <- choose_gathered(rates[, runs, drop = FALSE], columns[runs], rep(NA_real_, sum(runs)), Inf,
                          FALSE, finer_ties, share_of)
  list(first = first, column = columns[runs][best$candidate + 1L],
       rates = rates[, runs, drop = FALSE][, best$candidate + 1L], share = best$shares[best$candidate + 1L],
       seconds = proc.time()[["elapsed"]] - started)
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
