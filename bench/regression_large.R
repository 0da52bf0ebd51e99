# Forward selection on the large regression design (R4's 100,000 x 30, of
# which v01 .. v05 inform y) with a held-out set of 10,000 fresh records
# from the same model: quorbel (one thread, then every core), caret's
# rfe() with its knn model (knnreg) and scikit-learn's
# SequentialFeatureSelector with KNeighborsRegressor, one core each; time,
# chosen variables and held-out RMSE.  N selects on the first N records of
# the 100,000 (a subsample, for tools that cannot finish the whole), the
# held-out set staying the same.
# Usage: Rscript regression_large.R N TOOL [PYTHON] [CAP]
#   TOOL: quorbel, caret, scikit-learn, or all (each of the three in its
#   own process under `timeout CAP` seconds, default 720, one after
#   another, with OMP_NUM_THREADS=1).
suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[[1L]])
tool <- args[[2L]]
python <- if (length(args) >= 3L) args[[3L]] else "/usr/bin/python3"
cap <- if (length(args) >= 4L) as.integer(args[[4L]]) else 720L
load_line <- function() paste("load", paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3], collapse = " "))

if (tool == "all") {
  for (each in c("quorbel", "caret", "scikit-learn")) {
    status <- system2("env", c("OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1", "timeout", cap, "Rscript",
                               shQuote(script), n, each, shQuote(python)))
    if (status == 124L) cat(sprintf("R5 %d x 30 %s: did not finish within %d s (%s)\n", n, each, cap, load_line()))
  }
  quit(save = "no")
}

# The same y as bench/regression.R's (there numeric_outcome()).
outcome <- function(x, seed) {
  set.seed(seed)
  x[, 1] + sin(2 * x[, 2]) + x[, 3]^2 / 2 + abs(x[, 4]) + 0.5 * x[, 5] + rnorm(nrow(x), sd = 0.3)
}
names30 <- sprintf("v%02d", 1:30)
set.seed(9)
x30 <- matrix(rnorm(100000 * 30), 100000, 30, dimnames = list(NULL, names30))
y30 <- outcome(x30, 10)
set.seed(11)
held_x <- matrix(rnorm(10000 * 30), 10000, 30, dimnames = list(NULL, names30))
held_y <- outcome(held_x, 12)
x <- x30[seq_len(n), , drop = FALSE]
y <- y30[seq_len(n)]
rm(x30, y30)
held_out_rmse <- function(predicted) sqrt(mean((predicted - held_y)^2))
ks <- c(1L, 3L, 5L, 7L, 9L)

if (tool == "quorbel") {
  for (threads in unique(c(1L, parallel::detectCores()))) {
    elapsed <- system.time(s <- knn_select(x, y, k = ks, threads = threads, verbose = FALSE))[["elapsed"]]
    cat(sprintf("R5 %d x 30 quorbel forward, k 1, 3, .., 9, %d thread(s): %.1f s, chose %s (k = %d), held-out RMSE %.3f (%s)\n",
                n, threads, elapsed, paste(s$variables, collapse = " "), s$best_k,
                held_out_rmse(predict(s, held_x, threads = threads)), load_line()))
  }
} else if (tool == "caret") {
  # As on BostonHousing (R3): every subset size, 5-fold, k 3..9 tuned by 5-fold.
  control <- caret::rfeControl(functions = caret::caretFuncs, method = "cv", number = 5)
  set.seed(8)
  elapsed <- system.time(rfe <- caret::rfe(as.data.frame(x), y, sizes = 1:29, rfeControl = control,
                                           method = "knn", preProcess = c("center", "scale"),
                                           tuneGrid = data.frame(k = c(3, 5, 7, 9)),
                                           trControl = caret::trainControl(method = "cv", number = 5)))[["elapsed"]]
  cat(sprintf("R5 %d x 30 caret rfe with knn (knnreg), 5-fold, k 3..9: %.1f s, chose %s, held-out RMSE %.3f (%s)\n",
              n, elapsed, paste(sort(caret::predictors(rfe)), collapse = " "),
              held_out_rmse(predict(rfe, as.data.frame(held_x))), load_line()))
} else if (tool == "scikit-learn") {
  csv <- tempfile(fileext = ".csv")
  utils::write.csv(data.frame(rbind(x, held_x), y = c(y, held_y), held = rep(c(FALSE, TRUE), c(n, 10000L))),
                   csv, row.names = FALSE)
  lines <- system2(python, c(shQuote(file.path(dirname(script), "regression_sklearn.py")), csv, "y",
                             shQuote(sprintf("R5 %d x 30", n))), stdout = TRUE)
  cat(sprintf("%s (%s)\n", lines, load_line()), sep = "")
  unlink(csv)
}
