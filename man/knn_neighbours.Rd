\name{knn_neighbours}
\alias{knn_neighbours}
\alias{print.knn_neighbours}
\title{The exact nearest neighbours and their distances}
\description{
Finds the k nearest training records of every test record, or of every
training record among the others, with their distances: the neighbours
that the classification runs of \code{\link{knn_test}} and
\code{\link{knn_select}} vote with, ranked in the same order.
}
\usage{
knn_neighbours(train, test = NULL, k = min(10, nrow(train) - is.null(test)),
               weights = NULL, variables = NULL, scaling = c("none", "sd", "mad"),
               distance = c("euclidean", "squared"), threads = NULL,
               workers = NULL)
\method{print}{knn_neighbours}(x, ...)
}
\arguments{
  \item{train}{numeric matrix or data frame of training records (one per
    row), without missing or infinite values in the variables in use.
    Column names, when given, must be distinct.}
  \item{test}{numeric matrix or data frame of query records, or
    \code{NULL}: the training records themselves, each left out of its own
    list.  When both sets have column names the test columns are taken by
    name (only the variables in use are needed, others are ignored);
    otherwise by position, with either every column of \code{train} or
    exactly the variables in use.}
  \item{k}{the number of neighbours, a whole number from 1 to the candidate
    neighbours: the training records, less one when \code{test} is
    \code{NULL}.  There is no limit below that: k may be the whole set.}
  \item{weights}{optional non-negative weight per column of \code{train};
    a variable of weight 0 is left out of every distance.}
  \item{variables}{optional names or positions of the columns of
    \code{train} to measure with (or a logical vector over them); the
    others are left out.}
  \item{scaling}{\code{"sd"} or \code{"mad"} divides each variable in use,
    in both sets, by its standard deviation or its median absolute
    deviation (without a consistency factor) over the training records; a
    spread below 1e-10 divides by 1.  The divisors are returned.}
  \item{distance}{\code{"euclidean"} (the default) returns the square roots
    of the weighted sums of squared differences, as \code{FNN} and
    \code{RANN} do; \code{"squared"} returns the sums themselves, the
    distances the engine ranks by.}
  \item{threads}{the threads the run may use, as in \code{\link{knn_test}};
    the results are the same bits for any number.}
  \item{workers}{\code{NULL} (the default), a whole number of local worker
    processes, or a cluster, as in \code{\link{knn_test}}: each worker
    receives the training set once and finds the lists of shares of the
    test records (without \code{test}, of the training records, each left
    out of its own list); the lists are the same bits as in one process.}
  \item{x}{a \code{knn_neighbours} object.}
  \item{...}{unused.}
}
\details{
The distance of two records is the sum, from 0 and in the order of the
columns, of \eqn{w (a - b)^2} over the variables in use, each operation
rounded on its own, so the same bits on every platform and build.  The
neighbours are ranked by that sum, and training records at equal distance
by their row in \code{train}; no neighbour is skipped or approximated.
With \code{distance = "euclidean"} the reported distances are the
correctly rounded square roots of the sums, and the order is still that of
the sums.  Each test record's list is found by one thread, so the thread
count changes nothing but the time.  Ctrl-C stops the run within about a
second.

Switching from \code{FNN} or \code{RANN}:
\tabular{ll}{
  \code{FNN::get.knnx(data, query, k)} \tab \code{knn_neighbours(data, query, k = k)} \cr
  \code{FNN::get.knn(data, k)} \tab \code{knn_neighbours(data, k = k)} \cr
  \code{RANN::nn2(data, query, k)} \tab \code{knn_neighbours(data, query, k = k)} \cr
}
The value's \code{nn.index} and \code{nn.dist} are named as \code{FNN}'s
(\code{RANN}'s \code{nn.idx} and \code{nn.dists}) and hold the same n x k
matrices, the indices counted from 1.  What differs: training records at
equal distance come in the order of their rows here, where theirs come in
an order of their search; \code{RANN::nn2(data, k = k)} without a query
measures the data against itself with each record among its own
neighbours (here \code{test = NULL} leaves it out, as \code{FNN::get.knn}
does; give \code{test = train} to keep it); distances are computed in
variable order with their last bits fixed, where theirs may differ from
these in the last bits; and weights, a subset of the variables and
scaling are arguments here rather than preparation of the data.
}
\value{
An object of class \code{knn_neighbours}: \code{nn.index}, an integer
matrix of test records (or training records, when \code{test} is
\code{NULL}) by k, holding in row j the rows of \code{train} of record j's
nearest neighbours, nearest first; \code{nn.dist}, the matrix of their
distances; \code{k}; \code{distance}; \code{variables}, the names (or
positions) of the variables in use; \code{weights} of those variables;
\code{scaling}; \code{scale_factors}, the divisors of the variables in use
(\code{NULL} without scaling); and \code{left_out}, \code{TRUE} when the
training set was measured against itself.
}
\seealso{
\code{\link{knn_test}} and \code{\link{knn_loo}}, which vote with these
neighbours.
}
\examples{
x <- as.matrix(iris[1:4])
nn <- knn_neighbours(x, k = 5)            # each flower's five nearest others
nn$nn.index[1:3, ]
nn$nn.dist[1:3, ]
# Outlier scores: the distance to the fifth nearest neighbour.
head(sort(nn$nn.dist[, 5], decreasing = TRUE))
# New records, on two variables scaled by their spread.
knn_neighbours(iris[1:4], iris[c(1, 51, 101), 1:4], k = 3,
               variables = c("Petal.Length", "Petal.Width"), scaling = "sd")
}
