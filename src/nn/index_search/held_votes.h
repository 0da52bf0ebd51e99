// The outcome of each test record's vote, held from its turn in a search
// that takes the records in its own order until the records are accounted
// in index order (the rates are sums in that order, and the messages
// follow it).
#ifndef QUORBEL_NN_HELD_VOTES_H
#define QUORBEL_NN_HELD_VOTES_H

#include "nn/buffers.h"

#include <cstdint>
#include <cstdlib>

namespace quorbel {

struct HeldVotes {
    uint32_t k_count = 0;
    int32_t *predicted = nullptr;  // test record j's predictions for every k from j * k_count
    int32_t *nearest_record = nullptr;
    double *nearest_distance = nullptr;

    // Room for n_test records; false when memory is short.
    bool obtain_for(uint32_t n_test, uint32_t ks)
    {
        k_count = ks;
        return obtain(predicted, size_t(n_test) * ks) && obtain(nearest_record, n_test) &&
               obtain(nearest_distance, n_test);
    }

    void hold(uint32_t j, const int32_t *predictions, int32_t record, double distance)
    {
        for (uint32_t i = 0; i < k_count; i++) predicted[size_t(j) * k_count + i] = predictions[i];
        nearest_record[j] = record;
        nearest_distance[j] = distance;
    }

    const int32_t *predictions_of(uint32_t j) const { return predicted + size_t(j) * k_count; }

    ~HeldVotes()
    {
        free(predicted);
        free(nearest_record);
        free(nearest_distance);
    }
};

}  // namespace quorbel

#endif
