// Row scaling by standard deviation or by median absolute deviation.
#include "entry/scaling.h"

#include "entry/dsort.h"

#include <cmath>
#include <cstdlib>

namespace {

// The rows are read and written as data[v * ncol + j], so the matrix must
// be regular with an array for its values, and a selector must hold an
// entry for every row.  0 when the rows can be scaled; otherwise the
// refusal, reported once.
int check_rows(const Matrix *m, const Matrix *selector)
{
    if (m == nullptr || (m->data == nullptr && static_cast<uint64_t>(m->nrow) * m->ncol > 0)) {
        matrix_error("Can't scale rows of null matrix or one with no data\n");
        return -11;
    }
    if (m->storage != STORAGE_REGULAR) {
        matrix_error("Can't scale rows of matrix w/o regular storage\n");
        return -6;
    }
    if (selector == nullptr) return 0;
    // A selector's entries are its stored elements, in array order.
    const uint64_t n = selector->nrow;
    const uint64_t entries =
        selector->storage == STORAGE_REGULAR ? n * selector->ncol : n * (n + 1) / 2;
    if (m->nrow > 0 && selector->data == nullptr) {
        matrix_error("Can't scale rows: selector has no data\n");
        return -11;
    }
    if (entries < m->nrow) {
        matrix_error("Can't scale rows: selector has fewer entries than the matrix has rows\n");
        return -2;
    }
    return 0;
}

bool selected(const Matrix *selector, uint32_t v)
{
    return selector == nullptr || !(selector->data[v] <= 0.0);
}

double *row_of(Matrix *m, uint32_t v)
{
    return m->data + static_cast<size_t>(v) * m->ncol;
}

// A spread below the floor divides by 1, which leaves the row unchanged.
double divisor_for(double spread)
{
    return spread < SPREAD_FLOOR ? 1.0 : spread;
}

// Mean and sample standard deviation of a row, through one accumulator
// series that is ended before returning.
void mean_and_spread(const double *row, uint32_t n, double *mean, double *spread)
{
    double m = 0.0, sum = 0.0;
    for (uint32_t j = 0; j < n; j++) provisional_means(row + j, 1, -3, &m, &sum);
    if (n > 0) provisional_means(nullptr, 1, -1, &m, &sum);
    *mean = m;
    *spread = n > 0 ? std::sqrt(sum) : NAN;
}

// The median of sorted values at positions lo and hi counted from 1.
double middle_of(const double *sorted, int count)
{
    const int lo = static_cast<int>(std::floor((count + 1) * 0.5));
    const int hi = static_cast<int>(std::ceil((count + 1) * 0.5));
    return (sorted[hi - 1] + sorted[lo - 1]) * 0.5;
}

// The median absolute deviation of count values (count at least 1), sorted
// in work, a buffer of count doubles; the values are not changed.
double mad_in(double *work, const double *values, int count)
{
    for (int i = 0; i < count; i++) work[i] = values[i];
    int32_t n = count, ascending = 1;
    dsort_(work, &n, &ascending);
    const double median = middle_of(work, count);
    for (int i = 0; i < count; i++) work[i] = std::fabs(work[i] - median);
    dsort_(work, &n, &ascending);
    return middle_of(work, count);
}

}  // namespace

extern "C" {

int scale_matrix_rows(Matrix *m, int center, int scale, const Matrix *selector, int use_given,
                      double *means, double *scales)
{
    if (int refused = check_rows(m, selector)) return refused;
    if (use_given && ((center && means == nullptr) || (scale && scales == nullptr))) {
        matrix_error("Can't scale rows: the given means or spreads are missing\n");
        return -11;
    }
    const uint32_t n = m->ncol;
    for (uint32_t v = 0; v < m->nrow; v++) {
        if (!selected(selector, v)) continue;
        double mean = 0.0, spread = 1.0;
        bool spread_known = true;
        if (use_given) {
            if (center) mean = means[v];
            if (scale) spread = scales[v];
        } else {
            mean_and_spread(row_of(m, v), n, &mean, &spread);
            if (means) means[v] = mean;
            if (scales) scales[v] = spread;
            // Fewer than two values have no spread to divide by.
            spread_known = n >= 2;
        }
        if (!center && !scale) continue;
        const double divisor = scale && spread_known ? divisor_for(spread) : 1.0;
        double *row = row_of(m, v);
        for (uint32_t j = 0; j < n; j++) {
            if (center && scale)
                row[j] = (row[j] - mean) / divisor;
            else if (scale)
                row[j] = row[j] / divisor;
            else
                row[j] = row[j] - mean;
        }
    }
    return 0;
}

double compute_mad(const double *values, int count, int *result_code)
{
    *result_code = 0;
    if (count < 1) {
        *result_code = -1;
        return 0.0;
    }
    double *copy = nullptr;
    if (alloc_some_doubles(&copy, count) != 0) {
        *result_code = -1;
        return 0.0;
    }
    const double mad = mad_in(copy, values, count);
    free(copy);
    return mad;
}

int scale_matrix_rows_with_mad(Matrix *m, const Matrix *selector, double *scales)
{
    if (int refused = check_rows(m, selector)) return refused;
    if (scales == nullptr) {
        matrix_error("Can't scale rows: no room for the spreads\n");
        return -11;
    }
    // One buffer for every row, obtained before any row changes: a scaling
    // that cannot have it changes nothing, rather than leaving some rows
    // divided and others not under a spread of 0.
    const uint32_t n = m->ncol;
    double *work = nullptr;
    if (n > 0 && alloc_some_doubles(&work, static_cast<int>(n)) != 0) return -1;
    for (uint32_t v = 0; v < m->nrow; v++) {
        if (!selected(selector, v)) continue;
        double *row = row_of(m, v);
        // A row without values has no median; its spread is 0.
        const double spread = n > 0 ? mad_in(work, row, static_cast<int>(n)) : 0.0;
        scales[v] = spread;
        const double divisor = divisor_for(spread);
        for (uint32_t j = 0; j < n; j++) row[j] = row[j] / divisor;
    }
    free(work);
    return 0;
}

}  // extern "C"
