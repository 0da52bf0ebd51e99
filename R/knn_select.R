# Stepwise variable selection under leave-one-out.

knn_select <- function(x, ...) UseMethod("knn_select")

knn_select.formula <- function(formula, data, subset, na.action = na.fail, ...) {
  design <- formula_design(formula, if (missing(data)) NULL else data, missing(data),
                           if (missing(subset)) NULL else substitute(subset), na.action, parent.frame())
  fit <- knn_select.default(design$x, design$y, ...)
  # predict() reads the true classes of new records from this column alone,
  # and codes their variables as design$coding says.
  fit$class_formula <- formula
  fit$coding <- design$coding
  fit$na.action <- design$na.action
  fit$call <- generic_call(match.call(), "knn_select")
  # With the formula's terms, formula() and update() see the variables that
  # "." stood for.
  fit$terms <- design$terms
  fit
}

# The call of a method as the caller wrote it, through the generic: what
# update() evaluates again with the arguments it changes.  The arguments
# that say how the work is done and not what it gives (progress, the
# difference cache, threads, workers) are left out: the result is the same for any of them, so that
# equal results have equal calls, and update() does not restart a cluster
# that may be gone.
generic_call <- function(call, generic) {
  call[[1L]] <- as.name(generic)
  call[!(names(call) %in% c("verbose", "cache", "threads", "workers"))]
}

knn_select.default <- function(x, y, k = 1:min(10, nrow(x) - 1), direction = c("forward", "backward"),
                               scaling = c("none", "sd", "mad"), max_steps = Inf,
                               strict = FALSE, ties = c("column", "votes"), screen = NULL,
                               cache = FALSE, verbose = interactive(), workers = NULL,
                               threads = NULL, ...) {
  check_no_extra_arguments(...)
  # The default k list reads nrow(x) once x is a matrix of two records or more.
  x <- as_variable_matrix(x, "x", min_records = 2L)
  check_variable_names(x, "x")
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  y <- as_outcome(y, nrow(x), "y")
  regression <- is_regression(y)
  if (!regression) y <- droplevels(y)
  direction <- check_choice(direction, c("forward", "backward"), "direction")
  scaling <- check_choice(scaling, c("none", "sd", "mad"), "scaling")
  k <- check_k(k, nrow(x) - 1L)
  max_steps <- check_max_steps(max_steps)
  strict <- check_flag(strict, "strict")
  ties <- check_choice(ties, c("column", "votes"), "ties")
  if (ties == "votes") refuse_votes_for_regression(y, "ties", "it is \"votes\"")
  screen <- check_screen(screen)
  cache <- check_flag(cache, "cache")
  verbose <- check_flag(verbose, "verbose")
  workers <- check_workers(workers)
  # The search sees the screened variables only, in their order in x (all
  # of x, not a copy of it, without a screen).
  screened <- screened_columns(x, y, screen)
  searched <- if (length(screened) == ncol(x)) x else x[, screened, drop = FALSE]
  if (is.numeric(workers) && !search_pays_for_workers(nrow(x), ncol(searched), direction == "backward", max_steps)) {
    workers <- NULL
  }
  threads <- resolve_threads(threads, workers)
  choice <- list(strict = strict, finer_ties = ties == "votes")

  watch <- watch_options(verbose, searched, label = search_progress$label,
                         step_lines = !nzchar(search_progress$label),
                         rate_scale = if (regression) outcome_scale(y)^2 else 1)
  out <- if (is.null(workers)) {
    do.call(call_engine, c(list(searched, y, k = k, weights = rep(0, ncol(searched)), selection = TRUE,
                                scaling = scaling_code(scaling), backward = direction == "backward",
                                max_steps = max_steps, strict = choice$strict,
                                finer_ties = choice$finer_ties, cache = cache, threads = threads),
                           watch))
  } else {
    parallel_search(searched, y, k, backward = direction == "backward", scaling = scaling_code(scaling),
                    max_steps = max_steps, choice = choice, workers = workers, threads = threads,
                    watch = watch)
  }
  seen <- out$path
  # A search that Ctrl-C stopped, between two runs or inside one, has
  # released the engine; check_status hands the interrupt on to R.
  check_status(out, "knn_select", sys.call(-1))
  # The watcher saw the engine's rates, of the outcome scaled for it.
  if (regression) seen$best_rate <- seen$best_rate * outcome_scale(y)^2
  if (ncol(searched) < ncol(x)) out <- unscreened_outcome(out, x, y, screened, scaling)
  seen$column <- ifelse(seen$column > 0L, screened[pmax(seen$column, 1L)], seen$column)

  weights <- stats::setNames(out$weights[-1L], colnames(x))
  scaled <- scaling != "none" && out$scaled
  factors <- if (scaling == "none") NULL else stats::setNames(out$scale_factors[-1L], colnames(x))
  rates <- stats::setNames(out$error_rates, k)
  structure(list(variables = colnames(x)[weights > 0],
                 weights = weights,
                 rates = rates,
                 rmse = if (regression) sqrt(rates),
                 regression = regression,
                 best_k = k[out$best_k_index + 1L],
                 best_rate = rates[[out$best_k_index + 1L]],
                 k = k,
                 direction = direction,
                 scaling = scaling,
                 strict = strict,
                 ties = ties,
                 screen = screen,
                 screened = colnames(x)[screened],
                 scaled = scaled,
                 scale_factors = factors,
                 x = x,
                 x_used = if (scaled) {
                   used <- out$train[, -1L, drop = FALSE]
                   dimnames(used) <- dimnames(x)
                   used
                 } else x,
                 y = y,
                 levels = if (!regression) levels(y),
                 path = selection_path(seen, colnames(x), k, scaling),
                 call = generic_call(match.call(), "knn_select")),
            class = "knn_selection")
}

