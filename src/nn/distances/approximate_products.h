// Approximate squared distances of a block of test records to groups of
// training records, from 16-bit integer copies of the centred, weighted
// and scaled values: for training record l and test record j,
//     E = (A[l] - 2 * (a_l . b_j)) + B[j],
// A[l] and B[j] the squared norms of the integer vectors a_l and b_j, so
// that E is |a_l - b_j|^2 exactly: every product and sum is a whole number
// held in 32 bits without overflow (nn/block_scan/distance_filter.h keeps
// the values' norms below 2^14), so every CPU and kernel gives the same E.
// Its distance from the real distance is bounded in distance_filter.h;
// the values only decide which records are measured exactly, never a list.
#ifndef QUORBEL_NN_DISTANCES_APPROXIMATE_PRODUCTS_H
#define QUORBEL_NN_DISTANCES_APPROXIMATE_PRODUCTS_H

#include <cstdint>

namespace quorbel {

// Test records of a block, and training records per group: the block's
// products accumulate in registers (4 x 16 lanes of 32 bits) while a
// group's values stream past, two variables at a time.
constexpr uint32_t product_rows = 4;
constexpr uint32_t product_group = 16;

// The squared norm of a padded record or row, whose values are zero: no
// sum with it overflows (a real norm is below 2^28), and the scans pass
// over it by its index whatever its E.
constexpr int32_t padded_norm = int32_t{1} << 29;

struct ProductTile {
    // The tile's groups: per group, per pair of variables in use (the last
    // padded with 0), per record, the pair's two values side by side.
    const int16_t *panels;
    uint32_t groups;
    uint32_t pairs;        // pairs of variables in use
    // The block's values: per pair, per row, its two values side by side.
    const int16_t *probe;
    const int32_t *norms;  // A of the tile's records
    int32_t row_norms[product_rows];   // B of the block's rows
    int32_t thresholds[product_rows];  // an E above its row's cannot enter the row's list
    // Per training record of the tile, an E above which it cannot enter
    // that record's own list (null: none is asked).
    const int32_t *column_thresholds;
    // product_rows rows of groups * product_group values E (null: not kept)
    int32_t *values;
    // Per group and row, bit i when record i's value is within the row's
    // threshold; per group, bit i when one of record i's values is within
    // its own (left as they are when no column threshold is asked).
    uint16_t *rows_within;
    uint16_t *columns_within;
};

void approximate_tile(const ProductTile &tile);

}  // namespace quorbel

#endif
