// The caller limits that the entry point's argument block lets it check.
#ifndef QUORBEL_ENTRY_ARGUMENT_CHECKS_H
#define QUORBEL_ENTRY_ARGUMENT_CHECKS_H

#include <cstdint>

namespace quorbel {

struct ArgumentBlock {
    const double *train_data;
    const int32_t *train_dim;
    const double *test_data;
    const int32_t *test_dim;
    const int32_t *class_count;
    const int32_t *k_list;
    const int32_t *k_count;
    bool selection;  // leave_one_out nonzero
    int32_t scaling;
    const double *scale_factors;
    int32_t predict_k = 0;  // the named road's: 0 (the first k), or a k as the list's
    bool regression = false;  // the named road's: column 0 holds numeric outcomes
};

// True when every checked limit holds; otherwise writes one line naming the
// first argument that breaks one to the standard error stream.
bool arguments_within_limits(const ArgumentBlock &args);

}  // namespace quorbel

#endif
