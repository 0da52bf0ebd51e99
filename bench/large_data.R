# The large workloads, timed through the R package on one core:
#   L1  forward selection, 100,000 records x 30 variables (5 informative),
#       3 classes, k = 1, 3, 5, 7, 9;
#   L2  backward elimination, 30,000 records x 16 variables (5 informative),
#       3 classes, the same ks;
#   L3  test-set evaluation, 50,000 test records against 200,000 training
#       records, 4 variables, 3 classes, the same ks, with unit weights and
#       with unequal ones.
# The selections take minutes on an engine without an index, so each is
# timed once; the test sets are the median of RUNS runs.  For each selection
# it also prints the candidate runs and how far the process's resident
# memory rose above what it held before the call, and for L1 the time of a
# run by the number of variables in use.
#
# Usage: Rscript large_data.R [RUNS]

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
ks <- c(1L, 3L, 5L, 7L, 9L)

# Resident memory of this process in MB, now ("VmRSS") or at its peak
# ("VmHWM").  Writing 5 to clear_refs starts the peak again from now.
memory_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) / 1024
}
restart_peak <- function() {
  tryCatch(writeLines("5", "/proc/self/clear_refs"), error = function(e) NULL)
}

# One timed selection, with its candidate runs and its memory.
time_selection <- function(name, data, direction) {
  gc(FALSE)
  before <- memory_mb("VmRSS")
  restart_peak()
  t0 <- proc.time()[["elapsed"]]
  selection <- knn_select(data$x, data$y, k = ks, direction = direction, verbose = FALSE)
  seconds <- proc.time()[["elapsed"]] - t0
  peak <- memory_mb("VmHWM") - before
  work <- quorbel_work(selection, as.numeric(nrow(data$x)), backward = direction == "backward")
  cat(sprintf("%-34s %7.1f s   %d candidate runs (%.3f s each)   %d variables chosen, best rate %.4f at k = %d   memory +%.0f MB\n",
              name, seconds, work$runs, seconds / work$runs, length(selection$variables),
              selection$best_rate, selection$best_k, peak))
  invisible(list(selection = selection, work = work))
}

# Where the time of a selection goes: its candidate runs by the number of
# variables in use, each number timed on one leave-one-out run of its own
# (a backward search of no step is that run alone), with the variables the
# search took first, in its order, then the others.
time_by_variables <- function(data, found) {
  taken <- found$selection$path$column
  taken <- taken[!is.na(taken) & taken > 0L]
  order <- c(taken, setdiff(seq_len(ncol(data$x)), taken))
  counts <- table(found$work$used)
  total <- 0
  for (u in as.integer(names(counts))) {
    if (u == 0L) next
    one <- median_time(function() knn_select(data$x[, order[seq_len(u)], drop = FALSE], data$y, k = ks,
                                             direction = "backward", max_steps = 0, verbose = FALSE))
    runs_u <- counts[[as.character(u)]]
    total <- total + runs_u * one$seconds
    cat(sprintf("    %2d variables in use: %3d candidate runs x %7.3f s = %6.1f s\n", u, runs_u,
                one$seconds, runs_u * one$seconds))
  }
  cat(sprintf("    estimated from these: %.1f s\n", total))
}

cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, quorbel %s; selections timed once, test sets the median of %d runs; one core\n\n",
            getRversion(), packageVersion("quorbel"), runs))

l1 <- generate(100000, 30, 5, 3, 1.0, 21)
found <- time_selection("L1 forward selection 100000x30", l1, "forward")
time_by_variables(l1, found)
rm(l1)

l2 <- generate(30000, 16, 5, 3, 1.0, 22)
time_selection("L2 backward elimination 30000x16", l2, "backward")
rm(l2)

l3 <- generate(250000, 4, 4, 3, 1.0, 23)
train <- seq_len(200000)
test <- 200000L + seq_len(50000)
for (weights in list(c(1, 1, 1, 1), c(1, 0.5, 2, 0.25))) {
  q3 <- median_time(function() knn_test(l3$x[train, ], l3$x[test, ], l3$y[train], l3$y[test], k = ks,
                                        weights = weights))
  cat(sprintf("%-34s %7.2f s   weights %s   best rate %.4f\n", "L3 test set 50000 against 200000 x4",
              q3$seconds, paste(weights, collapse = " "), min(q3$value$rates)))
}
cat(sprintf("\nload average at the end %s\n", load_average()))
