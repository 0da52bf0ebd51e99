# Input checks shared by the R functions: each stops with a message naming
# the argument, what was expected and what was given.  Every limit of the
# native entry point is checked here first, so that no call from R reaches
# it with an argument block it would refuse.

stop_arg <- function(arg, expected, given) {
  stop(sprintf("'%s' must be %s; %s", arg, expected, given), call. = FALSE)
}

# Names for a message, quoted, the first ten of a long list.
quoted_names <- function(names, most = 10L) {
  shown <- paste(sQuote(utils::head(names, most)), collapse = ", ")
  if (length(names) > most) sprintf("%s and %d more", shown, length(names) - most) else shown
}

# What a value is, in a few words, for the messages.
describe <- function(x) {
  if (is.null(x)) return("it is NULL")
  if (is.atomic(x) && !is.factor(x) && is.null(dim(x)) && length(x) == 1L) {
    text <- is.character(x) && !is.na(x)
    return(sprintf("it is %s", if (text) sprintf("%s (a character string)", dQuote(x, FALSE)) else format(x)))
  }
  kind <- if (is.matrix(x)) sprintf("a %s matrix", typeof(x))
          else if (is.data.frame(x)) "a data frame"
          else if (is.factor(x)) "a factor"
          else sprintf("of class %s", class(x)[1L])
  sprintf("it is %s of length %d", kind, length(x))
}

# The largest count the native entry point can hold.
int_limit <- .Machine$integer.max

# A numeric matrix of the variables, from a matrix, a data frame or a
# numeric vector (one variable).  Column names are kept as given (NULL when
# there are none); records must number at least min_records.
as_variable_matrix <- function(x, arg, min_records = 1L) {
  if (is.data.frame(x)) {
    numeric_columns <- vapply(x, function(col) (is.numeric(col) || is.logical(col)) &&
                                               !is.factor(col) && is.null(dim(col)), logical(1))
    if (!all(numeric_columns)) {
      stop_arg(arg, "numeric", sprintf("column(s) %s are not",
                                       paste(sQuote(names(x)[!numeric_columns]), collapse = ", ")))
    }
    x <- as.matrix(x)
    if (ncol(x) == 0L) x <- matrix(numeric(0), nrow(x), 0L)
  }
  if (is.null(dim(x)) && is.atomic(x) && (is.numeric(x) || is.logical(x)) && !is.factor(x)) {
    x <- matrix(x, ncol = 1L)
  }
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    stop_arg(arg, "a numeric matrix or data frame", describe(x))
  }
  # Only a matrix of another type is converted: setting the mode a large
  # matrix already has gives R's wrapper of it, which the first native
  # call reading it through cbind() copies whole, and the copy lives as
  # long as the wrapper (the run's data, the fit's x).
  if (!is.double(x)) storage.mode(x) <- "double"
  if (ncol(x) < 1L) stop_arg(arg, "a matrix with at least one variable", "it has no columns")
  if (ncol(x) >= int_limit) stop_arg(arg, sprintf("a matrix of fewer than %d variables", int_limit), "it has more")
  if (nrow(x) < min_records) {
    stop_arg(arg, sprintf("a matrix with at least %d record%s", min_records,
                          if (min_records == 1L) "" else "s"),
             sprintf("it has %d", nrow(x)))
  }
  # The least and the greatest value are finite exactly when every value
  # is: found without a logical matrix the size of x, which only a
  # refusal needs.
  if (!(is.finite(min(x)) && is.finite(max(x)))) {
    where <- which(!is.finite(x), arr.ind = TRUE)[1L, ]
    variable <- if (is.null(colnames(x))) sprintf("%d", where[2L]) else sQuote(colnames(x)[where[2L]])
    stop_arg(arg, "free of missing and non-finite values",
             sprintf("row %d of variable %s holds %s", where[1L], variable,
                     format(x[where[1L], where[2L]])))
  }
  x
}

# Variable names that identify each column: missing names are refused, and
# so are repeated ones, since a variable is found again by its name.
check_variable_names <- function(x, arg) {
  names <- colnames(x)
  if (is.null(names)) return(invisible(x))
  if (anyNA(names) || any(names == "")) {
    stop_arg(arg, "named in every column, or in none", sprintf("column %d has no name",
                                                              which(is.na(names) | names == "")[1L]))
  }
  if (anyDuplicated(names)) {
    stop_arg(arg, "of distinct variable names", sprintf("%s occurs more than once",
                                                         sQuote(names[anyDuplicated(names)])))
  }
  invisible(x)
}

# The columns of new records that match the training variables: by name
# when both sides have names (new records may then hold more columns, in any
# order), otherwise by position.
match_variables <- function(new, reference, arg, like) {
  variables <- colnames(reference)
  if (!is.null(variables) && !is.null(colnames(new))) {
    absent <- setdiff(variables, colnames(new))
    if (length(absent) == 0L) {
      needed <- colnames(new)[colnames(new) %in% variables]
      if (anyDuplicated(needed)) {
        stop_arg(arg, "of distinct variable names", sprintf("%s occurs more than once",
                                                             sQuote(needed[anyDuplicated(needed)])))
      }
      return(new[, variables, drop = FALSE])
    }
    if (ncol(new) == length(variables)) {
      stop_arg(arg, sprintf("named like %s (or not named)", like),
               sprintf("%s missing", paste(sQuote(absent), collapse = ", ")))
    }
  }
  if (ncol(new) != ncol(reference)) {
    stop_arg(arg, sprintf("of %d variables like %s", ncol(reference), like),
             sprintf("it has %d", ncol(new)))
  }
  new
}

