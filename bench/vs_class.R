# The same work done with quorbel and with the class package, in one R
# process, on generated data:
#   W1  forward selection, 2000 records x 30 variables (5 informative),
#       3 classes, k = 1, 3, 5, 7, 9: knn_select against knn.cv in an R loop
#       that applies the same search rules, on one core and then with
#       quorbel's threads left to their default (every core), class on its
#       one core either way;
#   W2  test-set evaluation, 2500 training and 2500 test records,
#       20 variables, 4 classes, the same ks: knn_test against knn;
#   W3  backward elimination, 1000 x 20, 2 classes, with and without the
#       difference cache, against knn.cv in the same loop.
# For each workload it prints both times (the median of several runs),
# their ratio, and the engine's rate of distance terms beside that of a
# plain vectorised loop measured in the same process.  Figures are of one
# core unless said otherwise.
#
# Usage: Rscript vs_class.R PLAIN_LOOP_C [RUNS]

suppressPackageStartupMessages({
  library(quorbel)
  library(class)
})
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
plain_source <- if (length(args) >= 1L) args[[1L]] else "bench/plain_loop.c"
runs <- if (length(args) >= 2L) as.integer(args[[2L]]) else 3L
ks <- c(1L, 3L, 5L, 7L, 9L)

# ---- the search with class::knn.cv ------------------------------------------

# Leave-one-out rates for every k with the variables switched on; with none,
# every record is predicted as the majority class (the lowest among equals).
class_rates <- function(x, y, on) {
  if (!any(on)) {
    counts <- tabulate(as.integer(y), nlevels(y))
    return(rep(1 - max(counts) / length(y), length(ks)))
  }
  xs <- x[, on, drop = FALSE]
  vapply(ks, function(k) mean(knn.cv(xs, y, k = k) != y), numeric(1))
}

# The search rules of knn_select: column 0 (the class column) is a
# candidate like any variable, the last of equal candidates wins, a step is
# taken when it is not worse, and a candidate is scored by its lowest rate
# (the last of equal rates).  Column 0 never changes the variables in use,
# so its rates are the kept ones and knn.cv is not run for it.
class_search <- function(x, y, backward) {
  p <- ncol(x)
  weight <- rep(if (backward) 1 else 0, p + 1L)
  kept <- class_rates(x, y, weight[-1L] == 1)
  best <- min(kept)
  candidate_runs <- 0L
  n <- nrow(x)
  terms <- sum(weight[-1L]) * n * (n - 1)
  repeat {
    step_best <- 1.1
    chosen <- NA_integer_
    chosen_rates <- NULL
    for (j in 0:p) {
      if (weight[j + 1L] == (if (backward) 0 else 1)) next
      trial <- weight
      trial[j + 1L] <- if (backward) 0 else 1
      on <- trial[-1L] == 1
      rates <- if (j == 0L) kept else class_rates(x, y, on)
      candidate_runs <- candidate_runs + 1L
      terms <- terms + sum(on) * n * (n - 1)
      score <- 1.1
      for (r in rates) if (score >= r) score <- r
      if (score <= step_best) {
        step_best <- score
        chosen <- j
        chosen_rates <- rates
      }
    }
    if (is.na(chosen) || best < step_best) break
    weight[chosen + 1L] <- if (backward) 0 else 1
    best <- step_best
    kept <- chosen_rates
  }
  list(weights = weight[-1L], rate = best, candidate_runs = candidate_runs, terms = terms)
}

# ---- the plain loop ---------------------------------------------------------

load_plain_loop <- function(source) {
  dir <- tempfile("plain_loop")
  dir.create(dir)
  file.copy(source, file.path(dir, "plain_loop.c"))
  writeLines("PKG_CFLAGS = -ffp-contract=off", file.path(dir, "Makevars"))
  old <- setwd(dir)
  on.exit(setwd(old))
  # Built the way a plain vectorised loop is built: with -O3 in place of
  # R's own -O2 (which would not vectorise it).
  out <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "plain_loop.c"),
                 stdout = TRUE, stderr = TRUE, env = "MAKEFLAGS=CFLAGS=-O3")
  if (!file.exists(file.path(dir, paste0("plain_loop", .Platform$dynlib.ext)))) {
    stop("could not build the plain loop:\n", paste(out, collapse = "\n"))
  }
  dyn.load(file.path(dir, paste0("plain_loop", .Platform$dynlib.ext)))
}

# Terms per second of the plain loop: test records against 2500 training
# records over 20 variables, as in W2.
plain_rate <- function(x, test) {
  seconds <- .C("plain_loop_seconds", as.double(x), nrow(x), ncol(x), as.double(test),
                nrow(test), seconds = double(1))$seconds
  nrow(x) * ncol(x) * nrow(test) / seconds
}

