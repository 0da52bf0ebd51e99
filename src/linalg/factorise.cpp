// Factorisations: QR by modified Gram-Schmidt, and the upper Cholesky
// factor.  Neither reports anything; the result is the only sign.
#include "linalg/layout.h"
#include "linalg/linalg.h"
#include "matrix/matrix_products.h"

#include <cmath>
#include <cstring>

namespace {

using quorbel::linalg::is_packed;
using quorbel::linalg::lacks_elements;
using quorbel::linalg::packed_upper;

// A column whose length falls below this is taken as dependent on the
// columns before it.
constexpr double column_tolerance = 1e-10;
// A Cholesky pivot of this or less ends the factorisation.
constexpr double pivot_tolerance = 1e-10;

// Where element (i, j), i <= j, of an upper factor is kept: row by row
// with stride ncol in a regular matrix, column j contiguous from j(j+1)/2
// in a packed one.
double &upper_element(Matrix *m, uint64_t i, uint64_t j)
{
    return m->data[is_packed(m) ? packed_upper(i, j) : i * m->ncol + j];
}

// Column j of an upper factor from row 0 down, as a strided vector for dot.
struct UpperColumn {
    const double *start;
    int32_t step;
};

UpperColumn upper_column(const Matrix *m, uint64_t j)
{
    if (is_packed(m)) return {m->data + packed_upper(0, j), 1};
    return {m->data + j, static_cast<int32_t>(m->ncol)};
}

void clear_strictly_lower(Matrix *m)
{
    for (uint64_t i = 1; i < m->nrow; i++)
        for (uint64_t j = 0; j < i && j < m->ncol; j++) m->data[i * m->ncol + j] = 0.0;
}

// The operands gs can work on; 0 when they fit.
int check_gs_operands(const Matrix *x, const Matrix *q, const Matrix *r)
{
    if (lacks_elements(x) || lacks_elements(r) || (q != nullptr && lacks_elements(q)))
        return -11;
    if (x->storage != STORAGE_REGULAR || (q != nullptr && q->storage != STORAGE_REGULAR))
        return -6;
    if (q != nullptr && (q->nrow != x->nrow || q->ncol != x->ncol)) return -2;
    if (r->nrow != x->ncol || r->ncol != x->ncol) return -2;
    return 0;
}

// The operands Cholesky can work on; 0 when they fit.  a is read through
// its upper triangle, which the regular, packed upper and packed symmetric
// kinds all hold; the factor goes to a regular or packed upper matrix.
int check_cholesky_operands(const Matrix *a, const Matrix *u)
{
    if (lacks_elements(a) || lacks_elements(u)) return -11;
    if (a->storage != STORAGE_REGULAR && a->storage != STORAGE_UPPER &&
        a->storage != STORAGE_SYMMETRIC)
        return -6;
    if (u->storage != STORAGE_REGULAR && u->storage != STORAGE_UPPER) return -6;
    if (a->nrow != a->ncol || u->nrow != a->nrow || u->ncol != a->ncol) return -2;
    return 0;
}

// Element (i, j), i <= j, of the symmetric matrix a.
double upper_of(const Matrix *a, uint64_t i, uint64_t j)
{
    return a->data[is_packed(a) ? packed_upper(i, j) : i * a->ncol + j];
}

}  // namespace

extern "C" {

// Modified Gram-Schmidt on the first k columns (all when k is 0 or >= p):
// each finished column is removed from every later column, so the later
// columns are orthogonal to it whether or not they are normalised
// themselves.  -1 when done, else the first column too short to normalise.
int gs(Matrix *x, Matrix *q, Matrix *r, int32_t k)
{
    const int refused = check_gs_operands(x, q, r);
    if (refused != 0) return refused;

    const uint32_t n = x->nrow;
    const uint32_t p = x->ncol;
    const uint32_t columns = (k > 0 && static_cast<uint32_t>(k) < p) ? static_cast<uint32_t>(k) : p;
    Matrix *w = x;
    if (q != nullptr) {
        if (static_cast<uint64_t>(n) * p > 0)
            memcpy(q->data, x->data, sizeof(double) * static_cast<uint64_t>(n) * p);
        w = q;
    }
    double *d = w->data;
    const int32_t stride = static_cast<int32_t>(p);

    for (uint32_t i = 0; i < columns; i++) {
        double &length = upper_element(r, i, i);
        length = std::sqrt(dot(d + i, d + i, stride, stride, n));
        if (length < column_tolerance) return static_cast<int>(i);
        const double rii = length;
        for (uint64_t row = 0; row < n; row++) d[row * p + i] = d[row * p + i] / rii;
        for (uint32_t j = i + 1; j < p; j++) {
            const double rij = dot(d + i, d + j, stride, stride, n);
            upper_element(r, i, j) = rij;
            for (uint64_t row = 0; row < n; row++)
                d[row * p + j] = d[row * p + j] - rij * d[row * p + i];
        }
    }
    if (!is_packed(r)) clear_strictly_lower(r);
    return -1;
}

// Row i of the factor from a's row i and the rows above it:
// u(i, i) = sqrt(a(i, i) - sum u(k, i)^2), u(i, j) = (a(i, j) - sum
// u(k, i) u(k, j)) / u(i, i), sums over k < i in order.  Each element of a
// is read before its place in u is written, so u may be a.
int Cholesky(Matrix *a, Matrix *u)
{
    if (u == nullptr) u = a;
    const int refused = check_cholesky_operands(a, u);
    if (refused != 0) return refused;

    const uint32_t p = a->nrow;
    for (uint32_t i = 0; i < p; i++) {
        const double diagonal = upper_of(a, i, i);
        if (diagonal <= 0.0) return -1;
        const UpperColumn ci = upper_column(u, i);
        double &uii = upper_element(u, i, i);
        uii = diagonal - dot(ci.start, ci.start, ci.step, ci.step, i);
        if (uii <= pivot_tolerance) return -2;
        uii = std::sqrt(uii);
        for (uint32_t j = i + 1; j < p; j++) {
            const UpperColumn cj = upper_column(u, j);
            upper_element(u, i, j) =
                (upper_of(a, i, j) - dot(ci.start, cj.start, ci.step, cj.step, i)) / uii;
        }
    }
    if (!is_packed(u)) clear_strictly_lower(u);
    return 0;
}

}  // extern "C"
