\name{predict.knn_selection}
\alias{predict.knn_selection}
\title{Classify new records with a selected k-nearest-neighbour model}
\description{
Predicts the class of new records from the training data of a
\code{\link{knn_select}} result, using its chosen variables, its scale
factors when the scaled search won, and its best k (or the k given).
}
\usage{
\method{predict}{knn_selection}(object, newdata, k = object$best_k, ...)
}
\arguments{
  \item{object}{a \code{knn_selection} object.}
  \item{newdata}{a matrix or data frame holding the training variables; a
    data frame may also hold the class (a factor or character column).}
  \item{k}{the number of neighbours used for the predictions.}
  \item{...}{unused.}
}
\value{
A factor with the training levels.  When \code{newdata} holds the class, the
attribute \code{rates} gives the test-set rate for \code{k} and every k of the selection.
}
\examples{
set.seed(2)
i <- sample(150, 40)
fit <- knn_select(Species ~ ., data = iris[-i, ], k = 1:7, verbose = FALSE)
p <- predict(fit, iris[i, ])
table(predicted = p, true = iris$Species[i])
attr(p, "rates")
}
