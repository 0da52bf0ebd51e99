# The selection search with its candidate runs made by the worker processes
# of a cluster from the parallel package.  Each worker is an R process with
# its own copy of the library; it receives the training set once per search
# and makes whole leave-one-out runs.  The search itself (its start, the
# runs of each step, the tie rules and the finer ranking with the shares it
# needs, strict steps, the step limit, the comparison of the two searches)
# is the library's step planner, the one the selection job drives
# (src/entry/step_planner.h): R only deals the runs it names to the
# workers in batches and hands it their answers, so the outcome is the
# selection job's, bit for bit, however many workers there are.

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

  first <- search_on_cluster(workers, problem, search = 0L, best_k_index = 0L)
  if (is.null(first)) return(list(status = cancelled_status))
  if (scaling == 0L) {
    return(selection_vectors(first, scaled = FALSE, factors = rep(1, columns), train = train))
  }
  problem$train <- scaled$train
  second <- search_on_cluster(workers, problem, search = 1L, best_k_index = first$best_k_index)
  if (is.null(second)) return(list(status = cancelled_status))
  won <- .Call("quorbel_r_plan_scaled_wins", second$plan, first$plan, PACKAGE = "quorbel")
  selection_vectors(if (won) second else first, scaled = won, factors = scaled$factors,
                    train = scaled$train)
}

selection_vectors <- function(outcome, scaled, factors, train) {
  list(weights = outcome$weights, error_rates = outcome$kept_rates,
       best_k_index = outcome$best_k_index, scaled = scaled, scale_factors = factors,
       train = train, status = 0L)
}

# One search (0 unscaled, 1 scaled) as its plan names it, every run on the
# workers.  The first step opens before the first run's rates are in, so
# its runs go out with the first run.  Returns the accepted weights, the
# best rate, its k position, the accepted model's rates and the plan, or
# NULL when the watcher stopped the search.
search_on_cluster <- function(workers, problem, search, best_k_index) {
  if (workers$inherited) {
    call_every_worker(workers, hold_inherited_data, search + 1L, problem$class_count, problem$k,
                      problem$threads)
  } else {
    call_every_worker(workers, hold_search_data, problem$train, problem$class_count, problem$k,
                      problem$threads)
  }
  plan <- .Call("quorbel_r_plan_search", ncol(problem$train), nrow(problem$train), length(problem$k),
                problem$backward,
                as.integer(problem$max_steps), search, best_k_index, isTRUE(problem$choice$strict),
                isTRUE(problem$choice$finer_ties), PACKAGE = "quorbel")
  # Should every worker be lost, the path searched so far goes with the
  # error: the search (0 unscaled, 1 scaled) and its accepted weights and
  # rates, as plan_outcome gives them.
  workers$progress <- function() c(list(search = search), plan_outcome(plan))
  start <- plan_outcome(plan)
  switched <- start$switched
  start <- start$weights
  pool <- new_run_pool(workers, estimated_run_seconds(nrow(problem$train), sum(start[-1L] != 0) + 1L),
                       isTRUE(problem$choice$finer_ties))
  first_run <- TRUE
  repeat {
    step <- .Call("quorbel_r_plan_open_step", plan, PACKAGE = "quorbel")
    if (!step$open && !first_run) break
    if (step$open) offer_answers(pool, plan, base_key(step$weights, switched))
    runs <- if (step$open) step$runs else integer()
    if (first_run) watch_step_start(search, 0L, 1L)
    if (step$open) watch_step_start(search, step$step, length(runs))
    made <- step_rates(workers, pool, plan, step$weights, c(if (first_run) -1L, runs), switched,
                       search, speculate = step$open)
    if (isTRUE(made$stopped)) return(NULL)
    if (first_run) {
      first <- plan_outcome(plan)
      watch_step(search, -1L, 0, first$best_rate, first$best_k_index)
      first_run <- FALSE
    }
    if (!step$open) break
    closed <- .Call("quorbel_r_plan_close_step", plan, problem$train, problem$class_count, problem$k,
                    engine_options(threads = problem$threads), PACKAGE = "quorbel")
    if (!closed$taken) break
    forget_past_steps(pool, base_key(closed$weights, switched))
    watch_step(search, closed$column, switched, closed$best_rate, closed$best_k_index)
  }
  finish_runs(workers)
  c(plan_outcome(plan), list(plan = plan))
}

plan_outcome <- function(plan) .Call("quorbel_r_plan_outcome", plan, PACKAGE = "quorbel")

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
# and the answers: each batch's run that the step would prefer, with its
# share when it was counted (a worker answers a batch with it alone, so
# that answers stay short; the plan makes the choice among them).  It also
# keeps the latest time a worker took per run, from which the batches are
# sized.  The batches in the making are the workers' outstanding items,
# each batch its own tag (see outstanding_tags), so that the batch of a
# lost worker, dealt again, is still known as in the making.
new_run_pool <- function(workers, seconds_per_run, finer_ties = FALSE) {
  pool <- new.env(parent = emptyenv())
  pool$answers <- new.env(hash = TRUE, parent = emptyenv())
  pool$workers <- workers
  pool$seconds_per_run <- seconds_per_run
  pool$finer_ties <- finer_ties
  pool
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
  if (is.null(answers)) list(columns = integer(), first = NULL, offers = list()) else answers
}

