// Upper bounds on the lists' entry limits, found before the scan.  Records
// that lie close together along a Morton order of the variables in use
// tend to be near neighbours; the kept-th smallest distance from a test
// record to the training records beside it there is already an upper
// bound on its kept-th nearest distance, since those records are among its
// candidates.  Starting each list's entry limit at that bound instead of
// at infinity spares the scan the many early insertions of records that
// would later be pushed out again.  No record that the list finally holds
// is ever farther than the bound, so the lists come out the same.
#ifndef QUORBEL_NN_ENTRY_BOUNDS_H
#define QUORBEL_NN_ENTRY_BOUNDS_H

#include "nn/block_scan/distance_block.h"
#include "nn/pool/worker_pool.h"

#include <cstdint>

namespace quorbel {

class Cancellation;

struct BoundInput {
    const DistanceTerms *terms;
    uint32_t n_train;
    uint32_t n_test;
    bool symmetric;      // the training set against itself
    bool leave_one_out;  // training record j is not a candidate of test record j
    uint32_t kept;       // the nearest neighbours each list keeps in order
    unsigned workers;    // threads of the run that may share the work (1: the caller's alone)
    Cancellation *cancel;  // the run's, or null
    WorkerPool *pool;      // where the workers come from
    // The training records' values in use, record after record (the
    // distance filter's copy), or null: read from the rows.
    const double *train_records;
};

// Fills bounds[j] for every test record j (infinity where too few records
// lie beside it).  Returns false when memory is short; the bounds are then
// all infinite.  A stopped run leaves some bounds infinite, which is sound:
// a bound only spares work.
bool bound_entry_limits(const BoundInput &input, double *bounds);

}  // namespace quorbel

#endif
