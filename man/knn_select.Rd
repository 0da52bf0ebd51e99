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
\method{knn_select}{default}(x, y, k = 1:min(10, nrow(x) - 1),
           direction = c("forward", "backward"), scaling = c("none", "sd", "mad"),
           max_steps = Inf, strict = FALSE, ties = c("column", "votes"), screen = NULL,
           cache = FALSE, verbose = interactive(), workers = NULL, threads = NULL, ...)
\method{knn_select}{formula}(formula, data, subset, na.action = na.fail, ...)
\method{print}{knn_selection}(x, ...)
\method{summary}{knn_selection}(object, ...)
}
\arguments{
  \item{x}{numeric matrix or data frame of at least two records (one per
    row), without missing or infinite values; logical columns count as 0
    and 1.  Column names, when given, must be distinct.  For \code{print}, a
    \code{knn_selection} object.}
  \item{y}{the class of each record (a factor, or a character or logical
    vector); unused factor levels are dropped.  A numeric \code{y}, whole
    numbers included, is an outcome to predict by its neighbours' mean: a
    regression (see \sQuote{Numeric outcomes}); give \code{factor(y)} for
    classes coded as numbers.}
  \item{formula, data}{a formula \code{class ~ variables} (a sum of
    variables: \code{.} and \code{- v} work, interactions do not) and the
    data frame holding them.  Names that are not syntactic are written in
    backticks, as in \code{`a b`}, and keep their plain names in the
    result.  The variables are coded by \code{\link[stats]{model.matrix}},
    whose intercept column is left out (see \sQuote{Factors}).}
  \item{subset}{an optional vector saying which records (rows of
    \code{data}) to use, as in \code{\link[stats]{model.frame}}: row
    numbers, a logical vector, or an expression in the variables of
    \code{data}.}
  \item{na.action}{what to do with records that have a missing value in a
    variable of the formula or in the class: \code{na.fail} (the default)
    refuses them, naming the first record and variable, since a distance
    needs every value; \code{na.omit} leaves them out.  A function or its
    name.}
  \item{k}{whole numbers from 1 to the number of records less one (the
    candidate neighbours of a record left out); by default 1 to 10, or
    fewer when there are fewer candidates.}
  \item{direction}{\code{"forward"} selection or \code{"backward"}
    elimination (a unique abbreviation will do).}
  \item{scaling}{\code{"none"}, \code{"sd"} (standard deviation) or
    \code{"mad"} (median absolute deviation, without consistency factor).}
  \item{max_steps}{the most steps each search may take; \code{Inf} for no limit.}
  \item{strict}{logical: take a step only when it lowers the leave-one-out
    rate.  By default a step is also taken at an unchanged rate (see
    \sQuote{Wide data}).}
  \item{ties}{how a step chooses among candidates of equal score (their
    lowest rate): \code{"column"} (the default) takes the later variable;
    \code{"votes"} takes the one with the fewest errors added over the k
    list, then the one whose records give their own class the largest
    mean share of the vote at its best k, and only then the later variable.
    Both are compared exactly (error counts, and the shares as fractions),
    so that candidates equal on both are decided by the column.  The step
    that changes no variable (see \sQuote{Details}) takes part with the
    model's errors and shares, as the earliest column: it wins a tie only
    on fewer errors or a larger share.}
  \item{screen}{\code{NULL} (the default), or the number of variables to
    keep before the search: those with the largest F statistic of a
    one-way analysis of variance over the classes (the square of the
    two-sample t statistic for two classes), the earlier variable among
    equal ones.  The search sees only these; the others get weight 0.}
  \item{cache}{logical: keep every squared difference in memory during a
    backward search (faster on some machines, needs variables x records^2 doubles;
    falls back to plain distances when memory is short).}
  \item{verbose}{logical: report the search's progress on the message
    stream.  On an interactive terminal one line is redrawn in place, a few
    times a second at most (also during a long run): the direction, the
    step and the most steps the search can take (the columns that can
    switch, the class column's included, or \code{max_steps} when fewer),
    the runs done of the step's runs, the time since the call began, an
    estimate of the step's time left at the pace of its runs so far, and
    the best rate so far with its k.  Elsewhere (a log file, a knitted
    document) a line is written for each accepted step, naming its change,
    the best rate and k after it, the step's runs, the search's runs so far
    and the most it can make (within \code{max_steps}), and the time.
    Each search ends with a line of its steps, runs, best rate and time.}
  \item{workers}{\code{NULL} (the default) to run the search in this R
    process; a whole number of worker processes to start on this machine
    for the call (forked where the platform forks, otherwise R processes
    reached over local sockets), stopped when it returns; or a cluster made
    by \code{parallel::makeCluster()} or
    \code{parallel::makePSOCKcluster()}, on this machine or across hosts,
    which is used as given and left running.  See \sQuote{Workers}.}
  \item{threads}{the number of threads each classification run may use:
    \code{NULL} (the default) takes \code{getOption("quorbel.threads")} when
    it is set, and otherwise the cores the process may run on (the machine's, or
    fewer where its CPU affinity holds it to fewer), at most 2 when the
    environment variable \env{_R_CHECK_LIMIT_CORES_} is set (as
    \command{R CMD check --as-cran} sets it).  With \code{workers},
    each worker's runs use one thread unless \code{threads} is given.  A run uses more than one
    thread only when its work pays for them; the results are the same for
    any number of threads.  Ctrl-C stops a run within about a second,
    whatever the number of threads.}
  \item{object}{a \code{knn_selection} object.}
  \item{...}{for the formula method, arguments of the default method; the
    default method refuses any other argument, so that a misspelt one is
    not dropped without a word.}
}
\details{
Neighbours are ranked by distance (the sum of squared differences over the
variables in use), and records at equal distance by their order in the
data.  The vote for k counts the k nearest neighbours and every following
neighbour at exactly the k-th distance, among the K + 15 nearest, where K is
the largest k of the list: with more ties than that at the k-th distance
(data of few distinct values can have them) the farthest tied neighbours do
not vote.  A tie between classes goes to the first factor level.  With no
variable switched on, every record is predicted as the most frequent class.

Ties in the search:
\itemize{
  \item A candidate (the model with one variable switched) is scored by its
    lowest rate over the k list, at the \emph{last} k of the list with that
    rate.  So the \code{best_k} of a model the search accepted in a step is
    the last k among equal rates: with rates of 0.02 at k = 3, 9, 11 and
    15, \code{best_k} is 15.  The step that changes no variable is scored
    so too, and can move the best k of the path from the first to the last
    k of equal rates without changing the rates.
  \item When a search takes no step (\code{max_steps = 0}, or a search over
    scaled variables, or a \code{strict} one, in which no variable is as
    good as the model it starts from), its model is that of its first run, reported as
    \code{\link{knn_test}} reports a run: at the \emph{first} k among equal
    rates.
  \item Among candidates of equal score in one step, the later column of
    \code{x} wins (with \code{ties = "votes"}, only once the finer
    measures of \code{ties} are equal too).
  \item A step is taken when its best candidate's score equals the rate so
    far, not only when it is lower (unless \code{strict}); the scaled search is kept only when its
    rate is strictly lower than the unscaled one's.
}

Each step also tries the class column itself, a candidate that changes no
distance: the search takes that step when no variable is as good as the
model so far, and the next step then ends the search.  It shows in the path
as \dQuote{(no variable changes)}.  The search can be interrupted with
Ctrl-C: it stops within about a second, inside a run or between two,
releases its memory and signals an interrupt (a condition of class
\code{"interrupt"}, as R's own, and not an error: \code{tryCatch(error = )}
lets it through, \code{tryCatch(interrupt = )} catches it).
}
\section{Numeric outcomes}{
A numeric \code{y} makes every run a regression, as in
\code{\link{knn_test}}: the prediction at k is the mean outcome of the
neighbours that would vote, and a run's error at k is the mean squared
error under leave-one-out.  The search is the same: its steps, their tie
rules (the later column among equal errors), \code{strict}, the scaled
search and the step limit compare these errors as they compare rates.
\code{ties = "votes"} ranks equal candidates by error counts and vote
shares, which a regression has not, and is refused.  The screen keeps the
variables of highest absolute (Pearson) correlation with the outcome,
each mean and sum taken over the records in order.  Threads and
\code{workers} give the same result as one process.  Its progress lines
show the best mean squared error, and the result, its print, summary and
plot give the errors in the outcome's units (the plot and summary as root
mean squared errors).
}
\section{Factors}{
The formula method codes its variables as \code{\link[stats]{model.matrix}}
does, without the intercept's column: a numeric variable is one column; a
factor or character variable one column per level beyond the first, the
indicator of that level (treatment contrasts, or those of
\code{options("contrasts")}, polynomial for an ordered factor; the first
factor of a formula without intercept, \code{class ~ f - 1}, one per level), named by
the variable and the level (\code{colourred}); a logical variable one
column, \code{flagTRUE}.  Unused levels are dropped first.  The search
then treats each column as a variable, so it may choose some levels of a
factor and not others; \code{predict} codes new records the same way,
with the training levels (a level the training records lack is refused).
The default method takes numbers and logicals only: code factors first,
for instance with \code{model.matrix(~ f, data)[, -1]}.
}
\section{Wide data}{
With few records and many variables a leave-one-out rate moves in steps of
one record, so that at each step hundreds of candidates share the best
score, and the default rule then takes the later variable among them, on
wide data almost surely one of noise; a step is also taken when the rate
does not change.  \code{strict}, \code{ties = "votes"} and \code{screen}
go beyond that search (\code{knnvar}'s own keeps the default rules):
\code{screen} keeps the variables that separate the classes best one by
one, \code{ties = "votes"} tells equal candidates apart by how firmly
they classify, and \code{strict} stops at the first step that does not
lower the rate.  The vignette measures them on wide data (its section
\dQuote{Searching wide data}) and recommends, for such data, backward
elimination after a screen of some fifty variables, with
\code{ties = "votes"} and \code{strict = TRUE}; \code{\link{knn_assess}} applies the screen inside
each fold, on the fold's training part only, so that its outer rate stays
honest.  Among candidates that the finer ranking still cannot tell apart
the later variable wins, so the result is the same on every number of
threads and workers.
}
\section{Workers}{
Within one step of a search the candidate runs are independent, and with
\code{workers} they are dealt out to worker processes, each an R process
with its own copy of the package: a worker receives the training data once
per search (forked workers started for the call share this process's copy
instead) and makes whole leave-one-out runs, in batches of a step's
candidates that it runs natively in one call, sized from the time its runs
take so that each batch pays for its message while every worker still gets
several batches of a step.  It gets the next batch as soon as it answers
(while it would wait for the last answers of a step, it makes a batch of
the step most likely to follow, kept for that step).  The
scaling and every decision of the search are made by this process with the
library's own rules, as in the serial search, so the result is identical to
it (variables, weights, rates, best k, path, scaling outcome, scale
factors), whatever the number of workers.  The difference cache
(\code{cache}) is not used by the workers.

A whole number of workers must be one this R session can reach: each
worker takes one of R's 128 connections (more when R was started with
\option{--max-connections}), and a count beyond those free is refused
before any process starts; a count above the machine's cores is allowed,
with a warning, since such workers share the cores and make the search no
faster.  A search too short to pay for starting worker processes (its
estimated time in this process under about 0.1 s) is made in this process
instead, with the same result; a cluster given as \code{workers} is always
used.

Every worker must have the same version of quorbel installed; workers on
this machine load it from the library this session loaded it from.  A
cluster across hosts needs quorbel installed on each host.  Ctrl-C stops the
search within about a second (a worker's run in progress is left to end); workers started for the call are
stopped, and a cluster given by the caller is left with no result pending,
ready for the next call.  A worker that fails ends the call with an error
naming the worker, its host and process, and the message.

A worker is lost when its connection fails (its process or its host ended)
or when it owes an answer for longer than a timeout: the option
\code{quorbel.worker_timeout} (seconds) when it is set, else the cluster's
own timeout (\code{makePSOCKcluster(timeout = )}, 30 days by default).
Set the option well below the cluster's timeout, which also ends a
worker left that long waiting for its next call.  A lost worker costs only
its batch: one warning (class \code{quorbel_worker_lost}, whose
\code{workers} are the nodes' positions) names it with its host and
process, its batch goes to the other workers, it gets no further work in
this call, and the result is the same.  The other nodes of a given cluster
stay usable (\code{cl[-lost]}); the lost node is left as it is.  When
every worker is lost the call fails with an error of class
\code{quorbel_workers_lost} whose \code{done} holds the path searched so
far: \code{search} (0 unscaled, 1 scaled) and the accepted
\code{weights} (the class column's first), \code{best_rate},
\code{best_k_index} and \code{kept_rates}.
}
\value{
An object of class \code{knn_selection}: \code{variables} (the chosen
names), \code{weights} (0/1 per variable), \code{rates} (the leave-one-out
rate for every k), \code{best_k}, \code{best_rate}, \code{k}, \code{direction},
\code{scaling}, \code{scaled} (whether the scaled search won),
\code{scale_factors} (the spread of each variable, 0 for a constant one,
which the scaled search leaves undivided), the data \code{x} and classes
\code{y} as given, the data as the chosen model sees it, \code{x_used}
(divided by the scale factors when the scaled search won), \code{levels},
and \code{path}, a data frame of the accepted steps of each search: the
search (\code{"unscaled"} or \code{"scaled"}), the step number, the change
(\code{"start"} for the first run, \code{"+ v"} or \code{"- v"}, or
\code{"(no variable changes)"}), \code{column} (the position of the variable
in \code{x}, 0 for the step that changes none, \code{NA} for the start), and
the best rate and best k after the step.  The step that changes no variable
switches the class column, which no distance reads: forward selection's
first search starts with it off and takes it as a step when every variable
left would raise the rate, then ends at the next step; the scaled search
starts with it on, as \code{knnvar} has it, so a scaled forward search
shows no such step and ends at the step where no variable does as well
(its log counts one step fewer).  Backward elimination starts both
searches with the class column on, and either may switch it off; with
\code{strict = TRUE} no such step is taken.  That step counts towards
\code{max_steps}, and since a candidate is scored at the last k of its
equal rates, it can change the best k.  Also \code{strict}, \code{ties},
\code{screen} as given and \code{screened}, the names of the variables
the search saw.  It also holds the \code{call} (without \code{verbose},
\code{cache}, \code{threads} and \code{workers}, which change no result),
so that \code{update()} runs the selection again with the arguments it
changes (\code{update(fit, k = 1:5)}), and, for the formula method, the
formula's \code{terms}, so that \code{update(fit, . ~ . - v)} works too,
the \code{coding} that \code{predict} applies to new records, and
\code{na.action}, the records that \code{na.action} left out (\code{NULL}
when none).

\code{summary} prints the selection, its rate for every k, the path and,
with scaling, the scale factors of the chosen variables; all of them are in
\code{scale_factors}.
}
\seealso{\code{\link{predict.knn_selection}}, \code{\link{plot.knn_selection}},
  \code{\link{knn_test}}, and the vignette
  \code{vignette("selecting-variables", package = "quorbel")}.}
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
