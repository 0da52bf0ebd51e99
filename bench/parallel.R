# Selection searches with their candidate runs on worker processes, against
# the same search in this process, on generated data (see common.R):
#   P1  backward elimination, 30,000 records x 16 variables (3 informative),
#       2 classes, k = 1, 5, 15: serial and 4 and 8 workers, on the first
#       MAX_STEPS steps;
#   P2  forward selection, 100,000 x 30 (5 informative), 3 classes,
#       k = 1, 3, 5, 7, 9: serial and 2, 4, 8 workers, on the first
#       MAX_STEPS steps (all of them when MAX_STEPS is Inf);
#   W1  forward selection, 2000 x 30 (bench/vs_class.R's W1): serial and 4
#       workers, forked for the call and on a socket cluster started once;
#   W3  backward elimination, 1000 x 20 (bench/vs_class.R's W3): serial and
#       4 workers.
# The wide workload (72 records x 7,129 variables) is in wide_data.R.
# Each figure is one timed run (the median of RUNS for W1), worker start-up
# included; every parallel result is checked to be identical to the serial
# one.  Speed-up is the serial time over the parallel time, efficiency the
# speed-up over the number of workers.
#
# Usage: Rscript parallel.R [MAX_STEPS] [RUNS]    (default: Inf 3)

suppressPackageStartupMessages(library(quorbel))

args <- commandArgs(trailingOnly = TRUE)
max_steps <- if (length(args) >= 1L) as.numeric(args[[1L]]) else Inf
runs <- if (length(args) >= 2L) as.integer(args[[2L]]) else 3L
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])
source(file.path(dirname(script), "common.R"))

cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
cat(sprintf("%s, %d cores; load average %s; %s\n", sub("^model name\\s*:\\s*", "", cpu[1L]),
            length(cpu), load_average(), format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))
cat(sprintf("R %s, quorbel %s; workers forked for each call unless said otherwise\n",
            getRversion(), packageVersion("quorbel")))

# Times the search serially and with each number of workers (or cluster).
compare <- function(name, data, workers, times = 1L, ...) {
  serial <- median_time(function() knn_select(data$x, data$y, verbose = FALSE, ...), times)
  cat(sprintf("%-44s serial      %8.2f s   (%d variables chosen, %d steps)\n", name,
              serial$seconds, length(serial$value$variables), nrow(serial$value$path) - 1L))
  for (w in workers) {
    count <- if (inherits(w, "cluster")) length(w) else w
    label <- if (inherits(w, "cluster")) sprintf("%d on a socket cluster", count) else sprintf("%d workers", count)
    run <- median_time(function() knn_select(data$x, data$y, verbose = FALSE, workers = w, ...), times)
    speed_up <- serial$seconds / run$seconds
    cat(sprintf("%-44s %-21s %8.2f s   speed-up %5.2f x   efficiency %4.2f   identical: %s   [load %s]\n",
                "", label, run$seconds, speed_up, speed_up / count,
                identical(run$value, serial$value), load_average()))
  }
}

p1 <- generate(30000, 16, 3, 2, 1.0, 21)
compare(sprintf("P1 backward elimination 30000x16, %s", if (is.finite(max_steps)) sprintf("%g steps", max_steps) else "all steps"),
        p1, c(4L, 8L), k = c(1, 5, 15), direction = "backward", max_steps = max_steps)

p2 <- generate(100000, 30, 5, 3, 1.0, 22)
compare(sprintf("P2 forward selection 100000x30, %s", if (is.finite(max_steps)) sprintf("%g steps", max_steps) else "all steps"),
        p2, c(2L, 4L, 8L), k = c(1, 3, 5, 7, 9), direction = "forward", max_steps = max_steps)
rm(p2)

w1 <- generate(2000, 30, 5, 3, 1.0, 1)
socket_cluster <- parallel::makePSOCKcluster(4L)
compare(sprintf("W1 forward selection 2000x30 (median of %d)", runs), w1, list(4L, socket_cluster),
        times = runs, k = c(1, 3, 5, 7, 9), direction = "forward")
parallel::stopCluster(socket_cluster)
w3 <- generate(1000, 20, 5, 2, 1.0, 3)
compare(sprintf("W3 backward elimination 1000x20 (median of %d)", runs), w3, 4L, times = runs,
        k = c(1, 3, 5, 7, 9), direction = "backward")
cat(sprintf("\nload average at the end %s\n", load_average()))
