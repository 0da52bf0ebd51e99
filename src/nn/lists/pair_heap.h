// The order of a record's list, (distance, then record index), and a heap
// of pairs in that order with the farthest on top, over two arrays side by
// side: a list of every slot (the series' last) keeps its pairs in one, at
// log k per entry where a sorted array pays a shift of up to k, and any
// pairs are put in order through one.  Distances here are never NaN.
// Internal to the engine.
#ifndef QUORBEL_NN_LISTS_PAIR_HEAP_H
#define QUORBEL_NN_LISTS_PAIR_HEAP_H

#include <cstdint>

namespace quorbel {

// Whether pair (d, r) comes before pair (e, s) in a list.
inline bool comes_before(double d, int32_t r, double e, int32_t s)
{
    return d < e || (d == e && r < s);
}

// Adds (d, r) to the heap of `count` pairs (room for one more).
inline void push_pair(double *distances, int32_t *records, uint32_t count, double d, int32_t r)
{
    uint32_t at = count;
    while (at > 0) {
        const uint32_t up = (at - 1) / 2;
        if (!comes_before(distances[up], records[up], d, r)) break;
        distances[at] = distances[up];
        records[at] = records[up];
        at = up;
    }
    distances[at] = d;
    records[at] = r;
}

// Puts (d, r) in the place of the top of the heap of `count` pairs.
inline void replace_top_pair(double *distances, int32_t *records, uint32_t count, double d, int32_t r)
{
    uint32_t at = 0;
    for (;;) {
        uint32_t child = 2 * at + 1;
        if (child >= count) break;
        if (child + 1 < count &&
            comes_before(distances[child], records[child], distances[child + 1], records[child + 1]))
            child++;
        if (!comes_before(d, r, distances[child], records[child])) break;
        distances[at] = distances[child];
        records[at] = records[child];
        at = child;
    }
    distances[at] = d;
    records[at] = r;
}

// Turns the heap of `count` pairs into the list of those pairs in order.
inline void sort_pair_heap(double *distances, int32_t *records, uint32_t count)
{
    for (uint32_t n = count; n > 1; n--) {
        const double d = distances[n - 1];
        const int32_t r = records[n - 1];
        distances[n - 1] = distances[0];
        records[n - 1] = records[0];
        replace_top_pair(distances, records, n - 1, d, r);
    }
}

// Puts `count` pairs in any arrangement in order, by way of a heap.
inline void sort_pairs(double *distances, int32_t *records, uint32_t count)
{
    for (uint32_t n = 1; n < count; n++) push_pair(distances, records, n, distances[n], records[n]);
    sort_pair_heap(distances, records, count);
}

}  // namespace quorbel

#endif
