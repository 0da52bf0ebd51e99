// The distance kernels.  Terms (distance_term.h) are added in index order
// and no square root is taken; a positive bound lets a kernel give up as soon as its partial
// sum exceeds it, which never changes a neighbour list built from
// non-negative weights.
#include "nn/nn.h"

#include "nn/distances/distance_term.h"

#include <cmath>
#include <cstddef>

namespace {

inline bool exceeds(double sum, double bound)
{
    return bound > 0.0 && sum > bound;
}

}  // namespace

extern "C" {

double c_transposed_euclidean(const Matrix *a, int l, const Matrix *b, int j, const double *w,
                              double bound)
{
    double sum = 0.0;
    const double *av = a->data + l;
    const double *bv = b->data + j;
    for (uint32_t v = 1; v < a->nrow; v++) {
        if (w[v] == 0.0) continue;
        sum += quorbel::distance_term(w[v], av[static_cast<size_t>(v) * a->ncol],
                                      bv[static_cast<size_t>(v) * b->ncol]);
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

double c_transposed_euclidean_big_and_fast(Matrix **cache, int row, int column, const double *w,
                                           uint32_t count, double bound)
{
    double sum = 0.0;
    for (uint32_t v = 1; v < count; v++) {
        if (w[v] == 0.0) continue;
        const Matrix *m = cache[v];
        sum += quorbel::weighted_square(w[v], m->data[static_cast<size_t>(row) * m->ncol + column]);
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

double c_euclidean(const double *a, const double *b, const double *w, int n, double bound)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        if (w[i] == 0.0) continue;
        sum += quorbel::distance_term(w[i], a[i], b[i]);
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

double c_absolute(const double *a, const double *b, const double *w, int n, double bound)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        sum += std::fabs(a[i] - b[i]) * w[i];
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

}  // extern "C"
