/* R's view of the library: the registered entry point, the threads and
   the Ctrl-C check of every engine run, the watcher
   through which the R functions follow a selection search (its path, a
   progress line, and Ctrl-C between engine runs), and the parts of a search
   that R drives itself when worker processes make its candidate runs.  With
   r_console.c, the only file that includes R's headers. */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>

#include <stdio.h>
#include <stdlib.h>

#include "quorbel.h"
#include "entry/knnvar_shares.h"
#include "entry/search_observer.h"
#include "entry/search_parts.h"
#include "entry/search_rules.h"
#include "nn/threads/test_hooks.h"

/* One accepted step of the search, as the path reports it. */
typedef struct {
    int search;
    int column;
    double weight;
    double best_rate;
    int best_k_index;
} path_step;

typedef struct {
    path_step *steps;
    int count;
    int capacity;
    int interrupted;
    int verbose;
    int search;               /* the search of the latest run */
    int runs;                 /* runs of that search so far */
    int total_runs;           /* runs of every search of the call */
    int interrupt_after_runs; /* > 0: act as if Ctrl-C came after that many runs */
    int most_runs;            /* the most runs one search can make */
} search_watch;

static search_watch watch;

static void check_interrupt(void *unused)
{
    (void)unused;
    R_CheckUserInterrupt();
}

/* TRUE when the user pressed Ctrl-C: R_CheckUserInterrupt would jump out of
   native code, so it runs inside R_ToplevelExec, which returns FALSE when
   the check did not return normally. */
static int interrupt_pending(void)
{
    return R_ToplevelExec(check_interrupt, NULL) == FALSE;
}

/* The engine's runs: the check that lets Ctrl-C stop one between blocks of
   work (the engine calls it on this, R's, thread only), whether it did, and
   the tests' stand-in for Ctrl-C at the check of a given number. */
typedef struct {
    int interrupted;
    int checks;
    int interrupt_at_check; /* > 0: act as if Ctrl-C came at that check */
} run_watch;

static run_watch runs;

static int check_run(void *unused)
{
    (void)unused;
    runs.checks++;
    if (runs.checks == runs.interrupt_at_check || interrupt_pending()) {
        runs.interrupted = 1;
        return 1;
    }
    return 0;
}

/* Before each native call of the R functions: the threads every run of the
   call may use, and the tests' hooks (a Ctrl-C at a given check, threads
   on runs of any size). */
static SEXP quorbel_prepare_runs(SEXP threads, SEXP interrupt_at_check, SEXP threads_on_every_run)
{
    quorbel_set_threads(asInteger(threads));
    quorbel_set_threads_on_every_run(asLogical(threads_on_every_run) == TRUE);
    runs.interrupted = 0;
    runs.checks = 0;
    runs.interrupt_at_check = asInteger(interrupt_at_check);
    return R_NilValue;
}

/* Whether a run of the last call was stopped by Ctrl-C. */
static SEXP quorbel_runs_interrupted(void)
{
    return ScalarLogical(runs.interrupted);
}

typedef enum { SEARCH_RUNNING, SEARCH_FINISHED, SEARCH_STOPPED } search_state;

/* Set at the start of each selection call: progress is redrawn in place on
   an interactive terminal, and written as separate lines anywhere else (a
   log file, a knitted document), less often there. */
static int progress_on_terminal;

/* The progress line of one search (0 the first, 1 the search over scaled
   variables): the runs it has made so far and the most it can make.  A
   running search is shown every few runs; a finished or stopped one always,
   and that ends its line. */
static void report_progress(int search, int runs, int most_runs, search_state state)
{
    const int every = progress_on_terminal ? 10 : 50;
    if (state == SEARCH_RUNNING && runs % every != 0) return;
    const char *name = search == 0 ? "unscaled" : "scaled";
    char line[160];
    if (state == SEARCH_RUNNING)
        snprintf(line, sizeof line, "quorbel: %s search, %d runs so far (this search makes at most %d)",
                 name, runs, most_runs);
    else
        snprintf(line, sizeof line, "quorbel: %s search %s after %d runs (it could make at most %d)",
                 name, state == SEARCH_FINISHED ? "done" : "stopped", runs, most_runs);
    if (progress_on_terminal)
        REprintf("\r%-76s%s", line, state == SEARCH_RUNNING ? "" : "\n");
    else
        REprintf("%s\n", line);
}

