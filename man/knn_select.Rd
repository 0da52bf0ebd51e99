\name{knn_select}
\alias{knn_select}
\alias{knn_select.default}
\alias{knn_select.formula}
\alias{print.knn_selection}
\alias{summary.knn_selection}
\alias{print.summary.knn_selection}
\title{Stepwise variable selection for k-nearest-neighbour classifiers}
\description{
Searches greedily for the variables with which a k-nearest-neighbour
classifier predicts the class best under leave-one-out.  Forward selection
starts with no variable and switches one on per step; backward elimination
starts with all and switches one off per step.  A step is taken while the
best candidate's rate (its lowest over the k list) is not higher than the
rate so far.  With scaling, the variables are then divided by their spread
and the search is run again; the scaled result is kept only when strictly better.
}
\usage{
knn_select(x, ...)
\method{knn_select}{default}(x, y, k = 1:10, direction = c("forward", "backward"),
           scaling = c("none", "sd", "mad"), max_steps = Inf, cache = FALSE,
           verbose = interactive(), workers = NULL, ...)
\method{knn_select}{formula}(formula, data, ...)
\method{print}{knn_selection}(x, ...)
\method{summary}{knn_selection}(object, ...)
}
\arguments{
  \item{x}{numeric matrix or data frame of records (one per row); for
    \code{print}, a \code{knn_selection} object.}
  \item{y}{the class of each record (a factor or a vector).}
  \item{formula, data}{a formula \code{class ~ variables} and the data frame holding them.}
  \item{k}{whole numbers from 1 to the number of records less one.}
  \item{direction}{\code{"forward"} selection or \code{"backward"} elimination.}
  \item{scaling}{\code{"none"}, \code{"sd"} (standard deviation) or
    \code{"mad"} (median absolute deviation, without consistency factor).}
  \item{max_steps}{the most steps each search may take; \code{Inf} for no limit.}
  \item{cache}{logical: keep every squared difference in memory during a
    backward search (faster on some machines, needs variables x records^2 doubles;
    falls back to plain distances when memory is short).}
  \item{verbose}{logical: show a progress line on long searches.}
  \item{workers}{\code{NULL} (the default) to run the search in this R
    process; a whole number of worker processes to start on this machine
    for the call (forked where the platform forks, otherwise R processes
    reached over local sockets), stopped when it returns; or a cluster made
    by \code{parallel::makeCluster()} or
    \code{parallel::makePSOCKcluster()}, on this machine or across hosts,
    which is used as given and left running.  See \sQuote{Workers}.}
  \item{object}{a \code{knn_selection} object.}
  \item{...}{further arguments to the default method; unused by the methods.}
}
\details{
The class column itself is tried as a candidate in each step, as a step
that leaves every distance unchanged; it shows in the path as
\dQuote{class column}.  The search can be interrupted with Ctrl-C: it stops
between two runs, releases its memory and signals the interrupt.
}
\section{Workers}{
Within one step of a search the candidate runs are independent, and with
\code{workers} they are dealt out to worker processes, each an R process
with its own copy of the package: a worker receives the training data once
per search (forked workers started for the call share this process's copy
instead) and makes whole leave-one-out runs, getting the next candidate
as soon as it answers (while it would wait for the last answers of a step,
it makes a run of the step most likely to follow, kept for that step).  The
scaling and every decision of the search are made by this process with the
library's own rules, as in the serial search, so the result is identical to
it (variables, weights, rates, best k, path, scaling outcome, scale
factors), whatever the number of workers.  The difference cache
(\code{cache}) is not used by the workers.

Every worker must have the same version of quorbel installed; workers on
this machine load it from the library this session loaded it from.  A
cluster across hosts needs quorbel installed on each host.  Ctrl-C stops the
search once the runs under way have ended; workers started for the call are
stopped, and a cluster given by the caller is left with no result pending,
ready for the next call.  A worker that fails ends the call with an error
naming the worker, its host and process, and the message; a worker that can
no longer be reached makes a given cluster unusable (stop it and make a new
one).
}
\value{
An object of class \code{knn_selection}: \code{variables} (the chosen
names), \code{weights} (0/1 per variable), \code{rates} (the leave-one-out
rate for every k), \code{best_k}, \code{best_rate}, \code{scaled} (whether
the scaled search won), \code{scale_factors}, the data \code{x} and classes
\code{y} as given, the data as the chosen model sees it, \code{x_used}
(divided by the scale factors when the scaled search won), \code{levels}, and \code{path}, a data frame of the
accepted steps: the search they belong to, the change, the best rate and
best k after it.
}
\seealso{\code{\link{predict.knn_selection}}, \code{\link{plot.knn_selection}}, \code{\link{knn_test}}}
\examples{
fit <- knn_select(Species ~ ., data = iris, k = 1:10, verbose = FALSE)
fit
summary(fit)
back <- knn_select(iris[1:4], iris$Species, k = c(1, 3, 5), direction = "backward",
                   scaling = "sd", verbose = FALSE)
back$path
\dontrun{
# Candidate runs on two processes of this machine:
fit2 <- knn_select(Species ~ ., data = iris, k = 1:10, workers = 2)
# Or on two hosts, each with quorbel installed:
cl <- parallel::makePSOCKcluster(c("hostA", "hostB"))
fit3 <- knn_select(Species ~ ., data = iris, k = 1:10, workers = cl)
parallel::stopCluster(cl)
}
}
