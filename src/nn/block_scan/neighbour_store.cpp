// Neighbour lists of the block scan: the nearest records in order, then the
// records tied at the farthest of them.
#include "nn/block_scan/neighbour_store.h"

#include "nn/buffers.h"

#include <cstdlib>
#include <limits>

namespace quorbel {
namespace {

// Keeps, for a block of test records, each one's nearest training records in order, plus the
// records tied with the farthest. Opening sizes the memory and clearing starts a block, after
// which offers arrive one at a time: they fill the ordered part first, then extend the tie tail or
// displace its head. Once a list is full, each change resets its entry limit, which lets callers
// reject a distance without touching the list. Writing copies a list out with its classes.
constexpr double no_limit = std::numeric_limits<double>::infinity();

// With room left in the tie tail, a distance equal to the farthest held one
// still enters (behind it); without room only a smaller one does.
void set_limit(NeighbourStore &store, uint32_t i, double farthest, uint32_t tail_filled)
{
    // With a farthest distance of 2.5 and two tail slots, one tie held leaves the limit at 2.5;
    // two ties lower it to the next double below.
    const double limit = tail_filled < store.tail_length ? farthest : just_below(farthest);
    store.limits[i] = store.bounds != nullptr && store.bounds[store.first + i] < limit
                          ? store.bounds[store.first + i]
                          : limit;
}

}  // namespace

bool open_neighbour_store(NeighbourStore &store, uint32_t capacity, uint32_t short_length,
                          uint32_t tail_length)
{
    // This also nulls the bounds pointer, so bounds must be attached after opening and before the
    // lists are cleared.
    store = NeighbourStore{};
    store.short_length = short_length;
    store.tail_length = tail_length;
    const size_t bytes = 2 * sizeof(uint32_t) + short_length * (sizeof(double) + sizeof(int32_t)) +
                         tail_length * sizeof(int32_t);
    // Rounding to a multiple of 8 keeps the doubles of every list aligned: lengths 3 and 2 need 8
    // + 36 + 8 = 52 bytes and take 56.
    store.stride = (bytes + 7) / 8 * 8;
    if (obtain(store.lists, size_t(capacity > 0 ? capacity : 1) * store.stride) &&
        obtain(store.limits, capacity))
        return true;
    close_neighbour_store(store);
    return false;
}

void close_neighbour_store(NeighbourStore &store)
{
    free(store.lists);
    free(store.limits);
    store = NeighbourStore{};
}

void clear_neighbour_lists(NeighbourStore &store, uint32_t first, uint32_t count)
{
    store.first = first;
    store.count = count;
    for (uint32_t i = 0; i < count; i++) {
        const StoredList list = list_at(store, i);
        list.counts[0] = list.counts[1] = 0;
        store.limits[i] = store.bounds != nullptr ? store.bounds[first + i] : no_limit;
    }
}

void offer_to_filling_list(NeighbourStore &store, uint32_t i, double d, int32_t l)
{
    const StoredList list = list_at(store, i);
    uint32_t s = list.counts[0];
    // The strict comparison stops behind equal distances, so ties stay in the order they were
    // offered.
    for (; s > 0 && list.distances[s - 1] > d; s--) {
        list.distances[s] = list.distances[s - 1];
        list.records[s] = list.records[s - 1];
    }
    list.distances[s] = d;
    list.records[s] = l;
    // Until the list is full its limit stays as clearing left it.
    if (++list.counts[0] == store.short_length)
        set_limit(store, i, list.distances[store.short_length - 1], 0);
}

void offer_tie(NeighbourStore &store, uint32_t i, int32_t l)
{
    const StoredList list = list_at(store, i);
    uint32_t &tail_filled = list.counts[1];
    if (tail_filled < store.tail_length) list.tail[tail_filled++] = l;
    set_limit(store, i, list.distances[store.short_length - 1], tail_filled);
}

// The displaced record heads the tie tail: it was offered before every
// record there.
void keep_displaced_tie(NeighbourStore &store, uint32_t i, int32_t displaced)
{
    const StoredList list = list_at(store, i);
    const uint32_t T = store.tail_length;
    uint32_t &tail_filled = list.counts[1];
    if (T > 0) {
        // A full tail loses its last record: 7, 9, 12 with 5 displaced becomes 5, 7, 9.
        const uint32_t kept = tail_filled < T ? tail_filled : T - 1;
        for (uint32_t s = kept; s > 0; s--) list.tail[s] = list.tail[s - 1];
        list.tail[0] = displaced;
        tail_filled = kept + 1;
    }
    set_limit(store, i, list.distances[store.short_length - 1], tail_filled);
}

void write_run_list(const NeighbourStore &store, uint32_t record, const int32_t *class_of_record,
                    double *distances, int32_t *records, int32_t *classes)
{
    const uint32_t K = store.short_length, T = store.tail_length;
    const StoredList list = list_at(store, record - store.first);
    const uint32_t filled = list.counts[0];
    uint32_t s = 0;
    for (; s < filled; s++) {
        distances[s] = list.distances[s];
        records[s] = list.records[s];
        classes[s] = class_of_record[list.records[s]];
    }
    if (filled == K)
        for (uint32_t u = 0; u < list.counts[1]; u++, s++) {
            // The tail stores no distances, since its records all share the farthest one.
            distances[s] = list.distances[K - 1];
            records[s] = list.tail[u];
            classes[s] = class_of_record[list.tail[u]];
        }
    for (; s < K + T; s++) {
        distances[s] = -1.0;
        records[s] = -1;
        classes[s] = -1;
    }
}

}  // namespace quorbel
