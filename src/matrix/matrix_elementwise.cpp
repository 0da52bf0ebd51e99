// Element-wise operations: addition and subtraction, multiplication by a
// number, comparison within a tolerance, sum, mean, minimum, the symmetry
// test and the squared distance of two vectors.
#include "matrix/matrix_ops.h"
#include "matrix/storage_layout.h"

#include <cmath>
#include <cstdio>

namespace {

using quorbel::lacks_data;
using quorbel::stored_count;

// Largest absolute difference of a pair (i, j), (j, i) that still counts as
// symmetric; absolute, not relative to the elements' size.
constexpr double symmetry_tolerance = 1e-8;

// The count that the sum and the mean walk: nrow x ncol for regular
// storage and ncol(ncol+1)/2 for every other kind, the stored count of a
// square matrix.
uint64_t summed_count(const Matrix *m)
{
    const uint64_t n = m->ncol;
    return m->storage == STORAGE_REGULAR ? n * m->nrow : n * (n + 1) / 2;
}

// Sum of the first count elements in array order, from 0.0.
double sum_of_first(const Matrix *m, uint64_t count)
{
    double sum = 0.0;
    for (uint64_t p = 0; p < count; p++) sum += m->data[p];
    return sum;
}

// The sum's and the mean's tests: -6 for a symmetric matrix (silently),
// -11 for one without data, -2 for a record whose count by ncol passes the
// elements its array stores (a packed record with more columns than rows);
// 0 when the count can be walked.
int refuse_summary(const Matrix *m, const char *no_data, const char *too_wide)
{
    if (m == nullptr) {
        matrix_error(no_data);
        return -11;
    }
    if (m->storage == STORAGE_SYMMETRIC) return -6;
    if (m->data == nullptr) {
        matrix_error(no_data);
        return -11;
    }
    if (summed_count(m) > stored_count(m)) {
        matrix_error(too_wide);
        return -2;
    }
    return 0;
}

// Element (i, j) of a matrix: by its layout for the packed kinds, in
// regular layout for every other kind.
double element_at(const Matrix *m, uint64_t i, uint64_t j)
{
    if (!quorbel::is_packed_kind(m->storage)) return m->data[i * m->ncol + j];
    return quorbel::packed_element(m, i, j);
}

// A result array is known only by its record: it must hold count elements.
bool has_room(const Matrix *result, uint64_t count)
{
    return stored_count(result) >= count;
}

// A one-column operand of norm_of_difference: empty, or with an array that
// holds its nrow values.
bool is_readable_vector(const Matrix *m)
{
    return m != nullptr && (m->nrow == 0 || (m->data != nullptr && stored_count(m) >= m->nrow));
}

}  // namespace

