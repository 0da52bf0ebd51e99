// Matrix products over every double storage kind: the regular path reads
// the operands in place through matdot, the packed path tests every row or
// column it needs as set_up_vector does, then unpacks each one afresh for
// every element.  Both add the terms of each element in increasing index
// order from 0.0, so they agree bit for bit.
#include "matrix/matrix_products.h"

#include "console_output.h"
#include "matrix/alloc_wide.h"
#include "matrix/storage_layout.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using quorbel::lacks_data;

// The strided sum behind dot and matdot, with steps wide enough for any
// column stride of a record.
double strided_dot(const double *x, const double *y, int64_t sx, int64_t sy, uint64_t n)
{
    double sum = 0.0;
    for (uint64_t i = 0; i < n; i++)
        sum += x[static_cast<int64_t>(i) * sx] * y[static_cast<int64_t>(i) * sy];
    return sum;
}

// Element i of row index (or column index) of a regular matrix: a row
// has step 1, a column step ncol, and either is read on through the array
// past the matrix's own dimensions.
bool vector_element_inside(const Matrix *m, bool row, int64_t index, uint64_t i)
{
    const int64_t along = static_cast<int64_t>(i);
    return row ? quorbel::regular_position_inside(m, index, along)
               : quorbel::regular_position_inside(m, along, index);
}

// The n elements of a vector lie inside the array when its first and its
// last do, since the positions rise with i.
bool vector_inside(const Matrix *m, bool row, int64_t index, uint64_t n)
{
    return n == 0 ||
           (vector_element_inside(m, row, index, 0) && vector_element_inside(m, row, index, n - 1));
}

// Start of such a vector, once it is known to lie inside the array.
const double *vector_start(const Matrix *m, bool row, int64_t index)
{
    const uint64_t k = static_cast<uint64_t>(index);
    return m->data + (row ? k * m->ncol : k);
}

// The largest i below n whose element of row k (or column k) a packed kind
// stores, false when there is none: the upper triangle stores row k from
// column k on and column k down to row k, the lower triangle the reverse,
// the symmetric kind every element.
bool last_stored_along(int32_t storage, bool row, uint64_t k, uint64_t n, uint64_t *last)
{
    if (n == 0) return false;
    const bool from_k_on = (storage == STORAGE_UPPER) == row;
    if (storage == STORAGE_SYMMETRIC || from_k_on) {
        if (storage != STORAGE_SYMMETRIC && k >= n) return false;
        *last = n - 1;
    } else {
        *last = k < n - 1 ? k : n - 1;
    }
    return true;
}

// Whether every element that set_up_vector reads for vector k lies inside
// the array.  Packed positions rise along the vector, so the last stored
// element read is the one to test.
bool unpacked_vector_inside(const Matrix *m, bool row, uint64_t k)
{
    const uint64_t n = row ? m->ncol : m->nrow;
    if (m->storage == STORAGE_REGULAR) return vector_inside(m, row, static_cast<int64_t>(k), n);
    uint64_t last = 0;
    if (!last_stored_along(m->storage, row, k, n, &last)) return true;
    return quorbel::packed_position(k, last) < quorbel::stored_count(m);
}

// set_up_vector's tests, reported with its messages: 0 when row or column
// k of the matrix can be unpacked.
int refuse_unpacking(const Matrix *m, int32_t d, uint32_t k)
{
    if (m == nullptr) {
        matrix_error("Setup: matrix empty or has no data\n");
        return -11;
    }
    if (m->storage != STORAGE_REGULAR && !quorbel::is_packed_kind(m->storage)) {
        snprintf(error_text, sizeof error_text, "Setup: weird storage (%i) supplied\n",
                 m->storage);
        matrix_error(error_text);
        return -7;
    }
    if (m->data == nullptr) {
        matrix_error("Setup: matrix empty or has no data\n");
        return -11;
    }
    if (!unpacked_vector_inside(m, d == VECTOR_ROW, k)) {
        snprintf(error_text, sizeof error_text, "Setup: index %u out of range\n", k);
        matrix_error(error_text);
        return -7;
    }
    return 0;
}

