// The mean outcome of a list at every k (mean_outcome.h).
#include "nn/outcome/mean_outcome.h"

#include "nn/outcome/counted_slots.h"

#include <cmath>

namespace quorbel {

namespace {

struct Sum {
    double total = 0.0;
    uint32_t count = 0;
};

// Adds the outcomes of slots from .. to-1, in slot order.
void add_outcomes(int from, int to, const double *outcomes, const int32_t *records, Sum &sum)
{
    for (int s = from; s < to; s++) {
        if (records[s] < 0) continue;
        sum.total += outcomes[records[s]];
        sum.count++;
    }
}

double mean_of(const Sum &sum) { return sum.count > 0 ? sum.total / sum.count : NAN; }

}  // namespace

void mean_outcomes(const double *outcomes, const int32_t *records, const double *distances,
                   const int32_t *k_list, int k_count, int list_length, double *mean_by_k)
{
    // A k list in increasing order continues the sum of the k before: the
    // first k slots are the same slots added in the same order, so the
    // bits are those of a sum from slot 0.
    Sum nearest;
    int counted = 0;
    for (int i = 0; i < k_count; i++) {
        const int k = k_list[i];
        const int first = k <= 0 ? 0 : nearest_counted(k, list_length);
        if (first < counted) {
            nearest = Sum{};
            counted = 0;
        }
        add_outcomes(counted, first, outcomes, records, nearest);
        counted = first;
        Sum extended = nearest;
        add_outcomes(first, tied_end(k, distances, list_length), outcomes, records, extended);
        mean_by_k[i] = mean_of(extended);
    }
}

}  // namespace quorbel