# NULL (no screen) or the number of variables the screen keeps.
check_screen <- function(screen) {
  if (is.null(screen)) return(NULL)
  if (!is.numeric(screen) || length(screen) != 1L || is.na(screen) || screen < 1 ||
      (is.finite(screen) && screen != round(screen))) {
    stop_arg("screen", "NULL, or a whole number of 1 or more", describe(screen))
  }
  if (is.finite(screen)) as.integer(min(screen, int_limit - 1)) else NULL
}

# The positions of the variables the screen keeps, in increasing order: the
# `screen` of highest F statistic over the classes, or for a numeric
# outcome of highest absolute correlation with it (the earlier column
# among equal ones), or every variable.
screened_columns <- function(x, y, screen) {
  if (is.null(screen) || screen >= ncol(x)) return(seq_len(ncol(x)))
  scores <- if (is_regression(y)) .Call("quorbel_correlation_scores", engine_data(y, x), PACKAGE = "quorbel")
            else .Call("quorbel_screen_scores", engine_data(y, x), nlevels(y), PACKAGE = "quorbel")
  sort(order(-scores, seq_along(scores))[seq_len(screen)])
}

# The outcome of a search over the screened columns of x as that of a
# search over all of them: the weights of the others 0, and their scale
# factors (and scaled values) computed as the search computes them, column
# by column, so that the screened ones are the search's own, bit for bit.
unscreened_outcome <- function(out, x, y, screened, scaling) {
  weights <- rep(0, ncol(x) + 1L)
  weights[c(1L, screened + 1L)] <- out$weights
  out$weights <- weights
  if (scaling != "none") {
    scaled <- .Call("quorbel_scale_training_set", engine_data(y, x), scaling_code(scaling),
                    PACKAGE = "quorbel")
    out$scale_factors <- scaled$factors
    out$train <- scaled$train
  }
  out
}

# The accepted steps of the search(es) as a data frame, first runs included.
# A step on the class column changes no distance: the search takes it when
# no variable does better, and it ends the search.  `column` is the
# variable's position in x, 0 for that step and NA for the first run.
selection_path <- function(seen, variables, k, scaling) {
  column <- seen$column
  change <- ifelse(column < 0L, "start",
                   ifelse(column == 0L, no_change_label,
                          paste(ifelse(seen$weight > 0, "+", "-"),
                                c("", variables)[pmax(column, 0L) + 1L])))
  data.frame(search = if (scaling == "none") rep("unscaled", length(column))
                      else c("unscaled", "scaled")[seen$search + 1L],
             step = stats::ave(seq_along(column), seen$search, FUN = seq_along) - 1L,
             change = change,
             column = ifelse(column < 0L, NA_integer_, column),
             rate = seen$best_rate,
             best_k = k[seen$best_k_index + 1L],
             stringsAsFactors = FALSE)
}

