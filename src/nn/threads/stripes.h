// The pairs of a training set measured against itself, on several
// threads.  The records are cut into stripes of whole chunks; tile (I, J),
// I <= J, holds the pairs of a record of stripe I with a record of stripe
// J (for I = J, the pairs within the stripe) and offers each pair to both
// lists, so it writes the lists of stripes I and J only.  A list of stripe
// S must be offered its records in increasing order, so stripe S takes its
// tiles in increasing order of the other stripe: (0, S), (1, S), ...,
// (S, S), (S, S + 1), ...  Tile (I, J) thus waits for (I, J - 1) and
// (I - 1, J), no two tiles that share a stripe run at once, and the tiles
// of one anti-diagonal can all run together; a thread takes the ready
// tile nearest the start, which keeps the longest chain of waits moving.
#ifndef QUORBEL_NN_STRIPES_H
#define QUORBEL_NN_STRIPES_H

#include "nn/block_scan/block_scan.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

namespace quorbel {

// Completes every list of the open scan `master` (a set against itself)
// with the shares given, one per worker.  Returns false when the run was
// cancelled (or the scheduler could not get its memory: short set).
bool scan_stripes(BlockScan &master, BlockScan *shares, WorkerPool &pool, unsigned workers, Cancellation &cancel,
                  bool &short_of_memory);

}  // namespace quorbel

#endif
