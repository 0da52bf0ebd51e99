\name{knn_test}
\alias{knn_test}
\alias{print.knn_test}
\title{Test-set evaluation of k-nearest-neighbour classifiers}
\description{
Classifies every record of a test set by its nearest records in a training
set, for every k of a list at once, and returns the misclassification rate
for each k, the best k and the predicted classes, and on request each
record's share of the votes for every class.
}
\usage{
knn_test(train, test, cl, test_cl = NULL, k = 1:min(10, nrow(train)), weights = NULL,
         scale_factors = NULL, prob = FALSE, threads = NULL, predict_k = k[1],
         workers = NULL)
\method{print}{knn_test}(x, ...)
}
\arguments{
  \item{train}{numeric matrix or data frame of training records (one per
    row), without missing or infinite values.  Column names, when given,
    must be distinct.}
  \item{test}{numeric matrix or data frame of at least one test record with
    the same variables: when both sets have column names, the test columns
    are taken by name (others are ignored), otherwise by position.}
  \item{cl}{classes of the training records (a factor, or a character or
    logical vector), or a numeric outcome: a regression (see
    \sQuote{Numeric outcomes}).}
  \item{test_cl}{classes of the test records, each one of the classes of
    \code{cl} (a numeric outcome for a regression); without them only
    predictions are made.}
  \item{k}{whole numbers from 1 to the number of training records; repeats
    are allowed.  By default 1 to 10, or fewer when there are fewer
    training records.}
  \item{weights}{optional non-negative weight per variable; a weight of 0
    leaves the variable out of every distance.  With every weight 0 each
    record is predicted as the majority class.}
  \item{scale_factors}{optional positive finite spread per variable, such as
    the \code{scale_factors} of a \code{\link{knn_select}} result: both data
    sets are divided by it (variables with a positive weight only).}
  \item{prob}{\code{TRUE} to return the class vote shares as well
    (\code{prob} in the value).}
  \item{threads}{the number of threads each classification run may use:
    \code{NULL} (the default) takes \code{getOption("quorbel.threads")} when
    it is set, and otherwise the cores the process may run on (the machine's, or
    fewer where its CPU affinity holds it to fewer), at most 2 when the
    environment variable \env{_R_CHECK_LIMIT_CORES_} is set (as
    \command{R CMD check --as-cran} sets it).  A run uses more than one
    thread only when its work pays for them; the results are the same for
    any number of threads.  Ctrl-C stops a run within about a second,
    whatever the number of threads.}
  \item{predict_k}{the k of the predictions and of the vote shares, a whole
    number from 1 to the number of training records: by default the first
    k of the list, whatever the best k turns out to be.  It need not be in
    \code{k}, and changes neither the rates nor the best k.}
  \item{workers}{\code{NULL} (the default) to classify every test record
    in this R process; a whole number of worker processes to start on this
    machine for the call; or a cluster made by \code{parallel::makeCluster()}
    or \code{parallel::makePSOCKcluster()}, on this machine or across
    hosts, used as given and left running.  Each worker receives the
    training set once and classifies shares of the test records against
    all of it; the outcomes are counted in record order, so the result is
    the same as in one process.  A worker lost during the call (see
    \code{\link{knn_select}}, \sQuote{Workers}) costs only its share,
    which another worker makes.  With workers, each run uses one thread
    unless \code{threads} says otherwise.}
  \item{x}{a \code{knn_test} object.}
  \item{...}{unused.}
}
\details{
Distances are weighted sums of squared differences, added in variable
order.  Neighbours are ranked by distance, and training records at equal
distance by their order in \code{train}.  The vote for k counts the k
nearest neighbours and every following neighbour at exactly the k-th
distance, among the K + 15 nearest, where K is the largest k of the list:
with more ties than that the farthest tied neighbours do not vote.  The
rates and the best k always count the votes among the K + 15 nearest of
the list \code{k}; the predictions and vote shares count them among the
K + 15 nearest where K is the largest of \code{k} and \code{predict_k}.  A tie between classes goes
to the first level of \code{cl}.  Among k of equal rates the best k is the
first of the list.

The predictions and vote shares are those of a single k,
\code{predict_k}, by default the first of the list and not the best k,
which is only known once the test classes have been counted:
\code{knn_test(..., k = c(1, 5, 15, 25))} reports the rate of each k and
the best, but predicts with k = 1.  The print says which k the predictions
use; to predict with the best k, call again with \code{predict_k =
fit$best_k}.

A record's vote share of a class is the part of the votes counted for k
that its neighbours of that class cast, so that each record's shares sum to
1.  The predicted class is always the one with the largest share (the first
level among equal shares), whatever the ties.  When every weight is 0 the
shares are those of the classes among the training records, and a training
set of a single class gives that class a share of 1.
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
units squared; \code{rmse} holds its square root.  The best k is the first
of the lowest error, as for rates.  The outcome must be finite, of one
value per record and (for training) not constant.  Vote shares do not
apply: \code{prob = TRUE} is refused.  The engine takes the outcome
multiplied by a power of two, which is exact, so the predictions and
errors are the same bits as those of the outcome itself.
}
\value{
An object of class \code{knn_test}: \code{rates} (named by k), \code{best_k}
(the first k of the list with the lowest rate), \code{best_rate}, \code{k}, and
\code{predictions}, a factor with the levels of \code{cl} holding each test
record's class predicted with \code{predict_k}, and \code{predicted_k},
that k.  With \code{prob = TRUE}, \code{prob} is a matrix of test records
by classes (the levels of \code{cl}) holding the vote shares at
\code{predict_k}; otherwise it is \code{NULL}.  \code{regression} says
whether the outcome is numeric; a regression's \code{rates} are mean
squared errors, \code{rmse} their roots, and \code{predictions} a numeric
vector of mean outcomes.
}
\examples{
set.seed(1)
i <- sample(150, 50)
fit <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], iris$Species[i], k = c(1, 3, 5))
fit
table(fit$predictions, iris$Species[i])    # at k = 1, the first of the list
best <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], iris$Species[i], k = c(1, 3, 5),
                 predict_k = fit$best_k)
table(best$predictions, iris$Species[i])   # at the best k
shares <- knn_test(iris[-i, 1:4], iris[i, 1:4], iris$Species[-i], k = 5, prob = TRUE)$prob
head(shares)
}