# The classes as a factor, checked against the rows.
as_class_factor <- function(y, n, arg) {
  if (is.null(y)) stop_arg(arg, "given", "it is NULL")
  if (!is.null(dim(y))) stop_arg(arg, "a vector or factor", "it has dimensions")
  if (!is.factor(y) && !(is.atomic(y) && (is.character(y) || is.numeric(y) || is.logical(y)))) {
    stop_arg(arg, "a factor, or a character, numeric or logical vector", describe(y))
  }
  if (anyNA(y) || (is.factor(y) && anyNA(levels(y)))) {
    stop_arg(arg, "free of missing values", sprintf("it holds %d NA", sum(is.na(y) | is.na(as.character(y)))))
  }
  if (length(y) != n) {
    stop_arg(arg, sprintf("of length %d (one class per record)", n),
             sprintf("it has length %d", length(y)))
  }
  if (is.numeric(y) && !is.factor(y) && any(y != round(y))) {
    # Measurements, not classes: each distinct value would become a class.
    stop_arg(arg, "classes (a factor, or character, logical or whole-number values)",
             sprintf("it holds %s, which is not a whole number; %s",
                     format(y[y != round(y)][1L]), "if each distinct value is a class, give factor() of it"))
  }
  if (!is.factor(y)) y <- factor(y)
  if (nlevels(y) >= int_limit) stop_arg(arg, sprintf("of fewer than %d classes", int_limit), "it has more")
  y
}

# Neighbour counts: whole numbers from 1 to the number of candidates; with
# single, exactly one.
check_k <- function(k, candidates, arg = "k", single = FALSE) {
  what <- if (single) "a whole number" else "a non-empty vector of whole numbers"
  if (!is.numeric(k) || is.factor(k) || length(k) < 1L || (single && length(k) != 1L) || anyNA(k)) {
    stop_arg(arg, what, if (is.numeric(k) && anyNA(k)) "it holds NA" else describe(k))
  }
  if (length(k) >= int_limit) stop_arg(arg, sprintf("of fewer than %d numbers", int_limit), "it is longer")
  if (any(k < 1)) stop_arg(arg, "at least 1", sprintf("it holds %s", format(min(k))))
  if (any(k > candidates)) {
    stop_arg(arg, sprintf("at most %d (the number of candidate neighbours)", candidates),
             sprintf("it holds %s", format(max(k))))
  }
  if (any(k != round(k))) stop_arg(arg, if (single) "a whole number" else "whole numbers", sprintf("it holds %s", format(k[k != round(k)][1L])))
  as.integer(k)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) stop_arg(arg, "TRUE or FALSE", describe(x))
  x
}

# One of the given choices, by full or partial name; the choices themselves
# (the default) mean the first.
check_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[[1L]])
  hit <- if (is.character(x) && length(x) == 1L && !is.na(x)) pmatch(x, choices) else NA
  if (is.na(hit)) {
    stop_arg(arg, sprintf("one of %s", paste(dQuote(choices, FALSE), collapse = ", ")),
             if (is.character(x) && length(x) == 1L) sprintf("it is %s", dQuote(x, FALSE)) else describe(x))
  }
  choices[[hit]]
}

# The step limit as the entry point takes it: -1 for none.
check_max_steps <- function(max_steps) {
  if (!is.numeric(max_steps) || length(max_steps) != 1L || is.na(max_steps) || max_steps < 0 ||
      (is.finite(max_steps) && max_steps != round(max_steps))) {
    stop_arg("max_steps", "a whole number of 0 or more, or Inf", describe(max_steps))
  }
  if (max_steps >= int_limit) -1L else as.integer(max_steps)
}

# Non-negative finite weights, one per variable.
check_weights <- function(weights, variables) {
  if (!is.numeric(weights) || is.factor(weights) || length(weights) != variables ||
      any(!is.finite(weights)) || any(weights < 0)) {
    stop_arg("weights", sprintf("%d finite non-negative numbers, one per variable", variables),
             describe(weights))
  }
  as.double(weights)
}

# Spreads to divide the variables by: positive and finite, one per variable.
check_scale_factors <- function(scale_factors, variables) {
  if (!is.numeric(scale_factors) || is.factor(scale_factors) || length(scale_factors) != variables ||
      any(!is.finite(scale_factors)) || any(scale_factors <= 0)) {
    stop_arg("scale_factors", sprintf("%d positive finite numbers, one per variable", variables),
             if (is.numeric(scale_factors) && length(scale_factors) == variables)
               sprintf("it holds %s", format(scale_factors[!is.finite(scale_factors) | scale_factors <= 0][1L]))
             else describe(scale_factors))
  }
  as.double(scale_factors)
}

# Arguments that no parameter takes would be dropped without a word.
check_no_extra_arguments <- function(...) {
  extra <- ...names()
  if (...length()) {
    shown <- if (is.null(extra) || all(extra == "")) sprintf("%d unnamed", ...length())
             else paste0("'", extra[extra != ""], "'", collapse = ", ")
    stop(sprintf("unused argument(s): %s", shown), call. = FALSE)
  }
}
