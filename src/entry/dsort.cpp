// Quicksort after Singleton, with median-of-three partitioning and a stack
// of pending segments, for the median and MAD of the scaling.
#include "entry/dsort.h"

#include <cassert>
#include <cstdint>
#include <utility>

namespace {

// The larger part of every split is deferred, so a segment at stack depth d
// holds at most count / 2^d values and no more than floor(log2(count)) + 1
// segments are ever pending; for a 32-bit count that is at most 31.
constexpr int max_pending_segments = 32;

struct Segment {
    int64_t first, last;
};

// floor(log2(count)) + 1: the number of binary digits of count.
int pending_bound(int64_t count)
{
    int digits = 0;
    for (; count > 0; count >>= 1) digits++;
    return digits;
}

// Positions count from 1: position p is values[p - 1].
class PositionView {
public:
    explicit PositionView(double *values) : values_(values) {}
    double &operator[](int64_t p) const { return values_[p - 1]; }

private:
    double *values_;
};

// Partitions positions i .. j (j > i) around the median of values i, s and
// j; on return values i .. l are at most the pivot and values k .. j at
// least the pivot, with l < k.  The comparisons are strict, so values equal
// to the pivot stop both scans and are swapped across; the outer values are
// arranged first so that they stop the scans at the segment's ends.
void partition(const PositionView &v, int64_t i, int64_t j, int64_t *k_out, int64_t *l_out)
{
    const int64_t s = i + static_cast<int64_t>(static_cast<double>(j - i) * 0.4140625);
    double t = v[s];
    if (v[i] > t) {
        std::swap(v[i], v[s]);
        t = v[s];
    }
    if (v[j] < t) {
        std::swap(v[j], v[s]);
        t = v[s];
        if (v[i] > t) {
            std::swap(v[i], v[s]);
            t = v[s];
        }
    }
    int64_t l = j;
    int64_t k = i;
    for (;;) {
        do l--; while (v[l] > t);
        do k++; while (v[k] < t);
        if (k > l) break;
        std::swap(v[k], v[l]);
    }
    *k_out = k;
    *l_out = l;
}

void sort_ascending(double *values, int64_t count)
{
    const PositionView v(values);
    [[maybe_unused]] const int bound = pending_bound(count);
    Segment pending[max_pending_segments];
    int depth = 0;
    auto defer = [&](int64_t first, int64_t last) {
        assert(depth < bound && depth < max_pending_segments);
        pending[depth++] = Segment{first, last};
    };

    int64_t i = 1;
    int64_t j = count;
    for (;;) {
        while (j - i >= 1) {
            int64_t k, l;
            partition(v, i, j, &k, &l);
            // Defer the larger part and go on with the smaller one.
            if (l - i > j - k) {
                defer(i, l);
                i = k;
            } else {
                defer(k, j);
                j = l;
            }
        }
        if (depth == 0) return;
        const Segment next = pending[--depth];
        i = next.first;
        j = next.last;
    }
}

void negate(double *values, int64_t count)
{
    for (int64_t p = 0; p < count; p++) values[p] = -values[p];
}

}  // namespace

extern "C" {

// Descending order sorts the negated values ascending and negates them back.
// A null count or value array is taken as a count below 1.
void dsort_(double *values, int32_t *count, int32_t *order)
{
    if (order == nullptr) return;
    if (count == nullptr || values == nullptr || *count < 1) {
        *order = 1;
        return;
    }
    const int32_t asked = *order;
    if (asked != 1 && asked != 2 && asked != -1 && asked != -2) {
        *order = 2;
        return;
    }
    const int64_t n = *count;
    if (asked < 0) negate(values, n);
    sort_ascending(values, n);
    if (asked < 0) negate(values, n);
}

}  // extern "C"