no_change_label <- "(no variable changes)"

print.knn_selection <- function(x, ...) {
  regression <- isTRUE(x$regression)
  cat(sprintf("k-nearest-neighbour %s%s under leave-one-out\n", if (regression) "regression, " else "",
              if (x$direction == "forward") "forward selection" else "backward elimination"))
  cat(sprintf("Chosen variables (%d of %d): %s\n", length(x$variables), length(x$weights),
              if (length(x$variables)) paste(x$variables, collapse = ", ")
              else if (regression) "none (mean outcome)" else "none (majority class)"))
  if (x$scaling != "none") {
    cat(sprintf("Scaling by %s: %s\n", x$scaling,
                if (x$scaled) "the scaled search won" else "the unscaled search won (or tied)"))
  }
  # Beyond the default search: which options shaped this one.
  options <- c(if (!is.null(x$screen) && length(x$screened) < length(x$weights)) {
                 sprintf("screened to %d variables", length(x$screened))
               },
               if (isTRUE(x$strict)) "strict steps",
               if (identical(x$ties, "votes")) "equal candidates ranked by their votes")
  if (length(options)) cat(sprintf("Search: %s\n", paste(options, collapse = ", ")))
  if (regression) {
    cat(sprintf("Best k: %d, leave-one-out RMSE %s (mean squared error %s, in the outcome's units)\n",
                x$best_k, format(signif(sqrt(x$best_rate), 4)), format(signif(x$best_rate, 4))))
  } else {
    cat(sprintf("Best k: %d, leave-one-out error rate %.4f\n", x$best_k, x$best_rate))
  }
  invisible(x)
}

summary.knn_selection <- function(object, ...) {
  structure(list(selection = object), class = "summary.knn_selection")
}

print.summary.knn_selection <- function(x, ...) {
  s <- x$selection
  print(s)
  regression <- isTRUE(s$regression)
  if (regression) {
    cat("\nLeave-one-out root mean squared error by k:\n")
    print(signif(s$rmse, 4))
  } else {
    cat("\nLeave-one-out error rate by k:\n")
    print(round(s$rates, 4))
  }
  cat("\nSelection path:\n")
  path <- s$path
  if (regression) {
    # The path's rate is the step's mean squared error: shown as its root.
    path$rmse <- signif(sqrt(path$rate), 4)
    path$rate <- NULL
  } else {
    path$rate <- round(path$rate, 4)
  }
  print(path, row.names = FALSE)
  if (!is.null(s$scale_factors)) {
    # Wide data have thousands of factors; those of the model are the ones
    # its distances divide by.
    shown <- s$scale_factors[s$variables]
    cat(sprintf("\nScale factors (%s) of the chosen variables%s:\n", s$scaling,
                if (s$scaled) "" else ", which the unscaled model does not use"))
    if (length(shown)) print(signif(shown, 4)) else cat("none: no variable was chosen\n")
    if (length(shown) < length(s$scale_factors)) {
      cat(sprintf("(all %d in $scale_factors of the selection)\n", length(s$scale_factors)))
    }
  }
  invisible(x)
}

