# Searches whose candidate runs are made by worker processes must reach the
# serial search's result exactly, and must leave a caller's cluster usable
# whatever happens.  One socket cluster of two workers on this machine is
# shared by the tests (starting one takes about a second); forked workers
# are started per call, as knn_select starts them.

cluster <- parallel::makePSOCKcluster(2L)
# The searches here are short: without this, workers = 2 would make them in
# this process (see the last test).
short_searches <- options(quorbel.workers_for_short_searches = TRUE)

# Three variables with a real effect, one pure noise and one exact copy of
# the first (candidates tie), on a few coarse values (rates tie between ks).
tied_data <- function(seed, n) {
  set.seed(seed)
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  x <- cbind(u = round(as.integer(y) + rnorm(n), 1), v = round(rnorm(n) - (y == "b"), 1),
             w = sample(0:2, n, replace = TRUE))
  list(x = cbind(x, u2 = x[, "u"]), y = y)
}

# Every case must give the serial result, object for object: variables,
# weights, rates, best k, the path of both searches, the scaling outcome, the
# factors and the data used.
selection_cases <- list(
  list(data = two_class_data(51, 70, 5), k = c(1, 3, 5), direction = "forward", scaling = "none", max_steps = Inf),
  list(data = two_class_data(52, 60, 4), k = c(1, 3, 5), direction = "backward", scaling = "none", max_steps = Inf),
  list(data = two_class_data(53, 50, 6), k = c(1, 5), direction = "forward", scaling = "sd", max_steps = Inf),
  list(data = two_class_data(54, 50, 4), k = c(1, 5), direction = "backward", scaling = "mad", max_steps = Inf),
  list(data = tied_data(55, 60), k = 1:4, direction = "forward", scaling = "sd", max_steps = Inf),
  list(data = tied_data(56, 60), k = 1:4, direction = "backward", scaling = "mad", max_steps = Inf),
  list(data = tied_data(57, 40), k = c(2, 4), direction = "backward", scaling = "none", max_steps = 2),
  list(data = two_class_data(58, 40, 5), k = 1, direction = "forward", scaling = "sd", max_steps = 1),
  list(data = two_class_data(59, 30, 3), k = c(1, 3), direction = "backward", scaling = "sd", max_steps = 0),
  list(data = two_class_data(60, 30, 1), k = c(1, 3), direction = "forward", scaling = "none", max_steps = Inf)
)

select_with <- function(case, workers) {
  knn_select(case$data$x, case$data$y, k = case$k, direction = case$direction,
             scaling = case$scaling, max_steps = case$max_steps, verbose = FALSE, workers = workers)
}

test_that("socket workers reach the serial search's result, however many take part", {
  for (case in selection_cases) {
    serial <- select_with(case, NULL)
    expect_identical(select_with(case, cluster), serial)
    expect_identical(select_with(case, cluster[1L]), serial)
  }
  # The workers never build the difference cache, which changes no result.
  cached <- selection_cases[[2L]]
  expect_identical(without_call(knn_select(cached$data$x, cached$data$y, k = cached$k, direction = "backward",
                                           cache = TRUE, verbose = FALSE, workers = cluster)),
                   without_call(select_with(cached, NULL)))
  expect_identical(knn_select(Species ~ ., data = iris, k = c(1, 5), verbose = FALSE, workers = cluster),
                   knn_select(Species ~ ., data = iris, k = c(1, 5), verbose = FALSE))
})

test_that("forked workers started for the call reach the serial search's result", {
  skip_on_os("windows")
  for (case in selection_cases[c(2L, 5L, 6L)]) {
    expect_identical(select_with(case, 2L), select_with(case, NULL))
  }
})

# Wide data: few records, many variables, coarse values (candidates and
# ks tie), and a handful of variables with an effect.
wide_data <- function(seed, n, p) {
  set.seed(seed)
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  x <- matrix(round(rnorm(n * p), 1), n, p)
  x[, 1:3] <- x[, 1:3] + as.integer(y)
  x[, 4] <- x[, 1]
  list(x = x, y = y)
}

test_that("on wide data the workers reach the serial search's result", {
  cases <- list(
    list(data = wide_data(66, 30, 1500), k = c(1, 3, 5), direction = "forward", scaling = "sd", max_steps = 4),
    list(data = wide_data(67, 24, 400), k = 1:4, direction = "forward", scaling = "none", max_steps = Inf),
    list(data = wide_data(68, 20, 120), k = c(1, 3), direction = "backward", scaling = "mad", max_steps = 3)
  )
  for (case in cases) {
    serial <- select_with(case, NULL)
    expect_identical(select_with(case, cluster), serial)
    if (.Platform$OS.type == "unix") expect_identical(select_with(case, 2L), serial)
  }
})

