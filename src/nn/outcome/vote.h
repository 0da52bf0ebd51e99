// The vote of one neighbour list, with tallies of the caller's own, so
// that the threads of a run each vote their records (pollx keeps its
// module tallies for its callers).  Internal to the engine.
#ifndef QUORBEL_NN_OUTCOME_VOTE_H
#define QUORBEL_NN_OUTCOME_VOTE_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

// pollx's vote, without its trace: predicted_by_k[i] for every k of the
// list.  tallies and extended hold class_count doubles each; their
// content on entry does not matter.
void vote_list(const int32_t *classes, const double *distances, const int32_t *k_list, int k_count,
               int class_count, int list_length, const Matrix *class_weights,
               int32_t *predicted_by_k, double *tallies, double *extended);

}  // namespace quorbel

#endif
