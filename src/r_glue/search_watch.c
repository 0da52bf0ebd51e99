/* The watcher through which the R functions follow a selection search: the
   path of accepted steps, the progress line (progress_line.c), and Ctrl-C
   between engine runs.  The call that makes the watched selection (the
   selection job, or the search of R's worker processes) hands its runs
   and steps to the watcher, so that both give the same path and
   progress. */
#include <stdlib.h>
#include <string.h>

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
    int steps_lost;           /* a step could not be kept: the path is not whole */
    long long total_runs;     /* runs of every search of the call (past the int range on wide data) */
    int interrupt_after_runs; /* > 0: act as if Ctrl-C came after that many runs */
} search_watch;

static search_watch watch;

/* A test hook (quorbel_watch_limit_steps): the path's room stops growing
   past this many steps, as when memory runs short (0: no limit). */
static int steps_room_for_tests;

static int watch_after_run(void *context, int32_t search, int32_t column)
{
    search_watch *w = (search_watch *)context;
    w->total_runs++;
    quorbel_r_progress_run(search, column);
    /* A path that has lost a step is no result: the search ends here and
       the call fails when the watch stops. */
    if (w->steps_lost) return 1;
    if (w->total_runs == w->interrupt_after_runs || quorbel_r_interrupt_pending()) {
        w->interrupted = 1;
        return 1;
    }
    return 0;
}

static void watch_on_step_start(void *context, int32_t search, int32_t step, int32_t runs)
{
    (void)context;
    quorbel_r_progress_step_start(search, step, runs);
}

static void watch_on_step(void *context, int32_t search, int32_t column, double weight,
                          double best_rate, int32_t best_k_index)
{
    search_watch *w = (search_watch *)context;
    if (w->steps_lost) return;
    if (w->count == w->capacity) {
        int capacity = w->capacity ? 2 * w->capacity : 32;
        if (steps_room_for_tests > 0 && capacity > steps_room_for_tests) capacity = steps_room_for_tests;
        path_step *grown = capacity > w->capacity
                               ? (path_step *)realloc(w->steps, (size_t)capacity * sizeof(path_step))
                               : NULL;
        if (grown == NULL) {
            w->steps_lost = 1;
            return;
        }
        w->steps = grown;
        w->capacity = capacity;
    }
    path_step *s = &w->steps[w->count++];
    s->search = search;
    s->column = column;
    s->weight = weight;
    s->best_rate = best_rate;
    s->best_k_index = best_k_index;
    quorbel_r_progress_step_taken(search, column, weight, best_rate, best_k_index);
}

static const quorbel_search_observer watch_observer = {&watch, watch_after_run, watch_on_step,
                                                       watch_on_step_start};

/* Whether a selection is being watched (between quorbel_watch_start and
   quorbel_watch_stop). */
static int watching;

const quorbel_search_observer *quorbel_r_search_watcher(void)
{
    return watching ? &watch_observer : NULL;
}

static void clear_watch(void)
{
    free(watch.steps);
    watch.steps = NULL;
    watch.count = watch.capacity = watch.interrupted = watch.steps_lost = 0;
    watch.total_runs = 0;
}

/* One entry of the progress settings, by name. */
static SEXP setting(SEXP settings, const char *name)
{
    SEXP names = getAttrib(settings, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(settings); i++)
        if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(settings, i);
    error("the progress settings lack '%s'", name);
}

/* Starts watching the next selection call.  The progress settings are a
   named list (see start_watch in R): whether progress is shown, on a
   terminal, with a line per step off it, the direction, the step limit
   (-1: none), the columns (the class column and the variables), the k
   list, the variables' names, a label of what the search belongs to, and
   the console's width.  interrupt_after_runs lets the tests press Ctrl-C
   at a known point. */
SEXP quorbel_watch_start(SEXP settings, SEXP interrupt_after_runs)
{
    if (!isNewList(settings) || getAttrib(settings, R_NamesSymbol) == R_NilValue)
        error("the progress settings must be a named list");
    SEXP k = setting(settings, "k"), names = setting(settings, "names"),
         label = setting(settings, "label");
    if (!isInteger(k) || !isString(names) || !isString(label) || XLENGTH(label) != 1)
        error("the progress settings' k, names and label must be integer, character and a string");
    clear_watch();
    const progress_settings progress = {
        asLogical(setting(settings, "shown")) == TRUE,
        asLogical(setting(settings, "terminal")) == TRUE,
        asLogical(setting(settings, "step_lines")) == TRUE,
        asLogical(setting(settings, "backward")) == TRUE,
        asInteger(setting(settings, "max_steps")),
        asInteger(setting(settings, "columns")),
        asInteger(setting(settings, "width")),
        k,
        names,
        translateChar(STRING_ELT(label, 0))};
    quorbel_r_progress_begin(&progress);
    watch.interrupt_after_runs = asInteger(interrupt_after_runs);
    watching = 1;
    return R_NilValue;
}

/* Stops watching and returns what was seen: the accepted steps.  (A search
   the user interrupted comes back with the cancellation's status.) */
SEXP quorbel_watch_stop(void)
{
    watching = 0;
    quorbel_r_progress_end(watch.interrupted || watch.steps_lost || quorbel_r_run_interrupted());
    quorbel_r_progress_clear();
    if (watch.steps_lost) {
        clear_watch();
        error("the selection's path could not be kept (memory was not available for its steps), "
              "so the search was stopped");
    }
    const char *names[] = {"search", "column", "weight", "best_rate", "best_k_index", ""};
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
    clear_watch();
    UNPROTECT(6);
    return out;
}

/* The test hook of the path's room: at most `steps` steps kept, as if
   memory ran short after them (0 lifts the limit). */
SEXP quorbel_watch_limit_steps(SEXP steps)
{
    steps_room_for_tests = asInteger(steps) > 0 ? asInteger(steps) : 0;
    return R_NilValue;
}
