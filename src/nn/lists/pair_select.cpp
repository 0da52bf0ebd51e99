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

// Whether pair (d, r) comes before pair (e, s), computed without a
// branch: the partitions below meet distances in no order a predictor
// could learn.
inline bool comes_before_unpredicted(double d, int32_t r, double e, int32_t s)
{
    return (d < e) | ((d == e) & (r < s));
}

// Moves the first (nearest) or last (farthest) pair of a range to its
// front or back: one pass, where a selection takes several.
void move_extreme(double *d, int32_t *r, uint32_t begin, uint32_t end, bool nearest)
{
    uint32_t best = begin;
    for (uint32_t s = begin + 1; s < end; s++) {
        const bool better = nearest ? comes_before(d[s], r[s], d[best], r[best])
                                    : comes_before(d[best], r[best], d[s], r[s]);
        best = better ? s : best;
    }
    swap_pairs(d, r, best, nearest ? begin : end - 1);
}

// Pairs of an evenly spread sample from which a pivot is taken: its pair
// at nth's rank within the sample lies near nth's pair, so that one pass
// leaves a short range around nth, where a middle pivot leaves on average
// a third or more of the range.
constexpr uint32_t pivot_sample = 15;

// The slot of a pivot for finding slot nth of lo .. hi - 1: the sample's
// pairs sorted in place (their slots keep the range's pairs, only moved
// among themselves), and the one at nth's rank taken.
uint32_t sampled_pivot(double *d, int32_t *r, uint32_t lo, uint32_t nth, uint32_t hi)
{
    uint32_t at[pivot_sample];
    const uint64_t length = hi - lo;
    for (uint32_t i = 0; i < pivot_sample; i++)
        at[i] = lo + static_cast<uint32_t>((2 * i + 1) * length / (2 * pivot_sample));
    for (uint32_t i = 1; i < pivot_sample; i++)
        for (uint32_t s = i; s > 0 && comes_before(d[at[s]], r[at[s]], d[at[s - 1]], r[at[s - 1]]); s--)
            swap_pairs(d, r, at[s], at[s - 1]);
    return at[(uint64_t{nth - lo} * pivot_sample + pivot_sample / 2) / length];
}

// Lomuto's partition without a branch on the comparisons: the pivot goes
// to the last slot, every pair is swapped with the first slot not known
// to come before the pivot, which moves on when the pair does.  Returns
// the pivot's final slot: the pairs before it come before it, those after
// it after it (the pairs of one list are distinct).
uint32_t partition_at(double *d, int32_t *r, uint32_t lo, uint32_t pivot, uint32_t hi)
{
    swap_pairs(d, r, pivot, hi - 1);
    const double pivot_d = d[hi - 1];
    const int32_t pivot_r = r[hi - 1];
    uint32_t store = lo;
    for (uint32_t i = lo; i + 1 < hi; i++) {
        const double x = d[i];
        const int32_t y = r[i];
        const bool before = comes_before_unpredicted(x, y, pivot_d, pivot_r);
        d[i] = d[store];
        r[i] = r[store];
        d[store] = x;
        r[store] = y;
        store += before ? 1 : 0;
    }
    swap_pairs(d, r, store, hi - 1);
    return store;
}

// Ranges up to which a selection sorts by insertion.
constexpr uint32_t sorted_at_most = 16;

}  // namespace

// Partitions around sampled pivots, each pass keeping the side that holds
// slot nth, until the range is short enough to sort.  Ranges whose pivots
// keep falling far from nth (an arrangement that defeats the sample) are
// put in order through a heap, so a selection never costs more than a
// sort.
void select_pair(double *d, int32_t *r, uint32_t begin, uint32_t nth, uint32_t end)
{
    uint32_t lo = begin, hi = end;
    for (int passes = 0; hi - lo > sorted_at_most; passes++) {
        if (nth == lo || nth == hi - 1) return move_extreme(d, r, lo, hi, nth == lo);
        if (passes == 8) return sort_pairs(d + lo, r + lo, hi - lo);
        const uint32_t pivot = hi - lo >= 4 * pivot_sample ? sampled_pivot(d, r, lo, nth, hi) : lo + (hi - lo) / 2;
        const uint32_t at = partition_at(d, r, lo, pivot, hi);
        if (at == nth) return;
        if (nth < at) hi = at;
        else lo = at + 1;
    }
    insertion_sort(d, r, lo, hi);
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