// Row k (d == 1) or column k of a matrix that refuse_unpacking accepted,
// zeros of the triangular kinds included.
void unpack_vector(const Matrix *m, int32_t d, uint32_t k, double *out)
{
    const bool row = d == VECTOR_ROW;
    const uint64_t n = row ? m->ncol : m->nrow;
    for (uint64_t i = 0; i < n; i++) {
        if (m->storage == STORAGE_REGULAR)
            out[i] = row ? m->data[static_cast<uint64_t>(k) * m->ncol + i]
                         : m->data[k + i * m->ncol];
        else
            out[i] = row ? quorbel::packed_element(m, k, i) : quorbel::packed_element(m, i, k);
    }
}

// Dimensions of the operands and the result, and what each transpose code
// makes of them.
struct ProductShape {
    uint64_t rows, cols, inner;
    int32_t a_direction, b_direction;
};

bool conformable(const Matrix *a, const Matrix *b, const Matrix *p, int t)
{
    switch (t) {
    case TRANSPOSE_NONE:
        return a->ncol == b->nrow && a->nrow == p->nrow && b->ncol == p->ncol;
    case TRANSPOSE_FIRST:
        return a->nrow == b->nrow && a->ncol == p->nrow && b->ncol == p->ncol;
    case TRANSPOSE_SECOND:
        return a->ncol == b->ncol && a->nrow == p->nrow && b->nrow == p->ncol;
    default:
        return a->nrow == b->ncol && a->ncol == p->nrow && b->nrow == p->ncol;
    }
}

// Codes 0 and 2 take rows of A, 1 and 3 its columns; codes 0 and 1 take
// columns of B, 2 and 3 its rows.
ProductShape shape_of(const Matrix *a, const Matrix *p, int t)
{
    const bool a_rows = t == TRANSPOSE_NONE || t == TRANSPOSE_SECOND;
    const bool b_columns = t == TRANSPOSE_NONE || t == TRANSPOSE_FIRST;
    return ProductShape{p->nrow, p->ncol, a_rows ? a->ncol : a->nrow,
                        a_rows ? VECTOR_ROW : VECTOR_COLUMN,
                        b_columns ? VECTOR_COLUMN : VECTOR_ROW};
}

struct FreeDeleter {
    void operator()(double *p) const { free(p); }
};
using DoubleBuffer = std::unique_ptr<double[], FreeDeleter>;

const char *const packed_not_conformable[] = {
    "Mult, No tranposes, non-conformable matrices\n",
    "Mult, tranpose first, non-conformable matrices\n",
    "Mult, tranpose second, non-conformable matrices\n",
    "Mult, tranpose both, non-conformable matrices\n"};
const char *const packed_no_room_a[] = {
    "Mult, no tranposes, couldn't allocate a\n", "Mult, tranpose first, couldn't allocate a\n",
    "Mult, tranpose second, couldn't allocate a\n", "Mult, tranpose both, couldn't allocate a\n"};
const char *const packed_no_room_b[] = {
    "Mult, no tranposes, couldn't allocate b\n", "Mult, tranpose first, couldn't allocate b\n",
    "Mult, tranpose second, couldn't allocate b\n", "Mult, tranpose both, couldn't allocate b\n"};
const char *const regular_not_conformable[] = {
    "Mult/Reg: No transposes, non-conformable\n", "Mult/Reg: Transpose first, non-conformable\n",
    "Mult/Reg: Transpose second, non-conformable\n",
    "Mult/Reg: Transpose both, non-conformable\n"};

// Every vector the product will unpack, tested before anything is written
// into the result: rows or columns 0 to count - 1 of the matrix.
int refuse_any_vector(const Matrix *m, int32_t d, uint64_t count)
{
    for (uint64_t k = 0; k < count; k++)
        if (int code = refuse_unpacking(m, d, static_cast<uint32_t>(k))) return code;
    return 0;
}

