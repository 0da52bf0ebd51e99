# Searches on worker processes spread over several hosts, each with an
# address of its own, the master at its own: the results must be the
# serial search's and those of as many workers on the master's own host,
# object for object; a worker or a host that goes away must cost only its
# batch, named in a warning, never the result and never a call held; only
# losing every worker ends the call.

skip_without_hosts()
options(quorbel.workers_for_short_searches = TRUE)

on_hosts <- hosts_cluster(3L)
local_workers <- parallel::makePSOCKcluster(length(on_hosts))

# Searches of several shapes: forward and backward, unscaled and with both
# scalings, ks that tie, candidates that tie (u2 copies u), a step limit,
# the finer ranking of equal candidates and strict steps.
tied_data <- function(seed, n) {
  set.seed(seed)
  y <- factor(sample(c("a", "b", "c"), n, replace = TRUE))
  x <- cbind(u = round(as.integer(y) + rnorm(n), 1), v = round(rnorm(n) - (y == "b"), 1),
             w = sample(0:2, n, replace = TRUE),
             matrix(round(rnorm(n * 11), 1), n, 11, dimnames = list(NULL, paste0("z", 1:11))))
  list(x = cbind(x, u2 = x[, "u"]), y = y)
}
search_cases <- list(
  list(data = two_class_data(81, 90, 16), k = c(1, 3, 5), direction = "forward", scaling = "none"),
  list(data = two_class_data(82, 80, 14), k = c(1, 3, 5), direction = "backward", scaling = "none"),
  list(data = tied_data(83, 90), k = 1:4, direction = "forward", scaling = "sd", ties = "votes"),
  list(data = tied_data(84, 80), k = 1:4, direction = "backward", scaling = "mad", strict = TRUE),
  list(data = tied_data(85, 70), k = c(2, 4), direction = "forward", scaling = "sd", max_steps = 2)
)

select_on <- function(case, workers) {
  knn_select(case$data$x, case$data$y, k = case$k, direction = case$direction, scaling = case$scaling,
             max_steps = if (is.null(case$max_steps)) Inf else case$max_steps,
             ties = if (is.null(case$ties)) "column" else case$ties, strict = isTRUE(case$strict),
             verbose = FALSE, workers = workers)
}

test_that("the workers are on the hosts, and the searches' traffic goes over the bridge", {
  hosts <- unlist(parallel::clusterCall(on_hosts, function() Sys.info()[["nodename"]]))
  expect_identical(hosts, rep(sprintf("host%d", seq_along(test_hosts)), each = 3L))
  loopback <- sent_bytes("lo")
  bridge <- sent_bytes("eth0")
  expect_identical(select_on(search_cases[[1L]], on_hosts), select_on(search_cases[[1L]], NULL))
  expect_identical(sent_bytes("lo"), loopback)
  expect_gt(sent_bytes("eth0"), bridge)
})

test_that("searches on the hosts reach the serial search's and the local workers' results", {
  for (case in search_cases) {
    serial <- select_on(case, NULL)
    expect_identical(select_on(case, on_hosts), serial)
    expect_identical(select_on(case, local_workers), serial)
  }
})

test_that("an assessment on the hosts reaches the serial one's and the local workers' results", {
  d <- tied_data(86, 72)
  assess_on <- function(workers) {
    knn_assess(d$x, d$y, k = 1:3, scaling = "sd", folds = 6, repeats = 2, seed = 4, verbose = FALSE,
               workers = workers)
  }
  serial <- assess_on(NULL)
  expect_identical(assess_on(on_hosts), serial)
  expect_identical(assess_on(local_workers), serial)
})

test_that("a test set's records shared out over the hosts give one process's result", {
  d <- tied_data(87, 700)
  train <- 1:400
  test <- 401:700
  test_on <- function(workers, ...) {
    knn_test(d$x[train, ], d$x[test, ], d$y[train], d$y[test], k = c(1, 2, 5, 9), workers = workers, ...)
  }
  for (more in list(list(), list(prob = TRUE, predict_k = 30, scale_factors = rep(2, ncol(d$x))))) {
    one <- do.call(test_on, c(list(NULL), more))
    expect_identical(do.call(test_on, c(list(on_hosts), more)), one)
    expect_identical(do.call(test_on, c(list(local_workers), more)), one)
  }
})

parallel::stopCluster(local_workers)
parallel::stopCluster(on_hosts)

