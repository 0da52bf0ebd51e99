// Element counts and positions of the storage kinds, shared by the matrix
// operations (not part of the public interface).
#ifndef QUORBEL_MATRIX_STORAGE_LAYOUT_H
#define QUORBEL_MATRIX_STORAGE_LAYOUT_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

// Stored element count: nrow * ncol for regular storage, nrow(nrow+1)/2
// for every other (packed) kind, as the constructors allocate it; 64 bits,
// so no count wraps.
inline uint64_t stored_count(uint32_t nrow, uint32_t ncol, bool packed)
{
    const uint64_t n = nrow;
    return packed ? n * (n + 1) / 2 : n * ncol;
}

inline uint64_t stored_count(const Matrix *m)
{
    return stored_count(m->nrow, m->ncol, m->storage != STORAGE_REGULAR);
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

// True when position r * ncol + k of a matrix's array, in regular layout,
// lies among the elements its kind stores.  Neither r nor k is held to the
// dimensions: a column past ncol reads on into the rows that follow, as the
// layout defines.  r and k are 32-bit values, signed or unsigned, for which
// the arithmetic below cannot overflow.
inline bool regular_position_inside(const Matrix *m, int64_t r, int64_t k)
{
    const uint64_t count = stored_count(m);
    if (r < 0) {
        const int64_t position = r * static_cast<int64_t>(m->ncol) + k;
        return position >= 0 && static_cast<uint64_t>(position) < count;
    }
    const uint64_t row_start = static_cast<uint64_t>(r) * m->ncol;
    if (k >= 0) return row_start + static_cast<uint64_t>(k) < count;
    const uint64_t back = static_cast<uint64_t>(-k);
    return row_start >= back && row_start - back < count;
}

// True when rows x cols elements written or read in regular layout, rows
// of the matrix's own ncol, all lie inside its array; an empty block does.
inline bool regular_block_inside(const Matrix *m, uint64_t rows, uint64_t cols)
{
    return rows == 0 || cols == 0 ||
           regular_position_inside(m, static_cast<int64_t>(rows - 1),
                                   static_cast<int64_t>(cols - 1));
}

// True when a record is null or has no element array.
inline bool lacks_data(const Matrix *m)
{
    return m == nullptr || m->data == nullptr;
}

}  // namespace quorbel

#endif
