/*
 * Holds one complete knnvar argument block: the constructor turns records into matrices and sizes
 * the other vectors to match, and call() passes pointers to these members, so whatever knnvar
 * writes stays here for the test to read.
 */
#include "support/knnvar_call.h"

#include "quorbel.h"

namespace quorbel_test {

KnnvarCall::KnnvarCall(const std::vector<Record> &train, const std::vector<Record> &test,
                       std::vector<int32_t> ks, int32_t classes)
    : class_count(classes), k_list(std::move(ks))
{
    int dim[2];
    train_data = r_matrix(train, dim);
    train_dim[0] = dim[0];
    train_dim[1] = dim[1];
    test_data = r_matrix(test, dim);
    test_dim[0] = dim[0];
    test_dim[1] = dim[1];
    k_count = k_list.size();
    error_rates.assign(k_list.size(), -5.0);
    weight_data.assign(train_dim[1], 1.0);
    scale_factors.assign(train_dim[1], 1.0);
    // An empty test set still gets one entry, so data() points at real storage.
    predictions.assign(test_dim[0] > 0 ? test_dim[0] : 1, -9);
}

int KnnvarCall::call()
{
    return knnvar(train_data.data(), train_dim, test_data.data(), test_dim, &class_count,
                  k_list.data(), &k_count, &leave_one_out, error_rates.data(), &all_rates,
                  &best_k_index, weight_data.data(), &scaling, scale_factors.data(),
                  &want_predictions, predictions.data(), &backward, &max_steps, &spare_a, &spare_b,
                  &status);
}

}  // namespace quorbel_test
