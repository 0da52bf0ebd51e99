# Generated data of the benchmarks: records of `classes` classes; the first
# `informative` variables are shifted by a class-dependent amount, the
# others are noise.
generate <- function(n, p, informative, classes, shift, seed) {
  set.seed(seed)
  y <- factor(sample(seq_len(classes) - 1L, n, replace = TRUE))
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, sprintf("v%02d", seq_len(p))))
  centres <- matrix(rnorm(classes * informative, sd = shift), classes, informative)
  x[, seq_len(informative)] <- x[, seq_len(informative)] + centres[as.integer(y), , drop = FALSE]
  list(x = x, y = y)
}
