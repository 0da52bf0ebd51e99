\name{quorbel-package}
\alias{quorbel-package}
\alias{quorbel}
\docType{package}
\title{Exact k-nearest-neighbour evaluation and stepwise variable selection}
\description{
Quorbel classifies records by a vote among their k nearest neighbours for
every k of a list in one pass, with exact tie rules, and searches by greedy
forward selection or backward elimination under leave-one-out for the
variables with which the classifier predicts best, optionally after scaling
by standard deviation or median absolute deviation.  A numeric outcome is
predicted instead by the mean outcome of the same neighbours (a
regression, judged by its mean squared error).  Distances are weighted
sums of squared differences.
}
\details{
Use \code{\link{knn_select}} to choose variables, \code{\link{predict.knn_selection}}
to classify new records with the chosen model, \code{\link{knn_test}} to
evaluate a training set on a separate test set, \code{\link{knn_loo}} to
evaluate it under leave-one-out (per record, for every k), and
\code{\link{knn_neighbours}} for the nearest neighbours themselves and
their distances.  The vignette
\code{vignette("selecting-variables", package = "quorbel")} walks through a
selection on the forensic glass data.

The tie rules: neighbours are ranked by distance, and records at equal
distance by their order in the data; the vote for k counts the k nearest and
every following neighbour at exactly the k-th distance, among the K + 15
nearest, where K is the largest k of the list; equal votes go to the first
class level; with no variable in use every record is predicted as the
majority class (for a numeric outcome, the mean outcome).  Among equal rates \code{\link{knn_test}} reports the first
k of the list, and so does a search that takes no step; the model a search
accepted in a step reports the last k among its equal rates, and among
equal candidates of a step the later column wins (see
\code{\link{knn_select}}).
}
\keyword{package}
