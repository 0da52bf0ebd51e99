\name{knn_test}
\alias{knn_test}
\alias{print.knn_test}
\title{Test-set evaluation of k-nearest-neighbour classifiers}
\description{
Classifies every record of a test set by its nearest records in a training
set, for every k of a list at once, and returns the misclassification rate
for each k, the best k and the predicted classes.
}
\usage{
knn_test(train, test, cl, test_cl = NULL, k = 1:10, weights = NULL,
         scale_factors = NULL)
\method{print}{knn_test}(x, ...)
}
\arguments{
  \item{train}{numeric matrix or data frame of training records (one per row).}
  \item{test}{numeric matrix or data frame of test records, with the same variables.}
  \item{cl}{classes of the training records (a factor or a vector).}
  \item{test_cl}{classes of the test records; without them only predictions are made.}
  \item{k}{whole numbers from 1 to the number of training records; repeats are allowed.}
  \item{weights}{optional non-negative weight per variable; a weight of 0
    leaves the variable out of every distance.  With every weight 0 each
    record is predicted as the majority class.}
  \item{scale_factors}{optional spread per variable, as returned by
    \code{\link{knn_select}}: both data sets are divided by it (variables
    with a positive weight only; a spread below 1e-10 leaves a variable unchanged).}
  \item{x}{a \code{knn_test} object.}
  \item{...}{unused.}
}
\value{
An object of class \code{knn_test}: \code{rates} (named by k), \code{best_k}
(the first k with the lowest rate), \code{best_rate}, \code{k}, and
\code{predictions}, a factor with the levels of \code{cl} holding each test
record's class predicted with the first k of the list.
}
\examples{
set.seed(1)
i <- sample(150, 50)
fit <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], iris$Species[i], k = c(1, 3, 5))
fit
table(fit$predictions, iris$Species[i])
}
