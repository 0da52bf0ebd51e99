// Approximate squared distances of a block of test records to groups of
// training records, from single-precision copies of the centred, weighted
// and scaled values: for training record l and test record j,
//     h = (na[l] - 2 * (a_l . b_j)) + nb[j],
// na[l] and nb[j] the squared norms of a_l and b_j (nb may be 0, leaving
// the test record's own norm to its threshold), a register-blocked dot
// product over the variables in use.  The error of these values is
// bounded in nn/block_scan/distance_filter.h; they only decide which
// records are measured exactly, never a list.
#ifndef QUORBEL_NN_DISTANCES_APPROXIMATE_PRODUCTS_H
#define QUORBEL_NN_DISTANCES_APPROXIMATE_PRODUCTS_H

#include <cstdint>

namespace quorbel {

// Test records of a block, and training records per group: the block's
// products accumulate in registers (4 x 24 single-precision lanes) while
// a group's values stream past.
constexpr uint32_t product_rows = 4;
constexpr uint32_t product_group = 24;

struct ProductTile {
    const float *panels;   // the tile's groups: per group, per variable, product_group values
    uint32_t groups;
    uint32_t used;         // variables in use
    const float *probe;    // the block's values: probe[k * product_rows + t]
    const float *norms;    // na of the tile's records (infinity past the training set)
    float row_norms[product_rows];   // nb of the block's records (infinity for a row past the set)
    float thresholds[product_rows];  // a value above its row's cannot enter the row's list
    // Per training record of the tile, a value above which it cannot
    // enter that record's own list (null: none is asked).
    const float *column_thresholds;
    float *values;         // product_rows rows of groups * product_group values h
    uint8_t *hits;         // per group: bit t when a value of row t is within its threshold;
                           // bit product_rows when one of a record's values is within its own
};

void approximate_tile(const ProductTile &tile);

}  // namespace quorbel

#endif