// The packed path: both vectors are unpacked afresh for every element.  An
// operand that cannot give one of its vectors (a kind other than 0 to 3, a
// vector that would run outside its array) stops the product with
// set_up_vector's refusal before anything is written into the result.
int multiply_unpacked(const Matrix *a, const Matrix *b, Matrix *p, int t)
{
    if (!conformable(a, b, p, t)) {
        matrix_error(packed_not_conformable[t]);
        return -2;
    }
    const bool a_rows = t == TRANSPOSE_NONE || t == TRANSPOSE_SECOND;
    const bool b_columns = t == TRANSPOSE_NONE || t == TRANSPOSE_FIRST;
    double *raw = nullptr;
    if (quorbel::alloc_doubles_wide(&raw, a_rows ? a->ncol : a->nrow) != 0) {
        matrix_error(packed_no_room_a[t]);
        return -5;
    }
    DoubleBuffer u(raw);
    if (quorbel::alloc_doubles_wide(&raw, b_columns ? b->nrow : b->ncol) != 0) {
        matrix_error(packed_no_room_b[t]);
        return -5;
    }
    DoubleBuffer v(raw);

    const ProductShape shape = shape_of(a, p, t);
    int code = refuse_any_vector(a, shape.a_direction, shape.rows);
    if (code == 0) code = refuse_any_vector(b, shape.b_direction, shape.cols);
    if (code != 0) return code;
    for (uint64_t i = 0; i < shape.rows; i++) {
        for (uint64_t j = 0; j < shape.cols; j++) {
            unpack_vector(a, shape.a_direction, static_cast<uint32_t>(i), u.get());
            unpack_vector(b, shape.b_direction, static_cast<uint32_t>(j), v.get());
            p->data[i * p->ncol + j] = strided_dot(u.get(), v.get(), 1, 1, shape.inner);
        }
    }
    return 0;
}

}  // namespace