# ---- timing -----------------------------------------------------------------

report <- function(name, quorbel_time, class_time, terms, plain, note = "") {
  cat(sprintf("%-34s quorbel %8.3f s   class %8.3f s   ratio %7.1f x   engine %.2e terms/s   plain loop %.2e terms/s (%.2f of it)%s\n",
              name, quorbel_time, class_time, class_time / quorbel_time, terms / quorbel_time,
              plain, (terms / quorbel_time) / plain, note))
}

same_choice <- function(selection, search) {
  identical(unname(selection$weights > 0), search$weights == 1)
}

# ---- run --------------------------------------------------------------------

cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, class %s, quorbel %s; median of %d runs per figure; one core\n",
            getRversion(), packageVersion("class"), packageVersion("quorbel"), runs))
load_plain_loop(plain_source)

w2 <- generate(5000, 20, 20, 4, 0.5, 2)
w2_train <- w2$x[1:2500, ]
w2_test <- w2$x[2501:5000, ]
plain <- stats::median(vapply(seq_len(max(runs, 5L)), function(i) plain_rate(w2_train, w2_test[1:500, ]),
                              numeric(1)))
cat(sprintf("plain vectorised loop: %.2e terms/s\n\n", plain))

# W1
w1 <- generate(2000, 30, 5, 3, 1.0, 1)
q1 <- median_time(function() knn_select(w1$x, w1$y, k = ks, direction = "forward", verbose = FALSE))
# class breaks vote ties at random: every timed search starts from the same
# seed, so that each follows the same path.
c1 <- median_time(function() {
  set.seed(11)
  class_search(w1$x, w1$y, backward = FALSE)
})
# The two searches can take different paths (vote ties), hence also the
# ratio of the times per candidate run.
path_note <- function(work, selection, search, quorbel_time, class_time) {
  sprintf("   [candidate runs: quorbel %d, class loop %d (%.1f x per candidate run); same variables: %s]",
          work$runs, search$candidate_runs,
          (class_time / search$candidate_runs) / (quorbel_time / work$runs),
          same_choice(selection, search))
}
work1 <- quorbel_work(q1$value, 2000, backward = FALSE)
report("W1 forward selection 2000x30", q1$seconds, c1$seconds, work1$terms, plain,
       path_note(work1, q1$value, c1$value, q1$seconds, c1$seconds))
# The same search on every core (threads left to their default), each
# step's candidates side by side, against class on its one core: what an R
# user gets from either.
q1t <- median_time(function() {
  options(quorbel.threads = NULL)
  on.exit(options(quorbel.threads = 1L))
  knn_select(w1$x, w1$y, k = ks, direction = "forward", verbose = FALSE)
})
stopifnot(identical(q1t$value, q1$value))
cores <- local({
  old <- options(quorbel.threads = NULL)
  on.exit(options(old))
  quorbel:::resolve_threads(NULL)
})
report(sprintf("W1 on %d threads", cores), q1t$seconds, c1$seconds, work1$terms, plain,
       path_note(work1, q1t$value, c1$value, q1t$seconds, c1$seconds))

# W2
q2 <- median_time(function() knn_test(w2_train, w2_test, w2$y[1:2500], w2$y[2501:5000], k = ks))
c2 <- median_time(function() vapply(ks, function(k) mean(knn(w2_train, w2_test, w2$y[1:2500], k = k) != w2$y[2501:5000]), numeric(1)))
report("W2 test set 2500+2500x20", q2$seconds, c2$seconds, 2500 * 2500 * 20, plain,
       sprintf("   [largest rate difference %.4f: class breaks vote ties at random]",
               max(abs(unname(q2$value$rates) - c2$value))))

# W3
w3 <- generate(1000, 20, 5, 2, 1.0, 3)
c3 <- median_time(function() {
  set.seed(13)
  class_search(w3$x, w3$y, backward = TRUE)
})
q3 <- median_time(function() knn_select(w3$x, w3$y, k = ks, direction = "backward", verbose = FALSE))
q3c <- median_time(function() knn_select(w3$x, w3$y, k = ks, direction = "backward", cache = TRUE,
                                         verbose = FALSE))
work3 <- quorbel_work(q3$value, 1000, backward = TRUE)
report("W3 backward elimination 1000x20", q3$seconds, c3$seconds, work3$terms, plain,
       path_note(work3, q3$value, c3$value, q3$seconds, c3$seconds))
report("W3 the same with the cache", q3c$seconds, c3$seconds, work3$terms, plain,
       path_note(work3, q3c$value, c3$value, q3c$seconds, c3$seconds))
cat(sprintf("\nload average at the end %s\n", load_average()))
