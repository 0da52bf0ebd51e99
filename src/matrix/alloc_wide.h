// Allocation by element counts computed in 64 bits, for the constructors
// and operations whose counts may not fit the family's signed 32-bit count.
#ifndef QUORBEL_MATRIX_ALLOC_WIDE_H
#define QUORBEL_MATRIX_ALLOC_WIDE_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

// Largest element count that the library's 32-bit counts can hold.
constexpr uint64_t max_element_count = INT32_MAX;

// As alloc_some_doubles / alloc_some_longs, but a count above
// max_element_count is refused with the same line, as a failed allocation.
int alloc_doubles_wide(double **out, uint64_t count);
int alloc_longs_wide(int32_t **out, uint64_t count);

}  // namespace quorbel

#endif
