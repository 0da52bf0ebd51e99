// Whole-matrix copies (plain, selected, transposed, into a fresh array), the
// change to the identity, and the conversions to and from S arrays.
#include "matrix/alloc_wide.h"
#include "matrix/matrix_ops.h"
#include "matrix/storage_layout.h"

#include <cstdio>
#include <cstring>

namespace {

using quorbel::lacks_data;
using quorbel::stored_count;

// Marks a copy whose destination capacity follows from its own kind.
constexpr uint64_t capacity_by_kind = UINT64_MAX;

// The plain copy, with the destination's room either given (a fresh array
// of known size) or taken from its kind.  A destination whose kind stores
// fewer elements than the source's (a packed destination of a regular
// source, say) is refused rather than written past its end.
int copy_stored_elements(Matrix *dest, const Matrix *src, uint64_t capacity)
{
    if (src == nullptr) {
        matrix_error("Can't copy from null matrix or one with no data\n");
        return -11;
    }
    if (src->storage == STORAGE_SYMMETRIC) {
        matrix_error("Can't copy from a symmetric matrix (yet).\n");
        return -6;
    }
    if (lacks_data(dest)) {
        matrix_error("Can't copy to null matrix or one with no data\n");
        return -5;
    }
    if (dest->nrow != src->nrow || dest->ncol != src->ncol) {
        matrix_error("Can't copy matrices of different sizes\n");
        return -2;
    }
    if (src->data == nullptr) {
        matrix_error("Can't copy from null matrix or one with no data\n");
        return -11;
    }
    const uint64_t count = stored_count(src);
    if (capacity == capacity_by_kind) capacity = stored_count(dest);
    if (count > capacity) {
        matrix_error("Can't copy into a matrix that stores fewer elements\n");
        return -6;
    }
    // The two arrays may be one and the same.
    if (count > 0) memmove(dest->data, src->data, count * sizeof(double));
    dest->storage = src->storage;
    return 0;
}

// A triangular source holds an n x n matrix, n its nrow, read by its
// packed layout; every other kind is read in regular layout.
bool read_by_packed_layout(const Matrix *src)
{
    return src->storage == STORAGE_UPPER || src->storage == STORAGE_LOWER;
}

// Element (r, k) of the source: by its packed layout for the triangular
// kinds (the other half reads as zeros), else at r * ncol + k.
double source_element(const Matrix *src, int64_t r, int64_t k)
{
    if (read_by_packed_layout(src))
        return quorbel::packed_element(src, static_cast<uint64_t>(r), static_cast<uint64_t>(k));
    return src->data[r * static_cast<int64_t>(src->ncol) + k];
}

// Position number i of a selection: the list entry, or i itself.
int64_t selected_position(const int32_t *list, int64_t i)
{
    return list != nullptr ? list[i] : i;
}

// Smallest and largest position of a selection of count > 0 entries.
struct Span {
    int64_t low, high;
};

Span span_of(const int32_t *list, int64_t count)
{
    Span span{selected_position(list, 0), selected_position(list, 0)};
    for (int64_t i = 1; i < count; i++) {
        const int64_t position = selected_position(list, i);
        if (position < span.low) span.low = position;
        if (position > span.high) span.high = position;
    }
    return span;
}

// Whether element (r, k) lies in the source's array: inside the n x n
// matrix for a triangular source, and for every other kind at a position
// r * ncol + k among the stored elements (a column past ncol reads on into
// the next row, as the layout defines).
bool source_element_inside(const Matrix *src, int64_t r, int64_t k)
{
    if (!read_by_packed_layout(src)) return quorbel::regular_position_inside(src, r, k);
    const int64_t n = src->nrow;
    return r >= 0 && r < n && k >= 0 && k < n;
}

// Tests every element the selection reads before anything is written.
// Positions rise with r and with k in either layout, so the selection lies
// inside when its first and its last corner do.
int check_selection(const Matrix *src, Span rows, Span cols)
{
    const int64_t corners[2][2] = {{rows.low, cols.low}, {rows.high, cols.high}};
    for (const auto &corner : corners) {
        const int64_t r = corner[0], k = corner[1];
        if (!source_element_inside(src, r, k)) {
            snprintf(error_text, sizeof error_text,
                     "Can't copy portion: source element (%ld, %ld) is outside its array\n",
                     static_cast<long>(r), static_cast<long>(k));
            matrix_error(error_text);
            return -7;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int matrix_copy(Matrix *dest, const Matrix *src)
{
    return copy_stored_elements(dest, src, capacity_by_kind);
}

// The fresh array has the regular count, or the source's stored count if
// that is larger (a packed record with fewer columns than rows), so that
// the copy always fits.  A refused copy leaves the destination its own
// kind, so the array also holds what that kind claims at the new size.
int matrix_duplicate(Matrix *dest, const Matrix *src)
{
    if (dest == nullptr || src == nullptr) {
        matrix_error("Can't duplicate null matrix or into one\n");
        return -11;
    }
    dest->nrow = src->nrow;
    dest->ncol = src->ncol;
    const uint64_t regular = static_cast<uint64_t>(src->nrow) * src->ncol;
    const uint64_t stored = stored_count(src);
    const uint64_t own = stored_count(dest);
    uint64_t count = stored > regular ? stored : regular;
    if (own > count) count = own;
    if (quorbel::alloc_doubles_wide(&dest->data, count) != 0) {
        matrix_error("Can't allocate for duplication");
        return -5;
    }
    return copy_stored_elements(dest, src, count);
}

// The destination is written in regular layout, at i * its ncol + j,
// whatever its kind; the selection must therefore lie inside its array,
// though not inside its dimensions.  Triangular sources are read by their
// packed layout (their other half reads as zeros), every other kind in
// regular layout.  Everything is tested before the destination is cleared.
int matrix_copy_portion(Matrix *dest, const Matrix *src, int32_t rows, const int32_t *row_list,
                        int32_t cols, const int32_t *col_list)
{
    if (src == nullptr) {
        matrix_error("Can't copy portion from null matrix or one with no data\n");
        return -11;
    }
    if (src->storage == STORAGE_SYMMETRIC) {
        matrix_error("Can't copy portion from symmetric matrix\n");
        return -6;
    }
    if (lacks_data(dest)) {
        matrix_error("Can't copy portion to null matrix or one with no data\n");
        return -5;
    }
    if (src->data == nullptr) {
        matrix_error("Can't copy portion from null matrix or one with no data\n");
        return -11;
    }

    const int64_t row_count = rows < 1 ? static_cast<int64_t>(src->nrow) : rows;
    const int64_t col_count = cols < 1 ? static_cast<int64_t>(src->ncol) : cols;
    const bool empty = row_count == 0 || col_count == 0;
    if (!empty) {
        if (int code = check_selection(src, span_of(row_list, row_count),
                                       span_of(col_list, col_count)))
            return code;
        if (!quorbel::regular_block_inside(dest, row_count, col_count)) {
            snprintf(error_text, sizeof error_text,
                     "Can't copy portion: %ld x %ld won't fit in the destination's %llu elements\n",
                     static_cast<long>(row_count), static_cast<long>(col_count),
                     static_cast<unsigned long long>(stored_count(dest)));
            matrix_error(error_text);
            return -2;
        }
    }

    zero_matrix(dest);
    for (int64_t i = 0; i < row_count; i++) {
        const int64_t r = selected_position(row_list, i);
        double *dest_row = dest->data + static_cast<uint64_t>(i) * dest->ncol;
        for (int64_t j = 0; j < col_count; j++)
            dest_row[j] = source_element(src, r, selected_position(col_list, j));
    }
    return 1;
}

// The destination is written in regular layout whatever its kind, so its
// array must hold the nrow x ncol elements of the transpose.
int matrix_copy_transpose(Matrix *dest, const Matrix *src)
{
    if (lacks_data(src)) {
        matrix_error("Can't transpose null matrix or one with no data\n");
        return -11;
    }
    if (lacks_data(dest)) {
        matrix_error("Can't transpose to a null matrix or one with no data\n");
        return -11;
    }
    if (src->storage == STORAGE_SYMMETRIC) return matrix_copy(dest, src);
    if (src->storage != STORAGE_REGULAR) {
        matrix_error("Can't copy/transpose matrix w/o regular storage\n");
        return -6;
    }
    if (src->nrow != dest->ncol || src->ncol != dest->nrow) {
        matrix_error("Can't copy/transpose: sizes don't agree\n");
        return -6;
    }
    if (!quorbel::regular_block_inside(dest, dest->nrow, dest->ncol)) {
        matrix_error("Can't copy/transpose into a matrix that stores fewer elements\n");
        return -6;
    }
    for (uint64_t i = 0; i < src->nrow; i++)
        for (uint64_t j = 0; j < src->ncol; j++)
            dest->data[j * dest->ncol + i] = src->data[i * src->ncol + j];
    return 1;
}

// A packed matrix becomes the identity in its own layout (the identity is
// upper, lower and symmetric alike), since its array has no room for the
// regular one.  Any other kind is written in regular layout when its array
// holds the n x n elements.
int change_to_the_identity(Matrix *m)
{
    if (m == nullptr) {
        matrix_error("Can't change null matrix to identity");
        return -11;
    }
    if (m->data == nullptr) {
        matrix_error("Can't make matrix with no data into identity");
        return -11;
    }
    if (m->nrow != m->ncol) {
        matrix_error("Can't make non-square matrix into identity");
        return -2;
    }
    const uint64_t n = m->nrow;
    if (quorbel::is_packed_kind(m->storage)) {
        for (uint64_t i = 0; i < n; i++) {
            m->data[quorbel::packed_position(i, i)] = 1.0;
            for (uint64_t j = i + 1; j < n; j++) m->data[quorbel::packed_position(i, j)] = 0.0;
        }
        return 1;
    }
    if (!quorbel::regular_block_inside(m, n, n)) {
        matrix_error("Can't make matrix w/o regular or packed storage into identity");
        return -6;
    }
    for (uint64_t i = 0; i < n; i++) {
        m->data[i * n + i] = 1.0;
        for (uint64_t j = i + 1; j < n; j++) {
            m->data[i * n + j] = 0.0;
            m->data[j * n + i] = 0.0;
        }
    }
    return 1;
}

// Both conversions work in regular layout, whatever the record's kind: its
// array must hold nrow x ncol elements.
int transpose_S_matrix(Matrix *m, const double *s)
{
    if (lacks_data(m) || s == nullptr) {
        matrix_error("Can't fill matrix from S array: matrix or array has no data\n");
        return -11;
    }
    if (!quorbel::regular_block_inside(m, m->nrow, m->ncol)) {
        matrix_error("Can't fill matrix that stores fewer elements from S array\n");
        return -6;
    }
    for (uint64_t i = 0; i < m->nrow; i++)
        for (uint64_t j = 0; j < m->ncol; j++)
            m->data[i * m->ncol + j] = s[i + j * m->nrow];
    return 0;
}

int untranspose_S_matrix(double *s, const Matrix *m)
{
    if (lacks_data(m) || s == nullptr) {
        matrix_error("Can't unload matrix into S array: matrix or array has no data\n");
        return -11;
    }
    if (!quorbel::regular_block_inside(m, m->nrow, m->ncol)) {
        matrix_error("Can't unload matrix that stores fewer elements into S array\n");
        return -6;
    }
    for (uint64_t i = 0; i < m->nrow; i++)
        for (uint64_t j = 0; j < m->ncol; j++)
            s[i + j * m->nrow] = m->data[i * m->ncol + j];
    return 0;
}

}  // extern "C"
