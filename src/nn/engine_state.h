// The engine's module state: the buffers of a series, the vote's tallies
// and the difference cache.  Internal to the engine (and its tests).
#ifndef QUORBEL_NN_ENGINE_STATE_H
#define QUORBEL_NN_ENGINE_STATE_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

// Series buffers, held from the initializing call to the mode-0 release.
extern int engine_initialized;
extern int list_length;
extern double *nearest_distances;
extern int32_t *nearest_records;
extern int32_t *nearest_classes;
extern int32_t *predicted_by_k;

// Vote buffers, held from the first vote of a call to the end of the call.
extern int vote_ready;
extern double *vote_tallies;
extern double *extended_tallies;

// The difference cache and its switch.
extern int difference_cache_on;
extern Matrix **difference_cache;

}  // namespace quorbel

#endif
