// Neighbour lists of many test records at once, for the block scan: one
// kept list (nn/lists/kept_list.h) per test record, offered its records in
// increasing order, so that a record whose distance is above the list's
// entry limit can change nothing.  Distances offered here are never NaN.
#ifndef QUORBEL_NN_NEIGHBOUR_STORE_H
#define QUORBEL_NN_NEIGHBOUR_STORE_H

#include "nn/lists/kept_list.h"

#include <cstddef>
#include <cstdint>

namespace quorbel {

// The lists lie one after another, each in one piece (kept_list.h).
struct NeighbourStore {
    uint32_t first = 0;  // test record of list 0
    uint32_t count = 0;  // lists in use
    KeptShape shape;
    size_t stride = 0;   // bytes per list
    unsigned char *lists = nullptr;
    double *limits = nullptr;  // a distance above limits[i] cannot enter list i
    // Per test record, a distance that no record the list finally holds
    // exceeds (or null): the entry limit never rises above it.
    const double *bounds = nullptr;
};

inline KeptList list_at(const NeighbourStore &store, uint32_t i)
{
    return kept_list_at(store.shape, store.lists + store.stride * i);
}

// Obtains room for `capacity` lists; false when memory is short (nothing
// is then held).
bool open_neighbour_store(NeighbourStore &store, uint32_t capacity, const KeptShape &shape);
void close_neighbour_store(NeighbourStore &store);

// Empties the lists of test records first .. first + count - 1.
void clear_neighbour_lists(NeighbourStore &store, uint32_t first, uint32_t count);

inline bool may_enter(const NeighbourStore &store, uint32_t record, double d)
{
    return d <= store.limits[record - store.first];
}

// The largest double below d (d is 0 or more, perhaps infinite): every
// distance not above it is below d.
inline double just_below(double d)
{
    if (d == 0.0) return -1.0;
    uint64_t bits;
    __builtin_memcpy(&bits, &d, sizeof bits);
    bits -= 1;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}

// With room left in the tail, a distance equal to the kept-th still
// enters (behind it); without room only a smaller one does.
inline void set_entry_limit(NeighbourStore &store, uint32_t i, const KeptList &list)
{
    const double farthest = kept_distance(store.shape, list);
    const double limit = tail_full(store.shape, list) ? just_below(farthest) : farthest;
    const double bound = store.bounds != nullptr ? store.bounds[store.first + i] : limit;
    store.limits[i] = bound < limit ? bound : limit;
}

// Offers training record l at distance d to the list of test record
// `record`; every list must be offered its records in increasing order.
inline __attribute__((always_inline)) void offer_neighbour(NeighbourStore &store, uint32_t record,
                                                          double d, int32_t l)
{
    const uint32_t i = record - store.first;
    const KeptList list = list_at(store, i);
    offer_pair(store.shape, list, d, l);
    if (holds_kept(store.shape, list)) set_entry_limit(store, i, list);
}

// Writes the run's list of `record` (list_length slots, the kept pairs and
// the tail): the nearest records, then the tail, then empty slots
// (distance -1, record -1, class -1) where the run's list holds records
// that no vote reads.
void write_run_list(const NeighbourStore &store, uint32_t record, const int32_t *class_of_record,
                    double *distances, int32_t *records, int32_t *classes);

}  // namespace quorbel

#endif
