/* What the files of the R glue share: the routines R calls through .Call
   (registered in ../quorbel_init.c), the run checks that every engine call
   from R and the watch of a selection consult, and the checks of the data
   handed over from R.
   Only the files of this folder and quorbel_init.c include R's headers
   (tools/check-r-sources checks it). */
#ifndef QUORBEL_R_GLUE_H
#define QUORBEL_R_GLUE_H

#include <R.h>
#include <Rinternals.h>

#include <stdint.h>

#include "entry/run_options.h"
#include "entry/search_observer.h"

/* r_console.c: marks R's thread, the only one that writes to R's console. */
void quorbel_r_console_on_this_thread(void);

/* run_checks.c: the threads and the Ctrl-C check of every engine run. */
int quorbel_r_interrupt_pending(void);
int quorbel_r_check_run(void *unused);
void quorbel_r_start_runs(int interrupt_at_check); /* the checks of a call's runs begin */
int quorbel_r_run_interrupted(void);

/* engine_call.c: the package's one road to the jobs of the engine. */
/* engine_call.c: the named options of every engine call from R (a named
   list), over the defaults; a name the table does not hold, or a value
   that is not one whole number, is an error. */
quorbel_run_options quorbel_r_read_options(SEXP given);
SEXP quorbel_run(SEXP train, SEXP test, SEXP class_count, SEXP k_list, SEXP weights,
                 SEXP scale_factors, SEXP options);
SEXP quorbel_status_meaning(SEXP status);
SEXP quorbel_rates_of_terms(SEXP terms);

/* neighbours.c: knn_neighbours' road to the engine. */
SEXP quorbel_neighbours(SEXP train, SEXP test, SEXP k, SEXP weights, SEXP options);

/* search_watch.c: the watcher of a selection search. */
/* A selection call's own watch, from its named options (the option watch,
   the progress settings and the hooks; the variables' names and the label
   come as the text options variable_names and progress_label): NULL when
   the options ask for none.  Its observer goes to what makes the
   selection; quorbel_r_watch_end ends the progress and returns the path
   (the accepted steps: search, column, weight, best_rate, best_k_index),
   or R_NilValue without a watch, and errs when a step could not be kept;
   quorbel_r_watch_drop lets go of a watch whose selection did not end
   (ending its progress, unless a finalizer lets go of it).  Both release
   it. */
typedef struct search_watch search_watch;
search_watch *quorbel_r_watch_begin(SEXP options, const quorbel_run_options *o, SEXP k_list,
                                    int columns);
const quorbel_search_observer *quorbel_r_watch_observer(const search_watch *watch);
SEXP quorbel_r_watch_end(search_watch *watch);
void quorbel_r_watch_drop(search_watch *watch, int end_progress);
/* Whether a name of the options is one of the watch's text options. */
int quorbel_r_watch_text_option(const char *name);

/* progress_line.c: the progress of the watched search, drawn from the
   watcher's events and, on a terminal, from the run check's ticks. */
typedef struct {
    int shown, terminal, step_lines, backward;
    int max_steps; /* -1: no limit */
    int columns;   /* the class column and the variables */
    int width;     /* the console's */
    SEXP k;        /* integer: the k list */
    SEXP names;    /* character: the variables' names */
    const char *label;
    /* A regression's: its rates are mean squared errors of the outcome as
       the engine takes it, shown times rate_scale (1 for classes). */
    int regression;
    double rate_scale;
} progress_settings;
void quorbel_r_progress_begin(const progress_settings *settings);
void quorbel_r_progress_step_start(int search, int step, int runs);
void quorbel_r_progress_run(int search, int column);
void quorbel_r_progress_step_taken(int search, int column, double weight, double best_rate,
                                   int best_k_index);
void quorbel_r_progress_tick(void);
void quorbel_r_progress_end(int stopped);
void quorbel_r_progress_clear(void);

/* console_width.c: the columns of the terminal on standard error, or NA. */
SEXP quorbel_console_width(void);

/* scaling.c: the scaled copy of a training set. */
SEXP quorbel_scale_training_set(SEXP train, SEXP scaling);

/* worker_search.c: the selection whose runs R's worker processes make:
   its search on R's side, and a worker's answer to a batch. */
SEXP quorbel_open_worker_search(SEXP train, SEXP k_list, SEXP workers, SEXP options);
SEXP quorbel_next_batches(SEXP search, SEXP free);
SEXP quorbel_hand_answer(SEXP search, SEXP answer);
SEXP quorbel_worker_search_path(SEXP search);
SEXP quorbel_worker_batch(SEXP train, SEXP class_count, SEXP k_list, SEXP batch, SEXP options);

/* screening.c: the screen's score of each variable. */
SEXP quorbel_screen_scores(SEXP train, SEXP class_count);
SEXP quorbel_correlation_scores(SEXP train);

/* The training set as a search holds it: a double matrix of records x
   columns, column 0 the class codes. */
static inline void check_training_set(SEXP train)
{
    if (!isReal(train) || !isMatrix(train) || nrows(train) < 1 || ncols(train) < 1)
        error("the training set must be a double matrix with at least one record and one column");
}

/* The number of classes, 1 or more. */
static inline int checked_class_count(SEXP class_count)
{
    const int classes = asInteger(class_count);
    if (classes == NA_INTEGER || classes < 1) error("the class count must be 1 or more");
    return classes;
}

/* The k list of the runs: a non-empty integer vector. */
static inline void check_k_list(SEXP k_list)
{
    if (!isInteger(k_list) || XLENGTH(k_list) < 1 || XLENGTH(k_list) > INT32_MAX)
        error("the k list must be a non-empty integer vector");
}

/* One double per column of the training set: what names (a "weight", a
   "scale factor"). */
static inline void check_per_column(SEXP values, SEXP train, const char *what)
{
    if (!isReal(values) || XLENGTH(values) != ncols(train))
        error("there must be one %s per column of the training set", what);
}

#endif
