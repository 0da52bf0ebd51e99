/* The parts of a selection search that R's driver of worker processes
   needs: a worker's batch of candidate runs, the scaled copy of the
   training set, and the search's plan (step_planner.h), which decides
   everything the selection job decides. */
#include "entry/search_parts.h"
#include "entry/step_planner.h"
#include "r_glue/r_glue.h"

/* A worker's answer to a batch of candidate runs of one step (see
   candidate_rates), each the run of the base weights with its column set
   to switched (-1: the base weights as they are): "first", the rates of
   the run of -1 (NULL without it), and "column" and "rates", the batch's
   run that the step would prefer (quorbel_best_of_batch; NA and NULL
   without a run). */
SEXP quorbel_candidate_rates(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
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
    double *rates = (double *)R_alloc((size_t)k_count * (count > 0 ? count : 1), sizeof(double));
    int status = candidate_rates(REAL(train), dim, asInteger(class_count), INTEGER(k_list), k_count,
                                 REAL(weights), INTEGER(columns), count, asReal(switched), rates);
    if (status == -2) error("the runs' arguments are outside the library's limits");
    if (status != 0 && quorbel_r_run_interrupted()) error("a run was interrupted");
    if (status != 0) error("a run failed (memory was not available)");
    const int *column = INTEGER(columns);
    int32_t first = -1, from = 0;
    for (int32_t c = 0; c < count; c++)
        if (column[c] == -1) first = c;
    /* The runs of candidates are those after the first run's, if any. */
    while (from < count && column[from] == -1) from++;
    const int32_t best = quorbel_best_of_batch(column + from, rates + (size_t)from * k_count,
                                               count - from, k_count);
    const char *names[] = {"first", "column", "rates", ""};
    SEXP answer = PROTECT(mkNamed(VECSXP, names));
    if (first >= 0) {
        SEXP first_rates = allocVector(REALSXP, k_count);
        SET_VECTOR_ELT(answer, 0, first_rates);
        for (int i = 0; i < k_count; i++) REAL(first_rates)[i] = rates[(size_t)first * k_count + i];
    }
    SET_VECTOR_ELT(answer, 1, ScalarInteger(best >= 0 ? column[from + best] : NA_INTEGER));
    if (best >= 0) {
        SEXP best_rates = allocVector(REALSXP, k_count);
        SET_VECTOR_ELT(answer, 2, best_rates);
        for (int i = 0; i < k_count; i++)
            REAL(best_rates)[i] = rates[(size_t)(from + best) * k_count + i];
    }
    UNPROTECT(1);
    return answer;
}

/* A scaled copy of the training set and the spreads, as the selection job
   makes them before its second search; entry 0 of the factors is 1. */
SEXP quorbel_scale_training_set(SEXP train, SEXP scaling)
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

/* The plan of one search (step_planner.h) as R holds it: an external
   pointer, released with it. */
static void release_plan_pointer(SEXP pointer)
{
    quorbel_release_plan((quorbel_step_planner *)R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
}

static quorbel_step_planner *plan_of(SEXP pointer)
{
    if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrAddr(pointer) == NULL)
        error("the search's plan is not there");
    return (quorbel_step_planner *)R_ExternalPtrAddr(pointer);
}

static SEXP weights_vector(uint32_t columns, const double *from)
{
    SEXP weights = allocVector(REALSXP, columns);
    for (uint32_t v = 0; v < columns; v++) REAL(weights)[v] = from[v];
    return weights;
}

/* The plan of search 0 (unscaled) or 1 (scaled) over `columns` columns,
   from its start weights and the best k position known before it. */
