# A selection search's candidates on threads against worker processes,
# timed through the R package on this machine: each search of the table
# with threads = 1, 2, 4, 8 and 15 (a step's candidates side by side, or
# the threads within each run where a run is large enough), then with 8
# worker processes (one thread each), and with the default (threads left
# NULL: every core).  Every result is checked to be identical() to the
# one-thread search's.
#   W1         forward selection, 2,000 x 30 (5 informative), 3 classes,
#              k = 1, 3, 5, 7, 9 (bench/vs_class.R's W1)
#   wide       forward selection, 72 x 7,129, k = 1, 3, 5, 10 steps (the
#              vignette's wide design, bench/wide_data.R)
#   satellite  backward elimination, 6,435 x 36, 6 classes, k = 1, 3, 5
#   letter     backward elimination, 20,000 x 16, 26 classes, k = 1, 3, 5
#   shuttle    backward elimination, 58,000 x 9, 7 classes, k = 1, 3, 5
#   assess     the vignette's 10-fold knn_assess of the wide design (seed 1,
#              max_steps = 10, the default k list), timed once
# (satellite, letter and shuttle from mlbench, left out without it).  Each figure is the
# median of RUNS timed calls (1 for the three real data sets), with the
# machine's load average when it was taken: the machine is shared.
#
# Usage: Rscript selection_threads.R [RUNS] [SEARCH...]   (default: 5, every search)

suppressPackageStartupMessages(library(quorbel))
script <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[[1L]]) else 5L
wanted <- if (length(args) >= 2L) args[-1L] else c("W1", "wide", "satellite", "letter", "shuttle", "assess")

searches <- list(
  W1 = function() c(generate(2000, 30, 5, 3, 1.0, 1), list(k = c(1, 3, 5, 7, 9), direction = "forward", max_steps = -1L, times = runs)),
  wide = function() c(wide_data(), list(k = c(1, 3, 5), direction = "forward", max_steps = 10L, times = runs)),
  satellite = function() {
    s <- new.env(); utils::data("Satellite", package = "mlbench", envir = s)
    list(x = as.matrix(s$Satellite[, -37L]), y = s$Satellite$classes, k = c(1, 3, 5), direction = "backward", max_steps = -1L, times = 1L)
  },
  letter = function() {
    s <- new.env(); utils::data("LetterRecognition", package = "mlbench", envir = s)
    list(x = as.matrix(s$LetterRecognition[, -1L]), y = s$LetterRecognition$lettr, k = c(1, 3, 5), direction = "backward", max_steps = -1L, times = 1L)
  },
  shuttle = function() {
    s <- new.env(); utils::data("Shuttle", package = "mlbench", envir = s)
    list(x = as.matrix(s$Shuttle[, -10L]), y = s$Shuttle$Class, k = c(1, 3, 5), direction = "backward", max_steps = -1L, times = 1L)
  },
  assess = function() c(wide_data(), list(k = NULL, direction = "forward", max_steps = 10L, times = 1L,
                                          folds = 10L)))

cat(machine_line(), "\n", sep = "")
cat(sprintf("R %s, quorbel %s\n\n", getRversion(), packageVersion("quorbel")))

# The search itself, or with folds its assessment by cross-validation; a
# NULL k is the functions' default list.
search_call <- function(s, ...) {
  args <- c(list(s$x, s$y, direction = s$direction,
                 max_steps = if (s$max_steps < 0L) Inf else s$max_steps, verbose = FALSE),
            if (!is.null(s$k)) list(k = s$k), list(...))
  if (is.null(s$folds)) do.call(knn_select, args)
  else do.call(knn_assess, c(args, list(folds = s$folds, seed = 1L)))
}

search_with <- function(s, ...) median_time(function() search_call(s, ...), s$times)

for (name in wanted) {
  if (name %in% c("satellite", "letter", "shuttle") && !requireNamespace("mlbench", quietly = TRUE)) {
    cat(sprintf("%-10s mlbench is not installed: left out\n", name))
    next
  }
  s <- searches[[name]]()
  one <- search_with(s, threads = 1L)
  cat(sprintf("%-10s %-12s %8.3f s                      [load %s]\n", name, "1 thread", one$seconds, load_average()))
  for (t in c(2L, 4L, 8L, 15L)) {
    r <- search_with(s, threads = t)
    cat(sprintf("%-10s %-12s %8.3f s   %5.2f x   identical: %s   [load %s]\n", "", sprintf("%d threads", t),
                r$seconds, one$seconds / r$seconds, identical(r$value, one$value), load_average()))
  }
  w <- search_with(s, workers = 8L)
  cat(sprintf("%-10s %-12s %8.3f s   %5.2f x   identical: %s   [load %s]\n", "", "8 workers",
              w$seconds, one$seconds / w$seconds, identical(w$value, one$value), load_average()))
  d <- median_time(function() {
    options(quorbel.threads = NULL)
    on.exit(options(quorbel.threads = 1L))
    search_call(s)
  }, s$times)
  cat(sprintf("%-10s %-12s %8.3f s   %5.2f x   identical: %s   [load %s]\n", "", "default",
              d$seconds, one$seconds / d$seconds, identical(d$value, one$value), load_average()))
}
cat(sprintf("\nload average at the end %s\n", load_average()))
