// The class vote shares a run can fill beside its predictions: where they
// go, and how one record's row is written.  Each call writes one record's
// row only and counts in the tally buffer it is given, so records can be
// done in any order, by any thread with a buffer of its own.
#ifndef QUORBEL_NN_SHARES_RUN_SHARES_H
#define QUORBEL_NN_SHARES_RUN_SHARES_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

struct RunShares {
    double *matrix = nullptr;  // test records x classes, column by column; null: none wanted
    uint32_t n_test = 0;
    int class_count = 0;
    int k = 0;                 // the k the shares are counted at
    const Matrix *class_weights = nullptr;
    // The vote's tallies as they are, not divided by their sum: whole
    // numbers without class weights, from which a search ranks equal
    // candidates exactly.
    bool undivided = false;

    bool wanted() const { return matrix != nullptr; }
};

// Record j's row from its sorted neighbour list, by the vote at k;
// tallies holds class_count doubles.
void store_list_shares(const RunShares &shares, uint32_t j, const int32_t *classes,
                       const double *distances, int list_length, double *tallies);

// Record j's row when the training set holds a single class: all of it to
// that class (nothing when the class lies outside the range); undivided,
// its one tally of one.
void store_single_class_shares(const RunShares &shares, uint32_t j, int32_t the_class);

// Every record's row under the naive model: each class's share of the
// training records, from their class counts, so the majority class has the
// greatest; undivided, the class counts themselves.
void store_naive_shares(const RunShares &shares, const int32_t *class_counts, double *tallies);

}  // namespace quorbel

#endif
