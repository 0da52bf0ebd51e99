// A test record's outcome from its list in the series buffers: the vote,
// the vote shares and the accounting.  Internal to the engine.
#ifndef QUORBEL_NN_OUTCOME_RECORD_OUTCOME_H
#define QUORBEL_NN_OUTCOME_RECORD_OUTCOME_H

#include "nn/run.h"

#include <cstdint>

namespace quorbel {

// Record j's shares at the chosen k, from the list in the series buffers
// (the training set's single class, when it holds one).
void record_shares(const Run &run, uint32_t j, bool single_class, int32_t first_class);

// The vote of a record: the predictions of the list in the series buffers, into
// predicted_by_k: the single class, or the vote; in a regression, the mean
// outcomes into fitted_by_k.  False when the vote could
// not get its tallies: the run then has no predictions to account, and a
// failed run must not be reported as a result.
bool vote_record(const Run &run, bool single_class, int32_t first_class);

// The vote and the accounting of test record j, whose list is in the
// series buffers; a run that returns its lists stores the list instead.
bool classify_record(const Run &run, uint32_t j, bool single_class, int32_t first_class);

}  // namespace quorbel

#endif
