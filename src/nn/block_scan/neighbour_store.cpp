// Neighbour lists of the block scan: a kept list per test record.
#include "nn/block_scan/neighbour_store.h"

#include "nn/buffers.h"

#include <cstdlib>
#include <limits>

namespace quorbel {

// A store that still holds buffers must be closed before this call, because the reset drops its
// pointers without freeing them. The reset also nulls bounds, so those are set after opening and
// before the lists are cleared.
bool open_neighbour_store(NeighbourStore &store, uint32_t capacity, const KeptShape &shape)
{
    store = NeighbourStore{};
    store.shape = shape;
    store.stride = kept_list_bytes(shape);
    if (obtain(store.lists, size_t(capacity > 0 ? capacity : 1) * store.stride) &&
        obtain(store.limits, capacity))
        return true;
    // Whichever buffer was not obtained is null here, and free ignores null.
    close_neighbour_store(store);
    return false;
}

void close_neighbour_store(NeighbourStore &store)
{
    free(store.lists);
    free(store.limits);
    store = NeighbourStore{};
}

// count may be at most the capacity the store was opened with.
void clear_neighbour_lists(NeighbourStore &store, uint32_t first, uint32_t count)
{
    store.first = first;
    store.count = count;
    for (uint32_t i = 0; i < count; i++) {
        empty_kept_list(list_at(store, i));
        // Limits go by list, bounds by test record: with first at 100, list 3 starts from
        // bounds[103].
        store.limits[i] = store.bounds != nullptr ? store.bounds[first + i]
                                                  : std::numeric_limits<double>::infinity();
    }
}

void write_run_list(const NeighbourStore &store, uint32_t record, const int32_t *class_of_record,
                    double *distances, int32_t *records, int32_t *classes)
{
    // The record must lie in the range last cleared. With 5 kept and a tail length of 3, the slot
    // count passed is 8.
    write_kept_list(store.shape, list_at(store, record - store.first),
                    [class_of_record](int32_t r) { return class_of_record[r]; },
                    store.shape.kept + store.shape.tail_length, distances, records, classes);
}

}  // namespace quorbel
