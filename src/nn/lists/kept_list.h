// A record's list as the scans of whole lists keep it.  The run's list
// holds list_length slots, but the vote reads only the first k of them for
// each k, and further slots only while they hold exactly the k-th
// distance.  So a kept list holds its nearest `kept` pairs (the largest k)
// and behind them only the tail: the records at exactly the farthest of
// those distances, in index order, up to the remaining slots.  Whatever
// the order of the offers, it ends holding exactly what the run's list
// holds in those slots.  Offers in increasing record order (the block
// scan's) are the case where each record comes after every one held.
//
// The nearest pairs lie in order while they are few, where a shift costs
// less than anything cleverer.  Beyond kept_in_order_at_most the list is
// *buffered*: pairs that come before its farthest kept pair are appended,
// unordered, to room for half as many again, and when the room is full a
// selection (pair_select.h) finds the kept-th pair anew and drops what
// lies behind it, so that an entry costs a few steps whatever k, where a
// sorted array pays a shift of up to k.  Between selections the farthest
// pair a buffered list knows comes at or after its true kept-th pair, so
// an entry limit or a bound read from it never keeps out a record that
// could enter.  When the list is written its pairs are put in the order
// its votes read (pair_select.h), or in order for a whole list.  Distances
// offered are never NaN.  Internal to the engine.
#ifndef QUORBEL_NN_LISTS_KEPT_LIST_H
#define QUORBEL_NN_LISTS_KEPT_LIST_H

#include "nn/lists/pair_heap.h"
#include "nn/lists/pair_select.h"

#include <cstddef>
#include <cstdint>

