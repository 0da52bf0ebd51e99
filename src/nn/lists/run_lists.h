// The lists a run can return in place of its votes: each test record's
// nearest k training records, in the order of the run's list (distance,
// then record index), with their distances.  Each call writes one
// record's entries only, so records can be done in any order, by any
// thread.  Internal to the engine.
#ifndef QUORBEL_NN_LISTS_RUN_LISTS_H
#define QUORBEL_NN_LISTS_RUN_LISTS_H

#include "matrix/matrix.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {

struct Engine;

// Neighbour r of test record j at r * n_test + j: an n_test x k matrix
// stored column by column.
struct RunLists {
    int32_t *records = nullptr;  // training records from 0; null: the run votes
    double *distances = nullptr;
    uint32_t n_test = 0;
    uint32_t k = 0;

    bool wanted() const { return records != nullptr; }
};

// Record j's entries from the first k slots of its sorted list.
inline void store_run_list(const RunLists &lists, uint32_t j, const int32_t *records,
                           const double *distances)
{
    for (uint32_t r = 0; r < lists.k; r++) {
        const size_t at = size_t(r) * lists.n_test + j;
        lists.records[at] = records[r];
        lists.distances[at] = distances[r];
    }
}

// One run on instance e that fills `lists` (k of 1 to the candidate
// neighbours) instead of voting: the test set against the training set,
// record j left out of test record j's list under leave-one-out; the
// weights as do_nn takes them (column 0 the class column's, never read).
// Every path of the engine gives the same lists.  The caller releases
// the series (mode 0).  Returns do_nn's statuses.
int do_nn_neighbours(Engine &e, Matrix *train, Matrix *test, Matrix *weights, int leave_one_out,
                     const RunLists &lists, int verbosity, FILE *stream);

}  // namespace quorbel

#endif
