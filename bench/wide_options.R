# The options of a search beyond knnvar's rules (strict, ties, screen), on
# the wide design and on three real data sets, through the R package.
#   WO  the wide design: 72 records x 7,000 variables, two classes of 47
#       and 25 records, the first 20 variables shifted by 1.5 in the second
#       class, the rest normal noise (seed 31), and a fresh test set of
#       2,000 records drawn from the same design; forward selection with
#       max_steps = 10 and the default k list.  For each setting: the
#       leave-one-out rate of the selection on the 72 records, the outer
#       rate of knn_assess (10 folds, seed 1) with the time it took, the
#       fresh-test rate, and the informative variables chosen.
#   WR  Sonar (208 x 60, 2 classes), Ionosphere (351 x 34, 2 classes) and
#       Glass (214 x 9, 6 classes) from mlbench: for each setting, the
#       held-out error of the selection made on the other part, averaged
#       over REPEATS random stratified halves (the same halves for every
#       setting).
# Settings are named below; every figure uses THREADS threads per run.
#
# The backward elimination of every variable is left out on the wide design
# (7,000 steps of 7,000 runs).
#
# Usage: Rscript wide_options.R [REPEATS] [THREADS]    (default: 20 4)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- as.integer(commandArgs(trailingOnly = TRUE))
repeats <- if (length(args) >= 1L) args[[1L]] else 20L
threads <- if (length(args) >= 2L) args[[2L]] else 4L

settings <- list(
  defaults = list(),
  `strict` = list(strict = TRUE),
  `ties = "votes"` = list(ties = "votes"),
  `screen = 50` = list(screen = 50),
  `screen = 50, ties = "votes"` = list(screen = 50, ties = "votes"),
  `screen = 50, ties = "votes", strict` = list(screen = 50, ties = "votes", strict = TRUE),
  `backward` = list(direction = "backward"),
  `backward, screen = 50, ties = "votes"` = list(screen = 50, ties = "votes", direction = "backward"),
  `backward, screen = 50, ties = "votes", strict` = list(screen = 50, ties = "votes", strict = TRUE,
                                                         direction = "backward"))

cat(machine_line(), "\n", sep = "")
wd <- wide_data(p = 7000L, seed = 31L, shift = 1.5, fresh = 2000L)
cat(sprintf("WO %-46s %7s %7s %7s %7s %9s\n", "setting (max_steps = 10)", "loo", "outer", "fresh",
            "inform.", "assess s"))
for (name in setdiff(names(settings), "backward")) {
  s <- c(list(max_steps = 10, verbose = FALSE, threads = threads), settings[[name]])
  fit <- do.call(knn_select, c(list(wd$x, wd$y), s))
  t0 <- proc.time()[["elapsed"]]
  assessed <- do.call(knn_assess, c(list(wd$x, wd$y, folds = 10, seed = 1), s))
  seconds <- proc.time()[["elapsed"]] - t0
  fresh <- mean(predict(fit, wd$test_x, threads = threads) != wd$test_y)
  cat(sprintf("   %-46s %7.4f %7.4f %7.4f %3d/%-3d %9.2f   [load %s]\n", name, fit$best_rate,
              assessed$outer_rate, fresh, sum(fit$variables %in% paste0("V", 1:20)),
              length(fit$variables), seconds, load_average()))
}

if (!requireNamespace("mlbench", quietly = TRUE)) {
  cat("WR the real data sets need the mlbench package: not installed, left out\n")
  quit(save = "no")
}
real_sets <- local({
  env <- new.env()
  utils::data("Sonar", "Ionosphere", "Glass", package = "mlbench", envir = env)
  ionosphere <- env$Ionosphere
  # The first two columns are factors, of 0/1 and of 0 alone (kept: a
  # constant variable is what strict steps are for).
  ionosphere[1:2] <- lapply(ionosphere[1:2], function(v) as.numeric(as.character(v)))
  list(Sonar = list(x = env$Sonar[, 1:60], y = env$Sonar$Class),
       Ionosphere = list(x = ionosphere[, 1:34], y = ionosphere$Class),
       Glass = list(x = env$Glass[, 1:9], y = env$Glass$Type))
})

# Stratified halves: each class's records dealt at random to the two parts.
halves <- function(y, seed) {
  set.seed(seed)
  part <- integer(length(y))
  for (level in levels(y)) {
    members <- which(y == level)
    part[members] <- sample(rep_len(1:2, length(members)))
  }
  part == 1L
}

cat(sprintf("WR held-out error over %d random halves (mean; the part that chose the model predicts the other)\n",
            repeats))
cat(sprintf("   %-46s %10s %10s %10s\n", "setting (max_steps = Inf)", names(real_sets)[1], names(real_sets)[2],
            names(real_sets)[3]))
for (name in names(settings)) {
  errors <- vapply(real_sets, function(set) {
    mean(vapply(seq_len(repeats), function(r) {
      train <- halves(set$y, 100 + r)
      fit <- do.call(knn_select, c(list(set$x[train, ], set$y[train], verbose = FALSE, threads = threads),
                                   settings[[name]]))
      mean(predict(fit, set$x[!train, ], threads = threads) != set$y[!train])
    }, numeric(1)))
  }, numeric(1))
  cat(sprintf("   %-46s %10.4f %10.4f %10.4f\n", name, errors[1], errors[2], errors[3]))
}
cat(sprintf("load average at the end %s\n", load_average()))
