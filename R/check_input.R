# Input checks shared by the R functions: each stops with a message naming
# the argument, what was expected and what was given.

stop_arg <- function(arg, expected, given) {
  stop(sprintf("'%s' must be %s; %s", arg, expected, given), call. = FALSE)
}

# A numeric matrix of the variables, from a matrix or a data frame.
as_variable_matrix <- function(x, arg) {
  if (is.data.frame(x)) {
    numeric_columns <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(numeric_columns)) {
      stop_arg(arg, "numeric", sprintf("column(s) %s are not",
                                       paste(sQuote(names(x)[!numeric_columns]), collapse = ", ")))
    }
    x <- as.matrix(x)
  }
  if (is.vector(x) && is.numeric(x)) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    stop_arg(arg, "a numeric matrix or data frame", sprintf("it is %s", class(x)[1L]))
  }
  storage.mode(x) <- "double"
  if (ncol(x) < 1L) stop_arg(arg, "a matrix with at least one variable", "it has no columns")
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  bad <- !is.finite(x)
  if (any(bad)) {
    where <- which(bad, arr.ind = TRUE)[1L, ]
    stop_arg(arg, "free of missing and non-finite values",
             sprintf("row %d of variable %s holds %s", where[1L], sQuote(colnames(x)[where[2L]]),
                     format(x[where[1L], where[2L]])))
  }
  x
}

# The classes as a factor without unused levels, checked against the rows.
as_class_factor <- function(y, n, arg) {
  if (is.null(y)) stop_arg(arg, "given", "it is NULL")
  if (is.data.frame(y) || is.matrix(y)) stop_arg(arg, "a vector or factor", "it has dimensions")
  if (anyNA(y)) stop_arg(arg, "free of missing values", sprintf("it holds %d NA", sum(is.na(y))))
  if (!is.factor(y)) {
    if (!(is.atomic(y) && (is.character(y) || is.numeric(y) || is.logical(y)))) {
      stop_arg(arg, "a factor, or a character, numeric or logical vector",
               sprintf("it is %s", class(y)[1L]))
    }
    y <- factor(y)
  }
  if (length(y) != n) {
    stop_arg(arg, sprintf("of length %d (one class per record)", n),
             sprintf("it has length %d", length(y)))
  }
  y
}

# Neighbour counts: whole numbers from 1 to the number of candidates.
check_k <- function(k, candidates) {
  if (!is.numeric(k) || length(k) < 1L || anyNA(k)) {
    stop_arg("k", "a non-empty vector of whole numbers", "it is not")
  }
  if (any(k != round(k))) stop_arg("k", "whole numbers", sprintf("it holds %s", format(k[k != round(k)][1L])))
  if (any(k < 1)) stop_arg("k", "at least 1", sprintf("it holds %s", format(min(k))))
  if (any(k > candidates)) {
    stop_arg("k", sprintf("at most %d (the number of candidate neighbours)", candidates),
             sprintf("it holds %s", format(max(k))))
  }
  as.integer(k)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) stop_arg(arg, "TRUE or FALSE", "it is not")
  x
}
