// The argument block of the entry point as the two jobs see it, with the
// three views over the caller's vectors.
#ifndef QUORBEL_ENTRY_JOB_H
#define QUORBEL_ENTRY_JOB_H

#include "matrix/matrix.h"

#include <cstdint>

namespace quorbel {

struct Job {
    Matrix *train;    // "Training set": columns x records, over train_data
    Matrix *test;     // "Test set": over test_data
    Matrix *weights;  // "Weights": 1 x columns, over weight_data
    int32_t *class_count;
    int32_t *k_list;
    int32_t *k_count;
    int32_t *leave_one_out;
    double *error_rates;
    int32_t *all_rates;
    int32_t *best_k_index;
    int32_t *scaling;
    double *scale_factors;
    int32_t *want_predictions;
    int32_t *predictions;
    int32_t *backward;
    int32_t *max_steps;
    int32_t *status;
};

// Each job writes its outcome into *job.status.
void run_test_set_job(const Job &job);
void run_selection_job(const Job &job);

// Position of the lowest rate, the first among equals, by a running minimum
// that starts at 1.1; the minimum goes to *lowest.  -1 when no rate is
// below 1.1.
int32_t first_lowest_rate(const double *rates, int count, double *lowest);

}  // namespace quorbel

#endif