static int watch_after_run(void *context, int32_t search, int32_t column)
{
    search_watch *w = (search_watch *)context;
    (void)column;
    if (search != w->search) {
        if (w->verbose && w->runs > 0) report_progress(w->search, w->runs, w->most_runs, SEARCH_FINISHED);
        w->search = search;
        w->runs = 0;
    }
    w->runs++;
    w->total_runs++;
    if (w->verbose) report_progress(search, w->runs, w->most_runs, SEARCH_RUNNING);
    if (w->total_runs == w->interrupt_after_runs || interrupt_pending()) {
        w->interrupted = 1;
        return 1;
    }
    return 0;
}

static void watch_on_step(void *context, int32_t search, int32_t column, double weight,
                          double best_rate, int32_t best_k_index)
{
    search_watch *w = (search_watch *)context;
    if (w->count == w->capacity) {
        int capacity = w->capacity ? 2 * w->capacity : 32;
        path_step *grown = (path_step *)realloc(w->steps, (size_t)capacity * sizeof(path_step));
        if (grown == NULL) return;
        w->steps = grown;
        w->capacity = capacity;
    }
    path_step *s = &w->steps[w->count++];
    s->search = search;
    s->column = column;
    s->weight = weight;
    s->best_rate = best_rate;
    s->best_k_index = best_k_index;
}

static const quorbel_search_observer watch_observer = {&watch, watch_after_run, watch_on_step};

static void clear_watch(void)
{
    free(watch.steps);
    watch.steps = NULL;
    watch.count = watch.capacity = watch.interrupted = 0;
    watch.search = watch.runs = watch.total_runs = 0;
}

/* Starts watching the next selection call over the given number of
   columns; terminal chooses how progress is drawn, and
   interrupt_after_runs lets the tests press Ctrl-C at a known point. */
static SEXP quorbel_watch_start(SEXP verbose, SEXP terminal, SEXP columns, SEXP interrupt_after_runs)
{
    clear_watch();
    watch.verbose = asLogical(verbose) == TRUE;
    progress_on_terminal = asLogical(terminal) == TRUE;
    int p = asInteger(columns);
    watch.most_runs = p > 0 && p < 46340 ? 1 + p * (p + 1) / 2 : 0;
    watch.interrupt_after_runs = asInteger(interrupt_after_runs);
    quorbel_set_search_observer(&watch_observer);
    return R_NilValue;
}

/* Stops watching and returns what was seen: the accepted steps and whether
   the user interrupted the search. */