extern "C" {

double dot(const double *x, const double *y, int32_t sx, int32_t sy, uint32_t n)
{
    return strided_dot(x, y, sx, sy, n);
}

// Besides the storage and direction codes, every element read is tested
// against the arrays: A's vector must lie inside A's array, and B's
// vector, read for A's length on through B's array, inside B's.  Indexes
// themselves are not held to the dimensions.  A vector of A without
// elements gives 0.0 and reads nothing.
double matdot(const Matrix *a, int32_t da, int32_t ia, const Matrix *b, int32_t db, int32_t ib)
{
    if (a == nullptr || b == nullptr) {
        matrix_error("Matdot: matrices empty or have no data\n");
        return -11.0;
    }
    if (a->storage != STORAGE_REGULAR || b->storage != STORAGE_REGULAR) {
        matrix_error("Matdot: matrices don't have regular storage\n");
        return -6.0;
    }
    if (da != VECTOR_ROW && da != VECTOR_COLUMN) {
        snprintf(error_text, sizeof error_text, "Madtot: weird dim_1 (%i) supplied\n", da);
        matrix_error(error_text);
        return -7.0;
    }
    if (db != VECTOR_ROW && db != VECTOR_COLUMN) {
        snprintf(error_text, sizeof error_text, "Madtot: weird dim_2 (%i) supplied\n", db);
        matrix_error(error_text);
        return -7.0;
    }
    if (a->data == nullptr || b->data == nullptr) {
        matrix_error("Matdot: matrices empty or have no data\n");
        return -11.0;
    }
    const bool a_row = da == VECTOR_ROW, b_row = db == VECTOR_ROW;
    const uint64_t n = a_row ? a->ncol : a->nrow;
    if (!vector_inside(a, a_row, ia, n)) {
        snprintf(error_text, sizeof error_text, "Matdot: index %i out of range for a\n", ia);
        matrix_error(error_text);
        return -7.0;
    }
    if (n == 0) return 0.0;
    if (!vector_element_inside(b, b_row, ib, 0)) {
        snprintf(error_text, sizeof error_text, "Matdot: index %i out of range for b\n", ib);
        matrix_error(error_text);
        return -7.0;
    }
    if (!vector_element_inside(b, b_row, ib, n - 1)) {
        matrix_error("Matdot: b's vector is shorter than a's\n");
        return -2.0;
    }
    return strided_dot(vector_start(a, a_row, ia), vector_start(b, b_row, ib), a_row ? 1 : a->ncol,
                       b_row ? 1 : b->ncol, n);
}

// The zeros of the triangular kinds are written explicitly.  A vector is
// refused only when an element it reads would lie outside the array, so a
// packed record whose ncol differs from its nrow gives the vectors that
// its array holds.
int set_up_vector(const Matrix *m, int32_t d, uint32_t k, double *out)
{
    if (int code = refuse_unpacking(m, d, k)) return code;
    unpack_vector(m, d, k, out);
    return 0;
}

// Operands without data are refused here too (only the result's data is
// the product's own concern, but no operand element may be read from a
// null array).  With a packed operand, a code outside 0 to 3 computes
// nothing and gives 0.
int matrix_multiply(const Matrix *a, const Matrix *b, Matrix *p, int8_t t)
{
    if (lacks_data(p)) {
        matrix_error("Matrix_multiply; result empty or has no data\n");
        return -11;
    }
    if (p->storage != STORAGE_REGULAR) {
        matrix_error("Matrix_multiply; result should have regular storage\n");
        return -6;
    }
    if (lacks_data(a) || lacks_data(b)) {
        matrix_error("Matrix_multiply; operand empty or has no data\n");
        return -11;
    }
    if (a->storage == STORAGE_REGULAR && b->storage == STORAGE_REGULAR)
        return matrix_multiply_all_regular(a, b, p, t);
    if (t < TRANSPOSE_NONE || t > TRANSPOSE_BOTH) return 0;
    return multiply_unpacked(a, b, p, t);
}

// Called directly, the three matrices are still tested for data and
// regular storage, since the result is written in regular layout (and a
// packed operand would have matdot refuse every element, leaving its code
// in the result as values).
int matrix_multiply_all_regular(const Matrix *a, const Matrix *b, Matrix *p, int8_t t)
{
    if (lacks_data(p)) {
        matrix_error("Mult/Reg: result empty or has no data\n");
        return -11;
    }
    if (lacks_data(a) || lacks_data(b)) {
        matrix_error("Mult/Reg: operand empty or has no data\n");
        return -11;
    }
    if (a->storage != STORAGE_REGULAR || b->storage != STORAGE_REGULAR ||
        p->storage != STORAGE_REGULAR) {
        matrix_error("Mult/Reg: matrices don't have regular storage\n");
        return -6;
    }
    if (t < TRANSPOSE_NONE || t > TRANSPOSE_BOTH) {
        snprintf(error_text, sizeof error_text, "Mult/reg, weird transpose (%i) found\n",
                 static_cast<int>(t));
        matrix_error(error_text);
        return -4;
    }
    if (!conformable(a, b, p, t)) {
        matrix_error(regular_not_conformable[t]);
        return -2;
    }
    const ProductShape shape = shape_of(a, p, t);
    const bool trace = t == TRANSPOSE_NONE && bose == 4;
    for (uint64_t i = 0; i < shape.rows; i++) {
        for (uint64_t j = 0; j < shape.cols; j++) {
            if (trace)
                output_printf("Filling result row %ld col %ld\n", static_cast<long>(i),
                       static_cast<long>(j));
            p->data[i * p->ncol + j] =
                matdot(a, shape.a_direction, static_cast<int32_t>(i), b, shape.b_direction,
                       static_cast<int32_t>(j));
        }
    }
    return 0;
}

}  // extern "C"
