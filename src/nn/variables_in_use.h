// The variables in use of a run: the columns of nonzero weight, in column
// order.  A run builds the list once and every internal path walks it, so
// that a run costs what its variables in use cost, not what the columns of
// the data set cost.  Skipping a zero weight's term is what the kernels do
// anyway, so a sum over the list is the kernels' sum, bit for bit.  The
// selection search keeps the list of its model from step to step and hands
// each candidate's list to the engine.  Internal: not part of the public
// headers.
#ifndef QUORBEL_NN_VARIABLES_IN_USE_H
#define QUORBEL_NN_VARIABLES_IN_USE_H

#include "matrix/matrix.h"
#include "nn/distances/distance_term.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quorbel {

struct VariablesInUse {
    const uint32_t *columns = nullptr;  // increasing, every one at least 1
    uint32_t count = 0;
};

// Writes to columns the variables v of 1 <= v < limit whose weight is not
// 0 (a NaN weight counts as in use, as in the kernels) and returns how many.
uint32_t list_variables_in_use(const double *weights, uint32_t limit, uint32_t *columns);

// A list built for one run, freed with it.
struct ListedVariables {
    uint32_t *owned = nullptr;
    VariablesInUse in_use;

    // Lists the weights as list_variables_in_use does; false when memory is
    // short.
    bool list(const double *weights, uint32_t limit);

    ListedVariables() = default;
    ListedVariables(const ListedVariables &) = delete;
    ListedVariables &operator=(const ListedVariables &) = delete;
    ~ListedVariables();
};

// The list of a weight vector that differs from the one of `from` only in
// column `column`, which now has weight `weight`: from's columns with
// column put in or taken out.  Writes to columns (room for from.count + 1)
// and returns the count.
uint32_t switch_variable_in_use(VariablesInUse from, uint32_t column, double weight,
                                uint32_t *columns);

struct Engine;

// One run of do_nn (same arguments, same outcome) on instance e whose
// variables in use the caller already knows: in_use must be the list that
// list_variables_in_use gives for the weights over the training set's
// columns, and the run a training set against itself or sets of the same
// columns with one weight per column.  The selection search runs its
// candidates through this.
int do_nn_listed(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                 int32_t *k_list, int k_count, int leave_one_out, int class_count, Matrix *costs,
                 Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
                 int32_t *predictions, int verbosity, FILE *stream, VariablesInUse in_use);

// The kernels of nn.h over a list: the same terms in the same order, the
// zero weights' terms left out as the kernels leave them out.
inline double listed_euclidean(const Matrix *a, uint32_t l, const Matrix *b, uint32_t j,
                               const double *w, VariablesInUse in_use, double bound)
{
    double sum = 0.0;
    const double *av = a->data + l;
    const double *bv = b->data + j;
    for (uint32_t i = 0; i < in_use.count; i++) {
        const uint32_t v = in_use.columns[i];
        sum += distance_term(w[v], av[static_cast<size_t>(v) * a->ncol], bv[static_cast<size_t>(v) * b->ncol]);
        if (bound > 0.0 && sum > bound) return -1.0;
    }
    return sum;
}

inline double listed_cached_distance(Matrix **cache, uint32_t row, uint32_t column,
                                     const double *w, VariablesInUse in_use, double bound)
{
    double sum = 0.0;
    for (uint32_t i = 0; i < in_use.count; i++) {
        const uint32_t v = in_use.columns[i];
        const Matrix *m = cache[v];
        sum += weighted_square(w[v], m->data[static_cast<size_t>(row) * m->ncol + column]);
        if (bound > 0.0 && sum > bound) return -1.0;
    }
    return sum;
}

}  // namespace quorbel

#endif