test_that("the workers argument is checked", {
  d <- two_class_data(61, 20, 2)
  for (bad in list(0, -1, 1.5, NA, "two", c(2, 3), Inf)) {
    expect_error(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = bad),
                 "'workers' must be NULL, a whole number of 1 or more, or a cluster")
  }
})

test_that("a worker count R cannot reach is refused before any process starts", {
  d <- two_class_data(61, 20, 2)
  open_before <- nrow(showConnections(all = TRUE))
  for (count in c(200, 500, 1e6)) {
    expect_error(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = count),
                 paste0("'workers' must be at most [0-9]+ here; it is ", format(count, scientific = FALSE),
                        "; each worker process needs one of R's 128 connections"))
  }
  expect_identical(nrow(showConnections(all = TRUE)), open_before)
  # More workers than cores are allowed, with a warning, and reach the result.
  cores <- quorbel:::machine_cores()
  skip_if(is.na(cores))
  expect_warning(expect_identical(quorbel:::check_worker_count(cores + 1), as.integer(cores + 1)),
                 sprintf("'workers' is %d but this machine has %d cores", as.integer(cores + 1), cores))
  expect_silent(quorbel:::check_worker_count(1))
})

test_that("progress goes to the error stream as in the serial search", {
  # Both searches take steps: each shows its step lines and the line that
  # ends it, with the same runs counted.
  d <- two_class_data(62, 40, 11)
  progress <- function(workers) {
    without_times(capture.output(invisible(knn_select(d$x, d$y, k = 1, direction = "backward", scaling = "sd",
                                                      verbose = TRUE, workers = workers)), type = "message"))
  }
  serial <- progress(NULL)
  expect_true(any(grepl("^quorbel: scaled backward step 1 of at most 12: ", serial)))
  expect_true(any(grepl("^quorbel: scaled backward search done after ", serial)))
  expect_identical(progress(cluster), serial)
})

# Answers of the cluster to a fresh call: a result left over from the search
# would come back in place of one of them.
fresh_answers <- function(cl) unlist(parallel::clusterCall(cl, function() "fresh"))

test_that("an interrupt stops the search and leaves the cluster usable", {
  d <- two_class_data(63, 60, 6)
  serial <- knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE)
  for (workers in list(cluster, 2L)) {
    old <- options(quorbel.interrupt_after_runs = 5L)
    expect_interrupt(knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE,
                                workers = workers))
    options(old)
  }
  expect_identical(fresh_answers(cluster), c("fresh", "fresh"))
  expect_identical(knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE,
                              workers = cluster), serial)
})

test_that("Ctrl-C inside a worker's batch, of runs or of shares, is R's interrupt", {
  # The workers take the engine's options of the call, the stand-in for
  # Ctrl-C at a run check among them: the first batch a worker makes stops
  # at its first check, and the search ends with R's interrupt.
  d <- two_class_data(66, 40, 6)
  old <- options(quorbel.interrupt_after_checks = 1L)
  for (workers in list(cluster, 2L)) {
    expect_interrupt(knn_select(d$x, d$y, k = c(1, 3), ties = "votes", verbose = FALSE,
                                workers = workers))
  }
  # A batch of shares stops so too: its answer carries the cancellation's
  # status, which the search takes as a stop (the runs' answer does the same).
  train <- quorbel:::engine_data(d$y, d$x)
  batch <- list(id = 1, search = 0L, shares = TRUE, at_switched = integer(), from = 1L,
                lengths = 2L, switched = 1, k_positions = c(0L, 1L))
  answer <- .Call("quorbel_worker_batch", train, 2L, c(1L, 3L), batch, quorbel:::engine_options(),
                  PACKAGE = "quorbel")
  expect_identical(answer$status, quorbel:::cancelled_status)
  options(old)
  opened <- .Call("quorbel_open_worker_search", train, c(1L, 3L), 1L,
                  quorbel:::engine_options(selection = TRUE, finer_ties = TRUE), PACKAGE = "quorbel")
  first <- .Call("quorbel_next_batches", opened$search, 1L, PACKAGE = "quorbel")$batches[[1L]]
  .Call("quorbel_hand_answer", opened$search, list(id = first$id, status = quorbel:::cancelled_status),
        PACKAGE = "quorbel")
  expect_identical(.Call("quorbel_next_batches", opened$search, 0L, PACKAGE = "quorbel")$outcome$status,
                   quorbel:::cancelled_status)
  expect_identical(fresh_answers(cluster), c("fresh", "fresh"))
  expect_identical(knn_select(d$x, d$y, k = c(1, 3), ties = "votes", verbose = FALSE, workers = cluster),
                   knn_select(d$x, d$y, k = c(1, 3), ties = "votes", verbose = FALSE))
})