columns_in_making <- function(pool, base) {
  unlist(lapply(outstanding_tags(pool$workers), function(batch) if (batch$base == base) batch$columns))
}

keep_answers <- function(pool, base, columns, answer) {
  answers <- step_answers(pool, base)
  answers$columns <- c(answers$columns, columns)
  if (!is.null(answer$first)) answers$first <- answer$first
  if (!is.na(answer$column)) {
    answers$offers <- c(answers$offers, list(answer[c("column", "rates", "share")]))
  }
  assign(base, answers, envir = pool$answers)
}

# Hands the plan's open step the answers kept for it (made early, while an
# earlier step was open).  An answer offered twice changes nothing.
offer_answers <- function(pool, plan, base) {
  for (offer in step_answers(pool, base)$offers) plan_offer(plan, offer)
}

plan_offer <- function(plan, answer) {
  .Call("quorbel_r_plan_offer", plan, answer$column, answer$rates, answer$share, PACKAGE = "quorbel")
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
# they are, the first run), their answers handed to the plan as they come
# in (the first run's rates as its first run).  Returns list(stopped =
# TRUE) when the watcher stopped the search, else an empty list.  Each
# worker gets the next batch of the step's runs as soon as it answers.
# When none of the step's runs is left to hand out, a worker that would
# wait for the step's last answers makes a batch of the step most likely
# to follow instead (with speculate): the one the plan names after the
# best answer so far.  Its answers are kept for that step; whatever comes
# next, the step's result is the same.  The watcher learns of each run of
# the step once, when its answer is in, in the order of the columns.
step_rates <- function(workers, pool, plan, weights, columns, switched, search, speculate) {
  base <- base_key(weights, switched)
  size <- batch_size(pool, length(columns), length(workers$cluster))
  counted <- rep(FALSE, length(columns))
  next_batch <- function() {
    waiting <- columns[!(columns %in% step_answers(pool, base)$columns) &
                       !(columns %in% columns_in_making(pool, base))]
    if (length(waiting)) {
      return(list(base = base, weights = weights, columns = waiting[seq_len(min(size, length(waiting)))]))
    }
    if (speculate) likely_next_batch(pool, plan, switched, size) else NULL
  }
  repeat {
    fresh <- which(!counted & columns %in% step_answers(pool, base)$columns)
    counted[fresh] <- TRUE
    if (length(fresh) && watch_runs(search, columns[fresh])) return(stop_runs(workers))
    if (all(counted)) break
    for (worker in idle_workers(workers)) {
      batch <- next_batch()
      if (is.null(batch)) break
      send_to_worker(workers, worker, batch_call,
                     batch_message(batch$weights, batch$columns, switched, pool$finer_ties),
                     tag = batch[c("base", "columns")])
    }
    answer <- receive_from_any(workers)
    made <- answer$tag
    keep_answers(pool, made$base, made$columns, answer$value)
    if (made$base == base) {
      if (!is.null(answer$value$first)) {
        .Call("quorbel_r_plan_first_run", plan, answer$value$first, PACKAGE = "quorbel")
      }
      if (!is.na(answer$value$column)) plan_offer(plan, answer$value)
    }
    pool$seconds_per_run <- answer$value$seconds / length(made$columns)
  }
  list()
}

# A batch of runs of the step that the plan names after the best answer so
# far, neither answered nor being made; NULL when there are none, or when
# no step would follow on what is known.
likely_next_batch <- function(pool, plan, switched, size) {
  following <- .Call("quorbel_r_plan_following", plan, PACKAGE = "quorbel")
  if (is.null(following)) return(NULL)
  next_base <- base_key(following$weights, switched)
  waiting <- following$runs[!(following$runs %in% step_answers(pool, next_base)$columns) &
                            !(following$runs %in% columns_in_making(pool, next_base))]
  if (!length(waiting)) return(NULL)
  list(base = next_base, weights = following$weights,
       columns = waiting[seq_len(min(size, length(waiting)))])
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

stop_runs <- function(workers) {
  drain_workers(workers)
  list(stopped = TRUE)
}

# What goes out with each batch: a function small enough to keep the
# message short (a function goes whole, body included, and
# score_candidates takes several kilobytes).
batch_call <- function(...) score_candidates(...)

# On a worker: a batch of candidate runs of the held training set (see
# batch_message), answered with the first run's rates when -1 is among its
# columns, the column, rates and share of the batch's run that the step
# would prefer (NA and NULL without a run; the library's rule, see
# quorbel_candidate_rates) and the seconds the runs took.
score_candidates <- function(at_switched, from, lengths, switched, finer_ties = FALSE) {
  if (is.null(worker_search$train)) stop("this worker holds no training set for the search")
  started <- proc.time()[["elapsed"]]
  weights <- rep(1 - switched, ncol(worker_search$train))
  weights[at_switched + 1L] <- switched
  columns <- sequence(lengths, from = from)
  answer <- .Call("quorbel_candidate_rates", worker_search$train, worker_search$class_count,
                  worker_search$k, weights, as.integer(columns), switched,
                  engine_options(threads = worker_search$threads, finer_ties = finer_ties),
                  PACKAGE = "quorbel")
  c(answer, list(seconds = proc.time()[["elapsed"]] - started))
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
