// The record-by-record scan's neighbour list of the current test record,
// held in the series buffers.  Internal to the engine.
#ifndef QUORBEL_NN_RECORD_SCAN_NEIGHBOUR_LIST_H
#define QUORBEL_NN_RECORD_SCAN_NEIGHBOUR_LIST_H

#include "nn/engine_state.h"

#include <cstdint>

namespace quorbel {

// Nearest first, in the series buffers of the run's engine instance.
struct NeighbourList {
    Engine &engine;
    int filled = 0;

    void clear()
    {
        for (int s = 0; s < engine.list_length; s++) {
            engine.nearest_distances[s] = -1.0;
            engine.nearest_records[s] = -1;
            engine.nearest_classes[s] = -1;
        }
        filled = 0;
    }

    // The farthest held distance; -1.0 while a slot is empty.
    double bound() const { return engine.nearest_distances[engine.list_length - 1]; }

    bool admits(double d) const { return filled < engine.list_length || d < bound(); }

    // A distance equal to a held one goes behind it, so among equal
    // distances the record scanned first stays nearer the front.
    void insert(double d, int32_t record, int32_t y)
    {
        int m = 0;
        while (m < engine.list_length && !(engine.nearest_distances[m] < 0.0) && !(engine.nearest_distances[m] > d)) m++;
        if (m == engine.list_length) return;
        for (int s = engine.list_length - 1; s > m; s--) {
            engine.nearest_distances[s] = engine.nearest_distances[s - 1];
            engine.nearest_records[s] = engine.nearest_records[s - 1];
            engine.nearest_classes[s] = engine.nearest_classes[s - 1];
        }
        engine.nearest_distances[m] = d;
        engine.nearest_records[m] = record;
        engine.nearest_classes[m] = y;
        if (filled < engine.list_length) filled++;
    }
};

}  // namespace quorbel

#endif
