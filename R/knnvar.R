# The one road into the native library: the entry point's argument block.

# Scaling codes of the entry point.
scaling_code <- function(scaling) c(none = 0L, sd = 1L, mad = 2L)[[scaling]]

# Runs the entry point on training data x (records x variables, classes y as
# a factor) and optional test data.  Returns the vectors as they come back.
call_knnvar <- function(x, y, test = NULL, test_y = NULL, k, leave_one_out,
                        weights = rep(1, ncol(x)), scaling = 0L, scale_factors = rep(1, ncol(x)),
                        backward = FALSE, max_steps = -1L, cache = FALSE) {
  train_data <- cbind(as.integer(y) - 1L, x)
  storage.mode(train_data) <- "double"
  if (is.null(test)) {
    test_data <- train_data
  } else {
    test_codes <- if (is.null(test_y)) rep(0L, nrow(test)) else as.integer(test_y) - 1L
    test_data <- cbind(test_codes, test)
    storage.mode(test_data) <- "double"
  }
  .C("knnvar",
     train_data = train_data,
     train_dim = as.integer(dim(train_data)),
     test_data = test_data,
     test_dim = as.integer(dim(test_data)),
     class_count = as.integer(nlevels(y)),
     k_list = as.integer(k),
     k_count = length(k),
     leave_one_out = as.integer(leave_one_out),
     error_rates = double(length(k)),
     all_rates = 1L,
     best_k_index = 0L,
     weight_data = as.double(c(1, weights)),
     scaling = as.integer(scaling),
     scale_factors = as.double(c(1, scale_factors)),
     want_predictions = 1L,
     predictions = integer(nrow(test_data)),
     backward = as.integer(backward),
     max_steps = as.integer(max_steps),
     spare_a = 0L,
     spare_b = 0L,
     status = if (cache) 2L else 0L,
     PACKAGE = "quorbel")
}

check_status <- function(out) {
  if (out$status != 0L) {
    stop(sprintf("the native library reported status %d (memory was not available or a run failed)",
                 out$status), call. = FALSE)
  }
  invisible(out)
}
