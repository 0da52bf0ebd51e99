# What the R benchmarks share: generated data, timing and the machine's load.

# Records of `classes` classes; the first `informative` variables are shifted
# by a class-dependent amount, the others are noise.
generate <- function(n, p, informative, classes, shift, seed) {
  set.seed(seed)
  y <- factor(sample(seq_len(classes) - 1L, n, replace = TRUE))
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, sprintf("v%02d", seq_len(p))))
  centres <- matrix(rnorm(classes * informative, sd = shift), classes, informative)
  x[, seq_len(informative)] <- x[, seq_len(informative)] + centres[as.integer(y), , drop = FALSE]
  list(x = x, y = y)
}

# The median elapsed time of `times` calls of expr_fun, and the last value.
median_time <- function(expr_fun, times = runs) {
  elapsed <- numeric(times)
  value <- NULL
  for (i in seq_len(times)) {
    gc(FALSE)
    t0 <- proc.time()[["elapsed"]]
    value <- expr_fun()
    elapsed[i] <- proc.time()[["elapsed"]] - t0
  }
  list(seconds = stats::median(elapsed), value = value)
}

load_average <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3], collapse = " ")
