# Long lists and large runs through the R package, one thread:
#   - leave-one-out on 20,000 records x 3 variables (3 classes) at
#     k = 100, 1,000 and 5,000, against FNN (knn.cv, and get.knn, which
#     finds the neighbours only, where knn.cv's vote is too slow);
#   - the peak memory of a leave-one-out run of 1,000,000 x 5 at k = 15
#     and at k = 1, ..., 10: how far the process's resident memory rose
#     during the call above what it held before, against the size of the
#     data and outcome themselves.
# A run is knn_select(backward, max_steps = 0): the one leave-one-out run
# of every variable.  FNN is optional: without it only quorbel is timed.
#
# Usage: Rscript large_k.R [RUNS] [MEMORY_RECORDS] [K,K,...]
#   (RUNS 0: the memory alone; MEMORY_RECORDS 0: the times alone; the k
#   timed, by default 100,1000,5000)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
memory_records <- if (length(args) >= 2L) as.numeric(args[[2L]]) else 1e6
timed_k <- if (length(args) >= 3L) as.integer(strsplit(args[[3L]], ",")[[1L]]) else c(100L, 1000L, 5000L)
has_fnn <- requireNamespace("FNN", quietly = TRUE)

loo_run <- function(x, y, k) {
  knn_select(x, y, k = k, direction = "backward", max_steps = 0, verbose = FALSE, threads = 1L)
}

cat(machine_line(), "\n")
d <- generate(20000L, 3L, 3L, 3L, 1.0, 31)
for (k in if (runs > 0L) timed_k) {
  q <- median_time(function() loo_run(d$x, d$y, k))
  line <- sprintf("LOO 20000x3, k = %5d: quorbel %7.2f s", k, q$seconds)
  if (has_fnn) {
    by_neighbours <- k >= 5000L
    f <- median_time(function() {
      if (by_neighbours) FNN::get.knn(d$x, k = k) else FNN::knn.cv(d$x, d$y, k = k)
    })
    line <- sprintf("%s   FNN::%s %7.2f s   ratio %.1fx", line,
                    if (by_neighbours) "get.knn" else "knn.cv ", f$seconds, f$seconds / q$seconds)
  }
  cat(line, "\n")
}
rm(d)

memory_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) / 1024
}
restart_peak <- function() {
  tryCatch(writeLines("5", "/proc/self/clear_refs"), error = function(e) NULL)
}

if (memory_records < 2) quit(save = "no")
m <- generate(memory_records, 5L, 5L, 3L, 1.0, 32)
data_mb <- (as.numeric(object.size(m$x)) + as.numeric(object.size(m$y))) / 2^20
for (k in list(15L, 1:10)) {
  gc(FALSE)
  before <- memory_mb("VmRSS")
  restart_peak()
  t0 <- proc.time()[["elapsed"]]
  invisible(loo_run(m$x, m$y, k))
  seconds <- proc.time()[["elapsed"]] - t0
  added <- memory_mb("VmHWM") - before
  cat(sprintf("LOO %.0fx5, k = %-6s %6.2f s   data and outcome %.0f MB   the run added %.0f MB (%.2fx)\n",
              memory_records, if (length(k) == 1L) k else "1:10", seconds, data_mb, added,
              added / data_mb))
}
