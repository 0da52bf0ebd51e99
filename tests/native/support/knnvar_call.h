// The entry point's 21-argument block as a test sets it up: every vector
// owned here, filled with recognisable values before the call.
#ifndef QUORBEL_TESTS_KNNVAR_CALL_H
#define QUORBEL_TESTS_KNNVAR_CALL_H

#include "support/records.h"

#include <vector>

namespace quorbel_test {

struct KnnvarCall {
    KnnvarCall(const std::vector<Record> &train, const std::vector<Record> &test,
               std::vector<int32_t> k_list, int32_t class_count);

    // Calls knnvar on the vectors below and returns its result.
    int call();

    std::vector<double> train_data;
    int32_t train_dim[2];
    std::vector<double> test_data;
    int32_t test_dim[2];
    int32_t class_count;
    std::vector<int32_t> k_list;
    int32_t k_count;
    int32_t leave_one_out = 0;
    std::vector<double> error_rates;  // starts at -5 in every entry
    int32_t all_rates = 1;
    int32_t best_k_index = -7;
    std::vector<double> weight_data;  // starts at 1 for every variable
    int32_t scaling = 0;
    std::vector<double> scale_factors;  // starts at 1
    int32_t want_predictions = 1;
    std::vector<int32_t> predictions;  // starts at -9
    int32_t backward = 0;
    int32_t max_steps = -1;
    int32_t spare_a = 0;
    int32_t spare_b = 0;
    int32_t status = 0;
};

}  // namespace quorbel_test

#endif
