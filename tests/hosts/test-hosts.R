# Searches on worker processes spread over several hosts, each with an
# address of its own, the master at its own: the results must be the
# serial search's and those of as many workers on the master's own host,
# object for object; a worker or a host that goes away must end the call
# with an error that names it, and never hold the call.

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

parallel::stopCluster(local_workers)
parallel::stopCluster(on_hosts)

# The worker sabotaged, its process id and its host, in a new cluster of
# 3 workers a host; the cluster's timeout as given.
faulty_cluster <- function(worker, what, timeout = 60) {
  cl <- hosts_cluster(3L, timeout = timeout)
  pid <- parallel::clusterCall(cl[worker], Sys.getpid)[[1L]]
  host <- test_hosts[(worker - 1L) %/% 3L + 1L]
  # The package is loaded on every worker before the worker is sabotaged.
  case <- search_cases[[2L]]
  expect_identical(select_on(case, cl), select_on(case, NULL))
  sabotage_worker(cl[worker], what, host)
  list(cluster = cl, pid = pid, host = host, name = sprintf("host%d", (worker - 1L) %/% 3L + 1L))
}

test_that("a worker killed in the middle of a step ends the call, naming it, its host and its pid", {
  faulty <- faulty_cluster(7L, "die")
  on.exit(try(parallel::stopCluster(faulty$cluster), silent = TRUE))
  expect_error(select_on(search_cases[[1L]], faulty$cluster),
               sprintf("^quorbel: worker 7 \\(host %s, process %d\\) of the cluster cannot be reached",
                       faulty$name, faulty$pid))
})

test_that("a host whose link is cut in the middle of a step ends the call after the cluster's timeout", {
  # Timed by necessity: a cut link gives no sign but silence.  The
  # cluster's timeout bounds every answer and every worker's start, so it
  # lies far beyond what the healthy workers need for the small runs here
  # (milliseconds) and for starting R and loading the package (seconds on
  # a loaded single core).
  faulty <- faulty_cluster(4L, "cut", timeout = 30)
  on.exit({
    system2(Sys.getenv("QUORBEL_HOSTS_TOOL"), c("mend", faulty$host))
    try(parallel::stopCluster(faulty$cluster), silent = TRUE)
  })
  failure <- tryCatch(select_on(search_cases[[1L]], faulty$cluster), error = conditionMessage)
  expect_match(failure, sprintf("worker 4 \\(host %s, process %d\\)", faulty$name, faulty$pid))
  expect_match(failure, sprintf("^quorbel: (worker [0-9]+ \\(host %s, process [0-9]+\\)(, )?)+ did not answer within 30 s, the cluster's timeout; ", faulty$name))
})
