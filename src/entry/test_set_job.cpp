// The test-set job: one classification run of the test set against the
// training set, then the best k.
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/scaling.h"
#include "entry/search_rules.h"
#include "nn/nn.h"
#include "nn/shares/vote_shares.h"

#include <cstdlib>

namespace quorbel {

// Divides both data sets by the caller's spreads, for the variables whose
// weight is positive; the class column's weight is set to 0 first, so the
// class codes are never touched.  A leave-one-out run's test set is its
// training set, divided once.
void scale_both_sets(const Job &job)
{
    job.weights->data[0] = 0.0;
    scale_matrix_rows(job.train, 0, 1, job.weights, 1, nullptr, job.scale_factors);
    if (job.test->data != job.train->data)
        scale_matrix_rows(job.test, 0, 1, job.weights, 1, nullptr, job.scale_factors);
}

void run_test_set_job(const Job &job)
{
    double *run_rates = nullptr;
    if (alloc_some_doubles(&run_rates, *job.k_count) != 0) {
        *job.status = -1;
        return;
    }
    if (*job.scaling == 1 || *job.scaling == 2) scale_both_sets(job);
    const int run = do_nn_with_shares(*job.engine, 1, job.train, job.test, job.weights, job.k_list,
                                      *job.k_count, *job.leave_one_out, *job.class_count, nullptr,
                                      nullptr, run_rates, nullptr, *job.want_predictions,
                                      job.predictions, 0, status_file, 0, job.shares);
    if (run == 0) {
        double lowest = ABOVE_ANY_RATE;
        const int32_t best = first_lowest_rate(run_rates, *job.k_count, &lowest);
        if (*job.all_rates == 1) {
            for (int i = 0; i < *job.k_count; i++) job.error_rates[i] = run_rates[i];
        } else if (*job.all_rates == 0) {
            job.error_rates[0] = lowest;
        }
        if (best >= 0) *job.best_k_index = best;
    }
    free(run_rates);
    release_engine_series(*job.engine);
    *job.status = entry_status_of_run(run);
}

}  // namespace quorbel
