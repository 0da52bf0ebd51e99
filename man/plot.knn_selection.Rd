\name{plot.knn_selection}
\alias{plot.knn_selection}
\title{Plot a k-nearest-neighbour selection}
\description{
Draws the leave-one-out error rate against k for the chosen model, and the
best rate along the selection path (both searches when scaling was asked for).
}
\usage{
\method{plot}{knn_selection}(x, which = 1:2, ...)
}
\arguments{
  \item{x}{a \code{knn_selection} object.}
  \item{which}{1 for the rate against k, 2 for the path (each step labelled
    with its change; the step that changes no variable as \dQuote{(no change)}), or both.}
  \item{...}{graphical parameters passed to \code{plot}.}
}
\value{\code{x}, invisibly.}
\examples{
fit <- knn_select(Species ~ ., data = iris, k = 1:15, verbose = FALSE)
plot(fit)
}
