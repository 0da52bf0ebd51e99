/* What the files of the R glue share: the routines R calls through .Call
   (registered in registration.c), the run checks that the search parts and
   the watcher consult, and the check of a training set handed over from R.
   Only the files of this folder include R's headers. */
#ifndef QUORBEL_R_GLUE_H
#define QUORBEL_R_GLUE_H

#include <R.h>
#include <Rinternals.h>

/* r_console.c: marks R's thread, the only one that writes to R's console. */
void quorbel_r_console_on_this_thread(void);

/* run_checks.c: the threads and the Ctrl-C check of every engine run. */
int quorbel_r_interrupt_pending(void);
int quorbel_r_check_run(void *unused);
void quorbel_r_start_runs(int interrupt_at_check); /* the checks of a call's runs begin */
int quorbel_r_run_interrupted(void);
SEXP quorbel_prepare_runs(SEXP threads, SEXP interrupt_at_check, SEXP threads_on_every_run);

/* engine_call.c: the package's one road to the jobs of the engine. */
SEXP quorbel_run(SEXP train, SEXP test, SEXP class_count, SEXP k_list, SEXP weights,
                 SEXP scale_factors, SEXP options);

/* search_watch.c: the watcher of a selection search and its progress line. */
SEXP quorbel_watch_start(SEXP verbose, SEXP terminal, SEXP columns, SEXP interrupt_after_runs);
SEXP quorbel_watch_stop(void);
SEXP quorbel_watch_run(SEXP search, SEXP columns);
SEXP quorbel_watch_step(SEXP search, SEXP column, SEXP weight, SEXP best_rate,
                        SEXP best_k_index);

/* search_parts.c: the parts of a search that R drives itself. */
SEXP quorbel_candidate_rates(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                             SEXP columns, SEXP switched);
SEXP quorbel_scale_training_set(SEXP train, SEXP scaling);
SEXP quorbel_first_run_score(SEXP rates);
SEXP quorbel_choose_step(SEXP rates, SEXP model_rate);
SEXP quorbel_step_plan(SEXP candidates, SEXP last_switched_column);
SEXP quorbel_scaled_search_wins(SEXP scaled_best, SEXP unscaled_best);

/* The training set as a search holds it: a double matrix of records x
   columns, column 0 the class codes. */
static inline void check_training_set(SEXP train)
{
    if (!isReal(train) || !isMatrix(train) || nrows(train) < 1 || ncols(train) < 1)
        error("the training set must be a double matrix with at least one record and one column");
}

#endif
