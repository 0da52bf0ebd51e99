// Operations on and by the diagonal: reciprocals, scaling by the roots of a
// diagonal (covariance to correlation) and the ridge.
#include "linalg/layout.h"
#include "linalg/linalg.h"

#include <cmath>

namespace {

using quorbel::linalg::diagonal_length;
using quorbel::linalg::diagonal_position;
using quorbel::linalg::is_packed;
using quorbel::linalg::lacks_elements;

// A diagonal element is too small to invert when its absolute value is
// strictly below this.
constexpr double diagonal_tolerance = 1e-8;

// Refusal of a matrix that cannot supply or receive the scaling; 0 when it
// can.
int check_scaling_operand(const Matrix *m)
{
    if (m == nullptr) {
        matrix_error("Can't <divide by root before and after>: null matrix\n");
        return -11;
    }
    if (lacks_elements(m)) {
        matrix_error("Can't <divide by root before and after>: matrix has no data\n");
        return -11;
    }
    return 0;
}

double root_of_product(const Matrix *d, uint64_t i, uint64_t j)
{
    return std::sqrt(d->data[diagonal_position(d, i)] * d->data[diagonal_position(d, j)]);
}

}  // namespace

extern "C" {

// 1; -2 not square, -8 some diagonal element too small (nothing changed).
int invert_diagonal(Matrix *a)
{
    if (a == nullptr || lacks_elements(a)) {
        matrix_error("Can't do invert-diagonal on null matrix or one with no data\n");
        return -11;
    }
    if (a->nrow != a->ncol) {
        matrix_error("Can't do invert-diagonal on non-square matrix\n");
        return -2;
    }
    const uint32_t n = diagonal_length(a);
    for (uint32_t i = 0; i < n; i++) {
        if (std::fabs(a->data[diagonal_position(a, i)]) < diagonal_tolerance) {
            matrix_error("Invert-diagonal: some entry is too small\n");
            return -8;
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        double &element = a->data[diagonal_position(a, i)];
        element = 1.0 / element;
    }
    return 1;
}

// 1; -11 for a missing divisor matrix (or a missing a), -2 when the
// divisors' diagonal does not reach every row and column of a.
int divide_by_root_before_and_after(Matrix *a, const Matrix *d)
{
    int refused = check_scaling_operand(d);
    if (refused == 0) refused = check_scaling_operand(a);
    if (refused != 0) return refused;

    // A packed matrix is scaled over its stored triangle, each stored
    // element by the roots of its own row and column.
    const uint32_t reach = is_packed(a) ? a->nrow : (a->nrow > a->ncol ? a->nrow : a->ncol);
    if (diagonal_length(d) < reach) {
        matrix_error("Can't <divide by root before and after>: sizes don't agree\n");
        return -2;
    }

    if (is_packed(a)) {
        uint64_t position = 0;
        for (uint64_t i = 0; i < a->nrow; i++)
            for (uint64_t j = 0; j <= i; j++, position++)
                a->data[position] = a->data[position] / root_of_product(d, i, j);
        return 1;
    }
    for (uint64_t i = 0; i < a->nrow; i++)
        for (uint64_t j = 0; j < a->ncol; j++)
            a->data[i * a->ncol + j] = a->data[i * a->ncol + j] / root_of_product(d, i, j);
    return 1;
}

// Adds lambda along the diagonal; 1 (-11 for a matrix without data).
int matrix_ridge(Matrix *a, double lambda)
{
    if (lacks_elements(a)) return -11;
    const uint32_t n = diagonal_length(a) < a->ncol ? diagonal_length(a) : a->ncol;
    for (uint32_t i = 0; i < n; i++) {
        double &element = a->data[diagonal_position(a, i)];
        element = element + lambda;
    }
    return 1;
}

}  // extern "C"
