// Rows of the class vote shares matrix, one record at a time.
#include "nn/shares/run_shares.h"

#include "nn/shares/vote_shares.h"

#include <cstddef>

namespace quorbel {

namespace {

// The row is contiguous by class but its cells lie n_test apart in the matrix: with 3 test
// records, record 1's class 2 lands at 1 + 2 * 3 = 7. Widening y first keeps the product out of
// 32-bit arithmetic.
void store_row(const RunShares &shares, uint32_t j, const double *row)
{
    for (int y = 0; y < shares.class_count; y++)
        shares.matrix[j + static_cast<size_t>(y) * shares.n_test] = row[y];
}

}  // namespace

void store_list_shares(const RunShares &shares, uint32_t j, const int32_t *classes,
                       const double *distances, int list_length, double *tallies)
{
    // Either call fills tallies for every class; the predicted class it returns is dropped here.
    if (shares.undivided)
        tally_votes_at_k(shares.k, classes, distances, list_length, shares.class_count,
                         shares.class_weights, tallies);
    else
        vote_shares_at_k(shares.k, classes, distances, list_length, shares.class_count,
                         shares.class_weights, tallies);
    store_row(shares, j, tallies);
}

void store_single_class_shares(const RunShares &shares, uint32_t j, int32_t the_class)
{
    for (int y = 0; y < shares.class_count; y++)
        shares.matrix[j + static_cast<size_t>(y) * shares.n_test] = y == the_class ? 1.0 : 0.0;
}

void store_naive_shares(const RunShares &shares, const int32_t *class_counts, double *tallies)
{
    for (int y = 0; y < shares.class_count; y++) tallies[y] = class_counts[y];
    // Divided once, before the loop, since all records get the same row: counts 30 and 10 become
    // 0.75 and 0.25.
    if (!shares.undivided) shares_of_tallies(tallies, shares.class_count);
    for (uint32_t j = 0; j < shares.n_test; j++) store_row(shares, j, tallies);
}

}  // namespace quorbel
