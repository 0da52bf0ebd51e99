// Element counts and positions of the storage kinds, shared by the matrix
// operations (not part of the public interface).
#ifndef QUORBEL_MATRIX_STORAGE_LAYOUT_H
#define QUORBEL_MATRIX_STORAGE_LAYOUT_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

// Stored element count: nrow * ncol for regular storage, nrow(nrow+1)/2
// for every other kind, as make_matrix allocates it; 64 bits, so no count
// wraps.
inline uint64_t stored_count(const Matrix *m)
{
    const uint64_t n = m->nrow;
    return m->storage == STORAGE_REGULAR ? n * m->ncol : n * (n + 1) / 2;
}

inline bool is_packed_kind(int32_t storage)
{
    return storage == STORAGE_UPPER || storage == STORAGE_LOWER ||
           storage == STORAGE_SYMMETRIC;
}

// Position of (i, j) in the packed order shared by the three packed kinds.
inline uint64_t packed_position(uint64_t i, uint64_t j)
{
    const uint64_t a = i > j ? i : j;
    const uint64_t b = i > j ? j : i;
    return a * (a + 1) / 2 + b;
}

// Element (i, j), i and j below nrow, of a matrix of a packed kind: the
// triangular kinds hold zeros in their other half, the symmetric kind its
// mirror image.
inline double packed_element(const Matrix *m, uint64_t i, uint64_t j)
{
    if (m->storage == STORAGE_UPPER && i > j) return 0.0;
    if (m->storage == STORAGE_LOWER && j > i) return 0.0;
    return m->data[packed_position(i, j)];
}

// True when a record is null or has no element array.
inline bool lacks_data(const Matrix *m)
{
    return m == nullptr || m->data == nullptr;
}

}  // namespace quorbel

#endif
