\name{knn_assess}
\alias{knn_assess}
\alias{knn_assess.default}
\alias{knn_assess.formula}
\alias{print.knn_assessment}
\alias{summary.knn_assessment}
\alias{print.summary.knn_assessment}
\alias{plot.knn_assessment}
\title{Cross-validated error of a variable selection, the whole search resampled}
\description{
Measures how well the model that \code{\link{knn_select}} chooses predicts
records that took no part in choosing it.  The records are split into
folds; for each fold the selection search runs afresh on the other folds
only, with the same arguments, and the model it chooses (its variables, its
scaling and its best k) predicts the held-out fold.  The error rate of these
held-out predictions (the outer rate) is reported beside the leave-one-out
rate that each fold's selection reported for itself (the inner rate), with
the confusion table of the held-out predictions and how often each variable
was chosen.
}
\usage{
knn_assess(x, ...)
\method{knn_assess}{default}(x, y, k = NULL, direction = c("forward", "backward"),
           scaling = c("none", "sd", "mad"), max_steps = Inf, strict = FALSE,
           ties = c("column", "votes"), screen = NULL, cache = FALSE,
           folds = 10, repeats = 1, seed = NULL, verbose = interactive(),
           workers = NULL, threads = NULL, ...)
\method{knn_assess}{formula}(formula, data, subset, na.action = na.fail, ...)
\method{print}{knn_assessment}(x, ...)
\method{summary}{knn_assessment}(object, ...)
\method{plot}{knn_assessment}(x, which = 1:2, top = 30, ...)
}
\arguments{
  \item{x}{numeric matrix or data frame of at least three records, as for
    \code{\link{knn_select}}.  For the methods, a \code{knn_assessment}
    object.}
  \item{y}{the class of each record, or a numeric outcome: a regression,
    whose errors are squared errors (the outer and inner errors are then
    mean squared errors, in the outcome's units squared, and there is no
    confusion table).  Its folds are stratified by the outcome's order:
    each run of \code{folds} records in increasing outcome is dealt to the
    folds as a class is.}
  \item{formula, data, subset, na.action}{a formula \code{class ~ variables},
    the data frame holding them, the records to use and what to do with
    records with missing values, as for \code{\link{knn_select}}: factors
    are coded once, over all the records, as its formula method codes them.}
  \item{k}{the k list of every fold's selection: whole numbers from 1 to the
    records of the smallest training part less one.  By default 1 to 10, or
    fewer when that part is small.}
  \item{direction, scaling, max_steps, strict, ties, screen, cache}{the
    selection's arguments, as for \code{\link{knn_select}}; each fold's
    search uses them, and the screen is computed on the fold's training part
    alone.}
  \item{folds}{the number of folds (from 2 to the number of records), drawn
    at random and stratified by class; or a fold label per record (a
    vector, any labels), or a matrix of them with one column per repeat.}
  \item{repeats}{how many times the cross-validation is repeated, each time
    with new folds.  With folds given, 1 or the number of their columns.}
  \item{seed}{\code{NULL} to draw the folds from R's random number stream
    as it stands (so \code{set.seed()} beforehand makes them reproducible),
    or a whole number to draw them from that seed, leaving the stream as it
    was.  Must be \code{NULL} when the folds are given.}
  \item{verbose}{logical: report the progress on the message stream.  In
    this R process each fold's search shows its progress as
    \code{\link{knn_select}} does, under the fold's name (\dQuote{fold 3
    of 10}, with the repeat when there are several): redrawn in place on an
    interactive terminal, and elsewhere a line at the end of each fold's
    search.  With \code{workers}, a line as each fold is done.}
  \item{workers}{\code{NULL} to assess the folds in this R process; a whole
    number of worker processes to start on this machine for the call, or a
    cluster made by \code{parallel::makeCluster()}, used as given and left
    running.  Each worker holds the data once and assesses whole folds; the
    result is the same, bit for bit, as without workers.  A lost worker
    (see \code{\link{knn_select}}, \sQuote{Workers}) costs its fold, which
    another worker assesses; when every worker is lost, the error's
    \code{done} holds the outcomes of the folds done.}
  \item{threads}{the number of threads each classification run of the
    folds' selections and predictions may use, as for
    \code{\link{knn_select}}: by default \code{getOption("quorbel.threads")}
    or the cores the process may run on, and one thread on each worker process.  The
    result is the same for any number.}
  \item{object}{a \code{knn_assessment} object.}
  \item{which}{the pictures of \code{plot}: 1, how often each variable was
    chosen (the \code{top} most chosen); 2, each fold's outer rate against
    its inner rate, the mean of both marked by a cross, with the line where
    they would be equal.}
  \item{top}{the number of variables shown by picture 1.}
  \item{...}{for the formula method, arguments of the default method; the
    default method refuses any other argument.  For \code{plot}, graphical
    parameters.}
}
\details{
The leave-one-out rate of a selection is measured on the records that
chose its variables: among thousands of candidate variables some fit those
records by chance, and the rate of the variables that fit best is
optimistic, on wide data wildly so.  The outer rate is measured on records
that the search never saw, so it estimates the error of the whole
procedure, search included, on new records from the same source.

Drawn folds are stratified: each class's records, in random order, are
dealt to the folds in turn, so that every fold holds about its share of
each class and fold sizes differ by one record at most.  A class absent from
a training part cannot be predicted for its held-out records, which then
count as errors.

Each fold's selection runs as \code{knn_select} runs it, and the chosen model predicts the held-out records
as \code{\link{predict.knn_selection}} does, at its best k and with the
training part's scale factors when the scaled search won.
}
\value{
An object of class \code{knn_assessment}:
\item{outer_rate}{the error rate of the held-out predictions, the mean over
  the repeats of each repeat's rate over all records.}
\item{outer_sd}{the standard deviation of the folds' outer rates (over the
  folds of every repeat).}
\item{repeat_rates}{the outer rate of each repeat.}
\item{inner_rate}{the mean of the folds' inner (leave-one-out) rates.}
\item{folds}{a data frame with a row per fold of each repeat:
  \code{repeat}, \code{fold}, \code{records} held out, \code{outer_rate},
  \code{inner_rate}, \code{best_k}, \code{scaled} (whether the scaled search
  won) and the number of \code{variables} chosen.}
\item{confusion}{the table of true against predicted classes of the
  held-out predictions, summed over the repeats.}
\item{selection_frequency}{for each variable, the share of the folds'
  selections that chose it.}
\item{chosen}{a logical matrix, folds by variables, of the variables each
  fold's selection chose.}
\item{predictions}{a character matrix, records by repeats, of each record's
  held-out prediction.}
\item{fold_table}{an integer matrix, records by repeats, of each record's
  fold.}
\item{y, k, direction, scaling, max_steps, strict, ties, screen}{the classes
  and the selection's arguments.}
\item{call}{the call, which \code{update()} runs again with the arguments it
  changes; for the formula method also the formula's \code{terms}.}
}
\seealso{\code{\link{knn_select}}, \code{\link{predict.knn_selection}}}
\examples{
a <- knn_assess(Species ~ ., data = iris, k = 1:5, folds = 5, seed = 1,
                verbose = FALSE)
a
summary(a)
plot(a)
}
