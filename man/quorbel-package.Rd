\name{quorbel-package}
\alias{quorbel-package}
\alias{quorbel}
\docType{package}
\title{Exact k-nearest-neighbour evaluation and stepwise variable selection}
\description{
Quorbel classifies records by a vote among their k nearest neighbours for
every k of a list in one pass, with exact tie rules (every neighbour at
exactly the k-th distance votes; equal votes go to the first class level),
and searches by greedy forward selection or backward elimination under
leave-one-out for the variables with which the classifier predicts best,
optionally after scaling by standard deviation or median absolute deviation.
Distances are weighted sums of squared differences.
}
\details{
Use \code{\link{knn_select}} to choose variables, \code{\link{predict.knn_selection}}
to classify new records with the chosen model, and \code{\link{knn_test}} to
evaluate a training set on a separate test set.
}
\keyword{package}