# The worker sabotaged, its process id and its host, in a new cluster of
# 3 workers a host; the cluster's timeout as given.
faulty_cluster <- function(worker, what, timeout = 60) {
  cl <- hosts_cluster(3L, timeout = timeout)
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  host <- test_hosts[(worker - 1L) %/% 3L + 1L]
  # The package is loaded on every worker before the worker is sabotaged.
  case <- search_cases[[2L]]
  expect_identical(select_on(case, cl), select_on(case, NULL))
  sabotage_worker(cl[worker], what, host)
  list(cluster = cl, pids = pids, pid = pids[worker], host = host,
       name = sprintf("host%d", (worker - 1L) %/% 3L + 1L))
}

# The workers a call's warnings report lost.
lost_in <- function(warnings) sort(unlist(lapply(warnings, function(w) w$workers)))

test_that("a worker killed in the middle of a step costs its batch: one warning, the serial result", {
  faulty <- faulty_cluster(7L, "die")
  on.exit({
    try(parallel::stopCluster(faulty$cluster[-7L]), silent = TRUE)
    close(faulty$cluster[[7L]]$con)
  })
  made <- with_warnings(select_on(search_cases[[1L]], faulty$cluster))
  expect_identical(made$value, select_on(search_cases[[1L]], NULL))
  expect_length(made$warnings, 1L)
  expect_match(conditionMessage(made$warnings[[1L]]),
               sprintf("^quorbel: worker 7 \\(host %s, process %d\\) was lost \\(its connection failed",
                       faulty$name, faulty$pid))
  # The other nodes stay usable by the caller.
  expect_identical(select_on(search_cases[[3L]], faulty$cluster[-7L]), select_on(search_cases[[3L]], NULL))
})

test_that("a host whose link is cut in the middle of a step is lost after the worker timeout, and the call goes on", {
  # Timed by necessity: a cut link gives no sign but silence.  The worker
  # timeout bounds every answer, so it lies far beyond what the healthy
  # workers need for the small runs here (milliseconds); the cluster's,
  # which bounds every worker's start (seconds on a loaded single core)
  # and a worker's wait for its next call, beyond that.
  faulty <- faulty_cluster(4L, "cut", timeout = 120)
  timeout <- options(quorbel.worker_timeout = 15)
  on.exit({
    options(timeout)
    system2(Sys.getenv("QUORBEL_HOSTS_TOOL"), c("mend", faulty$host))
    try(parallel::stopCluster(faulty$cluster), silent = TRUE)
  })
  made <- with_warnings(select_on(search_cases[[1L]], faulty$cluster))
  expect_identical(made$value, select_on(search_cases[[1L]], NULL))
  # The cut host's workers, and only they, are lost, each named once; the
  # one whose run cut the link among them.
  lost <- lost_in(made$warnings)
  expect_true(4L %in% lost)
  expect_true(all(lost %in% 4:6) && !anyDuplicated(lost))
  for (w in made$warnings) {
    expect_match(conditionMessage(w), sprintf("^quorbel: (worker [4-6] \\(host %s, process [0-9]+\\)(, )?)+ (was|were) lost \\(it did not answer within 15 s, the worker timeout\\)",
                                              faulty$name))
  }
})

test_that("every worker lost fails the call, with the path searched so far in the condition", {
  cl <- hosts_cluster(3L)
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  on.exit({
    for (pid in pids) tools::pskill(pid, tools::SIGKILL)
    for (node in cl) close(node$con)
  })
  case <- search_cases[[1L]]
  serial <- select_on(case, NULL)
  expect_gt(nrow(serial$path), 2L)
  # Every worker ends as soon as the search's path so far holds a step.
  suppressMessages(trace("receive_from_any", bquote(if (any(workers$progress()$weights[-1L] != 0)) {
    for (pid in .(pids)) tools::pskill(pid, tools::SIGKILL)
  }), print = FALSE, where = asNamespace("quorbel")))
  on.exit(suppressMessages(untrace("receive_from_any", where = asNamespace("quorbel"))), add = TRUE)
  failure <- tryCatch(suppressWarnings(select_on(case, cl)), quorbel_workers_lost = function(e) e)
  expect_s3_class(failure, "quorbel_workers_lost")
  expect_match(conditionMessage(failure), "^quorbel: every worker of the cluster was lost \\(worker 1 \\(host host1, process [0-9]+\\), ")
  expect_identical(failure$workers, seq_along(cl))
  taken <- which(failure$done$weights[-1L] != 0)
  expect_gte(length(taken), 1L)
  expect_setequal(taken, serial$path$column[1L + seq_along(taken)])
})
