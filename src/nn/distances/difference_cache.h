// The difference cache of a series: one matrix of squared differences per
// variable, built by a mode-2 initializing call and released by mode 0,
// held by the series' engine instance.  The other instances of a search
// on the pool's threads borrow it, read only.
#ifndef QUORBEL_NN_DISTANCES_DIFFERENCE_CACHE_H
#define QUORBEL_NN_DISTANCES_DIFFERENCE_CACHE_H

#include "matrix/matrix.h"
#include "nn/pool/worker_pool.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {

class Cancellation;

// The cache of one series: matrix v (1 .. rows - 1; entry 0 is unused, the
// class column's) holds the squared differences of variable v, and `on`
// says the series reads it.  A borrowed cache belongs to another instance
// of the same search (built once, read by every thread) and is never
// freed by this one.
struct DifferenceCache {
    int on = 0;
    Matrix **matrices = nullptr;
    uint32_t rows = 0;
    bool borrowed = false;

    // The matrices a run reads: null when the series reads none.
    Matrix **in_use() const { return on ? matrices : nullptr; }
};

// Bytes the cache may take; 0 means the physical memory available now.
// A request beyond it is treated as a failed allocation, since on Linux a
// huge calloc can succeed and the process die later when pages are touched.
// Only the tests set it (a test hook, DESIGN.md), to make the cache's
// failure paths run on small data.
extern uint64_t difference_cache_memory_limit;

// Builds the cache for train against test, filled on `workers` threads;
// on any failure the warnings are written and the series goes on with the
// plain kernel.  Returns false, having released the cache, when the run's
// cancellation (when given) stops the filling.
bool build_difference_cache(DifferenceCache &c, const Matrix *train, const Matrix *test, int verbosity,
                            FILE *stream, WorkerPool &pool = process_pool(), unsigned workers = 1,
                            Cancellation *cancel = nullptr);

// Gives `to` the cache that `from` holds (when it holds one), read only:
// `to` never frees it, and `from` must keep it until `to` is released.
void borrow_difference_cache(DifferenceCache &to, const DifferenceCache &from);

// Frees every cache matrix and the pointer array (unless borrowed), and
// clears the switch.
void release_difference_cache(DifferenceCache &c);

}  // namespace quorbel

#endif
