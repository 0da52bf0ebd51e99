# Test-set evaluation: every test record classified by its nearest training
# records, for every k of the list at once.
knn_test <- function(train, test, cl, test_cl = NULL, k = 1:10, weights = NULL,
                     scale_factors = NULL) {
  train <- as_variable_matrix(train, "train")
  test <- as_variable_matrix(test, "test")
  if (ncol(test) != ncol(train)) {
    stop_arg("test", sprintf("of %d variables like 'train'", ncol(train)),
             sprintf("it has %d", ncol(test)))
  }
  if (nrow(train) < 1L) stop_arg("train", "a matrix with at least one record", "it has none")
  cl <- as_class_factor(cl, nrow(train), "cl")
  if (!is.null(test_cl)) {
    test_cl <- factor(as_class_factor(test_cl, nrow(test), "test_cl"), levels = levels(cl))
    if (anyNA(test_cl)) stop_arg("test_cl", "classes that occur in 'cl'", "it holds others")
  }
  k <- check_k(k, nrow(train))
  if (is.null(weights)) weights <- rep(1, ncol(train))
  if (!is.numeric(weights) || length(weights) != ncol(train) || any(!is.finite(weights)) || any(weights < 0)) {
    stop_arg("weights", sprintf("%d finite non-negative numbers", ncol(train)), "it is not")
  }
  scaling <- 0L
  if (!is.null(scale_factors)) {
    if (!is.numeric(scale_factors) || length(scale_factors) != ncol(train) || anyNA(scale_factors)) {
      stop_arg("scale_factors", sprintf("%d numbers, one per variable", ncol(train)), "it is not")
    }
    scaling <- 1L
  } else {
    scale_factors <- rep(1, ncol(train))
  }
  out <- check_status(call_knnvar(train, cl, test, test_cl, k, leave_one_out = 0L,
                                  weights = weights, scaling = scaling,
                                  scale_factors = scale_factors))
  rates <- if (is.null(test_cl)) rep(NA_real_, length(k)) else out$error_rates
  names(rates) <- k
  best <- out$best_k_index + 1L
  structure(list(rates = rates,
                 best_k = if (is.null(test_cl)) NA_integer_ else k[best],
                 best_rate = if (is.null(test_cl)) NA_real_ else rates[[best]],
                 k = k,
                 predictions = factor(levels(cl)[out$predictions + 1L], levels = levels(cl)),
                 predicted_k = k[1L]),
            class = "knn_test")
}

print.knn_test <- function(x, ...) {
  cat("k-nearest-neighbour test-set evaluation\n")
  if (is.na(x$best_k)) {
    cat(sprintf("%d records classified with k = %d (no test classes given)\n",
                length(x$predictions), x$predicted_k))
  } else {
    cat("Misclassification rate by k:\n")
    print(round(x$rates, 4))
    cat(sprintf("Best k: %d (rate %.4f)\n", x$best_k, x$best_rate))
  }
  invisible(x)
}
