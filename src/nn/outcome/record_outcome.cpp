#include "nn/outcome/record_outcome.h"

#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/outcome/accounting.h"
#include "nn/shares/vote_shares.h"

#include <cstdint>

namespace quorbel {

void record_shares(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    if (!run.shares.wanted()) return;
    if (single_class)
        store_single_class_shares(run.shares, j, first_class);
    else
        store_list_shares(run.shares, j, nearest_classes, nearest_distances, list_length,
                          run.share_tallies);
}

bool vote_record(const Run &run, bool single_class, int32_t first_class)
{
    if (single_class) {
        for (int i = 0; i < run.k_count; i++) predicted_by_k[i] = first_class;
        return true;
    }
    return pollx(nearest_classes, nearest_distances, const_cast<int32_t *>(run.k_list),
                 run.k_count, run.class_count, 0, list_length, run.class_weights, predicted_by_k,
                 0, run.out.stream, 0) == 0;
}

bool classify_record(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    if (!vote_record(run, single_class, first_class)) return false;
    record_shares(run, j, single_class, first_class);
    account_record(run, j, predicted_by_k, nearest_records[0], nearest_distances[0]);
    return true;
}

}  // namespace quorbel