predict.knn_selection <- function(object, newdata, k = object$best_k, type = c("class", "prob"),
                                  threads = NULL, ...) {
  check_no_extra_arguments(...)
  type <- check_choice(type, c("class", "prob"), "type")
  if (type == "prob" && isTRUE(object$regression)) {
    stop_arg("type", "\"class\" (the mean outcome) for a numeric outcome: a regression's neighbours cast no votes, so it has no vote shares",
             "it is \"prob\"")
  }
  if (missing(newdata)) stop_arg("newdata", "a matrix or data frame of new records", "it is missing")
  truth <- if (is.data.frame(newdata)) classes_in_newdata(object, newdata)
  used <- object$weights > 0
  records <- model_records(object, newdata, used)
  k <- check_k(k, nrow(object$x))
  ks <- unique(c(k, object$k))
  # The scaled search divided a variable of (near) zero spread by 1.
  factors <- if (object$scaled) ifelse(object$scale_factors < 1e-10, 1, object$scale_factors)
  # The run reads the model's variables alone, in their order in x, so its
  # distances are those of a run over every column with the model's
  # weights.  With none, the majority model, one column of weight 0 stands
  # in, which no distance reads.
  columns <- if (any(used)) which(used) else 1L
  if (!any(used)) records <- matrix(0, nrow(records), 1L, dimnames = list(rownames(records), NULL))
  threads <- resolve_threads(threads)
  result <- evaluate_test_set(object$x[, columns, drop = FALSE], records,
                              model_outcome(object), truth, ks,
                              object$weights[columns], factors[columns], prob = type == "prob",
                              threads = threads, what = "predict", call = sys.call())
  value <- if (type == "prob") result$prob else result$predictions
  if (is.null(truth)) return(value)
  structure(value, rates = result$rates[order(ks)])
}

# The true classes of new records, for their test-set rates: a fit from a
# formula takes them from its class column (the formula's left side) when
# newdata holds what that side reads; a fit from x and y, or newdata without
# that column, gives none.  No other column is ever taken for the classes.
classes_in_newdata <- function(object, newdata) {
  if (is.null(object$class_formula)) return(NULL)
  response <- object$class_formula[[2L]]
  if (!all(all.vars(response) %in% names(newdata))) return(NULL)
  classes <- eval(response, newdata, environment(object$class_formula))
  column <- paste(deparse(response), collapse = " ")
  as_test_outcome(classes, nrow(newdata), model_outcome(object), sprintf("newdata$%s", column),
                  if (isTRUE(object$regression)) "the training outcome" else "the training classes")
}

# The new records' values of the variables the model uses (`used`, a flag
# per column of its x), a column each in their order in x.  A formula fit
# codes a data frame as its training data (formula_records); otherwise a
# data frame gives them by name, and so does a matrix with column names,
# other columns being ignored; a matrix without names holds either every
# training variable or exactly the model's, in the training order.
model_records <- function(object, newdata, used) {
  if (!is.data.frame(newdata) && !is.matrix(newdata)) newdata <- as_variable_matrix(newdata, "newdata")
  if (nrow(newdata) < 1L) stop_arg("newdata", "a matrix with at least 1 record", "it has 0")
  variables <- colnames(object$x)
  chosen <- variables[used]
  if (is.data.frame(newdata) && !is.null(object$coding)) {
    return(as_model_matrix(formula_records(object$coding, newdata, used), "newdata"))
  }
  names <- colnames(newdata)
  if (is.null(names)) {
    if (ncol(newdata) == length(variables)) return(as_model_matrix(newdata[, used, drop = FALSE], "newdata"))
    if (ncol(newdata) == length(chosen)) return(as_model_matrix(newdata, "newdata"))
    stop_arg("newdata", sprintf("of %d columns (every training variable) or %d (the variables the model uses, in training order)",
                                length(variables), length(chosen)),
             sprintf("it has %d", ncol(newdata)))
  }
  absent <- setdiff(chosen, names)
  if (length(absent)) {
    stop_arg("newdata", sprintf("a %s with the %d variable%s the model uses, by name (%s)",
                                if (is.data.frame(newdata)) "data frame" else "matrix", length(chosen),
                                if (length(chosen) == 1L) "" else "s", quoted_names(chosen)),
             sprintf("%s missing", quoted_names(absent)))
  }
  taken <- names[names %in% chosen]
  if (anyDuplicated(taken)) {
    stop_arg("newdata", "of distinct variable names", sprintf("%s occurs more than once",
                                                             sQuote(taken[anyDuplicated(taken)])))
  }
  as_model_matrix(newdata[, chosen, drop = FALSE], "newdata")
}

# A numeric matrix of a model's variables, checked as as_variable_matrix
# checks one; it may have no columns (the majority model reads none).
as_model_matrix <- function(x, arg) {
  if (ncol(x) > 0L) return(as_variable_matrix(x, arg))
  matrix(0, nrow(x), 0L, dimnames = list(if (is.data.frame(x)) {
    if (.row_names_info(x) > 0L) row.names(x)
  } else rownames(x), NULL))
}
