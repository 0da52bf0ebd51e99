/* The watcher through which the R functions follow a selection search: the
   path of accepted steps, the progress line (progress_line.c), and Ctrl-C
   between engine runs.  Each selection call has its own, made from the
   call's named options (the watch option and the progress settings) and
   handed to whatever makes the selection (the selection job, or the
   search of R's worker processes), which tells it of the runs and steps,
   so that both give the same path and progress. */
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

struct search_watch {
    quorbel_search_observer observer;
    path_step *steps;
    int count;
    int capacity;
    int room_limit;           /* test hook (path_room): the path's room stops growing there */
    int interrupted;
    int steps_lost;           /* a step could not be kept: the path is not whole */
    long long total_runs;     /* runs of every search of the call (past the int range on wide data) */
    int interrupt_after_runs; /* > 0: act as if Ctrl-C came after that many runs */
};

static int watch_after_run(void *context, int32_t search, int32_t column)
{
    search_watch *w = (search_watch *)context;
    w->total_runs++;
    quorbel_r_progress_run(search, column);
    /* A path that has lost a step is no result: the search ends here and
       the call fails when the watch ends. */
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
        if (w->room_limit > 0 && capacity > w->room_limit) capacity = w->room_limit;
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

static void release_watch(search_watch *w)
{
    if (w == NULL) return;
    free(w->steps);
    free(w);
}

/* A text option of the watch, by name: the variables' names and the label
   of what the search belongs to. */
static SEXP text_option(SEXP options, const char *name)
{
    SEXP names = getAttrib(options, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(options); i++)
        if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(options, i);
    return R_NilValue;
}

int quorbel_r_watch_text_option(const char *name)
{
    return strcmp(name, "variable_names") == 0 || strcmp(name, "progress_label") == 0;
}

search_watch *quorbel_r_watch_begin(SEXP options, const quorbel_run_options *o, SEXP k_list,
                                    int columns)
{
    if (o->watch == 0) return NULL;
    SEXP names = text_option(options, "variable_names"), label = text_option(options, "progress_label");
    if (!isString(names) || !isString(label) || XLENGTH(label) != 1)
        error("a watched selection needs its variables' names and a label");
    search_watch *w = (search_watch *)calloc(1, sizeof(search_watch));
    if (w == NULL) error("the selection's path could not be kept (memory was not available)");
    w->observer = (quorbel_search_observer){w, watch_after_run, watch_on_step, watch_on_step_start};
    w->interrupt_after_runs = o->interrupt_after_runs;
    w->room_limit = o->path_room;
    const progress_settings progress = {o->progress_shown != 0,
                                        o->progress_terminal != 0,
                                        o->progress_step_lines != 0,
                                        o->backward != 0,
                                        o->max_steps,
                                        columns,
                                        o->progress_width,
                                        k_list,
                                        names,
                                        translateChar(STRING_ELT(label, 0))};
    quorbel_r_progress_begin(&progress);
    return w;
}

const quorbel_search_observer *quorbel_r_watch_observer(const search_watch *w)
{
    return w != NULL ? &w->observer : NULL;
}

SEXP quorbel_r_watch_end(search_watch *w)
{
    if (w == NULL) return R_NilValue;
    quorbel_r_progress_end(w->interrupted || w->steps_lost || quorbel_r_run_interrupted());
    quorbel_r_progress_clear();
    if (w->steps_lost) {
        release_watch(w);
        error("the selection's path could not be kept (memory was not available for its steps), "
              "so the search was stopped");
    }
    const char *names[] = {"search", "column", "weight", "best_rate", "best_k_index", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SEXP search = allocVector(INTSXP, w->count);
    SET_VECTOR_ELT(out, 0, search);
    SEXP column = allocVector(INTSXP, w->count);
    SET_VECTOR_ELT(out, 1, column);
    SEXP weight = allocVector(REALSXP, w->count);
    SET_VECTOR_ELT(out, 2, weight);
    SEXP rate = allocVector(REALSXP, w->count);
    SET_VECTOR_ELT(out, 3, rate);
    SEXP best_k = allocVector(INTSXP, w->count);
    SET_VECTOR_ELT(out, 4, best_k);
    for (int i = 0; i < w->count; i++) {
        INTEGER(search)[i] = w->steps[i].search;
        INTEGER(column)[i] = w->steps[i].column;
        REAL(weight)[i] = w->steps[i].weight;
        REAL(rate)[i] = w->steps[i].best_rate;
        INTEGER(best_k)[i] = w->steps[i].best_k_index;
    }
    release_watch(w);
    UNPROTECT(1);
    return out;
}

void quorbel_r_watch_drop(search_watch *w, int end_progress)
{
    if (w == NULL) return;
    if (end_progress) {
        quorbel_r_progress_end(1);
        quorbel_r_progress_clear();
    }
    release_watch(w);
}
