# Leave-one-out on its own: every record classified by its nearest others,
# for every k of the list at once, with the predictions (and vote shares)
# of each record at one k; and a selection's own leave-one-out predictions.

knn_loo <- function(x, ...) UseMethod("knn_loo")

# The records of `class ~ variables` over data, coded as knn_select's
# formula method codes them (R/formula_design.R).
knn_loo.formula <- function(formula, data, subset, na.action = na.fail, ...) {
  design <- formula_design(formula, if (missing(data)) NULL else data, missing(data),
                           if (missing(subset)) NULL else substitute(subset), na.action, parent.frame())
  # The classes as the default method holds a class vector, without the
  # records' names that the model frame gives them.
  loo <- knn_loo.default(design$x, unname(design$y), ...)
  loo$na.action <- design$na.action
  loo$call <- generic_call(match.call(), "knn_loo")
  # With the formula's terms, formula() and update() see the variables that
  # "." stood for.
  loo$terms <- design$terms
  loo
}

knn_loo.default <- function(x, y, k = 1:min(10, nrow(x) - 1), weights = NULL,
                            scaling = c("none", "sd", "mad"), prob = FALSE, threads = NULL,
                            predict_k = k[1L], ...) {
  check_no_extra_arguments(...)
  # The default k list reads nrow(x) once x is a matrix of two records or more.
  x <- check_variable_names(as_variable_matrix(x, "x", min_records = 2L), "x")
  y <- as_outcome(y, nrow(x), "y")
  k <- check_k(k, nrow(x) - 1L)
  predict_k <- check_k(predict_k, nrow(x) - 1L, "predict_k", single = TRUE)
  weights <- if (is.null(weights)) rep(1, ncol(x)) else check_weights(weights, ncol(x))
  scaling <- check_choice(scaling, c("none", "sd", "mad"), "scaling")
  prob <- check_flag(prob, "prob")
  if (prob) refuse_votes_for_regression(y, "prob", "it is TRUE")
  threads <- resolve_threads(threads)
  factors <- NULL
  if (scaling != "none") {
    # The scaled set of a search with the same scaling, bit for bit.
    scaled <- .Call("quorbel_scale_training_set", engine_data(y, x), scaling_code(scaling),
                    PACKAGE = "quorbel")
    factors <- stats::setNames(scaled$factors[-1L], colnames(x))
    names_kept <- dimnames(x)
    x <- scaled$train[, -1L, drop = FALSE]
    dimnames(x) <- names_kept
  }
  leave_one_out_run(x, y, k, weights, prob, threads, predict_k, sys.call(), factors, scaling)
}

# The leave-one-out run of x (already scaled when scaling says so) and its
# result.
leave_one_out_run <- function(x, y, k, weights, prob, threads, predict_k, call, factors = NULL,
                              scaling = "none") {
  run <- evaluate_test_set(x, NULL, y, y, k, weights, NULL, prob, threads, "knn_loo", call,
                           predict_k, leave_one_out = TRUE)
  predictions <- run$predictions
  names(predictions) <- rownames(x)
  structure(list(rates = run$rates,
                 rmse = run$rmse,
                 regression = run$regression,
                 best_k = run$best_k,
                 best_rate = run$best_rate,
                 k = k,
                 predictions = predictions,
                 predicted_k = predict_k,
                 prob = run$prob,
                 weights = stats::setNames(weights, colnames(x)),
                 scaling = scaling,
                 scale_factors = factors,
                 y = y),
            class = "knn_loo")
}

print.knn_loo <- function(x, ...) {
  cat(sprintf("k-nearest-neighbour %sleave-one-out evaluation\n", if (isTRUE(x$regression)) "regression, " else ""))
  if (x$scaling != "none") cat(sprintf("Scaled by %s\n", x$scaling))
  print_rates_and_predictions(x)
  invisible(x)
}

fitted.knn_loo <- function(object, ...) object$predictions

nobs.knn_loo <- function(object, ...) length(object$predictions)

# A selection's leave-one-out predictions at its best k: each record
# classified by its nearest others on the chosen (and, when the scaled
# search won, scaled) variables, as the search measured its rate.
fitted.knn_selection <- function(object, threads = NULL, ...) {
  check_no_extra_arguments(...)
  threads <- resolve_threads(threads)
  run <- leave_one_out_run(object$x_used, model_outcome(object), object$best_k,
                           object$weights, FALSE, threads, object$best_k, sys.call())
  run$predictions
}

nobs.knn_selection <- function(object, ...) nrow(object$x)
