// What the scans that find every test record's list at once (the block
// scan and the index search) are given, and the runs they can take: the
// others stay with the record-by-record scan.
#ifndef QUORBEL_NN_LIST_SCAN_INPUT_H
#define QUORBEL_NN_LIST_SCAN_INPUT_H

#include "matrix/matrix.h"
#include "nn/pool/worker_pool.h"
#include "nn/variables_in_use.h"

#include <cstddef>
#include <cstdint>

namespace quorbel {

struct ListScanInput {
    const Matrix *train;
    const Matrix *test;
    const double *weights;
    uint32_t weight_count;
    const int32_t *k_list;
    int k_count;
    int list_length;     // slots of the series' neighbour list
    bool leave_one_out;  // training record j is not a neighbour of test record j
    Matrix **cache;      // the difference cache, or null when distances come from the data
    VariablesInUse in_use;  // the columns of nonzero weight, in order
    // The lists are the run's result (a run that returns them), written
    // whole in order, not only as the votes of k_list read them.
    bool whole_lists = false;
    // The pool that the run's threads come from.
    WorkerPool *pool = &process_pool();
};

// The k whose votes a written list serves: none when it is written whole.
inline const int32_t *voted_k_list(const ListScanInput &in) { return in.whole_lists ? nullptr : in.k_list; }
inline int voted_k_count(const ListScanInput &in) { return in.whole_lists ? 0 : in.k_count; }

// The nearest neighbours a list keeps in order: the largest k (the whole
// list when a k reaches past it).
uint32_t nearest_kept(const ListScanInput &in);

// True when the run suits a scan of whole lists, with `used` the variables
// of nonzero weight (the count of in_use, which the checks walk): sets of the same width with records, a k of 1 or more
// and none beyond the training records, every weight 0 or finite and above
// 0 (so that partial sums never decrease and abandoning early never changes
// a list), at least one in use, and every value in use finite (so that
// no distance is NaN and the lists' order is total).
bool suits_list_scan(const ListScanInput &in, uint32_t &used);

// The row of variable v: its value for every record.
inline const double *row_of(const Matrix *m, uint32_t v)
{
    return m->data + static_cast<size_t>(v) * m->ncol;
}

// A set measured against itself: the distance of (l, j) is that of (j, l).
inline bool same_sets(const ListScanInput &in)
{
    return in.train->data == in.test->data && in.train->ncol == in.test->ncol;
}

}  // namespace quorbel

#endif