namespace quorbel {

// Kept pairs up to which they are held in order.
constexpr uint32_t kept_in_order_at_most = 64;

struct KeptShape {
    uint32_t kept = 0;         // nearest pairs kept (the largest k, at least 1)
    uint32_t tail_length = 0;  // further slots of the run's list
    uint32_t room = 0;         // pairs the list holds at most: kept, or half as many again buffered
    // The run's k list, whose votes the written list serves; null for a
    // list written whole, in order.
    const int32_t *k_list = nullptr;
    int k_count = 0;
};

inline bool buffered(const KeptShape &shape) { return shape.room > shape.kept; }

inline KeptShape kept_shape(uint32_t kept, uint32_t tail_length, const int32_t *k_list = nullptr,
                            int k_count = 0)
{
    // Room for the tail's records twice over beyond the kept pairs, which
    // a selection gathers there.
    const uint32_t extra = kept / 2 > 2 * tail_length ? kept / 2 : 2 * tail_length;
    const uint32_t room = kept > kept_in_order_at_most ? kept + extra : kept;
    return {kept, tail_length, room, k_list, k_count};
}

// One list, in one piece so that an offer touches few cache lines: its
// counts and farthest kept pair, its pairs' distances, their records, then
// its tail.
struct KeptList {
    uint32_t *counts;  // pairs held, tail filled, the farthest kept pair's record
    double *farthest;  // the farthest kept pair's distance (buffered lists)
    double *distances;
    int32_t *records;
    int32_t *tail;
};

constexpr size_t kept_list_header_bytes = 4 * sizeof(uint32_t) + sizeof(double);

inline size_t kept_list_bytes(const KeptShape &shape)
{
    const size_t bytes = kept_list_header_bytes + shape.room * (sizeof(double) + sizeof(int32_t)) +
                         shape.tail_length * sizeof(int32_t);
    return (bytes + 7) / 8 * 8;
}

// The list whose room (kept_list_bytes, 8-byte aligned) begins at `at`.
inline KeptList kept_list_at(const KeptShape &shape, unsigned char *at)
{
    KeptList list;
    list.counts = reinterpret_cast<uint32_t *>(at);
    list.farthest = reinterpret_cast<double *>(at + 4 * sizeof(uint32_t));
    list.distances = reinterpret_cast<double *>(at + kept_list_header_bytes);
    list.records = reinterpret_cast<int32_t *>(list.distances + shape.room);
    list.tail = list.records + shape.room;
    return list;
}

inline void empty_kept_list(const KeptList &list) { list.counts[0] = list.counts[1] = 0; }

inline bool holds_kept(const KeptShape &shape, const KeptList &list)
{
    return list.counts[0] >= shape.kept;
}

// The kept-th distance and its record, once the list holds kept pairs (of
// a buffered list, those it knows).
inline double kept_distance(const KeptShape &shape, const KeptList &list)
{
    return buffered(shape) ? *list.farthest : list.distances[shape.kept - 1];
}

inline int32_t kept_record(const KeptShape &shape, const KeptList &list)
{
    return buffered(shape) ? static_cast<int32_t>(list.counts[2]) : list.records[shape.kept - 1];
}

inline bool tail_full(const KeptShape &shape, const KeptList &list)
{
    return list.counts[1] == shape.tail_length;
}

// The record of the list's last pair, once it holds kept pairs.
inline int32_t last_record(const KeptShape &shape, const KeptList &list)
{
    return list.counts[1] > 0 ? list.tail[list.counts[1] - 1] : kept_record(shape, list);
}

// Whether the pair (d, r) would enter the list.
inline bool admits_pair(const KeptShape &shape, const KeptList &list, double d, int32_t r)
{
    if (!holds_kept(shape, list)) return true;
    const double farthest = kept_distance(shape, list);
    if (d != farthest) return d < farthest;
    return !tail_full(shape, list) || r < last_record(shape, list);
}

// The offers that fill the kept pairs, displace the farthest of them (or
// join a buffered list), and join the tail.
void fill_kept(const KeptShape &shape, const KeptList &list, double d, int32_t r);
void displace_farthest(const KeptShape &shape, const KeptList &list, double d, int32_t r);
void join_tail(const KeptShape &shape, const KeptList &list, int32_t r);

// A buffered list cut back to its kept pairs and tail.
void select_kept(const KeptShape &shape, const KeptList &list);

// Offers the pair (d, r); r is not in the list yet.
inline __attribute__((always_inline)) void offer_pair(const KeptShape &shape, const KeptList &list,
                                                      double d, int32_t r)
{
    if (!holds_kept(shape, list)) return fill_kept(shape, list, d, r);
    const double farthest = kept_distance(shape, list);
    if (comes_before(d, r, farthest, kept_record(shape, list))) return displace_farthest(shape, list, d, r);
    if (d == farthest) join_tail(shape, list, r);
}

// Writes the run's list (`length` slots, at least kept plus the tail):
// the kept pairs in order (or, long and with a k list, as its votes read
// them), then the tail at the kept-th distance, then empty slots
// (distance -1, record -1, class -1).  class_of(r) gives record r's class.
// A buffered list is cut back first.
template <typename ClassOf>
void write_kept_list(const KeptShape &shape, const KeptList &list, ClassOf class_of, uint32_t length,
                     double *distances, int32_t *records, int32_t *classes)
{
    if (list.counts[0] > shape.kept) select_kept(shape, list);
    const uint32_t filled = list.counts[0];
    for (uint32_t s = 0; s < filled; s++) {
        distances[s] = list.distances[s];
        records[s] = list.records[s];
    }
    if (buffered(shape) && shape.k_list != nullptr)
        arrange_for_votes(distances, records, filled, shape.k_list, shape.k_count);
    else if (buffered(shape))
        sort_pairs(distances, records, filled);
    uint32_t s = filled;
    if (filled == shape.kept)
        for (uint32_t u = 0; u < list.counts[1]; u++, s++) {
            distances[s] = distances[shape.kept - 1];
            records[s] = list.tail[u];
        }
    for (uint32_t u = 0; u < s; u++) classes[u] = class_of(records[u]);
    for (; s < length; s++) {
        distances[s] = -1.0;
        records[s] = -1;
        classes[s] = -1;
    }
}

}  // namespace quorbel

#endif