test_that("a malformed batch or answer is an error, never a read outside its vectors", {
  d <- two_class_data(67, 20, 3)
  train <- quorbel:::engine_data(d$y, d$x)
  batch <- function(...) modifyList(list(id = 1, search = 0L, shares = FALSE, at_switched = integer(),
                                         from = 1L, lengths = 2L, switched = 1), list(...))
  work <- function(b) .Call("quorbel_worker_batch", train, 2L, c(1L, 3L), b, quorbel:::engine_options(),
                            PACKAGE = "quorbel")
  for (b in list(batch(from = 3L), batch(from = -2L), batch(from = .Machine$integer.max),
                 batch(lengths = 5L), batch(at_switched = 4L), batch(switched = 0.5),
                 batch(shares = TRUE), batch(shares = TRUE, k_positions = c(0L, 2L)))) {
    expect_error(work(b))
  }
  opened <- .Call("quorbel_open_worker_search", train, c(1L, 3L), 2L,
                  quorbel:::engine_options(selection = TRUE), PACKAGE = "quorbel")
  first <- .Call("quorbel_next_batches", opened$search, 1L, PACKAGE = "quorbel")$batches[[1L]]
  hand <- function(answer) .Call("quorbel_hand_answer", opened$search, answer, PACKAGE = "quorbel")
  expect_error(hand(list(id = first$id, status = 0L, columns = 1L, rates = 0.5)))
  expect_error(hand(list(id = first$id, status = 0L, columns = 9L, rates = c(0.5, 0.5))))
  expect_error(hand(list(id = first$id, status = 0L, pairs = 3L, terms = c(1, 2))))
  .Call("quorbel_next_batches", opened$search, -1L, PACKAGE = "quorbel")
  expect_error(.Call("quorbel_next_batches", opened$search, 1L, PACKAGE = "quorbel"), "not there")
})

# Makes the training set held by the cluster's workers raise an error, end
# the worker's process, or stop it (as when its host is gone), when a run
# reads it.  The process is killed rather than quit: a forked worker that
# quits removes the session's temporary folder, which it shares.  The
# binding lives among the data that a search lets go of when it ends.
sabotage_workers <- function(cl, what) {
  sabotage <- function(what) {
    makeActiveBinding("sets", function(value) {
      if (missing(value)) switch(what, fail = stop("disk on fire"), die = tools::pskill(Sys.getpid(), tools::SIGKILL),
                                 stop = tools::pskill(Sys.getpid(), tools::SIGSTOP))
    }, asNamespace("quorbel")$worker_search)
    TRUE
  }
  environment(sabotage) <- globalenv()
  invisible(parallel::clusterCall(cl, sabotage, what))
}

test_that("a worker's error ends the call with its message, and the cluster stays usable", {
  d <- two_class_data(64, 40, 4)
  serial <- knn_select(d$x, d$y, k = 1, verbose = FALSE)
  sabotage_workers(cluster[2L], "fail")
  expect_error(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = cluster),
               "^quorbel: worker 2 \\(host [^,]+, process [0-9]+\\) failed: disk on fire$")
  expect_identical(fresh_answers(cluster), c("fresh", "fresh"))
  expect_identical(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = cluster), serial)
})

# The steps a search had taken when it failed (done, as the condition
# holds it): at least one, the first steps of the complete search.
expect_path_so_far <- function(done, complete) {
  taken <- which(done$weights[-1L] != 0)
  expect_gte(length(taken), 1L)
  expect_setequal(taken, complete$path$column[1L + seq_along(taken)])
}

test_that("a worker that dies costs its batch: one warning names it, and the result is the serial one", {
  skip_on_os("windows")
  d <- two_class_data(65, 40, 4)
  forked <- parallel::makeForkCluster(2L)
  pids <- unlist(parallel::clusterCall(forked, Sys.getpid))
  on.exit({
    try(parallel::stopCluster(forked[1L]), silent = TRUE)
    close(forked[[2L]]$con)
  })
  sabotage_workers(forked[2L], "die")
  made <- with_warnings(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = forked))
  expect_identical(made$value, knn_select(d$x, d$y, k = 1, verbose = FALSE))
  expect_length(made$warnings, 1L)
  expect_s3_class(made$warnings[[1L]], "quorbel_worker_lost")
  expect_match(conditionMessage(made$warnings[[1L]]),
               sprintf("^quorbel: worker 2 \\(host [^,]+, process %d\\) was lost \\(its connection failed: .*\\); its work goes to the other workers, and it gets nothing more in this call$",
                       pids[2L]))
  # The node not lost stays usable by the caller.
  expect_identical(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = forked[1L]), made$value)
})

