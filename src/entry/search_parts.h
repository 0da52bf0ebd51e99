/* The parts of a selection search that a worker process makes for a
   search driven from outside the library (worker_search.h): a batch of
   leave-one-out runs of the training set, or of their shares, made one
   after another by the sequential runner (sequential_runner.h) as the
   selection job makes them, a single run, and the scaling of the training
   set before the second search.  Each is exactly what the selection job
   does at that point, so a search made of them reaches the selection
   job's results bit for bit.  Internal: not part of the public headers. */
#ifndef QUORBEL_ENTRY_SEARCH_PARTS_H
#define QUORBEL_ENTRY_SEARCH_PARTS_H

#include "entry/run_options.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One engine series of a single run: the training set (records x columns,
   stored column by column, column 0 the class codes) classified against
   itself with each record left out, with the weights in weight_data (one
   per column), for every k of k_list; the k_count rates go to rates.  The
   engine is idle again on return.  Returns 0; -1 when memory was not
   available or the run failed; QUORBEL_RUN_CANCELLED when the caller's
   check stopped it; -2 when a limit of the selection job does
   not hold (knnvar's checks, with their one line on the standard error
   stream), and nothing was run. */
int leave_one_out_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                        int32_t *k_list, int32_t k_count, const double *weight_data,
                        double *rates);

/* The runs of many candidates of one step, in one engine series: for each
   of the count entries of columns, a leave-one-out run (as
   leave_one_out_rates makes it) with base_weights (one per column of the
   training set) but column columns[c] set to switched; a column of -1
   runs base_weights as they are.  The k_count rates of candidate c go to
   rates[c * k_count].  Each run walks only its variables in use, so a
   worker process answers a batch of short runs at the cost of their
   arithmetic.  The runs' instance is set up by the named options alone
   (entry_engine.h: their threads, the outcome kind, the test hooks; a
   regression's column 0 holds its outcomes, its rates are mean squared
   errors).  The engine is idle
   again on return.  Returns 0; -1 when
   memory was not available or a run failed; QUORBEL_RUN_CANCELLED when
   the caller's check stopped one; -2 when a limit of the
   selection job does not hold or a column lies outside the training set,
   and nothing was run. */
int candidate_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                    int32_t *k_list, int32_t k_count, const double *base_weights,
                    const int32_t *columns, int32_t count, double switched,
                    const quorbel_run_options *options, double *rates);

/* The own-class vote shares that the finer ranking of equal candidates
   reads, held exactly (exact_shares.h): for each of the count entries of
   columns, a leave-one-out run as candidate_rates makes it (column -1: the
   base weights as they are), with the vote at k_list[k_positions[c]];
   candidate c's share terms go to terms + c * 2 * records (room for 2 x
   records doubles each) and their number of pairs to pairs[c].  Returns
   as candidate_rates, and -2 also when a k position lies outside the
   list or the options name a regression (whose neighbours cast no
   votes). */
int candidate_own_shares(double *train_data, const int32_t *train_dim, int32_t class_count,
                         int32_t *k_list, int32_t k_count, const double *base_weights,
                         const int32_t *columns, const int32_t *k_positions, int32_t count,
                         double switched, const quorbel_run_options *options, double *terms,
                         int32_t *pairs);

/* Scales the variables of the training set in place as the selection job
   does before its second search: scaling 1 divides each by its standard
   deviation, any other nonzero code by its median absolute deviation; the
   spread of column v goes to scale_factors[v] for v >= 1 (entry 0, the
   class column, is not written).  Returns 0, or -1 when memory was not
   available. */
int scale_for_second_search(double *train_data, const int32_t *train_dim, int32_t scaling,
                            double *scale_factors);

#ifdef __cplusplus
}
#endif

#endif
