# The neighbours themselves: every test record's k nearest training
# records and their distances, exactly as the classification runs rank
# them (distance, then training index).
knn_neighbours <- function(train, test = NULL, k = min(10, nrow(train) - is.null(test)),
                           weights = NULL, variables = NULL, scaling = c("none", "sd", "mad"),
                           distance = c("euclidean", "squared"), threads = NULL, workers = NULL) {
  # The default k reads nrow(train) once train is a matrix.
  train <- check_variable_names(as_variable_matrix(train, "train"), "train")
  if (is.null(test) && nrow(train) < 2L) {
    stop_arg("train", "a matrix with at least 2 records when 'test' is NULL (each record is left out of its own list)",
             "it has 1")
  }
  weights <- if (is.null(weights)) rep(1, ncol(train)) else check_weights(weights, ncol(train))
  used <- chosen_columns(variables, train) & weights > 0
  if (!any(used)) {
    stop_arg("weights", "positive for at least one of the chosen variables", "every one has weight 0")
  }
  # Only the variables in use go to the engine, and only they are needed of
  # the test records.
  all_columns <- ncol(train)
  if (!all(used)) {
    train <- train[, used, drop = FALSE]
    weights <- weights[used]
  }
  if (!is.null(test)) test <- neighbour_test_set(as_variable_matrix(test, "test"), train, used, all_columns)
  k <- check_k(k, nrow(train) - is.null(test), single = TRUE)
  scaling <- check_choice(scaling, c("none", "sd", "mad"), "scaling")
  distance <- check_choice(distance, c("euclidean", "squared"), "distance")
  workers <- check_workers(workers)
  threads <- resolve_threads(threads, workers)
  options <- engine_options(scaling = scaling_code(scaling), roots = distance == "euclidean",
                            threads = threads)
  out <- if (is.null(workers)) {
    .Call("quorbel_neighbours", train, test, k, weights, options, PACKAGE = "quorbel")
  } else {
    neighbours_on_cluster(workers, train, test, list(k = k, weights = weights, options = options))
  }
  check_status(out, "knn_neighbours", sys.call())
  index <- out$index
  dist <- out$distance
  records <- rownames(if (is.null(test)) train else test)
  if (!is.null(records)) dimnames(index) <- dimnames(dist) <- list(records, NULL)
  structure(list(nn.index = index,
                 nn.dist = dist,
                 k = k,
                 distance = distance,
                 variables = if (is.null(colnames(train))) which(used) else colnames(train),
                 weights = stats::setNames(weights, colnames(train)),
                 scaling = scaling,
                 scale_factors = if (scaling != "none") stats::setNames(out$scale_factors, colnames(train)),
                 left_out = is.null(test)),
            class = "knn_neighbours")
}

# Which columns of x a choice of variables names (NULL: all), as a logical
# vector over the columns: names, positions or a logical vector.
chosen_columns <- function(variables, x) {
  if (is.null(variables)) return(rep(TRUE, ncol(x)))
  if (is.logical(variables) && length(variables) == ncol(x) && !anyNA(variables)) return(variables)
  positions <- if (is.character(variables)) match(variables, colnames(x))
               else if (is.numeric(variables) && !is.factor(variables) && all(variables == round(variables), na.rm = TRUE)) variables
  if (is.null(positions) || length(positions) < 1L || anyNA(positions) || any(positions < 1 | positions > ncol(x))) {
    stop_arg("variables", sprintf("NULL, or names or positions of columns of 'train' (%d columns)", ncol(x)),
             if (is.character(variables) && anyNA(positions) && !anyNA(variables)) {
               sprintf("%s is not one", sQuote(variables[is.na(positions)][1L]))
             } else describe(variables))
  }
  seq_len(ncol(x)) %in% positions
}

# The test records' values of the variables in use (used: over the
# training set's all_columns; train: those columns alone): by name when
# both sets have names, otherwise by position, the test set holding either
# every training column or exactly those in use.
neighbour_test_set <- function(test, train, used, all_columns) {
  if (is.null(colnames(train)) || is.null(colnames(test))) {
    if (ncol(test) == all_columns && ncol(test) != ncol(train)) return(test[, used, drop = FALSE])
    if (ncol(test) != ncol(train)) {
      stop_arg("test", if (ncol(train) == all_columns) sprintf("of %d variables like 'train'", all_columns)
                       else sprintf("of %d variables like 'train', or of the %d in use", all_columns, ncol(train)),
               sprintf("it has %d", ncol(test)))
    }
    return(test)
  }
  match_variables(test, train, "test", "'train'")
}

print.knn_neighbours <- function(x, ...) {
  cat(sprintf("%d nearest neighbours of %d %s records (%s distances%s)\n", x$k, nrow(x$nn.index),
              if (x$left_out) "training" else "test",
              if (x$distance == "euclidean") "Euclidean" else "squared",
              if (x$left_out) ", each record left out of its own list" else ""))
  cat(sprintf("Variables: %s%s\n", paste(x$variables[seq_len(min(10L, length(x$variables)))], collapse = ", "),
              if (length(x$variables) > 10L) sprintf(" and %d more", length(x$variables) - 10L) else ""))
  if (x$scaling != "none") cat(sprintf("Scaled by %s over the training records\n", x$scaling))
  shown <- seq_len(min(6L, nrow(x$nn.index)))
  cat("First records' neighbours ($nn.index):\n")
  print(x$nn.index[shown, seq_len(min(x$k, 8L)), drop = FALSE])
  invisible(x)
}
