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

void select_pair(double *d, int32_t *r, uint32_t begin, uint32_t nth, uint32_t end)
{
    while (end - begin > 16) {
        // The median of the first, middle and last pairs as the pivot, at
        // the end of the range.
        const uint32_t middle = begin + (end - begin) / 2, last = end - 1;
        if (comes_before(d[middle], r[middle], d[begin], r[begin])) swap_pairs(d, r, middle, begin);
        if (comes_before(d[last], r[last], d[begin], r[begin])) swap_pairs(d, r, last, begin);
        if (comes_before(d[middle], r[middle], d[last], r[last])) swap_pairs(d, r, middle, last);
        const double pivot_d = d[last];
        const int32_t pivot_r = r[last];
        uint32_t store = begin;
        for (uint32_t s = begin; s < last; s++)
            if (comes_before(d[s], r[s], pivot_d, pivot_r)) swap_pairs(d, r, s, store++);
        swap_pairs(d, r, store, last);
        if (nth == store) return;
        if (nth < store) end = store;
        else begin = store + 1;
    }
    insertion_sort(d, r, begin, end);
}

void arrange_for_votes(double *d, int32_t *r, uint32_t filled, const int32_t *k_list, int k_count)
{
    if (filled < 2) return;
    uint32_t slots[selections_at_most];
    const int count = vote_slots(k_list, k_count, filled, slots);
    if (count < 0) return sort_pair_heap(d, r, filled);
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
