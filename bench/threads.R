# Threads within a run: the large workloads timed against the number of
# threads each run may use, with the speed-up over one thread and the
# efficiency (speed-up per thread):
#   T1  one leave-one-out run on 100,000 records x 30 variables (a backward
#       elimination of no step), k = 1, 3, 5, 7, 9;
#   T2  knn_test of 50,000 test records against 200,000 training records
#       on 16 variables, the same ks;
#   T3  the forward selection over 100,000 records x 30 variables of
#       large_data.R (L1), whose runs have 1 to 7 variables in use.
# Each figure is one timed call (the machine is shared: the load average
# is printed beside each one).
#
# Usage: Rscript threads.R [MAX_STEPS [THREADS...]]
#   MAX_STEPS limits the forward selection's steps (Inf: none);
#   THREADS the thread counts (default 1 2 4 8 15).

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
max_steps <- if (length(args) >= 1L) as.numeric(args[[1L]]) else Inf
counts <- if (length(args) >= 2L) as.integer(args[-1L]) else c(1L, 2L, 4L, 8L, 15L)
ks <- c(1L, 3L, 5L, 7L, 9L)

timed <- function(call) {
  gc(FALSE)
  t0 <- proc.time()[["elapsed"]]
  value <- call()
  list(seconds = proc.time()[["elapsed"]] - t0, value = value)
}

# One workload at every thread count: its times, speed-ups, efficiencies;
# every result must be the one-thread result.
time_by_threads <- function(name, call) {
  first <- NULL
  one <- NA_real_
  for (threads in counts) {
    t <- timed(function() call(threads))
    if (is.null(first)) first <- t$value else if (!identical(t$value, first)) stop(name, ": results differ")
    if (threads == 1L) one <- t$seconds
    speedup <- one / t$seconds
    cat(sprintf("%-44s %3d threads %8.2f s   speed-up %5.2f   efficiency %4.2f   load %s\n", name,
                threads, t$seconds, speedup, speedup / threads, load_average()))
  }
}

cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, quorbel %s; one timed call per figure\n\n", getRversion(), packageVersion("quorbel")))

l1 <- generate(100000, 30, 5, 3, 1.0, 21)
time_by_threads("T1 leave-one-out run 100000 x 30", function(threads) {
  fit <- knn_select(l1$x, l1$y, k = ks, direction = "backward", max_steps = 0, verbose = FALSE,
                    threads = threads)
  fit$rates
})

l3 <- generate(250000, 16, 5, 3, 1.0, 23)
train <- seq_len(200000)
test <- 200000L + seq_len(50000)
time_by_threads("T2 knn_test 50000 against 200000 x 16", function(threads) {
  knn_test(l3$x[train, ], l3$x[test, ], l3$y[train], l3$y[test], k = ks, threads = threads)[c("rates", "predictions")]
})
rm(l3)

time_by_threads(sprintf("T3 forward selection 100000 x 30%s",
                        if (is.finite(max_steps)) sprintf(" (%g steps)", max_steps) else ""),
                function(threads) {
  fit <- knn_select(l1$x, l1$y, k = ks, max_steps = max_steps, verbose = FALSE, threads = threads)
  fit[c("weights", "rates", "best_k", "path")]
})
cat(sprintf("\nload average at the end %s\n", load_average()))