test_that("a worker that stops answering is lost after the worker timeout, and the call goes on", {
  skip_on_os("windows")
  d <- two_class_data(65, 40, 4)
  # Timed by necessity: a worker that stops gives no sign but silence.  The
  # worker timeout bounds every answer, so it lies far beyond what the
  # healthy worker needs: milliseconds for these runs, and seconds to load
  # the package on a loaded single core.  The cluster's own timeout, which
  # also ends a worker left waiting for its next call that long, lies
  # beyond it.
  slow <- parallel::makePSOCKcluster(2L, timeout = 120)
  pids <- unlist(parallel::clusterCall(slow, Sys.getpid))
  on.exit({
    tools::pskill(pids[2L], tools::SIGKILL)
    try(parallel::stopCluster(slow[1L]), silent = TRUE)
    close(slow[[2L]]$con)
  })
  serial <- knn_select(d$x, d$y, k = 1, verbose = FALSE)
  expect_identical(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = slow), serial)
  sabotage_workers(slow[2L], "stop")
  timeout <- options(quorbel.worker_timeout = 15)
  on.exit(options(timeout), add = TRUE)
  made <- with_warnings(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = slow))
  expect_identical(made$value, serial)
  expect_length(made$warnings, 1L)
  expect_match(conditionMessage(made$warnings[[1L]]),
               sprintf("^quorbel: worker 2 \\(host [^,]+, process %d\\) was lost \\(it did not answer within 15 s, the worker timeout\\)",
                       pids[2L]))
  options(quorbel.worker_timeout = "soon")
  expect_error(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = slow[1L]),
               "quorbel.worker_timeout")
})

test_that("every worker lost fails the call, with the path searched so far in the condition", {
  skip_on_os("windows")
  d <- two_class_data(66, 60, 10)
  serial <- knn_select(d$x, d$y, k = 1, verbose = FALSE)
  expect_gt(nrow(serial$path), 2L)
  forked <- parallel::makeForkCluster(2L)
  pids <- unlist(parallel::clusterCall(forked, Sys.getpid))
  on.exit(for (node in forked) close(node$con))
  # Both workers end as soon as the search's path so far holds a step: the
  # next step needs runs that no worker is left to make.
  suppressMessages(trace("receive_from_any", bquote(if (any(workers$progress()$weights[-1L] != 0)) {
    for (pid in .(pids)) tools::pskill(pid, tools::SIGKILL)
  }), print = FALSE, where = asNamespace("quorbel")))
  on.exit(suppressMessages(untrace("receive_from_any", where = asNamespace("quorbel"))), add = TRUE)
  failure <- tryCatch(suppressWarnings(knn_select(d$x, d$y, k = 1, verbose = FALSE, workers = forked)),
                      quorbel_workers_lost = function(e) e)
  expect_s3_class(failure, "quorbel_workers_lost")
  expect_match(conditionMessage(failure),
               "^quorbel: every worker of the cluster was lost \\(worker 1 \\(host [^,]+, process [0-9]+\\), worker 2 .*\\); the work done so far is the condition's 'done'$")
  expect_identical(failure$workers, 1:2)
  expect_identical(failure$done$search, 0L)
  expect_path_so_far(failure$done, serial)
})

test_that("a search too short to pay for starting workers is made in this process", {
  options(short_searches)
  d <- two_class_data(69, 40, 3)
  serial <- knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE)
  before <- nrow(showConnections(all = TRUE))
  suppressMessages(trace("makeForkCluster", quote(stop("no worker should start")), print = FALSE,
                         where = asNamespace("parallel")))
  on.exit(suppressMessages(untrace("makeForkCluster", where = asNamespace("parallel"))))
  expect_identical(knn_select(d$x, d$y, k = c(1, 3), verbose = FALSE, workers = 2L), serial)
  expect_identical(nrow(showConnections(all = TRUE)), before)
  # One long enough, by the estimate, still goes to the workers.
  expect_false(quorbel:::search_pays_for_workers(72L, 500L, FALSE, 3L))
  expect_true(quorbel:::search_pays_for_workers(72L, 7129L, FALSE, 10L))
  expect_true(quorbel:::search_pays_for_workers(2000L, 30L, FALSE, -1L))
  expect_true(quorbel:::search_pays_for_workers(1000L, 20L, TRUE, -1L))
  options(quorbel.workers_for_short_searches = TRUE)
})

test_that("a path step that cannot be kept fails the call, serial or on workers, instead of leaving a gap", {
  d <- two_class_data(41, 60, 5)
  whole <- knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE)
  expect_gt(nrow(whole$path), 2L)
  for (workers in list(NULL, cluster)) {
    # The hook keeps two steps, as when memory runs short after them.
    old <- options(quorbel.path_room = 2L)
    expect_error(knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE,
                            workers = workers),
                 "path could not be kept")
    options(old)
    expect_identical(knn_select(d$x, d$y, k = c(1, 3), direction = "backward", verbose = FALSE,
                                workers = workers), whole)
  }
  expect_identical(fresh_answers(cluster), c("fresh", "fresh"))
})

options(short_searches)
parallel::stopCluster(cluster)
