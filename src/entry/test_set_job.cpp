// The test-set job: one run of the test set against the training set,
// then the best k; the predictions and shares (or, in a regression, the
// mean outcomes) at the named road's predict_k.
#include "entry/job.h"
#include "entry/run_job.h"
#include "entry/knnvar.h"
#include "entry/scaling.h"
#include "entry/search_rules.h"
#include "nn/fitted_run.h"
#include "nn/nn.h"
#include "nn/outcome/accounting.h"
#include "nn/shares/vote_shares.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quorbel {
namespace {

// Divides both data sets by the caller's spreads, for the variables whose
// weight is positive; the class column's weight is set to 0 first, so the
// class codes are never touched.  A leave-one-out run's test set is its
// training set, divided once.  Returns 0, or scale_matrix_rows' refusal
// (both sets then as they were, or the training set alone scaled: the job
// fails either way).
int scale_both_sets(const Job &job)
{
    job.weights->data[0] = 0.0;
    const int train = scale_matrix_rows(job.train, 0, 1, job.weights, 1, nullptr, job.scale_factors);
    if (train != 0 || job.test->data == job.train->data) return train;
    return scale_matrix_rows(job.test, 0, 1, job.weights, 1, nullptr, job.scale_factors);
}

// One run of the job's sets with the k list given; the predictions and
// shares (when asked for) at its first k, or none; each record's terms of
// the rates to record_terms, when not null.
int test_set_run(const Job &job, int32_t *k_list, int k_count, double *rates, bool predicting,
                 double *record_terms)
{
    const int leave_one_out = job.options != nullptr && job.options->leave_one_out != 0;
    if (job.engine->regression)
        return do_nn_fitted(*job.engine, 1, job.train, job.test, job.weights, k_list, k_count,
                            leave_one_out, rates, predicting ? job.fitted : nullptr, 0, status_file,
                            record_terms);
    return do_nn_with_shares(*job.engine, 1, job.train, job.test, job.weights, k_list, k_count,
                             leave_one_out, job.class_count, nullptr, nullptr, rates, nullptr,
                             predicting ? job.want_predictions : 0,
                             predicting ? job.predictions : nullptr, 0, status_file, 0,
                             predicting ? job.shares : nullptr, false, record_terms);
}

int32_t largest_k(const int32_t *k_list, int k_count)
{
    int32_t largest = 0;
    for (int i = 0; i < k_count; i++)
        if (k_list[i] > largest) largest = k_list[i];
    return largest;
}

struct FreeBuffer {
    void operator()(void *p) const { free(p); }
};

// The job's rates (k_count of them, to rates) with the predictions at
// predict_k.  Every record's list holds its largest k + 15 nearest, so the
// rates of the k list come from a list of that length whatever predict_k
// is: a predict_k within it goes first in the list of one run (a longer
// k list, the same list length); one above it predicts in a run of its
// own, with the longer list it needs, after the run of the k list.  The
// records' terms, when kept, are those of the k list's rates.
int run_predicting_at(const Job &job, int32_t predict_k, double *rates)
{
    const int k_count = job.k_count;
    if (predict_k <= 0 || predict_k == job.k_list[0])
        return test_set_run(job, job.k_list, k_count, rates, true, job.record_terms);
    const bool within = predict_k <= largest_k(job.k_list, k_count);
    double *room = nullptr;
    if (alloc_some_doubles(&room, within ? k_count + 1 : 1) != 0) return -1;
    const std::unique_ptr<double, FreeBuffer> owned_room(room);
    if (within) {
        int32_t *listed = nullptr;
        if (alloc_some_longs(&listed, k_count + 1) != 0) return -1;
        const std::unique_ptr<int32_t, FreeBuffer> owned(listed);
        listed[0] = predict_k;
        for (int i = 0; i < k_count; i++) listed[i + 1] = job.k_list[i];
        // The terms of predict_k's position, first, are not the job's.
        const size_t records = job.test->ncol;
        std::vector<double> terms;
        if (job.record_terms != nullptr) {
            try {
                terms.resize((static_cast<size_t>(k_count) + 1) * records);
            } catch (const std::bad_alloc &) {
                return -1;
            }
        }
        const int run = test_set_run(job, listed, k_count + 1, room, true,
                                     terms.empty() ? nullptr : terms.data());
        for (int i = 0; i < k_count; i++) rates[i] = room[i + 1];
        for (size_t j = 0; !terms.empty() && j < records; j++)
            memcpy(job.record_terms + j * k_count, terms.data() + j * (k_count + 1) + 1,
                   sizeof(double) * k_count);
        return run;
    }
    const int run = test_set_run(job, job.k_list, k_count, rates, false, job.record_terms);
    // The longer list is another shape of the series.
    release_engine_series(*job.engine);
    if (run != 0) return run;
    return test_set_run(job, &predict_k, 1, room, true, nullptr);
}

}  // namespace

void run_test_set_job(const Job &job)
{
    double *run_rates = nullptr;
    if (alloc_some_doubles(&run_rates, job.k_count) != 0) {
        job.results->status = -1;
        return;
    }
    const bool scaled = job.scaling == 1 || job.scaling == 2;
    const int32_t predict_k = job.options != nullptr ? job.options->predict_k : 0;
    const int run = scaled && scale_both_sets(job) != 0 ? -1 : run_predicting_at(job, predict_k, run_rates);
    if (run == 0) {
        double lowest = ABOVE_ANY_RATE;
        const int32_t best = first_lowest_rate(run_rates, job.k_count, &lowest);
        if (job.all_rates == 1) {
            for (int i = 0; i < job.k_count; i++) job.error_rates[i] = run_rates[i];
        } else if (job.all_rates == 0) {
            job.error_rates[0] = lowest;
        }
        if (best >= 0) job.results->best_k_index = best;
    }
    free(run_rates);
    release_engine_series(*job.engine);
    job.results->status = entry_status_of_run(run);
}

}  // namespace quorbel

void quorbel_rates_of_record_terms(const double *terms, int32_t k_count, int32_t records,
                                   double *rates, int32_t *best_k_index)
{
    quorbel::rates_of_record_terms(terms, k_count, static_cast<uint32_t>(records), rates);
    double lowest = ABOVE_ANY_RATE;
    const int32_t best = first_lowest_rate(rates, k_count, &lowest);
    if (best >= 0) *best_k_index = best;
}
