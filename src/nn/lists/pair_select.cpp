// The selections that arrange a long list for its votes.
#include "nn/lists/pair_select.h"

#include "nn/lists/pair_heap.h"

namespace quorbel {

namespace {

// More distinct k than this and a whole sort costs less than the
// selections.
constexpr int selections_at_most = 8;

inline void swap_pairs(double *d, int32_t *r, uint32_t a, uint32_t b)
{
    const double x = d[a];
    d[a] = d[b];
    d[b] = x;
    const int32_t y = r[a];
    r[a] = r[b];
    r[b] = y;
}

// Moves the pairs of slots from .. to - 1 at distance `at` to the front
// of those slots.
void gather_ties(double *d, int32_t *r, uint32_t from, uint32_t to, double at)
{
    for (uint32_t s = from; s < to; s++)
        if (d[s] == at) swap_pairs(d, r, s, from++);
}

// The pairs in order, by insertion: short ranges.
void insertion_sort(double *d, int32_t *r, uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin + 1; i < end; i++) {
        const double x = d[i];
        const int32_t y = r[i];
        uint32_t s = i;
        for (; s > begin && comes_before(x, y, d[s - 1], r[s - 1]); s--) {
            d[s] = d[s - 1];
            r[s] = r[s - 1];
        }
        d[s] = x;
        r[s] = y;
    }
}

// The distinct slots min(k, filled) of the k list and 1, in increasing
// order, into `slots`; how many, or -1 beyond selections_at_most.
int vote_slots(const int32_t *k_list, int k_count, uint32_t filled, uint32_t *slots)
{
    int count = 0;
    const auto add = [&](uint32_t slot) {
        int at = 0;
        while (at < count && slots[at] < slot) at++;
        if (at < count && slots[at] == slot) return true;
        if (count == selections_at_most) return false;
        for (int i = count; i > at; i--) slots[i] = slots[i - 1];
        slots[at] = slot;
        count++;
        return true;
    };
    if (!add(1)) return -1;
    for (int i = 0; i < k_count; i++) {
        const uint32_t k = k_list[i] < 1 ? 1 : static_cast<uint32_t>(k_list[i]);
        if (!add(k < filled ? k : filled)) return -1;
    }
    return count;
}

}  // namespace

// Hoare's partition around the middle pair, until the range is short
// enough to sort: each pass keeps the side that holds slot nth.
void select_pair(double *d, int32_t *r, uint32_t begin, uint32_t nth, uint32_t end)
{
    int64_t lo = begin, hi = int64_t{end} - 1;
    while (hi - lo >= 16) {
        const int64_t middle = lo + (hi - lo) / 2;
        const double pivot_d = d[middle];
        const int32_t pivot_r = r[middle];
        int64_t i = lo - 1, j = hi + 1;
        for (;;) {
            do i++;
            while (comes_before(d[i], r[i], pivot_d, pivot_r));
            do j--;
            while (comes_before(pivot_d, pivot_r, d[j], r[j]));
            if (i >= j) break;
            swap_pairs(d, r, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
        }
        if (int64_t{nth} <= j) hi = j;
        else lo = j + 1;
    }
    insertion_sort(d, r, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi + 1));
}

void arrange_for_votes(double *d, int32_t *r, uint32_t filled, const int32_t *k_list, int k_count)
{
    if (filled < 2) return;
    uint32_t slots[selections_at_most];
    const int count = vote_slots(k_list, k_count, filled, slots);
    if (count < 0) return sort_pairs(d, r, filled);
    // Slot k - 1 of each k, from the nearest out: each selection leaves
    // the pairs before its slot before it.
    uint32_t begin = 0;
    for (int i = 0; i < count; i++) {
        select_pair(d, r, begin, slots[i] - 1, filled);
        begin = slots[i];
    }
    // Behind each k's pair, the pairs at its distance: they come first in
    // the order among the pairs after it, so they lie between it and the
    // next k's pair, or (all at that distance) fill the slots up to it.
    for (int i = 0; i < count; i++) {
        const uint32_t from = slots[i];
        const uint32_t to = i + 1 < count ? slots[i + 1] - 1 : filled;
        if (from < to) gather_ties(d, r, from, to, d[from - 1]);
    }
}

}  // namespace quorbel
