/* The parts of a selection search that R's driver of worker processes
   needs: a worker's batch of candidate runs, the scaled copy of the
   training set, and the search's plan (step_planner.h), which decides
   everything the selection job decides. */
#include "entry/search_parts.h"
#include "entry/status_messages.h"
#include "entry/step_planner.h"
#include "nn/nn.h"
#include "r_glue/r_glue.h"

/* Turns a batch's status into R's error, when it is not 0. */
static void stop_unless_ran(int status)
{
    if (status != QUORBEL_STATUS_OK)
        error("the native library reported status %d: %s", status, quorbel_status_message(status));
}

/* The own-class shares of a batch of candidate runs (see
   candidate_own_shares), each at its k position (from 0): their terms
   into terms (2 x records doubles each, R's memory for the call), their
   pairs into pairs. */
static void count_shares(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                         const int32_t *columns, const int32_t *k_positions, int32_t count,
                         SEXP switched, const quorbel_run_options *options, double *terms,
                         int32_t *pairs)
{
    int32_t dim[2] = {nrows(train), ncols(train)};
    stop_unless_ran(candidate_own_shares(REAL(train), dim, asInteger(class_count), INTEGER(k_list),
                                         (int32_t)XLENGTH(k_list), REAL(weights), columns,
                                         k_positions, count, asReal(switched), options, terms,
                                         pairs));
}

/* Room for the share terms of count candidates of a training set. */
static double *share_room(SEXP train, int32_t count)
{
    return (double *)R_alloc((size_t)(count > 0 ? count : 1) * 2 * (size_t)nrows(train),
                             sizeof(double));
}

/* A share's terms as R holds them: a double vector of pairs. */
static SEXP share_vector(exact_share share)
{
    SEXP terms = allocVector(REALSXP, 2 * (R_xlen_t)share.pairs);
    for (R_xlen_t i = 0; i < XLENGTH(terms); i++) REAL(terms)[i] = share.terms[i];
    return terms;
}

/* An answer's share: NULL while not counted. */
static exact_share share_of(SEXP terms)
{
    if (terms == R_NilValue) return (exact_share){NULL, 0};
    if (!isReal(terms) || XLENGTH(terms) % 2 != 0 || XLENGTH(terms) / 2 > INT32_MAX)
        error("a run's share must be a double vector of pairs");
    return (exact_share){REAL(terms), (int32_t)(XLENGTH(terms) / 2)};
}

static SEXP rates_vector(const double *from, int32_t k_count)
{
    SEXP rates = allocVector(REALSXP, k_count);
    for (int32_t i = 0; i < k_count; i++) REAL(rates)[i] = from[i];
    return rates;
}

/* A worker's answer to a batch of candidate runs of one step (see
   candidate_rates), each the run of the base weights with its column set
   to switched (-1: the base weights as they are): "first", the rates of
   the run of -1 (NULL without it), and "column", "rates" and "share", the
   batch's run that the step would prefer (quorbel_best_of_batch, under
   the finer ranking when the option finer_ties is set, with the shares it
   needs
   counted here; NA and NULL without a run, the share's terms NULL when it
   was not needed). */
