// Element positions and record checks shared by the linear algebra (not
// part of the public interface).
#ifndef QUORBEL_LINALG_LAYOUT_H
#define QUORBEL_LINALG_LAYOUT_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {
namespace linalg {

// Every nonzero kind is allocated as a packed triangle of order nrow.
inline bool is_packed(const Matrix *m)
{
    return m->storage != STORAGE_REGULAR;
}

// Position of (i, j), i <= j, in the packed order a(a+1)/2 + b shared by
// the packed kinds: column j of an upper triangle is contiguous from
// j(j+1)/2.
inline uint64_t packed_upper(uint64_t i, uint64_t j)
{
    return j * (j + 1) / 2 + i;
}

// Position of the diagonal element (i, i) in the matrix's own layout.
inline uint64_t diagonal_position(const Matrix *m, uint64_t i)
{
    return is_packed(m) ? packed_upper(i, i) : i * m->ncol + i;
}

// Number of diagonal elements the matrix's array holds.
inline uint32_t diagonal_length(const Matrix *m)
{
    if (is_packed(m)) return m->nrow;
    return m->nrow < m->ncol ? m->nrow : m->ncol;
}

// Stored element count, as make_matrix allocates it.
inline uint64_t stored_elements(const Matrix *m)
{
    const uint64_t n = m->nrow;
    return is_packed(m) ? n * (n + 1) / 2 : n * m->ncol;
}

// True for a null record, or one without data that has elements to hold.
inline bool lacks_elements(const Matrix *m)
{
    return m == nullptr || (m->data == nullptr && stored_elements(m) > 0);
}

}  // namespace linalg
}  // namespace quorbel

#endif
