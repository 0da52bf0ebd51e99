# The outcome of a model: classes (a factor, character or logical y; a
# whole-number y given as factor(y)) or a numeric outcome, a k-nearest-
# neighbour regression, whose prediction at k is the mean outcome of the
# neighbours that would vote for a class and whose error is the mean
# squared error.

is_regression <- function(y) is.numeric(y) && !is.factor(y)

# The outcome y of n records: a numeric vector for a regression (finite, of
# length n, not constant when `varies`), else the classes as a factor.
as_outcome <- function(y, n, arg, varies = TRUE) {
  if (!is_regression(y) || !is.null(dim(y))) return(as_class_factor(y, n, arg))
  if (length(y) != n) {
    stop_arg(arg, sprintf("of length %d (one outcome per record)", n), sprintf("it has length %d", length(y)))
  }
  if (!all(is.finite(y))) {
    stop_arg(arg, "finite (a numeric outcome without NA, NaN or Inf)",
             sprintf("record %d holds %s", which(!is.finite(y))[1L], format(y[!is.finite(y)][1L])))
  }
  if (varies && n > 0L && all(y == y[1L])) {
    stop_arg(arg, "a numeric outcome that varies (or classes: give factor() of it)",
             sprintf("every record holds %s", format(y[1L])))
  }
  as.double(y)
}

# The power of two that brings every outcome of a regression (training and
# test) within [-1/2, 1/2], where the engine takes them: every squared
# error then lies within [0, 1], as the search's rates must.  Multiplying
# by a power of two is exact, so the engine's sums are those of the
# outcomes themselves, scaled, and scaling back gives their bits.
outcome_scale <- function(...) {
  values <- c(...)
  largest <- max(abs(values))
  if (largest == 0) return(1)
  scale <- 2^(floor(log2(largest)) + 1)
  while (largest / scale > 0.5) scale <- scale * 2
  while (largest / scale <= 0.25 && scale > 2^-1000) scale <- scale / 2
  if (!all(values / scale * scale == values)) {
    stop_arg("y", "a numeric outcome whose values lie within 1000 binary orders of magnitude of each other",
             sprintf("it spans %s to %s", format(min(abs(values[values != 0]))), format(largest)))
  }
  scale
}

# The words of a model's error, for the prints.
error_words <- function(regression) {
  if (regression) "mean squared error" else "misclassification rate"
}

refuse_votes_for_regression <- function(y, arg, given) {
  if (is_regression(y)) {
    stop_arg(arg, "left at its default for a numeric outcome (a regression's neighbours cast no votes, so it has no vote shares)",
             given)
  }
}

# A fitted model's training outcome as its runs take it: the numeric
# outcome of a regression, else the classes with the model's levels.
model_outcome <- function(object) {
  if (isTRUE(object$regression)) object$y else factor(object$y, levels = object$levels)
}
