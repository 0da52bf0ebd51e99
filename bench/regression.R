# Numeric outcomes, k-nearest-neighbour regression, one R process:
#   R1  the cost of a regression run against a classification run on the
#       same data and k list (1, 3, 5, 7, 9), one core: W1-shaped
#       leave-one-out on 2,000 x 30, and a test set of 5,000 records
#       against 100,000 x 30;
#   R2  leave-one-out for k = 1, ..., 15 on 200,000 x 5: one knn_loo()
#       against FNN::knn.reg() called once per k, one core each, with the
#       largest difference between their predictions;
#   R3  forward selection on mlbench's BostonHousing (medv, 400 records
#       to select on, 106 held out) against caret's rfe() with its knn
#       model (knnreg) and, when bench/regression_sklearn.py finds
#       scikit-learn, its SequentialFeatureSelector with
#       KNeighborsRegressor: time, chosen variables and held-out RMSE;
#   R4  forward selection on 100,000 x 30 of which v01 .. v05 inform y,
#       on 3 threads: time and chosen variables;
#   R5  R4's design with 10,000 held-out records, and its first 10,000
#       records, through bench/regression_large.R: quorbel on one thread
#       and every core, caret's rfe() and scikit-learn's forward selection
#       on one core each, each tool under a cap of 12 minutes (up to
#       some 50 minutes in all, so only when asked for by name).
# Usage: Rscript regression.R [RUNS] [PYTHON] [PARTS]   (PYTHON: an
# interpreter with scikit-learn, default /usr/bin/python3; PARTS: which of
# R1 .. R5 to run, such as "R1,R2", default R1 .. R4)
suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
python <- if (length(args) >= 2L) args[[2L]] else "/usr/bin/python3"
parts <- if (length(args) >= 3L) strsplit(args[[3L]], ",")[[1L]] else c("R1", "R2", "R3", "R4")
cat(machine_line(), "\n")

# y from the first five variables, nonlinear in some, with noise.
numeric_outcome <- function(x, seed) {
  set.seed(seed)
  x[, 1] + sin(2 * x[, 2]) + x[, 3]^2 / 2 + abs(x[, 4]) + 0.5 * x[, 5] + rnorm(nrow(x), sd = 0.3)
}
ks <- c(1L, 3L, 5L, 7L, 9L)

if ("R1" %in% parts) {
w1 <- generate(2000, 30, 5, 3, 1.0, 1)
w1_y <- numeric_outcome(w1$x, 2)
times <- max(runs, 15L)
classes <- median_time(function() knn_loo(w1$x, w1$y, k = ks), times)
regression <- median_time(function() knn_loo(w1$x, w1_y, k = ks), times)
cat(sprintf("R1 leave-one-out 2000x30: classes %.4f s, regression %.4f s, ratio %.3f\n",
            classes$seconds, regression$seconds, regression$seconds / classes$seconds))
big <- generate(105000, 30, 5, 3, 1.0, 3)
big_y <- numeric_outcome(big$x, 4)
train <- seq_len(100000)
classes <- median_time(function() knn_test(big$x[train, ], big$x[-train, ], big$y[train], big$y[-train], k = ks))
regression <- median_time(function() knn_test(big$x[train, ], big$x[-train, ], big_y[train], big_y[-train], k = ks))
cat(sprintf("R1 test set 5000 against 100000x30: classes %.3f s, regression %.3f s, ratio %.3f\n",
            classes$seconds, regression$seconds, regression$seconds / classes$seconds))
rm(big)
}