static SEXP quorbel_watch_stop(void)
{
    quorbel_set_search_observer(NULL);
    if (watch.verbose && watch.runs > 0)
        report_progress(watch.search, watch.runs, watch.most_runs,
                        watch.interrupted ? SEARCH_STOPPED : SEARCH_FINISHED);
    const char *names[] = {"search", "column", "weight", "best_rate", "best_k_index",
                           "interrupted", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SEXP search = PROTECT(allocVector(INTSXP, watch.count));
    SEXP column = PROTECT(allocVector(INTSXP, watch.count));
    SEXP weight = PROTECT(allocVector(REALSXP, watch.count));
    SEXP rate = PROTECT(allocVector(REALSXP, watch.count));
    SEXP best_k = PROTECT(allocVector(INTSXP, watch.count));
    for (int i = 0; i < watch.count; i++) {
        INTEGER(search)[i] = watch.steps[i].search;
        INTEGER(column)[i] = watch.steps[i].column;
        REAL(weight)[i] = watch.steps[i].weight;
        REAL(rate)[i] = watch.steps[i].best_rate;
        INTEGER(best_k)[i] = watch.steps[i].best_k_index;
    }
    SET_VECTOR_ELT(out, 0, search);
    SET_VECTOR_ELT(out, 1, column);
    SET_VECTOR_ELT(out, 2, weight);
    SET_VECTOR_ELT(out, 3, rate);
    SET_VECTOR_ELT(out, 4, best_k);
    SET_VECTOR_ELT(out, 5, ScalarLogical(watch.interrupted));
    clear_watch();
    UNPROTECT(6);
    return out;
}

/* A search driven from R reports its runs and steps to the same watcher as
   the selection job, so that both print the same progress and give the same
   path.  quorbel_watch_run takes the runs whose answers came in, in the
   order of their columns, one by one as the selection job would, and
   returns TRUE when the search must stop (the runs after that one are not
   counted). */
static SEXP quorbel_watch_run(SEXP search, SEXP columns)
{
    if (!isInteger(columns)) error("the columns must be an integer vector");
    const int s = asInteger(search);
    for (R_xlen_t i = 0; i < XLENGTH(columns); i++)
        if (watch_after_run(&watch, s, INTEGER(columns)[i]) != 0) return ScalarLogical(TRUE);
    return ScalarLogical(FALSE);
}

static SEXP quorbel_watch_step(SEXP search, SEXP column, SEXP weight, SEXP best_rate,
                               SEXP best_k_index)
{
    watch_on_step(&watch, asInteger(search), asInteger(column), asReal(weight), asReal(best_rate),
                  asInteger(best_k_index));
    return R_NilValue;
}

/* The training set as a search holds it: a double matrix of records x
   columns, column 0 the class codes. */
static void check_training_set(SEXP train)
{
    if (!isReal(train) || !isMatrix(train) || nrows(train) < 1 || ncols(train) < 1)
        error("the training set must be a double matrix with at least one record and one column");
}

/* The rates of a batch of candidate runs of one step (see candidate_rates):
   a matrix with one column of rates per entry of columns, each the run of
   the base weights with that column set to switched (-1: the base weights
   as they are). */
static SEXP quorbel_candidate_rates(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                                    SEXP columns, SEXP switched)
{
    check_training_set(train);
    if (!isInteger(k_list) || XLENGTH(k_list) < 1 || XLENGTH(k_list) > INT32_MAX)
        error("the k list must be a non-empty integer vector");
    if (!isReal(weights) || XLENGTH(weights) != ncols(train))
        error("there must be one weight per column of the training set");
    if (!isInteger(columns) || XLENGTH(columns) > INT32_MAX)
        error("the candidates' columns must be an integer vector");
    int32_t dim[2] = {nrows(train), ncols(train)};
    int32_t k_count = (int32_t)XLENGTH(k_list);
    int32_t count = (int32_t)XLENGTH(columns);
    SEXP rates = PROTECT(allocMatrix(REALSXP, k_count, count));
    int status = candidate_rates(REAL(train), dim, asInteger(class_count), INTEGER(k_list), k_count,
                                 REAL(weights), INTEGER(columns), count, asReal(switched),
                                 REAL(rates));
    UNPROTECT(1);
    if (status == -2) error("the runs' arguments are outside the library's limits");
    if (status != 0 && runs.interrupted) error("a run was interrupted");
    if (status != 0) error("a run failed (memory was not available)");
    return rates;
}

/* A scaled copy of the training set and the spreads, as the selection job
   makes them before its second search; entry 0 of the factors is 1. */
static SEXP quorbel_scale_training_set(SEXP train, SEXP scaling)
{
    check_training_set(train);
    int32_t dim[2] = {nrows(train), ncols(train)};
    SEXP scaled = PROTECT(duplicate(train));
    SEXP factors = PROTECT(allocVector(REALSXP, dim[1]));
    for (int v = 0; v < dim[1]; v++) REAL(factors)[v] = 1.0;
    if (scale_for_second_search(REAL(scaled), dim, asInteger(scaling), REAL(factors)) != 0)
        error("the training set could not be scaled (memory was not available)");
    const char *names[] = {"train", "factors", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, scaled);
    SET_VECTOR_ELT(out, 1, factors);
    UNPROTECT(3);
    return out;
}

/* The score of a search's first run: its best rate and the position of the
   best k (-1 when no rate counts). */
static SEXP quorbel_first_run_score(SEXP rates)
{
    if (!isReal(rates) || XLENGTH(rates) > INT32_MAX) error("the rates must be a double vector");
    double lowest;
    int32_t k = first_lowest_rate(REAL(rates), (int)XLENGTH(rates), &lowest);
    const char *names[] = {"rate", "k_index", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, ScalarReal(lowest));
    SET_VECTOR_ELT(out, 1, ScalarInteger(k));
    UNPROTECT(1);
    return out;
}

/* One step's decision from its candidates' rates (a matrix, one column per
   candidate in increasing column order): the chosen candidate's position
   from 0 (-1 when the search ends), its score and its k position. */
static SEXP quorbel_choose_step(SEXP rates, SEXP model_rate)
{
    if (!isReal(rates) || !isMatrix(rates)) error("the candidates' rates must be a double matrix");
    double score;
    int32_t k;
    int32_t chosen = choose_step(REAL(rates), nrows(rates), ncols(rates), asReal(model_rate),
                                 &score, &k);
    const char *names[] = {"candidate", "score", "k_index", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarInteger(chosen));
    SET_VECTOR_ELT(step, 1, ScalarReal(score));
    SET_VECTOR_ELT(step, 2, ScalarInteger(k));
    UNPROTECT(1);
    return step;
}

/* Which candidates of a step need a run (see search_rules.h), from the
   columns that can still change (an increasing integer vector) and the
   column the step before switched (-1 before the first step): "runs", the
   columns to run, "class_candidate", whether the class column is a
   candidate scored with the model's kept rates, and "repeats", whether the
   step ends the search without a run. */
static SEXP quorbel_step_plan(SEXP candidates, SEXP last_switched_column)
{
    if (!isInteger(candidates)) error("the candidates must be an integer vector");
    const R_xlen_t count = XLENGTH(candidates);
    const int *columns = INTEGER(candidates);
    R_xlen_t runs = 0;
    int class_candidate = 0;
    for (R_xlen_t i = 0; i < count; i++) {
        if (candidate_needs_run(columns[i]))
            runs++;
        else
            class_candidate = 1;
    }
    SEXP run_columns = PROTECT(allocVector(INTSXP, runs));
    runs = 0;
    for (R_xlen_t i = 0; i < count; i++)
        if (candidate_needs_run(columns[i])) INTEGER(run_columns)[runs++] = columns[i];
    const char *names[] = {"runs", "class_candidate", "repeats", ""};
    SEXP plan = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(plan, 0, run_columns);
    SET_VECTOR_ELT(plan, 1, ScalarLogical(class_candidate));
    SET_VECTOR_ELT(plan, 2,
                   ScalarLogical(step_repeats_previous(asInteger(last_switched_column)) != 0));
    UNPROTECT(2);
    return plan;
}

static SEXP quorbel_scaled_search_wins(SEXP scaled_best, SEXP unscaled_best)
{
    return ScalarLogical(scaled_search_wins(asReal(scaled_best), asReal(unscaled_best)) != 0);
}

/* The test-set job of knnvar with the class vote shares at the first k:
   train and test are double matrices of records x columns (column 0 the
   class codes), weights and scale_factors one per column, scaling 0 or 1
   (divide both sets by the factors).  The sets are copied, since the job
   scales its own.  Returns knnvar's vectors "error_rates",
   "best_k_index", "predictions" and "status", and "shares" (test records x
   classes). */
static SEXP quorbel_vote_shares(SEXP train, SEXP test, SEXP class_count, SEXP k_list,
                                SEXP weights, SEXP scaling, SEXP scale_factors)
{
    check_training_set(train);
    if (!isReal(test) || !isMatrix(test) || nrows(test) < 1 || ncols(test) != ncols(train))
        error("the test set must be a double matrix with the training set's columns");
    if (!isInteger(k_list) || XLENGTH(k_list) < 1 || XLENGTH(k_list) > INT32_MAX)
        error("the k list must be a non-empty integer vector");
    if (!isReal(weights) || XLENGTH(weights) != ncols(train) || !isReal(scale_factors) ||
        XLENGTH(scale_factors) != ncols(train))
        error("there must be one weight and one scale factor per column of the training set");
    int32_t classes = asInteger(class_count);
    if (classes < 1 || classes == NA_INTEGER) error("the class count must be 1 or more");
    SEXP train_copy = PROTECT(duplicate(train));
    SEXP test_copy = PROTECT(duplicate(test));
    SEXP weight_copy = PROTECT(duplicate(weights));
    SEXP factor_copy = PROTECT(duplicate(scale_factors));
    int32_t train_dim[2] = {nrows(train), ncols(train)};
    int32_t test_dim[2] = {nrows(test), ncols(test)};
    int32_t k_count = (int32_t)XLENGTH(k_list);
    int32_t leave_one_out = 0, all_rates = 1, best_k_index = 0, want_predictions = 1;
    int32_t backward = 0, max_steps = -1, status = 0;
    int32_t scaling_code = asInteger(scaling) == 1 ? 1 : 0;
    SEXP rates = PROTECT(allocVector(REALSXP, k_count));
    SEXP predictions = PROTECT(allocVector(INTSXP, test_dim[0]));
    SEXP shares = PROTECT(allocMatrix(REALSXP, test_dim[0], classes));
    for (R_xlen_t i = 0; i < XLENGTH(shares); i++) REAL(shares)[i] = 0.0;
    knnvar_with_shares(REAL(train_copy), train_dim, REAL(test_copy), test_dim, &classes,
                       INTEGER(k_list), &k_count, &leave_one_out, REAL(rates), &all_rates,
                       &best_k_index, REAL(weight_copy), &scaling_code, REAL(factor_copy),
                       &want_predictions, INTEGER(predictions), &backward, &max_steps, &status,
                       REAL(shares));
    const char *names[] = {"error_rates", "best_k_index", "predictions", "shares", "status", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, rates);
    SET_VECTOR_ELT(out, 1, ScalarInteger(best_k_index));
    SET_VECTOR_ELT(out, 2, predictions);
    SET_VECTOR_ELT(out, 3, shares);
    SET_VECTOR_ELT(out, 4, ScalarInteger(status));
    UNPROTECT(8);
    return out;
}

static R_NativePrimitiveArgType knnvar_types[21] = {
    REALSXP, INTSXP,  REALSXP, INTSXP, INTSXP, INTSXP,  INTSXP,
    INTSXP,  REALSXP, INTSXP,  INTSXP, REALSXP, INTSXP, REALSXP,
    INTSXP,  INTSXP,  INTSXP,  INTSXP, INTSXP, INTSXP,  INTSXP};

static const R_CMethodDef c_methods[] = {
    {"knnvar", (DL_FUNC)&knnvar, 21, knnvar_types},
    {NULL, NULL, 0, NULL}};

static const R_CallMethodDef call_methods[] = {
    {"quorbel_prepare_runs", (DL_FUNC)&quorbel_prepare_runs, 3},
    {"quorbel_runs_interrupted", (DL_FUNC)&quorbel_runs_interrupted, 0},
    {"quorbel_watch_start", (DL_FUNC)&quorbel_watch_start, 4},
    {"quorbel_watch_stop", (DL_FUNC)&quorbel_watch_stop, 0},
    {"quorbel_watch_run", (DL_FUNC)&quorbel_watch_run, 2},
    {"quorbel_watch_step", (DL_FUNC)&quorbel_watch_step, 5},
    {"quorbel_candidate_rates", (DL_FUNC)&quorbel_candidate_rates, 6},
    {"quorbel_scale_training_set", (DL_FUNC)&quorbel_scale_training_set, 2},
    {"quorbel_first_run_score", (DL_FUNC)&quorbel_first_run_score, 1},
    {"quorbel_choose_step", (DL_FUNC)&quorbel_choose_step, 2},
    {"quorbel_step_plan", (DL_FUNC)&quorbel_step_plan, 2},
    {"quorbel_scaled_search_wins", (DL_FUNC)&quorbel_scaled_search_wins, 2},
    {"quorbel_vote_shares", (DL_FUNC)&quorbel_vote_shares, 7},
    {NULL, NULL, 0}};

void R_init_quorbel(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    quorbel_set_cancel_check(check_run, NULL);
}
