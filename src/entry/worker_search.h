/* A selection whose runs worker processes make, for a driver outside the
   library (R's, R/parallel_search.R): the selection driver
   (search_driver.h) stepped by its caller, who deals each batch it hands
   out to a free worker and hands back the worker's answer by the batch's
   id.  The caller keeps nothing of the search's state.  A worker answers
   a batch with worker_batch_offers' runs of candidate_rates, or with
   candidate_own_shares (search_parts.h), over the training set of the
   batch's search.  Internal: not part of the public headers. */
#ifndef QUORBEL_ENTRY_WORKER_SEARCH_H
#define QUORBEL_ENTRY_WORKER_SEARCH_H

#include "entry/run_options.h"
#include "entry/search_observer.h"
#include "entry/search_rules.h"
#include "entry/step_planner.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorbel_worker_search quorbel_worker_search;

/* The selection that the options name (backward, scaling, max_steps,
   strict, finer_ties) over the training set (records x columns, column by
   column, column 0 the class codes), its runs shared by `workers`
   processes, its runs and steps told to observer (may be null).  With
   scaling, the set's scaled copy goes to scaled (records x columns, the
   caller's) and the spreads to scale_factors[v] for v >= 1.  Null when
   memory is short. */
quorbel_worker_search *quorbel_worker_search_open(const double *train_data, const int32_t *train_dim,
                                                  int32_t k_count, uint32_t workers,
                                                  const quorbel_run_options *options,
                                                  const quorbel_search_observer *observer,
                                                  double *scaled, double *scale_factors);
void quorbel_worker_search_release(quorbel_worker_search *search);

/* A batch to deal: the runs of `count` columns (-1: the base as it is)
   with base weights of `columns` entries (each 0 or 1) and the weight a
   run switches its column to, in search 0 (the unscaled set) or 1 (the
   scaled one); for a batch of shares, each run's k position. */
typedef struct {
    int64_t id;
    int32_t search;
    int shares;
    const double *base;
    uint32_t columns;
    const int32_t *runs;
    const int32_t *k_positions;
    uint32_t count;
    double switched;
} quorbel_dealt_batch;

/* What quorbel_worker_search_next returns besides QUORBEL_RUN_CANCELLED
   (the watcher or a worker's check stopped the search) and -1 (memory was
   short). */
enum {
    WORKER_SEARCH_BATCH = 1, /* *batch holds one, valid until the next call */
    WORKER_SEARCH_WAIT = 2,  /* nothing to deal until an answer comes in */
    WORKER_SEARCH_DONE = 0   /* the selection's outcome is there */
};
int quorbel_worker_search_next(quorbel_worker_search *search, quorbel_dealt_batch *batch);
/* Whether the search still goes (not stopped, not failed). */
int quorbel_worker_search_going(const quorbel_worker_search *search);

/* A worker's answer to batch id: every run made, first the rates of its
   run of -1 (null without one), and the rates (k_count each) of the runs
   of offer_columns (offers of them) that the step could choose.  A status
   (QUORBEL_RUN_CANCELLED, -1) is a batch that could not be made. */
void quorbel_worker_search_hand_runs(quorbel_worker_search *search, int64_t id, const double *first,
                                     const int32_t *offer_columns, const double *rates,
                                     uint32_t offers, double seconds);
/* The shares of a batch of shares: run c's terms at terms[c], pairs[c]
   pairs each, for the count runs of the batch (an answer of another count
   fails the search). */
void quorbel_worker_search_hand_shares(quorbel_worker_search *search, int64_t id,
                                       const double *const *terms, const int32_t *pairs,
                                       uint32_t count);
void quorbel_worker_search_hand_status(quorbel_worker_search *search, int64_t id, int status);
/* A batch that will not be answered (its worker was lost): its runs not
   answered yet are dealt again. */
void quorbel_worker_search_hand_back(quorbel_worker_search *search, int64_t id);

/* The outcome once done: the winning search's weights (columns), rates
   (k_count), best k position, and whether the scaled search won. */
const double *quorbel_worker_search_weights(const quorbel_worker_search *search);
const double *quorbel_worker_search_rates(const quorbel_worker_search *search);
int32_t quorbel_worker_search_best_k_index(const quorbel_worker_search *search);
int quorbel_worker_search_scaled(const quorbel_worker_search *search);

/* The path so far, at any time: the search under way (0 unscaled, 1
   scaled) and its plan, whose model (weights, best rate, best k, kept
   rates) is that of the steps taken so far; null before any search. */
int32_t quorbel_worker_search_current(const quorbel_worker_search *search);
const quorbel_step_planner *quorbel_worker_search_plan(const quorbel_worker_search *search);

/* The runs of a worker's batch (columns, rates as candidate_rates gives
   them, count runs over `records` records) that the step could choose,
   whatever the model's rate: the one it would prefer, or, when only the
   own-class shares can tell them apart, every run whose share it would
   need.  Writes their positions to chosen (count entries, the caller's)
   and returns how many; -1 when memory for the comparison was short. */
int32_t worker_batch_offers(const search_choice *choice, const int32_t *columns, const double *rates,
                            int32_t count, int32_t k_count, uint32_t records, int32_t *chosen);

#ifdef __cplusplus
}
#endif

#endif
