// The outcome of each test record's vote, held from its turn in a search
// that takes the records in its own order until the records are accounted
// in index order (the rates are sums in that order, and the messages
// follow it).  A run of millions of records holds one outcome each, so
// each is held in as few bytes as its values need: the predictions in the
// narrowest integers that hold every class code (and -1), or a
// regression's mean outcomes as doubles, the nearest neighbour only for a
// run that writes it in its messages.
#ifndef QUORBEL_NN_HELD_VOTES_H
#define QUORBEL_NN_HELD_VOTES_H

#include "nn/buffers.h"

#include <cstdint>
#include <cstdlib>

namespace quorbel {

struct HeldVotes {
    uint32_t k_count = 0;
    uint32_t width = 0;  // bytes per prediction: 1, 2 or 4
    // Test record j's predictions for every k, from j * k_count.
    unsigned char *predicted = nullptr;
    // A regression's: test record j's mean outcomes for every k, from
    // j * k_count (null in a run of classes).
    double *means = nullptr;
    // With the nearest neighbours held: each test record's.
    int32_t *nearest_record = nullptr;
    double *nearest_distance = nullptr;

    // Room for n_test records of a run of class_count classes (or of a
    // regression), their nearest neighbours with `nearest`; false when
    // memory is short.
    bool obtain_for(uint32_t n_test, uint32_t ks, int class_count, bool nearest, bool regression)
    {
        k_count = ks;
        width = class_count <= INT8_MAX ? 1 : class_count <= INT16_MAX ? 2 : 4;
        if (regression ? !obtain(means, size_t(n_test) * ks) : !obtain(predicted, size_t(n_test) * ks * width))
            return false;
        return !nearest || (obtain(nearest_record, n_test) && obtain(nearest_distance, n_test));
    }

    void hold(uint32_t j, const int32_t *predictions, int32_t record, double distance)
    {
        unsigned char *at = predicted + size_t(j) * k_count * width;
        for (uint32_t i = 0; i < k_count; i++) {
            if (width == 1) reinterpret_cast<int8_t *>(at)[i] = static_cast<int8_t>(predictions[i]);
            else if (width == 2) reinterpret_cast<int16_t *>(at)[i] = static_cast<int16_t>(predictions[i]);
            else reinterpret_cast<int32_t *>(at)[i] = predictions[i];
        }
        hold_nearest(j, record, distance);
    }

    void hold_means(uint32_t j, const double *fitted, int32_t record, double distance)
    {
        for (uint32_t i = 0; i < k_count; i++) means[size_t(j) * k_count + i] = fitted[i];
        hold_nearest(j, record, distance);
    }

    void hold_nearest(uint32_t j, int32_t record, double distance)
    {
        if (nearest_record == nullptr) return;
        nearest_record[j] = record;
        nearest_distance[j] = distance;
    }

    // Test record j's mean outcomes, into `fitted` (k_count of them).
    void means_of(uint32_t j, double *fitted) const
    {
        for (uint32_t i = 0; i < k_count; i++) fitted[i] = means[size_t(j) * k_count + i];
    }

    // Test record j's predictions, into `predictions` (k_count of them).
    void predictions_of(uint32_t j, int32_t *predictions) const
    {
        const unsigned char *at = predicted + size_t(j) * k_count * width;
        for (uint32_t i = 0; i < k_count; i++)
            predictions[i] = width == 1   ? reinterpret_cast<const int8_t *>(at)[i]
                             : width == 2 ? reinterpret_cast<const int16_t *>(at)[i]
                                          : reinterpret_cast<const int32_t *>(at)[i];
    }

    int32_t nearest_record_of(uint32_t j) const { return nearest_record != nullptr ? nearest_record[j] : -1; }
    double nearest_distance_of(uint32_t j) const { return nearest_distance != nullptr ? nearest_distance[j] : -1.0; }

    ~HeldVotes()
    {
        free(predicted);
        free(means);
        free(nearest_record);
        free(nearest_distance);
    }
};

}  // namespace quorbel

#endif
