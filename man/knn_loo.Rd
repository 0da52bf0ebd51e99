\name{knn_loo}
\alias{knn_loo}
\alias{knn_loo.default}
\alias{knn_loo.formula}
\alias{print.knn_loo}
\alias{fitted.knn_loo}
\alias{nobs.knn_loo}
\alias{fitted.knn_selection}
\alias{nobs.knn_selection}
\title{Leave-one-out evaluation of k-nearest-neighbour classifiers}
\description{
Classifies every record by its nearest other records, for every k of a
list at once, and returns the leave-one-out misclassification rate of each
k, the best k, and each record's predicted class (and on request its class
vote shares) at one k: what \code{class::knn.cv} predicts, for every k in
one run.  \code{fitted} of a \code{\link{knn_select}} result gives its
leave-one-out predictions at its best k.
}
\usage{
knn_loo(x, ...)
\method{knn_loo}{default}(x, y, k = 1:min(10, nrow(x) - 1), weights = NULL,
        scaling = c("none", "sd", "mad"), prob = FALSE, threads = NULL,
        predict_k = k[1], ...)
\method{knn_loo}{formula}(formula, data, subset, na.action = na.fail, ...)
\method{print}{knn_loo}(x, ...)
\method{fitted}{knn_loo}(object, ...)
\method{nobs}{knn_loo}(object, ...)
\method{fitted}{knn_selection}(object, threads = NULL, ...)
\method{nobs}{knn_selection}(object, ...)
}
\arguments{
  \item{x}{numeric matrix or data frame of at least two records (one per
    row), without missing or infinite values; for \code{print}, a
    \code{knn_loo} object.}
  \item{y}{the records' classes, or a numeric outcome (a regression), as
    \code{cl} of \code{\link{knn_test}}.}
  \item{formula, data, subset, na.action}{a formula \code{class ~ variables},
    the data frame holding them, the records to use and what to do with
    records with missing values (\code{na.fail}, the default, refuses
    them; \code{na.omit} leaves them out), as for \code{\link{knn_select}}:
    factor, character and logical variables are coded as its formula
    method codes them, by \code{\link[stats]{model.matrix}} without the
    intercept's column (see \sQuote{Factors} in \code{\link{knn_select}}),
    so that \code{weights} are one per coded column.}
  \item{k}{whole numbers from 1 to the number of records less one.}
  \item{weights}{optional non-negative weight per variable, as in
    \code{\link{knn_test}}; with every weight 0 each record is predicted
    as the majority class.}
  \item{scaling}{\code{"sd"} or \code{"mad"} divides each variable by its
    standard deviation or median absolute deviation first, exactly as the
    scaled search of \code{\link{knn_select}} does.}
  \item{prob}{\code{TRUE} to return the class vote shares at
    \code{predict_k} as well.}
  \item{threads}{the threads each run may use, as in \code{\link{knn_test}}.}
  \item{predict_k}{the k of the predictions and vote shares: by default the
    first of the list.}
  \item{object}{a \code{knn_loo} or \code{knn_selection} object.}
  \item{...}{for the formula method, arguments of the default method; the
    default method refuses any other argument, so that a misspelt one is
    not dropped without a word; unused by the others.}
}
\details{
Each record's neighbours are the others, ranked and voted as in
\code{\link{knn_test}} (ties at the k-th distance, and between classes,
included the same way); the rates are those that a selection's runs
measure, so \code{knn_loo(x, y, k)$rates} are the rates of
\code{knn_select(x, y, k, direction = "backward", max_steps = 0)}, bit for
bit.  \code{fitted} of a selection runs the chosen model once more under
leave-one-out at its \code{best_k}, on the data the search measured (the
scaled data when the scaled search won): the share of its predictions that
differ from the classes is the selection's \code{best_rate}.  That rate is
optimistic, since the same records chose the variables;
\code{\link{knn_assess}} measures the procedure on held-out records.
\code{nobs} is the number of records.
}
\section{Numeric outcomes}{
A numeric outcome (a numeric or integer vector, whole numbers included)
is a k-nearest-neighbour regression; a factor, character or logical one
is a set of classes, so \code{factor(y)} makes whole numbers classes
again.  The prediction at k is the mean outcome of the same neighbours
that would vote for a class: the k nearest and every further one at
exactly the k-th distance among the largest k + 15 kept, added in the
list's order (by distance, then by record).  The error of a k is the mean
squared error over the records, added in record order, in the outcome's
units squared; \code{rmse} holds its square root, and a selection's \code{fitted} its leave-one-out mean outcomes.  The best k is the first
of the lowest error, as for rates.  The outcome must be finite, of one
value per record and (for training) not constant.  Vote shares do not
apply: \code{prob = TRUE} is refused.  The engine takes the outcome
multiplied by a power of two, which is exact, so the predictions and
errors are the same bits as those of the outcome itself.
}
\value{
\code{knn_loo} returns an object of class \code{knn_loo}: \code{rates}
(named by k), \code{best_k} (the first k with the lowest rate),
\code{best_rate}, \code{k}, \code{predictions} (a factor with the levels of
\code{y}, at \code{predict_k}), \code{predicted_k}, \code{prob} (records by
classes, with \code{prob = TRUE}; otherwise \code{NULL}), \code{weights},
\code{scaling}, \code{scale_factors} (the spreads, with scaling) and
\code{y}; the formula method adds \code{na.action}, the records that
\code{na.action} left out (\code{NULL} when none), the \code{call} and
the formula's \code{terms}, so that \code{update()} and \code{formula()}
work.  \code{fitted} returns the predictions as a factor.
}
\seealso{
\code{\link{knn_neighbours}} for the neighbours themselves.
}
\examples{
# A regression: leave-one-out RMSE of every k.
knn_loo(iris[2:4], iris$Sepal.Length, k = 1:15)$rmse
loo <- knn_loo(iris[1:4], iris$Species, k = 1:15, predict_k = 5, prob = TRUE)
loo
knn_loo(Species ~ ., data = iris, subset = Sepal.Length > 5, k = 1:15)$best_k
table(predicted = loo$predictions, true = iris$Species)
head(loo$prob)
fit <- knn_select(Species ~ ., data = iris, k = 1:15, verbose = FALSE)
mean(fitted(fit) != iris$Species)          # fit$best_rate
nobs(fit)
}