extern "C" {

// Only op 2 subtracts.  The result may be either operand itself.
int matrix_add(Matrix *a, const Matrix *b, Matrix *result, int32_t op)
{
    if (a == nullptr || b == nullptr) {
        matrix_error("Matrix add, null matrix or one with no data\n");
        return -11;
    }
    if (a->nrow != b->nrow || a->ncol != b->ncol) {
        matrix_error("Matrix add, non-conformable matrices\n");
        return -2;
    }
    if (a->storage != b->storage) {
        matrix_error("Matrix add, unequal storage\n");
        return -2;
    }
    Matrix *target = result != nullptr ? result : a;
    if (a->data == nullptr || b->data == nullptr || target->data == nullptr) {
        matrix_error("Matrix add, null matrix or one with no data\n");
        return -11;
    }
    const uint64_t count = stored_count(a);
    if (!has_room(target, count)) {
        matrix_error("Matrix add, result has room for fewer elements\n");
        return -2;
    }
    for (uint64_t p = 0; p < count; p++)
        target->data[p] = op == 2 ? a->data[p] - b->data[p] : a->data[p] + b->data[p];
    return 0;
}

int scalar_multiply(Matrix *a, Matrix *result, double x)
{
    Matrix *target = result != nullptr ? result : a;
    if (lacks_data(a) || target->data == nullptr) {
        matrix_error("Scalar multiply, null matrix or one with no data\n");
        return -11;
    }
    const uint64_t count = stored_count(a);
    if (!has_room(target, count)) {
        matrix_error("Scalar multiply, result has room for fewer elements\n");
        return -2;
    }
    for (uint64_t p = 0; p < count; p++) target->data[p] = a->data[p] * x;
    return 0;
}

// A difference exceeds the tolerance only when strictly greater (a NaN
// never does).  With worst, an element is recorded when it also exceeds the
// running maximum strictly, so the first of equal largest differences wins.
int matrices_equal(const Matrix *a, const Matrix *b, double tol, double *worst)
{
    if (a == nullptr || b == nullptr) {
        matrix_error("Matrices equal, null matrix or one with no data\n");
        return -11;
    }
    if (a->nrow != b->nrow || a->ncol != b->ncol) {
        matrix_error("Matrices equal, non-conformable matrices\n");
        return -2;
    }
    if (a->storage != b->storage) {
        matrix_error("Matrices equal, unequal storage\n");
        return -6;
    }
    if (a->data == nullptr || b->data == nullptr) {
        matrix_error("Matrices equal, null matrix or one with no data\n");
        return -11;
    }
    const uint64_t count = stored_count(a);
    int answer = -1;
    for (uint64_t p = 0; p < count; p++) {
        const double d = fabs(a->data[p] - b->data[p]);
        if (!(d > tol)) continue;
        if (worst == nullptr) return static_cast<int>(p);
        if (d > *worst) {
            *worst = d;
            answer = static_cast<int>(p);
        }
    }
    return answer;
}

// A symmetric matrix is refused silently.
double matrix_sum(const Matrix *m)
{
    if (int code = refuse_summary(m, "Can't sum null matrix or one with no data\n",
                                  "Can't sum packed matrix with more columns than rows\n"))
        return code;
    return sum_of_first(m, summed_count(m));
}

// The mean of the summed elements: a triangular matrix yields the mean of
// its stored triangle.  An empty matrix gives 0.0 / 0, not a number.
double matrix_mean(const Matrix *m)
{
    if (int code = refuse_summary(m, "Can't average null matrix or one with no data\n",
                                  "Can't average packed matrix with more columns than rows\n"))
        return code;
    const uint64_t count = summed_count(m);
    return sum_of_first(m, count) / static_cast<double>(count);
}

// Row 0 takes part as an ordinary row: the first element scanned is the
// first candidate, and a later one replaces it only when strictly smaller.
// The scan reads the array in regular layout whatever the kind, so a record
// whose array does not hold the rows scanned (a packed one, say, scanned
// past its stored count) is refused.
double matrix_min(const Matrix *m, int32_t *row_out, int32_t *col_out, int32_t max_rows)
{
    if (lacks_data(m)) {
        matrix_error("Can't find minimum of null matrix or one with no data\n");
        return -11.0;
    }
    const uint32_t limit = static_cast<uint32_t>(max_rows);
    const uint64_t rows = m->nrow < limit ? m->nrow : limit;
    const uint64_t cols = m->ncol;
    if (!quorbel::regular_block_inside(m, rows, cols)) {
        matrix_error("Can't find minimum: the rows scanned pass the matrix's stored elements\n");
        return -6.0;
    }

    double best = 0.0;
    uint64_t best_row = 0, best_col = 0;
    bool found = false;
    for (uint64_t i = 0; i < rows; i++) {
        for (uint64_t j = 0; j < cols; j++) {
            const double value = m->data[i * cols + j];
            if (!found || value < best) {
                best = value;
                best_row = i;
                best_col = j;
                found = true;
            }
        }
    }
    if (row_out != nullptr) *row_out = static_cast<int32_t>(best_row);
    if (col_out != nullptr) *col_out = static_cast<int32_t>(best_col);
    return best;
}

// The triangular kinds are read by their packed layout, so one is symmetric
// exactly when its stored off-diagonal elements are all within the
// tolerance of zero.  Any other kind is read in regular layout when its
// array holds the n x n elements.
int is_symmetric(const Matrix *m)
{
    if (m == nullptr) {
        matrix_error("Can't test symmetry of null matrix or one with no data\n");
        return 0;
    }
    if (m->nrow != m->ncol) return 0;
    if (m->storage == STORAGE_SYMMETRIC) return 1;
    if (m->data == nullptr) {
        matrix_error("Can't test symmetry of null matrix or one with no data\n");
        return 0;
    }
    const uint64_t n = m->nrow;
    if (!quorbel::is_packed_kind(m->storage) && !quorbel::regular_block_inside(m, n, n)) {
        matrix_error("Can't test symmetry of matrix w/o regular or packed storage\n");
        return 0;
    }
    for (uint64_t i = 0; i < n; i++)
        for (uint64_t j = i; j < n; j++)
            if (fabs(element_at(m, i, j) - element_at(m, j, i)) > symmetry_tolerance) return 0;
    return 1;
}

// The squared Euclidean distance: no square root is taken.
double norm_of_difference(const Matrix *a, const Matrix *b)
{
    if (a == nullptr || b == nullptr) {
        matrix_error("Norm called on null vector or one with no data\n");
        return -11.0;
    }
    if (a->ncol > 1 || b->ncol > 1) {
        matrix_error("Norm only makes sense on two one-column vectors\n");
        return -6.0;
    }
    if (a->nrow != b->nrow) {
        matrix_error("Norm called, but vectors have different lengths\n");
        return -2.0;
    }
    if (!is_readable_vector(a) || !is_readable_vector(b)) {
        matrix_error("Norm called on null vector or one with no data\n");
        return -11.0;
    }
    double sum = 0.0;
    for (uint64_t i = 0; i < a->nrow; i++) {
        const double d = a->data[i] - b->data[i];
        sum += d * d;
    }
    return sum;
}

}  // extern "C"
