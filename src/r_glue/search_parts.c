/* The parts of a selection search that R drives itself when worker
   processes make its candidate runs: a batch of candidate runs, the scaled
   copy of the training set, the scores and decisions of a step
   (search_rules.h), each as the selection job makes them. */
#include "entry/search_parts.h"
#include "entry/search_rules.h"
#include "nn/nn.h"
#include "r_glue/r_glue.h"

/* Turns a batch's status into R's error, when it is not 0. */
static void stop_unless_ran(int status)
{
    if (status == -2) error("the runs' arguments are outside the library's limits");
    if (status == QUORBEL_RUN_CANCELLED) error("a run was interrupted");
    if (status != 0) error("a run failed (memory was not available)");
}

/* The rates of a batch of candidate runs of one step (see candidate_rates):
   a matrix with one column of rates per entry of columns, each the run of
   the base weights with that column set to switched (-1: the base weights
   as they are). */
SEXP quorbel_candidate_rates(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                             SEXP columns, SEXP switched)
{
    check_training_set(train);
    check_k_list(k_list);
    check_per_column(weights, train, "weight");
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
    stop_unless_ran(status);
    return rates;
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

/* The score of a search's first run: its best rate and the position of the
   best k (-1 when no rate counts). */
SEXP quorbel_first_run_score(SEXP rates)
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
   candidate in increasing column order), a strict step when strict is
   TRUE: the chosen candidate's position from 0 (-1 when the search ends),
   its score and its k position. */
SEXP quorbel_choose_step(SEXP rates, SEXP model_rate, SEXP strict)
{
    if (!isReal(rates) || !isMatrix(rates)) error("the candidates' rates must be a double matrix");
    double score;
    int32_t k;
    const search_choice choice = {asLogical(strict) == TRUE, 0};
    int32_t chosen = choose_step_under(&choice, REAL(rates), nrows(rates), ncols(rates),
                                       asReal(model_rate), &score, &k);
    const char *names[] = {"candidate", "score", "k_index", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarInteger(chosen));
    SET_VECTOR_ELT(step, 1, ScalarReal(score));
    SET_VECTOR_ELT(step, 2, ScalarInteger(k));
    UNPROTECT(1);
    return step;
}

/* One step's decision from runs gathered in any order (a rates matrix,
   one column per candidate, their columns and own-class shares, NA where
   not counted), under the strict and finer rules asked for (see
   choose_gathered_step): "candidate", the chosen one's position from 0 (-1
   when the search ends, NA when shares are needed), "score", "k_index",
   and "needs" and "needs_k", the positions of the candidates whose shares
   must be counted and their k positions, from 0. */
SEXP quorbel_choose_gathered_step(SEXP rates, SEXP columns, SEXP shares, SEXP model_rate,
                                  SEXP strict, SEXP finer_ties)
{
    if (!isReal(rates) || !isMatrix(rates)) error("the candidates' rates must be a double matrix");
    const int count = ncols(rates);
    if (!isInteger(columns) || XLENGTH(columns) != count || !isReal(shares) ||
        XLENGTH(shares) != count)
        error("there must be one column and one share per candidate");
    const search_choice choice = {asLogical(strict) == TRUE, asLogical(finer_ties) == TRUE};
    int32_t *k_positions = (int32_t *)R_alloc(count > 0 ? count : 1, sizeof(int32_t));
    int32_t *needs = (int32_t *)R_alloc(count > 0 ? count : 1, sizeof(int32_t));
    double score;
    int32_t k;
    const int32_t chosen = choose_gathered_step(&choice, REAL(rates), nrows(rates), count,
                                                INTEGER(columns), REAL(shares), asReal(model_rate),
                                                &score, &k, k_positions, needs);
    int needed = 0;
    for (int c = 0; c < count; c++) needed += needs[c] != 0;
    SEXP positions = PROTECT(allocVector(INTSXP, needed));
    SEXP positions_k = PROTECT(allocVector(INTSXP, needed));
    needed = 0;
    for (int c = 0; c < count; c++) {
        if (needs[c] == 0) continue;
        INTEGER(positions)[needed] = c;
        INTEGER(positions_k)[needed++] = k_positions[c];
    }
    const char *names[] = {"candidate", "score", "k_index", "needs", "needs_k", ""};
    SEXP step = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(step, 0, ScalarInteger(chosen == -2 ? NA_INTEGER : chosen));
    SET_VECTOR_ELT(step, 1, ScalarReal(score));
    SET_VECTOR_ELT(step, 2, ScalarInteger(k));
    SET_VECTOR_ELT(step, 3, positions);
    SET_VECTOR_ELT(step, 4, positions_k);
    UNPROTECT(3);
    return step;
}

/* The own-class vote shares of a batch of candidate runs (see
   candidate_own_shares), each at its k position (from 0): one double per
   entry of columns. */
SEXP quorbel_candidate_shares(SEXP train, SEXP class_count, SEXP k_list, SEXP weights,
                              SEXP columns, SEXP k_positions, SEXP switched)
{
    check_training_set(train);
    check_k_list(k_list);
    check_per_column(weights, train, "weight");
    if (!isInteger(columns) || !isInteger(k_positions) || XLENGTH(columns) != XLENGTH(k_positions) ||
        XLENGTH(columns) > INT32_MAX)
        error("there must be one k position per candidate column");
    int32_t dim[2] = {nrows(train), ncols(train)};
    const int32_t count = (int32_t)XLENGTH(columns);
    SEXP shares = PROTECT(allocVector(REALSXP, count));
    const int status = candidate_own_shares(REAL(train), dim, asInteger(class_count),
                                            INTEGER(k_list), (int32_t)XLENGTH(k_list),
                                            REAL(weights), INTEGER(columns), INTEGER(k_positions),
                                            count, asReal(switched), REAL(shares));
    UNPROTECT(1);
    stop_unless_ran(status);
    return shares;
}

/* Which candidates of a step need a run (see search_rules.h), from the
   columns that can still change (an increasing integer vector) and the
   column the step before switched (-1 before the first step): "runs", the
   columns to run, "class_candidate", whether the class column is a
   candidate scored with the model's kept rates, and "repeats", whether the
   step ends the search without a run. */
SEXP quorbel_step_plan(SEXP candidates, SEXP last_switched_column)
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

SEXP quorbel_scaled_search_wins(SEXP scaled_best, SEXP unscaled_best)
{
    return ScalarLogical(scaled_search_wins(asReal(scaled_best), asReal(unscaled_best)) != 0);
}
