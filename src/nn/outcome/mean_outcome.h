// The outcome of a regression run's list: the prediction at each k is the
// mean of the training records' outcomes (the values in their class row)
// over the same slots that a vote at k counts, the first k and every
// further one at exactly the k-th distance, added in list order (by
// distance, then by record).  Internal to the engine.
#ifndef QUORBEL_NN_OUTCOME_MEAN_OUTCOME_H
#define QUORBEL_NN_OUTCOME_MEAN_OUTCOME_H

#include <cstdint>

namespace quorbel {

// mean_by_k[i] for every k of k_list from a sorted list of list_length
// slots (empty slots hold record -1 and count for nothing); outcomes[l] is
// training record l's outcome.  A k whose slots hold no record gets NaN,
// which the run's limits never allow.
void mean_outcomes(const double *outcomes, const int32_t *records, const double *distances,
                   const int32_t *k_list, int k_count, int list_length, double *mean_by_k);

}  // namespace quorbel

#endif
