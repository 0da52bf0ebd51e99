# A lost worker, a cut link and one run's records shared out, on 4 hosts
# of 3 worker processes each, run by tools/test-hosts (make bench-hosts,
# after bench/hosts.R).  For each search (W1, and satellite when mlbench
# is there) it times the search on a fresh cluster of the hosts: whole,
# with one worker killed when its first batch of the search reads its
# training set, and with one host's link cut then (the worker timeout set
# to TIMEOUT s); each result is checked to be identical to the serial one.
# Then knn_test on a large test set: in this process, on one worker of the
# hosts and on all 12, the test records shared out, with what each worker
# held.
#
# Usage: Rscript hosts_faults.R [TIMEOUT] [SEARCH...]   (default: 5, W1 satellite;
# letter and shuttle too, as in bench/hosts.R)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
timeout <- if (length(args) >= 1L) as.numeric(args[[1L]]) else 5
wanted <- if (length(args) >= 2L) args[-1L] else c("W1", "satellite")
hosts <- strsplit(Sys.getenv("QUORBEL_HOSTS"), " ", fixed = TRUE)[[1L]]
if (length(hosts) == 0L) stop("no test hosts: run under tools/test-hosts (make bench-hosts)")
tool <- Sys.getenv("QUORBEL_HOSTS_TOOL")


hosts_cluster <- function() {
  parallel::makePSOCKcluster(rep(hosts, each = 3L), master = Sys.getenv("QUORBEL_HOSTS_MASTER"),
                             rshcmd = Sys.getenv("QUORBEL_HOSTS_RSHCMD"), timeout = 600)
}

# Worker 5 (host 2) ends its process, or cuts its host's link, when its
# first batch reads the training set it holds.
sabotage <- function(cl, what) {
  act <- function(what, tool, address) {
    held <- NULL
    makeActiveBinding("sets", function(value) {
      if (!missing(value)) return(held <<- value)
      if (what == "kill") tools::pskill(Sys.getpid(), tools::SIGKILL)
      if (!is.null(address)) system2(tool, c("cut", address))
      address <<- NULL
      held
    }, asNamespace("quorbel")$worker_search)
    TRUE
  }
  environment(act) <- globalenv()
  # The package is loaded before the worker is sabotaged.
  parallel::clusterCall(cl, loadNamespace, "quorbel")
  invisible(parallel::clusterCall(cl[5L], act, what, tool, hosts[2L]))
}

timed <- function(expr) {
  started <- proc.time()[["elapsed"]]
  value <- withCallingHandlers(expr, warning = function(w) invokeRestart("muffleWarning"))
  list(value = value, seconds = proc.time()[["elapsed"]] - started)
}

cat(machine_line(), "\n", sep = "")
options(quorbel.worker_timeout = timeout)
for (name in intersect(wanted, names(host_searches))) {
  s <- host_searches[[name]]()
  if (is.null(s)) {
    cat(sprintf("%-10s left out: mlbench is not installed\n", name))
    next
  }
  select <- function(workers) {
    knn_select(s$x, s$y, k = s$k, direction = s$direction, verbose = FALSE, workers = workers)
  }
  serial <- timed(select(NULL))
  cat(sprintf("%-10s %d x %d, %s   serial %.2f s   [load %s]\n", name, nrow(s$x), ncol(s$x), s$direction,
              serial$seconds, load_average()))
  for (fault in c("none", "kill", "cut")) {
    cl <- hosts_cluster()
    if (fault != "none") sabotage(cl, fault) else parallel::clusterCall(cl, loadNamespace, "quorbel")
    made <- timed(select(cl))
    cat(sprintf("%-10s 4 hosts x 3, %-22s %7.2f s   identical: %s   [load %s]\n", "",
                c(none = "whole", kill = "a worker killed", cut = sprintf("a link cut (%g s timeout)", timeout))[[fault]],
                made$seconds, identical(made$value, serial$value), load_average()))
    if (fault == "cut") system2(tool, c("mend", hosts[2L]))
    if (fault == "kill") close(cl[[5L]]$con)
    try(parallel::stopCluster(if (fault == "kill") cl[-5L] else cl), silent = TRUE)
  }
}

# knn_test: 20,000 training records, 200,000 test records, 9 variables.
options(quorbel.worker_timeout = NULL)
d <- generate(220000, 9, 5, 3, 1.0, 2)
train <- 1:20000
test <- 20001:220000
cl <- hosts_cluster()
evaluate <- function(workers, threads = NULL) {
  knn_test(d$x[train, ], d$x[test, ], d$y[train], d$y[test], k = c(1, 3, 5, 9), workers = workers,
           threads = threads)
}
one_thread <- timed(evaluate(NULL, threads = 1L))
cat(sprintf("knn_test   20,000 training x 200,000 test records, 9 variables, k = 1, 3, 5, 9   [load %s]\n",
            load_average()))
cat(sprintf("%-10s this process, 1 thread        %7.2f s\n", "", one_thread$seconds))
one_worker <- timed(evaluate(cl[1L]))
cat(sprintf("%-10s 1 worker of the hosts         %7.2f s   identical: %s\n", "", one_worker$seconds,
            identical(one_worker$value, one_thread$value)))
invisible(parallel::clusterCall(cl, gc, reset = TRUE))
twelve <- timed(evaluate(cl))
memory <- do.call(rbind, parallel::clusterCall(cl, function() {
  status <- readLines("/proc/self/status")
  c(heap = sum(gc()[, 6L]), peak = as.numeric(sub("^VmHWM:\\s*([0-9]+) kB$", "\\1",
                                                    grep("^VmHWM:", status, value = TRUE))) / 1024)
}))
cat(sprintf("%-10s 12 workers of the hosts       %7.2f s   identical: %s   %.1fx one worker   [load %s]\n", "",
            twelve$seconds, identical(twelve$value, one_thread$value), one_worker$seconds / twelve$seconds,
            load_average()))
cat(sprintf("%-10s each worker: training set %.2f MB serialized, R heap at its largest %.1f-%.1f MB, peak resident %.0f-%.0f MB\n",
            "", length(serialize(quorbel:::engine_data(d$y[train], d$x[train, ]), NULL)) / 1e6,
            min(memory[, "heap"]), max(memory[, "heap"]), min(memory[, "peak"]), max(memory[, "peak"])))
parallel::stopCluster(cl)
