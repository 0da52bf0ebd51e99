# The assessment of a selection by cross-validation, timed through the R
# package on the wide design of the vignette: 72 records x 7,129 variables,
# two classes of 47 and 25 records, the first 20 variables shifted by 1 in
# the second class and the rest normal noise (seed 7), forward selection
# with max_steps = 10 and the default k list.  Times the selection on all
# records once, then knn_assess with FOLDS folds (seed 1): serial and with
# each number of worker processes (forked for the call, start-up included),
# every result checked to be identical() to the serial one.
#
# Usage: Rscript assess_wide.R [FOLDS] [WORKERS...]    (default: 10 2 4)
args <- as.integer(commandArgs(trailingOnly = TRUE))
folds <- if (length(args)) args[1] else 10L
worker_counts <- if (length(args) > 1L) args[-1] else c(2L, 4L)
suppressPackageStartupMessages(library(quorbel))

set.seed(7)
p <- 7129
y <- factor(rep(c("ALL", "AML"), c(47, 25)))
x <- matrix(rnorm(72 * p), 72, p, dimnames = list(NULL, sprintf("g%04d", seq_len(p))))
x[y == "AML", 1:20] <- x[y == "AML", 1:20] + 1

load <- function() paste(readLines("/proc/loadavg", warn = FALSE)[1L], collapse = " ")
cat(sprintf("%s; R %s, quorbel %s; %s UTC; load %s\n", utils::sessionInfo()$running,
            getRversion(), utils::packageVersion("quorbel"),
            format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"), load()))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- expr
  list(seconds = proc.time()[["elapsed"]] - t0, value = value)
}

full <- elapsed(knn_select(x, y, max_steps = 10, verbose = FALSE))
cat(sprintf("selection on all 72 records   %7.2f s   inner rate %.4f, %d variables (%d informative)\n",
            full$seconds, full$value$best_rate, length(full$value$variables),
            sum(full$value$variables %in% colnames(x)[1:20])))
serial <- elapsed(knn_assess(x, y, max_steps = 10, folds = folds, seed = 1, verbose = FALSE))
a <- serial$value
cat(sprintf("%d-fold assessment, serial     %7.2f s   outer rate %.4f (sd over folds %.4f), mean inner rate %.4f\n",
            folds, serial$seconds, a$outer_rate, a$outer_sd, a$inner_rate))
for (w in worker_counts) {
  run <- elapsed(knn_assess(x, y, max_steps = 10, folds = folds, seed = 1, verbose = FALSE,
                            workers = w))
  cat(sprintf("%d-fold assessment, %d workers  %7.2f s   speed-up %.2f x   identical: %s   [load %s]\n",
              folds, w, run$seconds, serial$seconds / run$seconds, identical(run$value, a), load()))
}
cat("held-out predictions (rows true, columns predicted):\n")
print(a$confusion)
