# Test-set evaluation: every test record classified by its nearest training
# records (or, for a numeric outcome, predicted as their mean outcome), for
# every k of the list at once.
knn_test <- function(train, test, cl, test_cl = NULL, k = 1:min(10, nrow(train)), weights = NULL,
                     scale_factors = NULL, prob = FALSE, threads = NULL, predict_k = k[1L],
                     workers = NULL) {
  # The default k list reads nrow(train) once train is a matrix.
  train <- check_variable_names(as_variable_matrix(train, "train"), "train")
  test <- match_variables(as_variable_matrix(test, "test"), train, "test", "'train'")
  cl <- as_outcome(cl, nrow(train), "cl")
  if (!is.null(test_cl)) test_cl <- as_test_outcome(test_cl, nrow(test), cl, "test_cl", "'cl'")
  k <- check_k(k, nrow(train))
  predict_k <- check_k(predict_k, nrow(train), "predict_k", single = TRUE)
  weights <- if (is.null(weights)) rep(1, ncol(train)) else check_weights(weights, ncol(train))
  if (!is.null(scale_factors)) scale_factors <- check_scale_factors(scale_factors, ncol(train))
  prob <- check_flag(prob, "prob")
  if (prob) refuse_votes_for_regression(cl, "prob", "it is TRUE")
  workers <- check_workers(workers)
  threads <- resolve_threads(threads, workers)
  evaluate_test_set(train, test, cl, test_cl, k, weights, scale_factors, prob, threads, "knn_test",
                    sys.call(), predict_k, workers = workers)
}

# The outcomes of test records like the training outcome y: numeric for a
# regression (they may be constant), else classes as as_known_classes
# checks them.
as_test_outcome <- function(outcome, n, y, arg, like) {
  if (!is_regression(y)) return(as_known_classes(outcome, n, levels(y), arg, like))
  if (!is_regression(outcome)) stop_arg(arg, sprintf("a numeric outcome, as %s is", like), describe(outcome))
  as_outcome(outcome, n, arg, varies = FALSE)
}

# The classes of test records, as a factor with the training levels; a class
# that the training records do not have cannot be predicted, so it is refused.
as_known_classes <- function(classes, n, levels, arg, like) {
  classes <- as_class_factor(classes, n, arg)
  unknown <- setdiff(unique(as.character(classes)), levels)
  if (length(unknown)) {
    stop_arg(arg, sprintf("classes that occur in %s", like),
             sprintf("%s do%s not", paste(sQuote(unknown), collapse = ", "),
                     if (length(unknown) == 1L) "es" else ""))
  }
  factor(as.character(classes), levels = levels)
}

# Runs the checked arguments through the entry point and builds the result;
# the predictions, and with prob the class vote shares, are those at
# predict_k, which changes neither the rates nor the best k (the entry's
# predict_k option).  Ctrl-C during the run stops the caller (`what`, for
# the message) with an interrupt.  With leave_one_out, test is NULL: the
# training records are the test records, each left out of its own list,
# and test_cl their classes.  With workers (a cluster or a count), the
# test records are shared out among them (test_set_on_cluster).
evaluate_test_set <- function(train, test, cl, test_cl, k, weights, scale_factors, prob = FALSE,
                              threads = 1L, what = "knn_test", call = NULL, predict_k = k[1L],
                              leave_one_out = FALSE, workers = NULL) {
  scaling <- if (is.null(scale_factors)) 0L else 1L
  if (is.null(scale_factors)) scale_factors <- rep(1, ncol(train))
  out <- if (is.null(workers)) {
    call_engine(train, cl, test, test_cl, k, weights = weights, scale_factors = scale_factors,
                scaling = scaling, shares = prob, threads = threads, predict_k = predict_k,
                leave_one_out = leave_one_out)
  } else {
    # A regression's outcomes go scaled by a power of two, as call_engine
    # sends them, and come back in the outcome's units.
    regression <- is_regression(cl)
    scale <- if (regression) outcome_scale(cl, test_cl) else 1
    outcomes <- function(y) if (regression) y / scale else y
    shared <- test_set_on_cluster(workers, engine_data(outcomes(cl), train),
                                  engine_data(if (is.null(test_cl)) rep(0L, nrow(test)) else outcomes(test_cl), test),
                                  if (regression) 1L else nlevels(cl), as.integer(k), as.double(c(1, weights)),
                                  as.double(c(1, scale_factors)),
                                  engine_options(scaling = scaling, shares = prob, threads = threads,
                                                 predict_k = predict_k, regression = regression))
    if (regression && shared$status == 0L) {
      shared$error_rates <- shared$error_rates * scale^2
      shared$fitted <- shared$fitted * scale
    }
    shared
  }
  check_status(out, what, call)
  regression <- is_regression(cl)
  rates <- if (is.null(test_cl)) rep(NA_real_, length(k)) else out$error_rates
  names(rates) <- k
  best <- out$best_k_index + 1L
  structure(list(rates = rates,
                 rmse = if (regression) sqrt(rates),
                 best_k = if (is.null(test_cl)) NA_integer_ else k[best],
                 best_rate = if (is.null(test_cl)) NA_real_ else rates[[best]],
                 k = k,
                 regression = regression,
                 predictions = if (regression) out$fitted
                               else factor(levels(cl)[out$predictions + 1L], levels = levels(cl)),
                 predicted_k = predict_k,
                 prob = if (prob) {
                   shares <- out$shares
                   dimnames(shares) <- list(rownames(if (leave_one_out) train else test), levels(cl))
                   shares
                 }),
            class = "knn_test")
}

print.knn_test <- function(x, ...) {
  cat(sprintf("k-nearest-neighbour %stest-set evaluation\n", if (isTRUE(x$regression)) "regression, " else ""))
  if (is.na(x$best_k)) {
    cat(sprintf("%d records %s with k = %d (no test %s given)\n", length(x$predictions),
                if (isTRUE(x$regression)) "predicted" else "classified", x$predicted_k,
                if (isTRUE(x$regression)) "outcomes" else "classes"))
  } else {
    print_rates_and_predictions(x)
  }
  invisible(x)
}

# The rates by k, the best k and the k of the predictions, as the prints of
# a test-set and a leave-one-out evaluation show them.
print_rates_and_predictions <- function(x) {
  if (isTRUE(x$regression)) {
    cat("Root mean squared error by k (in the outcome's units):\n")
    print(signif(x$rmse, 4))
    cat(sprintf("Best k: %d (RMSE %s, mean squared error %s; the first k among equal errors)\n",
                x$best_k, format(signif(sqrt(x$best_rate), 4)), format(signif(x$best_rate, 4))))
    cat(sprintf("Predictions at k = %d (choose their k with predict_k)\n", x$predicted_k))
    return(invisible(x))
  }
  cat("Misclassification rate by k:\n")
  print(round(x$rates, 4))
  cat(sprintf("Best k: %d (rate %.4f; the first k among equal rates)\n", x$best_k, x$best_rate))
  cat(sprintf("Predictions%s at k = %d (choose their k with predict_k)\n",
              if (is.null(x$prob)) "" else " and vote shares", x$predicted_k))
}
