# Continuous two-class data: no two distances are equal, so with odd k no
# vote can tie and the results must equal class::knn's exactly.
two_class_data <- function(seed, n, p) {
  set.seed(seed)
  y <- factor(sample(c("a", "b"), n, replace = TRUE))
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  x[, 1] <- x[, 1] + 1.5 * (y == "b")
  if (p >= 2) x[, 2] <- x[, 2] - 0.8 * (y == "b")
  list(x = x, y = y)
}

# Progress lines with their durations (12s, 4m05s, 1h02m) replaced by T.
without_times <- function(lines) gsub("\\b[0-9]+(s|m[0-9]{2}s|h[0-9]{2}m)\\b", "T", lines)

# A result without the call that made it (and a formula's terms): for
# comparing results of calls written differently.
without_call <- function(result) result[setdiff(names(result), c("call", "terms"))]

# The warnings of a call, and its value.
with_warnings <- function(expr) {
  caught <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    caught[[length(caught) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = caught)
}
