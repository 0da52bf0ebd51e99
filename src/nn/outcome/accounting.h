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

// The rates of runs over shares of a test set, from each record's terms
// (k_count x n_test, a column per record, as Run::record_terms holds them,
// the records in order): each k's terms added in record order from 0, the
// right predictions' adding nothing, then divided by the records, as
// account_record and report_rates do in one run, so the same bits.
void rates_of_record_terms(const double *terms, int k_count, uint32_t n_test, double *rates);

}  // namespace quorbel

#endif
