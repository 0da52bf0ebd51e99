// The record-by-record scan's neighbour list of the current test record,
// held in the series buffers.  Internal to the engine.
#ifndef QUORBEL_NN_RECORD_SCAN_NEIGHBOUR_LIST_H
#define QUORBEL_NN_RECORD_SCAN_NEIGHBOUR_LIST_H

#include "nn/engine_state.h"

#include <cstdint>

namespace quorbel {

// Nearest first.
struct NeighbourList {
    int filled = 0;

    void clear()
    {
        for (int s = 0; s < list_length; s++) {
            nearest_distances[s] = -1.0;
            nearest_records[s] = -1;
            nearest_classes[s] = -1;
        }
        filled = 0;
    }

    // The farthest held distance; -1.0 while a slot is empty.
    double bound() const { return nearest_distances[list_length - 1]; }

    bool admits(double d) const { return filled < list_length || d < bound(); }

    // A distance equal to a held one goes behind it, so among equal
    // distances the record scanned first stays nearer the front.
    void insert(double d, int32_t record, int32_t y)
    {
        int m = 0;
        while (m < list_length && !(nearest_distances[m] < 0.0) && !(nearest_distances[m] > d)) m++;
        if (m == list_length) return;
        for (int s = list_length - 1; s > m; s--) {
            nearest_distances[s] = nearest_distances[s - 1];
            nearest_records[s] = nearest_records[s - 1];
            nearest_classes[s] = nearest_classes[s - 1];
        }
        nearest_distances[m] = d;
        nearest_records[m] = record;
        nearest_classes[m] = y;
        if (filled < list_length) filled++;
    }
};

}  // namespace quorbel

#endif
