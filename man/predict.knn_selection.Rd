\name{predict.knn_selection}
\alias{predict.knn_selection}
\title{Classify new records with a selected k-nearest-neighbour model}
\description{
Predicts the class of new records from the training data of a
\code{\link{knn_select}} result, using its chosen variables, its scale
factors when the scaled search won, and its best k (or the k given), or
each record's share of the votes for every class.
}
\usage{
\method{predict}{knn_selection}(object, newdata, k = object$best_k,
        type = c("class", "prob"), threads = NULL, ...)
}
\arguments{
  \item{object}{a \code{knn_selection} object.}
  \item{newdata}{a matrix or data frame of at least one record holding the
    variables the model uses (\code{object$variables}); the others need not
    be there, and their values, missing or not, are never read.
    \itemize{
      \item A data frame, or a matrix with column names, gives them by
        name, in any order, other columns ignored.
      \item A matrix without column names holds either every training
        variable, in the training order, or exactly the model's variables,
        in that order.
      \item For a fit from a formula, a data frame holds the formula's
        variables behind the model's columns, coded as the training data
        were (see \sQuote{Factors} in \code{\link{knn_select}}): a factor
        or character variable with levels among the training levels, in any
        order; a matrix holds the coded columns (\code{colnames(object$x)}).
    }
    For a fit from a formula, a data frame that also holds the formula's
    class column (what its left side reads) gives the records' true
    classes, which must be training classes; no other column is ever taken
    for the classes.  A call that cannot be answered says which of these
    forms was expected.}
  \item{k}{the number of neighbours used for the predictions, from 1 to the
    number of training records.}
  \item{type}{\code{"class"} (the default) for the predicted classes (for
    a selection of a numeric outcome, the mean outcomes),
    \code{"prob"} for the class vote shares at \code{k}; a regression has
    none, and refuses it.}
  \item{threads}{the number of threads each classification run may use:
    \code{NULL} (the default) takes \code{getOption("quorbel.threads")} when
    it is set, and otherwise the cores the process may run on (the machine's, or
    fewer where its CPU affinity holds it to fewer), at most 2 when the
    environment variable \env{_R_CHECK_LIMIT_CORES_} is set (as
    \command{R CMD check --as-cran} sets it).  A run uses more than one
    thread only when its work pays for them; the results are the same for
    any number of threads.  Ctrl-C stops a run within about a second,
    whatever the number of threads.}
  \item{...}{unused; any argument given here is refused.}
}
\value{
With \code{type = "class"}, a factor with the training levels; with
\code{type = "prob"}, a matrix of records by training classes holding each
record's share of the votes at \code{k} (see \code{\link{knn_test}}), each
row summing to 1, the predicted class always the one with the largest share
(the first level among equal shares).  When \code{newdata} holds the class
column of a fit from a formula, the attribute \code{rates} gives the
test-set rate for \code{k} and every k of the selection.  A fit from
\code{x} and \code{y} reads no classes from \code{newdata}; its test-set
rates come from \code{\link{knn_test}} with the fit's variables, weights
and scale factors (see the examples).  The vote follows the rule of \code{\link{knn_test}}, with
K the largest of these k.
}
\examples{
set.seed(2)
i <- sample(150, 40)
fit <- knn_select(Species ~ ., data = iris[-i, ], k = 1:7, verbose = FALSE)
p <- predict(fit, iris[i, ])
table(predicted = p, true = iris$Species[i])
attr(p, "rates")
head(predict(fit, iris[i, ], type = "prob"))

# Only the chosen variables are needed.
predict(fit, iris[i, fit$variables, drop = FALSE])[1:5]

# The test-set rates of a fit from x and y.
fit_xy <- knn_select(iris[-i, 1:4], iris$Species[-i], k = 1:7, verbose = FALSE)
knn_test(fit_xy$x, iris[i, 1:4], fit_xy$y, iris$Species[i], k = fit_xy$k,
         weights = fit_xy$weights,
         scale_factors = if (fit_xy$scaled) fit_xy$scale_factors)$rates
}
