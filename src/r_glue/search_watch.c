/* The watcher through which the R functions follow a selection search: the
   path of accepted steps, a progress line per search, and Ctrl-C between
   engine runs.  A search that R drives itself reports its runs and steps
   to the same watcher, so that both give the same path and progress. */
#include <stdio.h>
#include <stdlib.h>

#include "entry/search_observer.h"
#include "r_glue/r_glue.h"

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
    if (w->total_runs == w->interrupt_after_runs || quorbel_r_interrupt_pending()) {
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
SEXP quorbel_watch_start(SEXP verbose, SEXP terminal, SEXP columns, SEXP interrupt_after_runs)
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
SEXP quorbel_watch_stop(void)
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
SEXP quorbel_watch_run(SEXP search, SEXP columns)
{
    if (!isInteger(columns)) error("the columns must be an integer vector");
    const int s = asInteger(search);
    for (R_xlen_t i = 0; i < XLENGTH(columns); i++)
        if (watch_after_run(&watch, s, INTEGER(columns)[i]) != 0) return ScalarLogical(TRUE);
    return ScalarLogical(FALSE);
}

SEXP quorbel_watch_step(SEXP search, SEXP column, SEXP weight, SEXP best_rate,
                        SEXP best_k_index)
{
    watch_on_step(&watch, asInteger(search), asInteger(column), asReal(weight), asReal(best_rate),
                  asInteger(best_k_index));
    return R_NilValue;
}
