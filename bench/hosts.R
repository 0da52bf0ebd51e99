# Searches on 4 hosts of 3 worker processes each against 12 worker
# processes on the master's own host, run by tools/test-hosts (make
# bench-hosts): the hosts are network namespaces of this machine on one
# bridge, so the figures weigh what TCP between addresses costs against
# local sockets; the delayed links below stand for a network's latency,
# not its bandwidth.
#   W1         forward selection, 2,000 x 30 (5 informative), 3 classes,
#              k = 1, 3, 5, 7, 9 (bench/vs_class.R's W1)
#   satellite  backward elimination, 6,435 x 36, 6 classes, k = 1, 3, 5
#              (mlbench's Satellite; left out without mlbench)
#   letter     forward selection, 20,000 x 16, 26 classes, k = 1, 3, 5
#   shuttle    forward selection, 58,000 x 9, 7 classes, k = 1, 3, 5
#              (mlbench's LetterRecognition and Shuttle; only when named)
# It reports how long each 12-worker cluster took to start, then runs each
# search serially, on 12 local socket workers, on 12 forked workers
# (started for each call) and on the 12 workers of the hosts; then on the
# hosts again with every host's link delayed by 1 ms each way
# (tools/test-hosts delay).  Each figure is the median of RUNS timed
# calls, worker start-up included only for the forked ones; every result
# is checked to be identical to the serial one.  For the hosts' cluster it
# also reports the bytes the master sent and received on its link, the
# batches it sent, and what each worker held: its R heap between searches
# and at its largest (gc's max used, since a reset before the search), and
# its process's peak resident memory.
#
# Usage: Rscript hosts.R [RUNS] [SEARCH...]   (default: 3, every search)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
wanted <- if (length(args) >= 2L) args[-1L] else c("W1", "satellite")
hosts <- strsplit(Sys.getenv("QUORBEL_HOSTS"), " ", fixed = TRUE)[[1L]]
if (length(hosts) == 0L) stop("no test hosts: run under tools/test-hosts (make bench-hosts)")


cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, quorbel %s; %d hosts x 3 workers; one thread a worker\n", getRversion(),
            packageVersion("quorbel"), length(hosts)))

started <- proc.time()[["elapsed"]]
on_hosts <- parallel::makePSOCKcluster(rep(hosts, each = 3L), master = Sys.getenv("QUORBEL_HOSTS_MASTER"),
                                       rshcmd = Sys.getenv("QUORBEL_HOSTS_RSHCMD"))
hosts_start <- proc.time()[["elapsed"]] - started
started <- proc.time()[["elapsed"]]
local_workers <- parallel::makePSOCKcluster(length(on_hosts))
cat(sprintf("started in %.2f s on the hosts (one worker after another), %.2f s here (all at once)\n",
            hosts_start, proc.time()[["elapsed"]] - started))
link_bytes <- function(direction) {
  as.numeric(readLines(sprintf("/sys/class/net/eth0/statistics/%s_bytes", direction)))
}

# What one worker holds, in MB: R's heap at its largest and the process's
# peak resident set, read on the worker.
worker_memory <- function() {
  status <- readLines("/proc/self/status")
  peak <- as.numeric(sub("^VmHWM:\\s*([0-9]+) kB$", "\\1", grep("^VmHWM:", status, value = TRUE)))
  c(heap = sum(gc()[, 6L]), peak = peak / 1024)
}
environment(worker_memory) <- globalenv()

# The calls the search sends, counted where every call to a worker goes:
# how many, and the serialized size of each batch's.
sent_calls <- new.env()
sent_calls$count <- 0L
sent_calls$batch_bytes <- numeric()
invisible(suppressMessages(trace("send_to_worker", quote({
  sent_calls$count <- sent_calls$count + 1L
  if (identical(fun, batch_call)) sent_calls$batch_bytes <- c(sent_calls$batch_bytes, length(serialize(list(fun, args), NULL)))
}), print = FALSE, where = asNamespace("quorbel"))))

