// Neighbour lists of many test records at once, for the block scan.
//
// The run's list of a test record holds list_length slots, but the vote
// reads only the first k of them for each k, and further slots only while
// they hold exactly the k-th distance.  So each list keeps its nearest
// `short_length` (the largest k) in order, and behind them only the
// records at exactly the farthest of those distances (the tie tail), up to
// the remaining slots.  Offered in increasing record order, it holds
// exactly what the run's list would hold in those slots, and a record whose
// distance is above the list's entry limit can change nothing.  Distances
// offered here are never NaN.
#ifndef QUORBEL_NN_NEIGHBOUR_STORE_H
#define QUORBEL_NN_NEIGHBOUR_STORE_H

#include <cstddef>
#include <cstdint>

namespace quorbel {

// The lists lie one after another, each in one piece so that an offer
// touches few cache lines: its two counts, its nearest distances, their
// records, then its tie tail.
struct NeighbourStore {
    uint32_t first = 0;         // test record of list 0
    uint32_t count = 0;         // lists in use
    uint32_t short_length = 0;  // nearest neighbours kept in order (the largest k, at least 1)
    uint32_t tail_length = 0;   // further slots of the run's list
    size_t stride = 0;          // bytes per list
    unsigned char *lists = nullptr;
    double *limits = nullptr;  // a distance above limits[i] cannot enter list i
    // Per test record, a distance that no record the list finally holds
    // exceeds (or null): the entry limit never rises above it.
    const double *bounds = nullptr;
};

// One list of the store.
struct StoredList {
    uint32_t *counts;  // filled, tail_filled
    double *distances;
    int32_t *records;
    int32_t *tail;
};

inline StoredList list_at(const NeighbourStore &store, uint32_t i)
{
    unsigned char *at = store.lists + store.stride * i;
    StoredList list;
    list.counts = reinterpret_cast<uint32_t *>(at);
    list.distances = reinterpret_cast<double *>(at + 2 * sizeof(uint32_t));
    list.records = reinterpret_cast<int32_t *>(list.distances + store.short_length);
    list.tail = list.records + store.short_length;
    return list;
}

// Obtains room for `capacity` lists; false when memory is short (nothing
// is then held).
bool open_neighbour_store(NeighbourStore &store, uint32_t capacity, uint32_t short_length,
                          uint32_t tail_length);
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

// The offers that fill a list or tie with its farthest entry.
void offer_to_filling_list(NeighbourStore &store, uint32_t i, double d, int32_t l);
void offer_tie(NeighbourStore &store, uint32_t i, int32_t l);
// After a nearer record displaced the farthest, which was at `farthest`,
// and the new farthest is at the same distance.
void keep_displaced_tie(NeighbourStore &store, uint32_t i, int32_t displaced);

// Offers training record l at distance d to the list of test record
// `record`; every list must be offered its records in increasing order.
inline __attribute__((always_inline)) void offer_neighbour(NeighbourStore &store, uint32_t record,
                                                          double d, int32_t l)
{
    const uint32_t i = record - store.first;
    const uint32_t K = store.short_length;
    const StoredList list = list_at(store, i);
    if (list.counts[0] < K) return offer_to_filling_list(store, i, d, l);
    const double farthest = list.distances[K - 1];
    if (d == farthest) return offer_tie(store, i, l);
    if (!(d < farthest)) return;
    // d goes behind every held distance not above it; the farthest entry
    // leaves the nearest ones.
    const int32_t displaced = list.records[K - 1];
    uint32_t s = K - 1;
    for (; s > 0 && list.distances[s - 1] > d; s--) {
        list.distances[s] = list.distances[s - 1];
        list.records[s] = list.records[s - 1];
    }
    list.distances[s] = d;
    list.records[s] = l;
    // Unless the new farthest entry is at the displaced one's distance,
    // nothing else is at the new farthest distance: the tie tail empties.
    const double now = list.distances[K - 1];
    if (now == farthest) return keep_displaced_tie(store, i, displaced);
    list.counts[1] = 0;
    const double limit = store.tail_length > 0 ? now : just_below(now);
    const double bound = store.bounds != nullptr ? store.bounds[record] : limit;
    store.limits[i] = bound < limit ? bound : limit;
}

// Writes the run's list of `record` (list_length slots, short_length plus
// tail_length): the nearest records, then the tie tail, then empty slots
// (distance -1, record -1, class -1) where the run's list holds records
// that no vote reads.
void write_run_list(const NeighbourStore &store, uint32_t record, const int32_t *class_of_record,
                    double *distances, int32_t *records, int32_t *classes);

}  // namespace quorbel

#endif
