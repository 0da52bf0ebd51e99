// The selection search's plan, step by step: which runs each step needs,
// how a candidate is scored, which candidate a step takes and whether it
// is taken, the step limit, the end on a repeated step, the first run's
// score and best k, the start of each search and the choice between the
// unscaled and the scaled search.  It exists once; every driver drives it:
// the selection job (its runs one after another or side by side on
// threads, candidate_threads.h) and R's driver of worker processes
// (R/parallel_search.R, through src/r_glue/search_parts.c), which only
// deals the runs to its workers and hands the planner their rates.  A
// driver makes the runs the planner names and offers their rates, in any
// order, from any batch: the planner's choice depends on the rates only.
#ifndef QUORBEL_ENTRY_STEP_PLANNER_H
#define QUORBEL_ENTRY_STEP_PLANNER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorbel_step_planner quorbel_step_planner;

/* The weights that search 0 (the unscaled one) or 1 (the scaled one)
   starts from: every column off for forward selection and on for backward
   elimination; the scaled search has the class column on in both
   directions. */
void quorbel_start_weights(int32_t search, int backward, uint32_t columns, double *weights);

/* A plan of one search over `columns` columns (the class column's
   included) with k_count rates per run, from the weights given (copied)
   and the best k position known before it; max_steps < 0 sets no limit.
   Null when memory is short (the rates' shortage reported as the
   allocation family reports it). */
quorbel_step_planner *quorbel_plan_search(uint32_t columns, int32_t k_count, int backward,
                                          int32_t max_steps, const double *weights,
                                          int32_t best_k_index);
void quorbel_release_plan(quorbel_step_planner *plan);

/* The first run has the start weights; its rates (k_count) give the
   search's first best rate (the first of equal ones) and best k (kept as
   given when no rate counts). */
void quorbel_plan_first_run(quorbel_step_planner *plan, const double *rates);

/* Opens the next step: 0 when the search ends before it (the step limit,
   or the step after one that switched the class column, whose candidates
   would repeat the step before).  Otherwise the step's runs, in column
   order, are those quorbel_plan_runs gives: every column that can still
   change but the class column, whose candidate needs no run (no distance
   reads its weight; its rates are the model's). */
int quorbel_plan_open_step(quorbel_step_planner *plan);
uint32_t quorbel_plan_run_count(const quorbel_step_planner *plan);
const uint32_t *quorbel_plan_runs(const quorbel_step_planner *plan);
/* The weights of the open step's model (a run of column c has them with
   column c switched). */
const double *quorbel_plan_weights(const quorbel_step_planner *plan);
/* The value a step switches a column to: 1 forward, 0 backward. */
double quorbel_plan_switched(const quorbel_step_planner *plan);

/* The rates of the open step's run of `column`.  A candidate's score is
   its lowest rate (the last k among equal ones); the step's best is the
   lowest score, the later column among equal ones. */
void quorbel_plan_offer(quorbel_step_planner *plan, uint32_t column, const double *rates);

/* Closes the open step: 1 when its best candidate is taken (a step is
   taken on an equal rate, not only a better one): the model switches that
   column and the best rate, best k and kept rates become the candidate's;
   0 ends the search. */
int quorbel_plan_close_step(quorbel_step_planner *plan);

/* The step that follows the open one when the best candidate offered so
   far is taken: 1 with its model's weights (columns) and runs (run_count
   of them) written, 0 when none would follow on what is known.  A driver
   may make its runs early; their rates are offered when it opens. */
int quorbel_plan_following(const quorbel_step_planner *plan, double *weights, uint32_t *runs,
                           uint32_t *run_count);

/* The search so far: the model's weights (quorbel_plan_weights), the
   column the last step switched (-1 before any), the best rate and its k
   position, and the model's rates (k_count). */
int32_t quorbel_plan_last_column(const quorbel_step_planner *plan);
double quorbel_plan_best_rate(const quorbel_step_planner *plan);
int32_t quorbel_plan_best_k_index(const quorbel_step_planner *plan);
const double *quorbel_plan_kept_rates(const quorbel_step_planner *plan);

/* Nonzero when the scaled search (its plan done) wins over the unscaled
   one: it must be strictly better, so the unscaled search wins a tie. */
int quorbel_plan_scaled_wins(const quorbel_step_planner *scaled,
                             const quorbel_step_planner *unscaled);

/* Of a batch of runs of one step (count columns, candidate c's k_count
   rates at rates + c * k_count), the position of the one the step would
   prefer, by the rule of quorbel_plan_offer; -1 when count is 0.  A worker
   answers a batch with it alone: whatever else the step holds, no other
   run of the batch can be its choice. */
int32_t quorbel_best_of_batch(const int32_t *columns, const double *rates, int32_t count,
                              int32_t k_count);

#ifdef __cplusplus
}
#endif

#endif