# The search on the hosts' cluster, with what crossed the master's link
# and what each worker held.
on_the_hosts <- function(select, s, serial, label) {
  idle <- vapply(parallel::clusterCall(on_hosts, gc, reset = TRUE), function(g) sum(g[, 2L]), numeric(1))
  before <- c(tx = link_bytes("tx"), rx = link_bytes("rx"), calls = sent_calls$count)
  sent_calls$batch_bytes <- numeric()
  hosted <- median_time(function() select(on_hosts), runs)
  moved <- (c(link_bytes("tx"), link_bytes("rx"), sent_calls$count) - before) / runs
  batches <- sent_calls$batch_bytes
  memory <- do.call(rbind, parallel::clusterCall(on_hosts, worker_memory))
  cat(sprintf("%-10s %-26s %8.2f s   identical: %s   [load %s]\n", "", label,
              hosted$seconds, identical(hosted$value, serial$value), load_average()))
  cat(sprintf("%-10s   a search: %.2f MB sent and %.2f MB received on the master's link, %d calls to workers of which %d batches (%.0f bytes each serialized, on average)\n",
              "", moved[[1L]] / 1e6, moved[[2L]] / 1e6, as.integer(moved[[3L]]),
              as.integer(length(batches) / runs), mean(batches)))
  cat(sprintf("%-10s   training set serialized: %.2f MB; each worker's R heap %.1f-%.1f MB between searches, %.1f-%.1f MB at its largest; peak resident %.0f-%.0f MB\n",
              "", length(serialize(cbind(as.integer(s$y) - 1, s$x), NULL)) / 1e6, min(idle), max(idle),
              min(memory[, "heap"]), max(memory[, "heap"]), min(memory[, "peak"]), max(memory[, "peak"])))
}

chosen <- Filter(Negate(is.null), lapply(intersect(wanted, names(host_searches)), function(name) {
  s <- host_searches[[name]]()
  if (is.null(s)) cat(sprintf("%-10s left out: mlbench is not installed\n", name))
  if (is.null(s)) NULL else c(s, name = name)
}))
serial_results <- list()
for (s in chosen) {
  select <- function(workers) {
    knn_select(s$x, s$y, k = s$k, direction = s$direction, verbose = FALSE, workers = workers)
  }
  serial <- median_time(function() select(NULL), runs)
  serial_results[[s$name]] <- serial
  cat(sprintf("%-10s %d x %d, %s   serial %8.2f s   [load %s]\n", s$name, nrow(s$x), ncol(s$x), s$direction,
              serial$seconds, load_average()))
  for (label in c("12 local socket workers", "12 forked workers")) {
    workers <- if (label == "12 forked workers") 12L else local_workers
    local <- suppressWarnings(median_time(function() select(workers), runs))
    cat(sprintf("%-10s %-26s %8.2f s   identical: %s   [load %s]\n", "", label, local$seconds,
                identical(local$value, serial$value), load_average()))
  }
  on_the_hosts(select, s, serial, "4 hosts x 3 workers")
}

# The same on links that each delay every frame by `delay` ms each way.
delay <- "1"
for (host in hosts) system2(Sys.getenv("QUORBEL_HOSTS_TOOL"), c("delay", host, delay))
cat(sprintf("\nevery host's link delayed by %s ms each way\n", delay))
for (s in chosen) {
  select <- function(workers) {
    knn_select(s$x, s$y, k = s$k, direction = s$direction, verbose = FALSE, workers = workers)
  }
  cat(sprintf("%-10s\n", s$name))
  on_the_hosts(select, s, serial_results[[s$name]], sprintf("4 hosts x 3, %s ms links", delay))
}
suppressMessages(untrace("send_to_worker", where = asNamespace("quorbel")))
parallel::stopCluster(local_workers)
parallel::stopCluster(on_hosts)
cat(sprintf("load average at the end %s\n", load_average()))
