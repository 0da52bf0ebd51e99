// The selection search's plan, step by step: which runs each step needs,
// how its candidates are ranked (search_rules.h: knnvar's rules, or the
// strict steps and the finer ranking the package's entry can ask for) and
// whether the best is taken, the step limit, the end on a repeated step,
// the first run's score and best k, the start of each search and the
// choice between the unscaled and the scaled search.  It exists once, and
// the selection driver (search_driver.h) drives it, for the selection job
// and for R's worker processes alike: it has the runs the plan names made,
// offers their rates in any order and from any batch, and has the
// own-class vote shares the plan asks for counted; the plan's choice
// depends on the rates and shares only.
#ifndef QUORBEL_ENTRY_STEP_PLANNER_H
#define QUORBEL_ENTRY_STEP_PLANNER_H

#include "entry/search_rules.h"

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
   included) and `records` records with k_count rates per run, under the
   rules of `choice`, from the weights given (copied) and the best k
   position known before it; max_steps < 0 sets no limit.  Null when
   memory is short. */
quorbel_step_planner *quorbel_plan_search(uint32_t columns, uint32_t records, int32_t k_count,
                                          int backward, int32_t max_steps,
                                          const search_choice *choice, const double *weights,
                                          int32_t best_k_index);
void quorbel_release_plan(quorbel_step_planner *plan);

/* The first run has the start weights; its rates (k_count) give the
   search's first best rate (the first of equal ones) and best k (kept as
   given when no rate counts). */
void quorbel_plan_first_run(quorbel_step_planner *plan, const double *rates);

/* Opens the next step: 0 when the search ends before it (the step limit,
   or a step right after one on the class column, which would repeat the
   step before).  Otherwise the step's runs, in column order, are those
   quorbel_plan_runs gives: every column that can still change but the
   class column, whose candidate needs no run (no distance reads its
   weight; its rates are the model's, offered by the plan when the step
   closes).  The first step may open before the first run's rates are in,
   so that its runs go out with the first run; it closes after them. */
int quorbel_plan_open_step(quorbel_step_planner *plan);
uint32_t quorbel_plan_run_count(const quorbel_step_planner *plan);
const uint32_t *quorbel_plan_runs(const quorbel_step_planner *plan);

/* The steps taken so far. */
int32_t quorbel_plan_steps(const quorbel_step_planner *plan);

/* The model's weights, and the weight a step switches a column to. */
const double *quorbel_plan_weights(const quorbel_step_planner *plan);
double quorbel_plan_switched(const quorbel_step_planner *plan);

/* The rates of the open step's candidate of `column` (a column the step
   can switch), with its own-class vote share at its k when that was
   counted (terms null otherwise; the terms are copied).  A driver may offer only the best of a batch
   of runs by quorbel_best_of_batch: no other run of the batch can be
   chosen.  A column offered again keeps its first rates, and its share
   once one is known.  Returns 0, or -1 when memory for the step's
   candidates of equal standing is short. */
int quorbel_plan_offer(quorbel_step_planner *plan, uint32_t column, const double *rates,
                       exact_share share);

/* What quorbel_plan_close_step returns when the finer ranking needs shares
   not counted yet: the step's own word for it (search_rules.h). */
#define QUORBEL_PLAN_NEEDS_SHARES STEP_NEEDS_SHARES

/* Closes the open step on its offers: 1 when its best candidate is taken
   (the model, best rate, best k and kept rates are then the step's), 0
   when the search ends there, QUORBEL_PLAN_NEEDS_SHARES when the finer
   ranking must first know the own-class shares of the candidates that
   quorbel_plan_share_columns names, each at the k position that
   quorbel_plan_share_k_positions gives: the driver counts them, gives them
   with quorbel_plan_share (0, or -1 when memory is short) and closes the
   step again; -1 when memory is short. */
int quorbel_plan_close_step(quorbel_step_planner *plan);
uint32_t quorbel_plan_share_count(const quorbel_step_planner *plan);
const uint32_t *quorbel_plan_share_columns(const quorbel_step_planner *plan);
const int32_t *quorbel_plan_share_k_positions(const quorbel_step_planner *plan);
int quorbel_plan_share(quorbel_step_planner *plan, uint32_t column, exact_share share);

/* The step that follows the open one if the best candidate offered so
   far (by knnvar's ranking: a guess, which changes no result) is taken: 1
   with its model's weights (columns) and runs (run_count of them)
   written, 0 when none would follow on what is known.  A driver may make
   its runs early; their rates are offered when it opens. */
int quorbel_plan_following(const quorbel_step_planner *plan, double *weights, uint32_t *runs,
                           uint32_t *run_count);

/* The search so far: the column the last step switched (-1 before any),
   the best rate, its k position and the model's rates. */
int32_t quorbel_plan_last_column(const quorbel_step_planner *plan);
double quorbel_plan_best_rate(const quorbel_step_planner *plan);
int32_t quorbel_plan_best_k_index(const quorbel_step_planner *plan);
const double *quorbel_plan_kept_rates(const quorbel_step_planner *plan);

/* Nonzero when the scaled search wins over the unscaled one (it must be
   strictly better). */
int quorbel_plan_scaled_wins(const quorbel_step_planner *scaled,
                             const quorbel_step_planner *unscaled);

/* The run of a batch (count runs of one step over `records` records, run
   c of column columns[c] with its k_count rates at rates + c * k_count and
   its own-class share at shares[c], terms null while not counted) that
   the step would prefer under `choice`, whatever the model's rate: its
   position, -1 without runs, or STEP_NEEDS_SHARES when the finer ranking
   needs shares not counted yet, with needs[c] set for each run whose
   share must be counted at k position k_positions[c] (count entries each,
   the caller's): count them and ask again; STEP_MEMORY_SHORT when the
   shares could not be compared. */
int32_t quorbel_best_of_batch(const search_choice *choice, const int32_t *columns,
                              const double *rates, const exact_share *shares, int32_t count,
                              int32_t k_count, uint32_t records, int32_t *k_positions,
                              int32_t *needs);

#ifdef __cplusplus
}
#endif

#endif
