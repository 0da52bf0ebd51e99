// Small dense and packed matrices for the linear algebra tests.
#ifndef QUORBEL_TESTS_LINALG_MATRICES_H
#define QUORBEL_TESTS_LINALG_MATRICES_H

#include "support/owned_matrix.h"

#include <cstdint>
#include <vector>

namespace quorbel_test {

// A regular nrow x ncol matrix holding values row by row (zeros when
// values is empty).
OwnedMatrix regular_matrix(uint32_t nrow, uint32_t ncol, const std::vector<double> &values = {});

// A regular matrix from its rows.
OwnedMatrix rows_matrix(const std::vector<std::vector<double>> &rows);

// A packed matrix of order n and the given kind holding values in its
// stored order (zeros when values is empty).
OwnedMatrix packed_matrix(uint32_t n, int32_t storage, const std::vector<double> &values = {});

// The stored elements of a matrix, in array order.
std::vector<double> stored_values(const Matrix *m);

// Element (i, j) of a regular matrix.
inline double at(const Matrix *m, uint32_t i, uint32_t j)
{
    return m->data[static_cast<size_t>(i) * m->ncol + j];
}

// A regular n x n matrix with a strong diagonal, so it is well conditioned.
OwnedMatrix random_well_conditioned(unsigned seed, uint32_t n);

}  // namespace quorbel_test

#endif
