# Stepwise variable selection under leave-one-out.

knn_select <- function(x, ...) UseMethod("knn_select")

knn_select.formula <- function(formula, data, ...) {
  if (missing(data)) stop_arg("data", "a data frame holding the variables of 'formula'", "it is missing")
  frame <- model.frame(formula, data = data, na.action = NULL)
  y <- model.response(frame)
  x <- frame[, -1L, drop = FALSE]
  knn_select.default(x, y, ...)
}

knn_select.default <- function(x, y, k = 1:10, direction = c("forward", "backward"),
                               scaling = c("none", "sd", "mad"), max_steps = Inf,
                               cache = FALSE, verbose = interactive(), workers = NULL, ...) {
  x <- as_variable_matrix(x, "x")
  if (nrow(x) < 2L) stop_arg("x", "a matrix with at least two records", sprintf("it has %d", nrow(x)))
  y <- droplevels(as_class_factor(y, nrow(x), "y"))
  direction <- match.arg(direction)
  scaling <- match.arg(scaling)
  k <- check_k(k, nrow(x) - 1L)
  if (!is.numeric(max_steps) || length(max_steps) != 1L || is.na(max_steps) || max_steps < 0 ||
      (is.finite(max_steps) && max_steps != round(max_steps))) {
    stop_arg("max_steps", "a whole number of 0 or more, or Inf", "it is not")
  }
  cache <- check_flag(cache, "cache")
  verbose <- check_flag(verbose, "verbose")
  workers <- check_workers(workers)

  # The option lets the tests simulate Ctrl-C after a given number of runs.
  .Call("quorbel_watch_start", verbose, ncol(x) + 1L,
        as.integer(getOption("quorbel.interrupt_after_runs", 0L)), PACKAGE = "quorbel")
  watching <- TRUE
  on.exit(if (watching) .Call("quorbel_watch_stop", PACKAGE = "quorbel"))
  steps <- if (is.finite(max_steps)) as.integer(max_steps) else -1L
  out <- if (is.null(workers)) {
    call_knnvar(x, y, k = k, leave_one_out = 1L, weights = rep(0, ncol(x)),
                scaling = scaling_code(scaling), backward = direction == "backward",
                max_steps = steps, cache = cache)
  } else {
    parallel_search(x, y, k, backward = direction == "backward", scaling = scaling_code(scaling),
                    max_steps = steps, workers = workers)
  }
  seen <- .Call("quorbel_watch_stop", PACKAGE = "quorbel")
  watching <- FALSE
  if (seen$interrupted) {
    # The search stopped between two runs and released the engine; hand the
    # interrupt on to R.
    # An interrupt condition that also stops like an error when nothing
    # handles it.
    stop(errorCondition("knn_select interrupted by the user",
                        class = c("quorbel_interrupt", "interrupt"), call = sys.call(-1)))
  }
  check_status(out)

  weights <- stats::setNames(out$weight_data[-1L], colnames(x))
  scaled <- scaling != "none" && out$scaling == 1L
  factors <- if (scaling == "none") NULL else stats::setNames(out$scale_factors[-1L], colnames(x))
  rates <- stats::setNames(out$error_rates, k)
  structure(list(variables = colnames(x)[weights > 0],
                 weights = weights,
                 rates = rates,
                 best_k = k[out$best_k_index + 1L],
                 best_rate = rates[[out$best_k_index + 1L]],
                 k = k,
                 direction = direction,
                 scaling = scaling,
                 scaled = scaled,
                 scale_factors = factors,
                 x = x,
                 x_used = if (scaled) {
                   used <- out$train_data[, -1L, drop = FALSE]
                   dimnames(used) <- dimnames(x)
                   used
                 } else x,
                 y = y,
                 levels = levels(y),
                 path = selection_path(seen, colnames(x), k, scaling)),
            class = "knn_selection")
}

