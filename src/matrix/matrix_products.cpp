// Matrix products over every double storage kind: the regular path reads
// the operands in place through matdot, the packed path unpacks each needed
// row or column with set_up_vector first.  Both add the terms of each
// element in increasing index order from 0.0, so they agree bit for bit.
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

// A row or column of a regular matrix as a strided vector.
struct StridedVector {
    const double *start;
    int64_t step;
    uint64_t length;
};

// Row index (direction 1) or column index (direction 2) of a regular
// matrix; false when the index lies outside the matrix.
bool describe_vector(const Matrix *m, int32_t direction, int32_t index, StridedVector *v)
{
    const bool row = direction == VECTOR_ROW;
    const int64_t bound = row ? m->nrow : m->ncol;
    if (index < 0 || index >= bound) return false;
    const uint64_t k = static_cast<uint64_t>(index);
    v->start = m->data + (row ? k * m->ncol : k);
    v->step = row ? 1 : static_cast<int64_t>(m->ncol);
    v->length = row ? m->ncol : m->nrow;
    return true;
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

// The packed path: both vectors are unpacked afresh for every element.  An
// operand that set_up_vector refuses (a kind other than 0 to 3, a packed
// record that is not square) stops the product at its first vector, before
// anything is written into the result.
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
    for (uint64_t i = 0; i < shape.rows; i++) {
        for (uint64_t j = 0; j < shape.cols; j++) {
            int code = set_up_vector(a, shape.a_direction, static_cast<uint32_t>(i), u.get());
            if (code == 0)
                code = set_up_vector(b, shape.b_direction, static_cast<uint32_t>(j), v.get());
            if (code != 0) return code;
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

// Besides the storage and direction codes, the indexes are tested against
// the dimensions and B's vector against A's length, so that no element
// outside either array is read.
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
    StridedVector x, y;
    if (!describe_vector(a, da, ia, &x)) {
        snprintf(error_text, sizeof error_text, "Matdot: index %i out of range for a\n", ia);
        matrix_error(error_text);
        return -7.0;
    }
    if (!describe_vector(b, db, ib, &y)) {
        snprintf(error_text, sizeof error_text, "Matdot: index %i out of range for b\n", ib);
        matrix_error(error_text);
        return -7.0;
    }
    if (y.length < x.length) {
        matrix_error("Matdot: b's vector is shorter than a's\n");
        return -2.0;
    }
    return strided_dot(x.start, y.start, x.step, y.step, x.length);
}

// Row k of an n x n packed matrix has n elements and column k likewise, so
// a packed record whose ncol differs from its nrow is refused, as is an
// index outside the matrix.  The zeros of the triangular kinds are written
// explicitly.
int set_up_vector(const Matrix *m, int32_t d, uint32_t k, double *out)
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
    if (m->storage != STORAGE_REGULAR && m->nrow != m->ncol) {
        matrix_error("Setup: packed matrix isn't square\n");
        return -2;
    }
    const bool row = d == VECTOR_ROW;
    if (k >= (row ? m->nrow : m->ncol)) {
        snprintf(error_text, sizeof error_text, "Setup: index %u out of range\n", k);
        matrix_error(error_text);
        return -7;
    }
    const uint64_t n = row ? m->ncol : m->nrow;
    for (uint64_t i = 0; i < n; i++) {
        if (m->storage == STORAGE_REGULAR)
            out[i] = row ? m->data[static_cast<uint64_t>(k) * m->ncol + i]
                         : m->data[k + i * m->ncol];
        else
            out[i] = row ? quorbel::packed_element(m, k, i) : quorbel::packed_element(m, i, k);
    }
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
// regular storage, since the result is written in regular layout.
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
