// The sweep operator, and its regression form that leaves the last column
// unswept.
#include "linalg/linalg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A pivot is too small when its absolute value is strictly below this.
constexpr double sweep_tolerance = 1e-10;

// Refuses what sweep cannot work on; 0 when the matrix can be swept.
int check_sweepable(const Matrix *a)
{
    if (a == nullptr) {
        matrix_error("Can't sweep null matrix or one with no data\n");
        return -11;
    }
    if (a->storage != STORAGE_REGULAR) {
        matrix_error("Can't sweep non-regular matrix\n");
        return -6;
    }
    // The sweep walks ncol rows of ncol elements: a matrix with fewer rows
    // would be read past its array.
    if (a->nrow != a->ncol) {
        matrix_error("Can't sweep non-square matrix\n");
        return -2;
    }
    if (a->data == nullptr && a->ncol > 0) {
        matrix_error("Can't sweep null matrix or one with no data\n");
        return -11;
    }
    return 0;
}

// One sweep on column k of the n x n array d, whose pivot has passed the
// tolerance.  The pivot row is divided first and every other row then
// loses its multiple of the divided row, so each element becomes
// a(i, j) - a(i, k) * (a(k, j) / b).
void sweep_column(double *d, size_t n, size_t k)
{
    double *pivot_row = d + k * n;
    const double b = pivot_row[k];
    for (size_t j = 0; j < n; j++) pivot_row[j] = pivot_row[j] / b;
    for (size_t i = 0; i < n; i++) {
        if (i == k) continue;
        double *row = d + i * n;
        const double t = row[k];
        for (size_t j = 0; j < n; j++) row[j] = row[j] - t * pivot_row[j];
        row[k] = -t / b;
    }
    pivot_row[k] = 1.0 / b;
}

}  // namespace

extern "C" {

// Sweeps the masked columns in order; 0, or the refusal (-6, -2, -11), or
// -8 at the first pivot below the tolerance, the earlier columns swept.
int sweep(Matrix *a, const int32_t *mask)
{
    const int refused = check_sweepable(a);
    if (refused != 0) return refused;

    const size_t n = a->ncol;
    for (size_t k = 0; k < n; k++) {
        if (mask != nullptr && mask[k] == 0) continue;
        if (std::fabs(a->data[k * n + k]) < sweep_tolerance) {
            snprintf(error_text, sizeof error_text, "Sweep too small at column %li\n",
                     static_cast<long>(k));
            matrix_error(error_text);
            return -8;
        }
        sweep_column(a->data, n, k);
    }
    return 0;
}

// Sweeps all columns but the last; 1, -5 without a mask, or sweep's refusal.
int sweep_all_but_last(Matrix *a)
{
    // Without columns there is no last column to leave out and nothing to
    // sweep; sweep still refuses what it cannot work on.
    if (a == nullptr || a->ncol == 0) {
        const int result = sweep(a, nullptr);
        return result != 0 ? result : 1;
    }

    int32_t *mask = nullptr;
    if (alloc_some_ints(&mask, static_cast<int32_t>(a->ncol)) != 0) {
        snprintf(error_text, sizeof error_text,
                 "Sweep all but last: Couldn't allocate %li ints\n", static_cast<long>(a->ncol));
        matrix_error(error_text);
        return -5;
    }
    for (uint32_t k = 0; k + 1 < a->ncol; k++) mask[k] = 1;
    mask[a->ncol - 1] = 0;
    const int result = sweep(a, mask);
    free(mask);
    return result != 0 ? result : 1;
}

}  // extern "C"
