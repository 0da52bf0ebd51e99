# The package's road to the engine (call_engine and its named options)
# against knnvar's argument block, which native callers keep: the same job
# through either road gives the same bits, each option reaching the field
# of the block it stands for, and an option the engine does not know is
# refused instead of ignored; a large double matrix reaches the engine
# as the caller holds it.

# knnvar through .C with the block that the named options stand for.
knnvar_block <- function(x, y, test = NULL, k, weights, scale_factors, selection = FALSE,
                         backward = FALSE, scaling = 0L, max_steps = -1L, cache = FALSE) {
  train_data <- cbind(as.integer(y) - 1L, x)
  test_data <- if (is.null(test)) train_data else cbind(0, test)
  storage.mode(train_data) <- storage.mode(test_data) <- "double"
  .C("knnvar", train_data = train_data, train_dim = dim(train_data), test_data = test_data,
     test_dim = dim(test_data), class_count = nlevels(y), k_list = as.integer(k),
     k_count = length(k), leave_one_out = as.integer(selection), error_rates = double(length(k)),
     all_rates = 1L, best_k_index = 0L, weight_data = as.double(c(1, weights)),
     scaling = as.integer(scaling), scale_factors = as.double(c(1, scale_factors)),
     want_predictions = 1L, predictions = integer(nrow(test_data)),
     backward = as.integer(backward), max_steps = as.integer(max_steps), spare_a = 0L,
     spare_b = 0L, status = if (cache) 2L else 0L, PACKAGE = "quorbel")
}

test_that("each job and option gives knnvar's bits through the named entry", {
  d <- two_class_data(7, 40, 5)
  test <- two_class_data(8, 15, 5)$x
  cases <- list(
    list(selection = TRUE),
    list(selection = TRUE, backward = TRUE),
    list(selection = TRUE, max_steps = 1L),
    list(selection = TRUE, scaling = 1L),
    list(selection = TRUE, scaling = 2L, backward = TRUE),
    list(selection = TRUE, cache = TRUE, backward = TRUE),
    list(selection = FALSE),
    list(selection = FALSE, scaling = 1L))
  for (case in cases) {
    info <- paste(names(case), unlist(case), collapse = ", ")
    job_test <- if (case$selection) NULL else test
    factors <- if (case$selection) rep(1, 5) else c(0.5, 2, 1, 3, 0.25)
    weights <- if (case$selection) rep(0, 5) else c(1, 0, 1, 1, 0)
    block <- do.call(knnvar_block, c(list(d$x, d$y, job_test, k = c(1L, 3L, 5L), weights = weights,
                                          scale_factors = factors), case))
    named <- do.call(quorbel:::call_engine, c(list(d$x, d$y, job_test, k = c(1L, 3L, 5L),
                                                   weights = weights, scale_factors = factors), case))
    expect_identical(named$status, block$status, info = info)
    expect_identical(named$error_rates, block$error_rates, info = info)
    expect_identical(named$best_k_index, block$best_k_index, info = info)
    expect_identical(named$weights, block$weight_data, info = info)
    expect_identical(named$scale_factors, block$scale_factors, info = info)
    expect_identical(c(named$train), c(block$train_data), info = info)
    if (case$selection) {
      # The block writes the search that won back into its scaling code.
      expect_identical(named$scaled, block$scaling == 1L, info = info)
    } else {
      expect_identical(named$predictions, block$predictions, info = info)
      expect_identical(named$scaled, !is.null(case$scaling), info = info)
    }
  }
})

test_that("an option the engine does not know, or a value that is not one whole number, is refused", {
  d <- two_class_data(3, 10, 2)
  expect_error(quorbel:::call_engine(d$x, d$y, k = 1L, selection = TRUE, bakward = TRUE),
               "the engine has no option 'bakward'")
  for (bad in list(NA, 1.5, "1", c(1, 2), 2^31, -1e20, Inf, NaN, NULL)) {
    expect_error(quorbel:::call_engine(d$x, d$y, k = 1L, selection = TRUE, max_steps = bad),
                 "the option 'max_steps' must be", info = deparse(bad))
  }
})

test_that("vote shares belong to the test-set job: a selection that asks for them runs nothing", {
  d <- two_class_data(5, 12, 2)
  out <- quorbel:::call_engine(d$x, d$y, k = 1L, weights = c(1, 1), selection = TRUE, shares = TRUE)
  expect_identical(out$status, -2L)
  expect_identical(out$weights, c(1, 1, 1))
})

test_that("a large double matrix is taken as it is, not wrapped to be copied whole later", {
  # Setting the mode a large matrix already has gave R's wrapper of it,
  # whose data the first read through cbind() copied: a second copy of the
  # caller's data through the run and in the fit.
  held <- list(x = matrix(as.double(seq_len(2000)), 1000, 2))
  checked <- quorbel:::as_variable_matrix(held$x, "x")
  expect_false(any(grepl("wrapper", utils::capture.output(.Internal(inspect(checked, 0L))))))
  expect_identical(quorbel:::as_variable_matrix(matrix(1:4, 2), "x"), matrix(as.double(1:4), 2))
})
