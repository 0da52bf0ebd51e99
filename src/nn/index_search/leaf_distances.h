// Distances from one test record to the points of a leaf of the record
// index, computed side by side over the leaf's lanes.  Each lane is the
// same double as the plain kernel's full sum: the terms w * (x - q)^2 are
// added one variable after another, in increasing variable order, starting
// from 0.0.
#ifndef QUORBEL_NN_LEAF_DISTANCES_H
#define QUORBEL_NN_LEAF_DISTANCES_H

#include "nn/index_search/record_index.h"

#include <cstdint>

static_assert(quorbel::narrow_leaf_width <= 64 && quorbel::wide_leaf_width <= 64, "one bit per lane");

namespace quorbel {

// values: the leaf's lanes, variable by variable (`width` per variable,
// narrow_leaf_width or wide_leaf_width, `used` variables); query and weights: per variable in use, unit_weights
// when every weight is exactly 1 (w * s is then s, and the product is
// skipped).  Returns the
// lanes whose distance is not above limit, lane i as bit i, with their
// distances in out (width entries); the lanes are summed in chunks, and a
// chunk's sums are given up once every one of its partial sums is above
// limit (its bits are then 0, its entries of out unwritten).
uint64_t leaf_distances(const double *values, uint32_t width, const double *query, const double *weights,
                        uint32_t used, bool unit_weights, double limit, double *out);

}  // namespace quorbel

#endif
