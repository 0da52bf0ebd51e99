// The vote of one neighbour list, with tallies of the caller's own, so
// that the threads of a run each vote their records, or with the tallies
// of an engine instance (pollx is the vote of the default instance).
// Internal to the engine.
#ifndef QUORBEL_NN_OUTCOME_VOTE_H
#define QUORBEL_NN_OUTCOME_VOTE_H

#include "matrix/matrix.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {

struct Engine;

// pollx's vote, without its trace: predicted_by_k[i] for every k of the
// list.  tallies and extended hold class_count doubles each; their
// content on entry does not matter.
void vote_list(const int32_t *classes, const double *distances, const int32_t *k_list, int k_count,
               int class_count, int list_length, const Matrix *class_weights,
               int32_t *predicted_by_k, double *tallies, double *extended);

// pollx's vote (vote_mode 0) with the tallies of instance e, obtained on
// its first vote and kept until release_engine_tallies (pollx's vote_mode
// 1).  Returns 0, -1 when the tallies cannot be had, or -2 (one line to
// the standard error stream) when held tallies are asked for more classes
// than they were obtained for.
int engine_vote(Engine &e, const int32_t *nearest_classes, const double *nearest_distances,
                const int32_t *k_list, int k_count, int class_count, int list_length,
                const Matrix *class_weights, int32_t *predicted_by_k, FILE *stream, int vote_debug);
void release_engine_tallies(Engine &e);

}  // namespace quorbel

#endif
