// The accounting of a run: each test record's outcome added to the rates
// and the confusion, the rates reported, and the naive model.  Internal to
// the engine.
#ifndef QUORBEL_NN_OUTCOME_ACCOUNTING_H
#define QUORBEL_NN_OUTCOME_ACCOUNTING_H

#include "nn/run.h"

#include <cstdint>

namespace quorbel {

// Reports each k's rate with format (the k, the count misclassified, the
// test records, the fraction), and leaves the fraction in the rates.
void report_rates(const Run &run, const char *format);

// The naive model: every test record is predicted as the majority class of
// the training set (the lowest class among equal counts); in a regression,
// as the mean outcome of the training set, added in record order.
// Returns 0, or -1 when the class counts cannot be allocated.
int naive_run(const Run &run);

// The accounting of test record j (DESIGN.md, "A run"): its predictions
// for every k counted into the rates, and its nearest neighbour for the
// message.
void account_record(const Run &run, uint32_t j, const int32_t *predicted, int32_t nearest_record,
                    double nearest_distance);

// The accounting of test record j of a regression: the squared error of
// its prediction for every k added to the rates, and its nearest
// neighbour for the message.
void account_fitted(const Run &run, uint32_t j, const double *fitted, int32_t nearest_record,
                    double nearest_distance);

// The rates' messages of a distance run, by the run's outcome kind.
const char *rates_format(const Run &run);

}  // namespace quorbel

#endif