SEXP quorbel_candidate_rates(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                             SEXP columns, SEXP switched, SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    check_training_set(train);
    check_k_list(k_list);
    check_per_column(weights, train, "weight");
    if (!isInteger(columns) || XLENGTH(columns) > INT32_MAX)
        error("the candidates' columns must be an integer vector");
    int32_t dim[2] = {nrows(train), ncols(train)};
    const int32_t k_count = (int32_t)XLENGTH(k_list);
    const int32_t count = (int32_t)XLENGTH(columns);
    const size_t room = count > 0 ? (size_t)count : 1;
    double *rates = (double *)R_alloc(room * (size_t)k_count, sizeof(double));
    quorbel_r_start_runs(o.interrupt_at_check);
    stop_unless_ran(candidate_rates(REAL(train), dim, asInteger(class_count), INTEGER(k_list),
                                    k_count, REAL(weights), INTEGER(columns), count,
                                    asReal(switched), &o, rates));
    const int *column = INTEGER(columns);
    int32_t first = -1;
    for (int32_t c = 0; c < count; c++)
        if (column[c] == -1) first = c;
    /* The candidates' runs, without the first run's. */
    int32_t *run_columns = (int32_t *)R_alloc(room, sizeof(int32_t));
    double *run_rates = (double *)R_alloc(room * (size_t)k_count, sizeof(double));
    exact_share *shares = (exact_share *)R_alloc(room, sizeof(exact_share));
    int32_t *k_positions = (int32_t *)R_alloc(room, sizeof(int32_t));
    int32_t *needs = (int32_t *)R_alloc(room, sizeof(int32_t));
    int32_t runs = 0;
    for (int32_t c = 0; c < count; c++) {
        if (column[c] == -1) continue;
        run_columns[runs] = column[c];
        for (int32_t i = 0; i < k_count; i++)
            run_rates[(size_t)runs * k_count + i] = rates[(size_t)c * k_count + i];
        shares[runs++] = (exact_share){NULL, 0};
    }
    const search_choice choice = {0, o.finer_ties != 0};
    int32_t best;
    while ((best = quorbel_best_of_batch(&choice, run_columns, run_rates, shares, runs, k_count,
                                         (uint32_t)dim[0], k_positions, needs)) == STEP_NEEDS_SHARES) {
        int32_t asked = 0;
        for (int32_t c = 0; c < runs; c++) asked += needs[c] != 0;
        int32_t *asked_columns = (int32_t *)R_alloc((size_t)asked, sizeof(int32_t));
        int32_t *asked_k = (int32_t *)R_alloc((size_t)asked, sizeof(int32_t));
        double *asked_terms = share_room(train, asked);
        int32_t *asked_pairs = (int32_t *)R_alloc((size_t)asked, sizeof(int32_t));
        asked = 0;
        for (int32_t c = 0; c < runs; c++) {
            if (needs[c] == 0) continue;
            asked_columns[asked] = run_columns[c];
            asked_k[asked++] = k_positions[c];
        }
        count_shares(train, class_count, k_list, weights, asked_columns, asked_k, asked, switched,
                     &o, asked_terms, asked_pairs);
        asked = 0;
        for (int32_t c = 0; c < runs; c++) {
            if (needs[c] == 0) continue;
            shares[c] = (exact_share){asked_terms + (size_t)asked * 2 * (size_t)dim[0],
                                      asked_pairs[asked]};
            asked++;
        }
    }
    if (best == STEP_MEMORY_SHORT) error("a run failed (memory was not available)");
    const char *names[] = {"first", "column", "rates", "share", ""};
    SEXP answer = PROTECT(mkNamed(VECSXP, names));
    if (first >= 0) SET_VECTOR_ELT(answer, 0, rates_vector(rates + (size_t)first * k_count, k_count));
    SET_VECTOR_ELT(answer, 1, ScalarInteger(best >= 0 ? run_columns[best] : NA_INTEGER));
    if (best >= 0) SET_VECTOR_ELT(answer, 2, rates_vector(run_rates + (size_t)best * k_count, k_count));
    if (best >= 0 && shares[best].terms != NULL) SET_VECTOR_ELT(answer, 3, share_vector(shares[best]));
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

static uint32_t plan_columns(SEXP pointer)
{
    return (uint32_t)asInteger(getAttrib(pointer, install("columns")));
}

static int plan_k_count(SEXP pointer) { return asInteger(getAttrib(pointer, install("k_count"))); }

static SEXP weights_vector(uint32_t columns, const double *from)
{
    SEXP weights = allocVector(REALSXP, columns);
    for (uint32_t v = 0; v < columns; v++) REAL(weights)[v] = from[v];
    return weights;
}

/* The plan of search 0 (unscaled) or 1 (scaled) over `columns` columns
   and `records` records, from its start weights and the best k position
   known before it, with strict steps and the finer ranking when asked
   for. */
SEXP quorbel_r_plan_search(SEXP columns, SEXP records, SEXP k_count, SEXP backward, SEXP max_steps,
                           SEXP search, SEXP best_k_index, SEXP strict, SEXP finer_ties)
{
    const int n = asInteger(columns), k = asInteger(k_count), r = asInteger(records);
    if (n < 1 || n == NA_INTEGER || k < 1 || k == NA_INTEGER || r < 1 || r == NA_INTEGER)
        error("a search needs at least one column, one record and one k");
    double *start = (double *)R_alloc((size_t)n, sizeof(double));
    quorbel_start_weights(asInteger(search), asLogical(backward) == TRUE, (uint32_t)n, start);
    const search_choice choice = {asLogical(strict) == TRUE, asLogical(finer_ties) == TRUE};
    quorbel_step_planner *plan =
        quorbel_plan_search((uint32_t)n, (uint32_t)r, k, asLogical(backward) == TRUE,
                            asInteger(max_steps), &choice, start, asInteger(best_k_index));
    if (plan == NULL) error("the search's plan could not be made (memory was not available)");
    SEXP pointer = PROTECT(R_MakeExternalPtr(plan, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, release_plan_pointer, TRUE);
    setAttrib(pointer, install("columns"), ScalarInteger(n));
    setAttrib(pointer, install("k_count"), ScalarInteger(k));
    UNPROTECT(1);
    return pointer;
}

static void check_rates(SEXP pointer, SEXP rates)
{
    if (!isReal(rates) || XLENGTH(rates) != plan_k_count(pointer))
        error("a run's rates must be a double vector of one rate per k");
}

SEXP quorbel_r_plan_first_run(SEXP pointer, SEXP rates)
{
    check_rates(pointer, rates);
    quorbel_plan_first_run(plan_of(pointer), REAL(rates));
    return R_NilValue;
}

/* The next step: "open" (FALSE when the search ends before it), its runs,
   the weights of its model and its number from 1. */
SEXP quorbel_r_plan_open_step(SEXP pointer)
{
    quorbel_step_planner *plan = plan_of(pointer);
    const int open = quorbel_plan_open_step(plan);
    const uint32_t count = quorbel_plan_run_count(plan);
    const char *names[] = {"open", "runs", "weights", "step", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarLogical(open));
    SEXP runs = allocVector(INTSXP, count);
    SET_VECTOR_ELT(step, 1, runs);
    for (uint32_t c = 0; c < count; c++) INTEGER(runs)[c] = (int)quorbel_plan_runs(plan)[c];
    SET_VECTOR_ELT(step, 2, weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
    SET_VECTOR_ELT(step, 3, ScalarInteger(quorbel_plan_steps(plan) + 1));
    UNPROTECT(1);
    return step;
}

/* Offers a batch's answer (its best run's column, rates and share's
   terms, NULL when not counted) to the open step. */
SEXP quorbel_r_plan_offer(SEXP pointer, SEXP column, SEXP rates, SEXP share)
{
    check_rates(pointer, rates);
    const int j = asInteger(column);
    if (j < 0 || (uint32_t)j >= plan_columns(pointer)) error("a run's column is outside the training set");
    if (quorbel_plan_offer(plan_of(pointer), (uint32_t)j, REAL(rates), share_of(share)) != 0)
        error("a step's candidates could not be kept (memory was not available)");
    return R_NilValue;
}

/* Closes the open step, counting here, on the training set of the search
   (train, class_count, k_list) with the engine's named options, the
   own-class shares the finer ranking asks for: "taken", and the column it switched with the best rate, best
   k position and the model's weights after it. */
SEXP quorbel_r_plan_close_step(SEXP pointer, SEXP train, SEXP class_count, SEXP k_list,
                               SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    quorbel_step_planner *plan = plan_of(pointer);
    int closed;
    while ((closed = quorbel_plan_close_step(plan)) == QUORBEL_PLAN_NEEDS_SHARES) {
        check_training_set(train);
        check_k_list(k_list);
        if ((uint32_t)ncols(train) != plan_columns(pointer))
            error("the training set does not have the plan's columns");
        const int32_t count = (int32_t)quorbel_plan_share_count(plan);
        int32_t *columns = (int32_t *)R_alloc((size_t)count, sizeof(int32_t));
        double *terms = share_room(train, count);
        int32_t *pairs = (int32_t *)R_alloc((size_t)count, sizeof(int32_t));
        for (int32_t c = 0; c < count; c++) columns[c] = (int32_t)quorbel_plan_share_columns(plan)[c];
        SEXP weights = PROTECT(weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
        SEXP switched = PROTECT(ScalarReal(quorbel_plan_switched(plan)));
        count_shares(train, class_count, k_list, weights, columns,
                     quorbel_plan_share_k_positions(plan), count, switched, &o, terms, pairs);
        UNPROTECT(2);
        for (int32_t c = 0; c < count; c++) {
            const exact_share share = {terms + (size_t)c * 2 * (size_t)nrows(train), pairs[c]};
            if (quorbel_plan_share(plan, (uint32_t)columns[c], share) != 0)
                error("a step's candidates could not be kept (memory was not available)");
        }
    }
    if (closed < 0) error("a step's candidates could not be kept (memory was not available)");
    const char *names[] = {"taken", "column", "best_rate", "best_k_index", "weights", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarLogical(closed == 1));
    SET_VECTOR_ELT(step, 1, ScalarInteger(quorbel_plan_last_column(plan)));
    SET_VECTOR_ELT(step, 2, ScalarReal(quorbel_plan_best_rate(plan)));
    SET_VECTOR_ELT(step, 3, ScalarInteger(quorbel_plan_best_k_index(plan)));
    SET_VECTOR_ELT(step, 4, weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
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
   and "kept_rates", and the weight its steps switch a column to,
   "switched". */
SEXP quorbel_r_plan_outcome(SEXP pointer)
{
    const quorbel_step_planner *plan = plan_of(pointer);
    const char *names[] = {"weights", "best_rate", "best_k_index", "kept_rates", "switched", ""};
    SEXP outcome = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(outcome, 0, weights_vector(plan_columns(pointer), quorbel_plan_weights(plan)));
    SET_VECTOR_ELT(outcome, 1, ScalarReal(quorbel_plan_best_rate(plan)));
    SET_VECTOR_ELT(outcome, 2, ScalarInteger(quorbel_plan_best_k_index(plan)));
    SET_VECTOR_ELT(outcome, 3, rates_vector(quorbel_plan_kept_rates(plan), plan_k_count(pointer)));
    SET_VECTOR_ELT(outcome, 4, ScalarReal(quorbel_plan_switched(plan)));
    UNPROTECT(1);
    return outcome;
}

SEXP quorbel_r_plan_scaled_wins(SEXP scaled, SEXP unscaled)
{
    return ScalarLogical(quorbel_plan_scaled_wins(plan_of(scaled), plan_of(unscaled)) != 0);
}