SEXP quorbel_r_plan_search(SEXP columns, SEXP k_count, SEXP backward, SEXP max_steps, SEXP search,
                         SEXP best_k_index)
{
    const int n = asInteger(columns), k = asInteger(k_count);
    if (n < 1 || n == NA_INTEGER || k < 1 || k == NA_INTEGER)
        error("a search needs at least one column and one k");
    double *start = (double *)R_alloc((size_t)n, sizeof(double));
    quorbel_start_weights(asInteger(search), asLogical(backward) == TRUE, (uint32_t)n, start);
    quorbel_step_planner *plan = quorbel_plan_search((uint32_t)n, k, asLogical(backward) == TRUE,
                                                     asInteger(max_steps), start,
                                                     asInteger(best_k_index));
    if (plan == NULL) error("the search's plan could not be made (memory was not available)");
    SEXP pointer = PROTECT(R_MakeExternalPtr(plan, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, release_plan_pointer, TRUE);
    setAttrib(pointer, install("columns"), ScalarInteger(n));
    setAttrib(pointer, install("k_count"), ScalarInteger(k));
    UNPROTECT(1);
    return pointer;
}

static uint32_t plan_columns(SEXP pointer)
{
    return (uint32_t)asInteger(getAttrib(pointer, install("columns")));
}

static void check_rates(SEXP pointer, SEXP rates)
{
    if (!isReal(rates) || XLENGTH(rates) != asInteger(getAttrib(pointer, install("k_count"))))
        error("a run's rates must be a double vector of one rate per k");
}

SEXP quorbel_r_plan_first_run(SEXP pointer, SEXP rates)
{
    check_rates(pointer, rates);
    quorbel_plan_first_run(plan_of(pointer), REAL(rates));
    return R_NilValue;
}

/* The next step: "open" (FALSE when the search ends before it), its runs
   and the weights of its model. */
SEXP quorbel_r_plan_open_step(SEXP pointer)
{
    quorbel_step_planner *plan = plan_of(pointer);
    const int open = quorbel_plan_open_step(plan);
    const uint32_t count = quorbel_plan_run_count(plan);
    const char *names[] = {"open", "runs", "weights", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarLogical(open));
    SEXP runs = allocVector(INTSXP, count);
    SET_VECTOR_ELT(step, 1, runs);
    for (uint32_t c = 0; c < count; c++) INTEGER(runs)[c] = (int)quorbel_plan_runs(plan)[c];
    SET_VECTOR_ELT(step, 2, weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
    UNPROTECT(1);
    return step;
}

SEXP quorbel_r_plan_offer(SEXP pointer, SEXP column, SEXP rates)
{
    check_rates(pointer, rates);
    const int j = asInteger(column);
    if (j < 0 || (uint32_t)j >= plan_columns(pointer)) error("a run's column is outside the training set");
    quorbel_plan_offer(plan_of(pointer), (uint32_t)j, REAL(rates));
    return R_NilValue;
}

/* Closes the open step: "taken", and the column it switched with the best
   rate and best k position after it. */
SEXP quorbel_r_plan_close_step(SEXP pointer)
{
    quorbel_step_planner *plan = plan_of(pointer);
    const int taken = quorbel_plan_close_step(plan);
    const char *names[] = {"taken", "column", "best_rate", "best_k_index", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarLogical(taken));
    SET_VECTOR_ELT(step, 1, ScalarInteger(quorbel_plan_last_column(plan)));
    SET_VECTOR_ELT(step, 2, ScalarReal(quorbel_plan_best_rate(plan)));
    SET_VECTOR_ELT(step, 3, ScalarInteger(quorbel_plan_best_k_index(plan)));
    UNPROTECT(1);
    return step;
}

/* The step that would follow the open one's best candidate so far: NULL,
   or its model's "weights" and its "runs". */
SEXP quorbel_r_plan_following(SEXP pointer)
{
    const quorbel_step_planner *plan = plan_of(pointer);
    const uint32_t columns = plan_columns(pointer);
    double *weights = (double *)R_alloc(columns, sizeof(double));
    uint32_t *runs = (uint32_t *)R_alloc(columns, sizeof(uint32_t));
    uint32_t count = 0;
    if (!quorbel_plan_following(plan, weights, runs, &count)) return R_NilValue;
    const char *names[] = {"weights", "runs", ""};
    SEXP following = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(following, 0, weights_vector(columns, weights));
    SEXP run_columns = allocVector(INTSXP, count);
    SET_VECTOR_ELT(following, 1, run_columns);
    for (uint32_t c = 0; c < count; c++) INTEGER(run_columns)[c] = (int)runs[c];
    UNPROTECT(1);
    return following;
}

/* The search so far: its model's "weights", "best_rate", "best_k_index"
   and "kept_rates". */
SEXP quorbel_r_plan_outcome(SEXP pointer)
{
    const quorbel_step_planner *plan = plan_of(pointer);
    const int k_count = asInteger(getAttrib(pointer, install("k_count")));
    const char *names[] = {"weights", "best_rate", "best_k_index", "kept_rates", ""};
    SEXP outcome = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(outcome, 0, weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
    SET_VECTOR_ELT(outcome, 1, ScalarReal(quorbel_plan_best_rate(plan)));
    SET_VECTOR_ELT(outcome, 2, ScalarInteger(quorbel_plan_best_k_index(plan)));
    SEXP kept = allocVector(REALSXP, k_count);
    SET_VECTOR_ELT(outcome, 3, kept);
    for (int i = 0; i < k_count; i++) REAL(kept)[i] = quorbel_plan_kept_rates(plan)[i];
    UNPROTECT(1);
    return outcome;
}

SEXP quorbel_r_plan_scaled_wins(SEXP scaled, SEXP unscaled)
{
    return ScalarLogical(quorbel_plan_scaled_wins(plan_of(scaled), plan_of(unscaled)) != 0);
}
