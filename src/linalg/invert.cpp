// Matrix inversion: by sweeping a general matrix, or column by column for a
// packed upper triangle.
#include "linalg/layout.h"
#include "linalg/linalg.h"
#include "matrix/matrix_ops.h"

#include <cmath>

namespace {

using quorbel::linalg::lacks_elements;
using quorbel::linalg::packed_upper;

// A diagonal element of the triangle is too small when its absolute value
// is strictly below this.
constexpr double triangle_tolerance = 1e-10;

// Fills column k of the inverse in out from the triangle in a.  Rows go
// upward from the diagonal: element (i, k) needs a's row i to the right of
// the diagonal and the rows of column k below i, which are already the
// inverse's, so out may be a itself.
void invert_triangle_column(const double *a, double *out, uint64_t k)
{
    out[packed_upper(k, k)] = 1.0 / a[packed_upper(k, k)];
    for (uint64_t i = k; i-- > 0;) {
        double sum = 0.0;
        for (uint64_t j = i + 1; j <= k; j++)
            sum = sum + a[packed_upper(i, j)] * out[packed_upper(j, k)];
        out[packed_upper(i, k)] = -sum / a[packed_upper(i, i)];
    }
}

}  // namespace

extern "C" {

// Inverts a packed upper triangle in its own layout, from the last column
// to the first; 0, or -2 (silently) at a diagonal element below the
// tolerance, the later columns already inverted, or for operands that are
// not of one square order.
int invert_upper_triangle(Matrix *a, Matrix *b, int32_t flag)
{
    Matrix *out = b != nullptr ? b : a;
    if (lacks_elements(a) || lacks_elements(out)) return -11;
    // The packed array holds nrow(nrow+1)/2 elements while the walk goes by
    // ncol, so both records must be square of one order.
    if (a->nrow != a->ncol || out->nrow != a->nrow || out->ncol != a->ncol) return -2;

    const int64_t last = static_cast<int64_t>(a->ncol) - (flag == 1 ? 2 : 1);
    for (int64_t k = last; k >= 0; k--) {
        const uint64_t col = static_cast<uint64_t>(k);
        if (std::fabs(a->data[packed_upper(col, col)]) < triangle_tolerance) return -2;
        invert_triangle_column(a->data, out->data, col);
    }
    return 0;
}

// Inverts a packed upper triangle directly, anything else by sweeping every
// column of a copy (b) or of a itself.
int matrix_invert(Matrix *a, Matrix *b, int32_t flag)
{
    if (a != nullptr && a->storage == STORAGE_UPPER) return invert_upper_triangle(a, b, flag);
    if (a == nullptr || b == nullptr) return sweep(a, nullptr);
    const int copied = matrix_copy(b, a);
    if (copied != 0) return copied;
    return sweep(b, nullptr);
}

}  // extern "C"