if ("R2" %in% parts) {
set.seed(5)
x5 <- matrix(runif(200000 * 5), 200000, 5)
y5 <- numeric_outcome(x5, 6)
ours <- median_time(function() knn_loo(x5, y5, k = 1:15))
if (requireNamespace("FNN", quietly = TRUE)) {
  theirs <- median_time(function() lapply(1:15, function(k) FNN::knn.reg(x5, y = y5, k = k)$pred), max(1L, runs - 2L))
  differences <- vapply(1:15, function(k) {
    max(abs(knn_loo(x5, y5, k = k)$predictions - theirs$value[[k]]) / pmax(abs(theirs$value[[k]]), 1e-300))
  }, numeric(1))
  cat(sprintf("R2 leave-one-out k = 1..15 on 200000x5: quorbel %.2f s, FNN::knn.reg per k %.2f s, %.1f x; largest relative difference %.2g\n",
              ours$seconds, theirs$seconds, theirs$seconds / ours$seconds, max(differences)))
} else {
  cat(sprintf("R2 leave-one-out k = 1..15 on 200000x5: quorbel %.2f s (FNN not installed)\n", ours$seconds))
}
}

held_out_rmse <- function(predicted, truth) sqrt(mean((predicted - truth)^2))
if ("R3" %in% parts && requireNamespace("mlbench", quietly = TRUE)) {
  data("BostonHousing", package = "mlbench", envir = environment())
  boston <- BostonHousing
  boston$chas <- as.numeric(as.character(boston$chas))
  set.seed(7)
  held <- sample(nrow(boston), 106)
  fit_time <- system.time(fit <- knn_select(medv ~ ., data = boston[-held, ], k = 1:15, scaling = "sd",
                                            verbose = FALSE))[["elapsed"]]
  cat(sprintf("R3 BostonHousing quorbel forward, sd scaling, k 1..15: %.2f s, chose %s (k = %d), held-out RMSE %.3f\n",
              fit_time, paste(fit$variables, collapse = " "), fit$best_k,
              held_out_rmse(predict(fit, boston[held, ]), boston$medv[held])))
  if (requireNamespace("caret", quietly = TRUE)) {
    x <- boston[-held, setdiff(names(boston), "medv")]
    control <- caret::rfeControl(functions = caret::caretFuncs, method = "cv", number = 5)
    set.seed(8)
    rfe_time <- system.time(rfe <- caret::rfe(x, boston$medv[-held], sizes = 1:13, rfeControl = control,
                                              method = "knn", preProcess = c("center", "scale"),
                                              tuneGrid = data.frame(k = c(3, 5, 7, 9)),
                                              trControl = caret::trainControl(method = "cv", number = 5)))[["elapsed"]]
    cat(sprintf("R3 BostonHousing caret rfe with knn (knnreg), 5-fold, k 3..9: %.2f s, chose %s, held-out RMSE %.3f\n",
                rfe_time, paste(sort(caret::predictors(rfe)), collapse = " "),
                held_out_rmse(predict(rfe, boston[held, names(x)]), boston$medv[held])))
  }
  sklearn_script <- file.path(dirname(script), "regression_sklearn.py")
  if (file.exists(python) && system2(python, c("-c", shQuote("import sklearn")), stdout = FALSE, stderr = FALSE) == 0L) {
    csv <- tempfile(fileext = ".csv")
    utils::write.csv(cbind(boston, held = seq_len(nrow(boston)) %in% held), csv, row.names = FALSE)
    cat(system2(python, c(sklearn_script, csv), stdout = TRUE), sep = "\n")
  } else {
    cat("R3 scikit-learn not found: its forward selection is not run\n")
  }
}

if ("R4" %in% parts) {
set.seed(9)
x30 <- matrix(rnorm(100000 * 30), 100000, 30, dimnames = list(NULL, sprintf("v%02d", 1:30)))
y30 <- numeric_outcome(x30, 10)
select_time <- system.time(s <- knn_select(x30, y30, k = ks, threads = 3L, verbose = FALSE))[["elapsed"]]
cat(sprintf("R4 forward selection 100000x30 (v01..v05 informative), 3 threads: %.1f s, chose %s, k = %d, leave-one-out RMSE %.3f\n",
            select_time, paste(s$variables, collapse = " "), s$best_k, sqrt(s$best_rate)))
}

if ("R5" %in% parts) {
  for (n in c(100000L, 10000L)) {
    system2("Rscript", c(shQuote(file.path(dirname(script), "regression_large.R")), n, "all", shQuote(python), 720L))
  }
}
