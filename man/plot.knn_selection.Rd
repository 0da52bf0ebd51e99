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
  \item{which}{1 for the rate against k, 2 for the path, or both.  The path
    names each step on the axis by its number and change (the step that
    changes no variable as \dQuote{(no change)}), written across the axis so
    that long names and many steps stay readable: the unscaled search's
    steps below the picture, the scaled search's above it in blue.  On long
    paths the names shrink to fit, and past a size still read only every
    few steps are named.}
  \item{...}{graphical parameters passed to \code{plot}.}
}
\value{\code{x}, invisibly.}
\examples{
fit <- knn_select(Species ~ ., data = iris, k = 1:15, verbose = FALSE)
plot(fit)
plot(knn_select(Species ~ ., data = iris, k = 1:15, scaling = "sd", verbose = FALSE), which = 2)
}
