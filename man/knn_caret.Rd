\name{knn_caret}
\alias{knn_caret}
\title{The stepwise selection as a model for caret's train()}
\description{
Returns the model description that \code{caret::train()} takes as its
\code{method}, so that the selection of \code{\link{knn_select}} can be
tuned and resampled inside caret.  Every resampled fit runs the whole
selection on that resample's records alone, at one k, so that caret's
held-out rates judge the selection, as \code{\link{knn_assess}} does; the
final model is the selection on all records at the k caret chose.
}
\usage{
knn_caret()
}
\details{
The tuning parameters are \code{k} (one number of neighbours per fit) and
\code{direction} (\code{"forward"} or \code{"backward"}).  The default grid
holds the odd k from 1 (\code{tuneLength} of them, as many as the records
allow) with forward selection; a random search (\code{search = "random"} in
\code{caret::trainControl()}) draws k and either direction.  Larger k come
first in caret's order of simpler models.  Further arguments of
\code{train()} go to \code{knn_select()} (\code{scaling}, \code{max_steps},
\code{threads}, \dots); progress is off unless \code{verbose = TRUE} is given.
The held-out predictions of a fit are those of \code{predict()} at its k,
the same as \code{\link{knn_test}} with the variables it chose, and its
class probabilities are the vote shares at that k.  A numeric outcome is
a regression (\code{type} holds \code{"Regression"} too): the
predictions are mean outcomes, which caret scores by its RMSE, and there
are no class probabilities.
}
\value{
A list with the elements caret expects of a model: \code{label},
\code{library}, \code{type} (\code{"Classification"} and \code{"Regression"}), \code{parameters},
\code{grid}, \code{loop} (\code{NULL}), \code{fit}, \code{predict},
\code{prob}, \code{sort} and \code{levels}.
}
\seealso{\code{\link{knn_select}}, \code{\link{knn_assess}}}
\examples{
if (requireNamespace("caret", quietly = TRUE)) {
  set.seed(1)
  tuned <- caret::train(iris[1:4], iris$Species, method = knn_caret(),
                        trControl = caret::trainControl("cv", 5), threads = 1)
  tuned$bestTune
  tuned$finalModel$variables
}
}
