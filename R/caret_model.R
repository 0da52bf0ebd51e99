# The selection as a model of caret's train(): the list its `method` takes.
# Each resampled fit runs knn_select() on the fit's records alone, at the
# one k of the tuning row, so that caret's held-out rates measure the whole
# selection, as knn_assess() does; the final model is the selection on all
# records at the k caret chose.  A numeric outcome is a regression: caret
# then measures the held-out predictions, mean outcomes, by its RMSE.

knn_caret <- function() {
  list(label = "k-nearest neighbours with stepwise variable selection",
       library = "quorbel",
       type = c("Classification", "Regression"),
       parameters = data.frame(parameter = c("k", "direction"),
                               class = c("numeric", "character"),
                               label = c("#Neighbours", "Search direction"),
                               stringsAsFactors = FALSE),
       grid = caret_grid,
       loop = NULL,
       fit = caret_fit,
       predict = caret_predict,
       prob = caret_prob,
       # A larger k gives a smoother model: caret's tolerance rules take the
       # first row that is good enough, so the simplest come first.
       sort = function(x) x[order(-x$k, x$direction != "forward"), , drop = FALSE],
       levels = function(x) x$levels)
}

# Odd k from 1 (no vote tie between two classes), forward selection, which
# costs a fraction of backward elimination on wide data; a random search
# draws k from the records a fit can offer and either direction.
caret_grid <- function(x, y, len = NULL, search = "grid") {
  if (is.null(len)) len <- 3L
  most <- max(1L, nrow(x) - 1L)
  if (search == "grid") {
    k <- seq(1L, by = 2L, length.out = len)
    data.frame(k = k[k <= most], direction = "forward", stringsAsFactors = FALSE)
  } else {
    unique(data.frame(k = sort(sample.int(min(most, 100L), len, replace = TRUE)),
                      direction = sample(c("forward", "backward"), len, replace = TRUE),
                      stringsAsFactors = FALSE))
  }
}

# caret passes train()'s further arguments on to the fit: the selection's
# own (scaling, max_steps, threads, ...).  Progress lines would interleave
# with caret's, so there are none unless asked for.
caret_fit <- function(x, y, wts, param, lev, last, weights, classProbs, verbose = FALSE, ...) {
  knn_select(x, y, k = param$k, direction = as.character(param$direction), verbose = verbose, ...)
}

# caret hands the new records over with the training columns only, as a
# matrix or a data frame.
caret_predict <- function(modelFit, newdata, preProc = NULL, submodels = NULL) {
  predict(modelFit, newdata, k = modelFit$best_k)
}

caret_prob <- function(modelFit, newdata, preProc = NULL, submodels = NULL) {
  as.data.frame(predict(modelFit, newdata, k = modelFit$best_k, type = "prob"))
}
