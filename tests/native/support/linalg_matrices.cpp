/*
 * Builds matrices for tests and reads their elements back. The builders allocate through
 * make_matrix and hand the result to an OwnedMatrix at once, so it is freed even when fill throws
 * on a wrong value count.
 */
#include "support/linalg_matrices.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace quorbel_test {

namespace {

size_t stored_count(const Matrix *m)
{
    const size_t n = m->nrow;
    // Packed kinds store one triangle with its diagonal: order 3 takes 3 * 4 / 2 = 6 elements.
    return m->storage == STORAGE_REGULAR ? n * m->ncol : n * (n + 1) / 2;
}

void fill(Matrix *m, const std::vector<double> &values)
{
    if (values.empty()) return;
    if (values.size() != stored_count(m)) throw std::invalid_argument("wrong number of values");
    for (size_t p = 0; p < values.size(); p++) m->data[p] = values[p];
}

}  // namespace

OwnedMatrix regular_matrix(uint32_t nrow, uint32_t ncol, const std::vector<double> &values)
{
    OwnedMatrix m(make_matrix(nrow, ncol, "regular", STORAGE_REGULAR, ALLOC_ELEMENTS));
    fill(m.get(), values);
    return m;
}

OwnedMatrix rows_matrix(const std::vector<std::vector<double>> &rows)
{
    std::vector<double> values;
    for (const auto &row : rows) values.insert(values.end(), row.begin(), row.end());
    const uint32_t ncol = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
    return regular_matrix(static_cast<uint32_t>(rows.size()), ncol, values);
}

OwnedMatrix packed_matrix(uint32_t n, int32_t storage, const std::vector<double> &values)
{
    OwnedMatrix m(make_matrix(n, n, "packed", storage, ALLOC_ELEMENTS));
    fill(m.get(), values);
    return m;
}

std::vector<double> stored_values(const Matrix *m)
{
    return std::vector<double>(m->data, m->data + stored_count(m));
}

OwnedMatrix random_well_conditioned(unsigned seed, uint32_t n)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    OwnedMatrix m = regular_matrix(n, n);
    // Each diagonal element is at least n, while the others in its row add up to at most n - 1 in
    // size, so the matrix is strictly diagonally dominant and cannot be singular.
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++)
            m->data[i * n + j] = uniform(engine) + (i == j ? n + 1.0 : 0.0);
    return m;
}

}  // namespace quorbel_test