# The accepted steps of the search(es) as a data frame, first runs included.
selection_path <- function(seen, variables, k, scaling) {
  column <- seen$column
  change <- ifelse(column < 0L, "start",
                   ifelse(column == 0L, "class column",
                          paste(ifelse(seen$weight > 0, "+", "-"),
                                c("", variables)[pmax(column, 0L) + 1L])))
  data.frame(search = if (scaling == "none") rep("unscaled", length(column))
                      else c("unscaled", "scaled")[seen$search + 1L],
             step = stats::ave(seq_along(column), seen$search, FUN = seq_along) - 1L,
             change = change,
             rate = seen$best_rate,
             best_k = k[seen$best_k_index + 1L],
             stringsAsFactors = FALSE)
}

print.knn_selection <- function(x, ...) {
  cat(sprintf("k-nearest-neighbour %s under leave-one-out\n",
              if (x$direction == "forward") "forward selection" else "backward elimination"))
  cat(sprintf("Chosen variables (%d of %d): %s\n", length(x$variables), length(x$weights),
              if (length(x$variables)) paste(x$variables, collapse = ", ") else "none (majority class)"))
  if (x$scaling != "none") {
    cat(sprintf("Scaling by %s: %s\n", x$scaling,
                if (x$scaled) "the scaled search won" else "the unscaled search won (or tied)"))
  }
  cat(sprintf("Best k: %d, leave-one-out error rate %.4f\n", x$best_k, x$best_rate))
  invisible(x)
}

summary.knn_selection <- function(object, ...) {
  structure(list(selection = object), class = "summary.knn_selection")
}

print.summary.knn_selection <- function(x, ...) {
  s <- x$selection
  print(s)
  cat("\nLeave-one-out error rate by k:\n")
  print(round(s$rates, 4))
  cat("\nSelection path:\n")
  path <- s$path
  path$rate <- round(path$rate, 4)
  print(path, row.names = FALSE)
  if (!is.null(s$scale_factors)) {
    cat(sprintf("\nScale factors (%s):\n", s$scaling))
    print(signif(s$scale_factors, 4))
  }
  invisible(x)
}

predict.knn_selection <- function(object, newdata, k = object$best_k, ...) {
  if (missing(newdata)) stop_arg("newdata", "a matrix or data frame of new records", "it is missing")
  truth <- NULL
  if (is.data.frame(newdata)) {
    missing_vars <- setdiff(colnames(object$x), names(newdata))
    if (length(missing_vars)) {
      stop_arg("newdata", "a data frame with the training variables",
               sprintf("%s missing", paste(sQuote(missing_vars), collapse = ", ")))
    }
    class_column <- setdiff(names(newdata), colnames(object$x))
    class_column <- class_column[vapply(newdata[class_column], function(c) is.factor(c) || is.character(c), logical(1))]
    if (length(class_column) == 1L) truth <- newdata[[class_column]]
    newdata <- newdata[, colnames(object$x), drop = FALSE]
  }
  newdata <- as_variable_matrix(newdata, "newdata")
  if (ncol(newdata) != ncol(object$x)) {
    stop_arg("newdata", sprintf("a matrix of %d variables like the training data", ncol(object$x)),
             sprintf("it has %d", ncol(newdata)))
  }
  if (!is.null(colnames(newdata)) && !all(colnames(newdata) == colnames(object$x)) &&
      !all(grepl("^V[0-9]+$", colnames(newdata)))) {
    stop_arg("newdata", "columns named like the training data", "the names differ")
  }
  k <- check_k(k, nrow(object$x))
  ks <- unique(c(k, object$k))
  result <- knn_test(object$x, newdata, object$y, test_cl = truth, k = ks,
                     weights = object$weights,
                     scale_factors = if (object$scaled) object$scale_factors else NULL)
  if (is.null(truth)) return(result$predictions)
  structure(result$predictions, rates = result$rates[order(ks)])
}
