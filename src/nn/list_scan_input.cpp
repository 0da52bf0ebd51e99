// The runs that the scans of whole lists take.
#include "nn/list_scan_input.h"

#include <cmath>

namespace quorbel {
namespace {

bool finite_row(const double *row, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (!std::isfinite(row[i])) return false;
    return true;
}

bool weights_suit(const ListScanInput &in)
{
    for (uint32_t i = 0; i < in.in_use.count; i++) {
        const double w = in.weights[in.in_use.columns[i]];
        if (!(std::isfinite(w) && w > 0.0)) return false;
    }
    return in.in_use.count > 0;
}

bool values_in_use_finite(const ListScanInput &in)
{
    const bool same = same_sets(in);
    for (uint32_t i = 0; i < in.in_use.count; i++) {
        const uint32_t v = in.in_use.columns[i];
        if (!finite_row(row_of(in.train, v), in.train->ncol)) return false;
        if (!same && !finite_row(row_of(in.test, v), in.test->ncol)) return false;
    }
    return true;
}

}  // namespace

uint32_t nearest_kept(const ListScanInput &in)
{
    int largest = 0;
    for (int i = 0; i < in.k_count; i++)
        if (in.k_list[i] > largest) largest = in.k_list[i];
    return static_cast<uint32_t>(largest < in.list_length ? largest : in.list_length);
}

bool suits_list_scan(const ListScanInput &in, uint32_t &used)
{
    const Matrix *train = in.train, *test = in.test;
    used = 0;
    if (train->nrow != test->nrow || in.weight_count < train->nrow) return false;
    if (in.cache != nullptr && in.weight_count != train->nrow) return false;
    if (train->ncol == 0 || test->ncol == 0 || nearest_kept(in) == 0) return false;
    // A k beyond the candidates keeps lists that never fill: the record-by-
    // record scan has them in one list instead of one per test record.
    if (nearest_kept(in) > train->ncol) return false;
    if (!weights_suit(in) || !values_in_use_finite(in)) return false;
    used = in.in_use.count;
    return true;
}

}  // namespace quorbel
