# Wide data, timed through the R package:
#   WD  forward selection, 72 records x 7,129 variables, two classes of 47
#       and 25 records, the first 20 variables shifted by 1 in the second
#       class and the rest normal noise, k = 1, 3, 5, max_steps = 10:
#       serial on one core (threads = 1) and with 2, 4 and 8 worker
#       processes (forked for the call, start-up included, one thread each);
#   WT  tiny runs: the runs per second of the first step of the same
#       search, whose 7,130 runs have 72 records and one variable in use,
#       serial and with the workers.
# Each selection figure is the median of RUNS timed calls; every parallel
# result is checked to be identical() to the serial one.
#
# Usage: Rscript wide_data.R [RUNS] [WORKERS...]    (default: 3 2 4 8)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
worker_counts <- if (length(args) >= 2L) as.integer(args[-1L]) else c(2L, 4L, 8L)

cat(machine_line(), "\n", sep = "")
wd <- wide_data()
serial <- median_time(function() knn_select(wd$x, wd$y, k = c(1, 3, 5), max_steps = 10, verbose = FALSE,
                                            threads = 1))
work <- quorbel_work(serial$value, nrow(wd$x), backward = FALSE)
cat(sprintf("WD forward selection 72x7129, 10 steps   serial      %7.3f s   %d runs (%.1f us each)   chosen: %s\n",
            serial$seconds, work$runs, 1e6 * serial$seconds / work$runs,
            paste(serial$value$variables, collapse = " ")))
for (w in worker_counts) {
  run <- median_time(function() knn_select(wd$x, wd$y, k = c(1, 3, 5), max_steps = 10, verbose = FALSE,
                                           workers = w))
  cat(sprintf("%-41s %d workers   %7.3f s   speed-up %5.2f x   identical: %s   [load %s]\n", "", w,
              run$seconds, serial$seconds / run$seconds, identical(run$value, serial$value),
              load_average()))
}

# Tiny runs: the first step of the same search, whose 7,129 candidate runs
# have one variable in use each, serial and with the workers.
tiny_runs <- ncol(wd$x) + 1L
t <- median_time(function() knn_select(wd$x, wd$y, k = c(1, 3, 5), max_steps = 1, verbose = FALSE,
                                       threads = 1))
cat(sprintf("WT tiny runs (72 records, one variable in use)   serial      %7.0f runs per second\n",
            tiny_runs / t$seconds))
for (w in worker_counts) {
  tw <- median_time(function() knn_select(wd$x, wd$y, k = c(1, 3, 5), max_steps = 1, verbose = FALSE,
                                          workers = w))
  cat(sprintf("%-48s %d workers   %7.0f runs per second   identical: %s\n", "", w,
              tiny_runs / tw$seconds, identical(tw$value, t$value)))
}
cat(sprintf("load average at the end %s\n", load_average()))
