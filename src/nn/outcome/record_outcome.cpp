// A test record's outcome (record_outcome.h): its vote from the list in
// the series buffers, its shares, its accounting.
#include "nn/outcome/record_outcome.h"

#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/outcome/accounting.h"
#include "nn/outcome/mean_outcome.h"
#include "nn/outcome/vote.h"
#include "nn/shares/vote_shares.h"

#include <cstdint>

namespace quorbel {

void record_shares(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    if (!run.shares.wanted()) return;
    if (single_class)
        store_single_class_shares(run.shares, j, first_class);
    else
        store_list_shares(run.shares, j, run.engine->nearest_classes, run.engine->nearest_distances,
                          run.engine->list_length, run.share_tallies);
}

bool vote_record(const Run &run, bool single_class, int32_t first_class)
{
    Engine &e = *run.engine;
    // The means need no tallies, so unlike the vote this branch has no failure to report.
    if (run.regression) {
        mean_outcomes(run.train->data, e.nearest_records, e.nearest_distances, run.k_list,
                      run.k_count, e.list_length, e.fitted_by_k);
        return true;
    }
    // With a single class every k gets that class without reading the list, so no tallies are
    // obtained.
    if (single_class) {
        for (int i = 0; i < run.k_count; i++) e.predicted_by_k[i] = first_class;
        return true;
    }
    // Both failures, -1 for no memory and -2 for more classes than the held tallies serve, become
    // false here. The final 0 turns the trace off, which lets a k list in increasing order
    // continue the tallies of the k before.
    return engine_vote(e, e.nearest_classes, e.nearest_distances, run.k_list, run.k_count,
                       run.class_count, e.list_length, run.class_weights, e.predicted_by_k,
                       run.out.stream, 0) == 0;
}

bool classify_record(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    // Returns ahead of the vote, so such a run leaves the rates and the shares untouched.
    if (run.lists.wanted()) {
        store_run_list(run.lists, j, run.engine->nearest_records, run.engine->nearest_distances);
        return true;
    }
    // Must come before the accounting, which reads the predictions filled here; on false nothing
    // of record j is counted.
    if (!vote_record(run, single_class, first_class)) return false;
    const Engine &e = *run.engine;
    if (run.regression) {
        account_fitted(run, j, e.fitted_by_k, e.nearest_records[0], e.nearest_distances[0]);
        return true;
    }
    record_shares(run, j, single_class, first_class);
    account_record(run, j, e.predicted_by_k, e.nearest_records[0], e.nearest_distances[0]);
    return true;
}

}  // namespace quorbel
