// One classification run: every test record is classified by a vote among
// its nearest training records, for every k of the list at once.  The run
// reads as its steps: choose the path, prepare the series, scan, vote,
// account, report.  This file holds the series (its buffers, set up by the
// first call and released by mode 0), the run itself and the entry points;
// the steps live beside it: the choice of scan in list_scans.cpp, the
// record-by-record scan in record_scan/, the vote and the accounting in
// outcome/.
#include "nn/distances/difference_cache.h"
#include "nn/engine_state.h"
#include "nn/index_search/path_choice.h"
#include "nn/list_scans.h"
#include "nn/nn.h"
#include "nn/outcome/accounting.h"
#include "nn/run.h"
#include "nn/pool/cancellation.h"
#include "nn/threads/threaded_scans.h"
#include "nn/pool/worker_pool.h"
#include "nn/variables_in_use.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
Matrix *within_sample_distances = nullptr;
}

namespace quorbel {

int engine_initialized = 0;
int list_length = 0;
double *nearest_distances = nullptr;
int32_t *nearest_records = nullptr;
int32_t *nearest_classes = nullptr;
int32_t *predicted_by_k = nullptr;

}  // namespace quorbel

namespace {

using namespace quorbel;

bool every_weight_zero(const Matrix *test, const double *weights)
{
    for (uint32_t v = 1; v < test->nrow; v++)
        if (weights[v] != 0.0) return false;
    return true;
}

void free_series_buffers()
{
    free(nearest_distances);
    free(nearest_records);
    free(nearest_classes);
    free(predicted_by_k);
    nearest_distances = nullptr;
    nearest_records = nearest_classes = predicted_by_k = nullptr;
}

// The series set-up: the buffers of a series, obtained once and reused by
// every call until the mode-0 release.
int initialize_series(int mode, const Run &run)
{
    int largest_k = -1;
    for (int i = 0; i < run.k_count; i++)
        if (run.k_list[i] > largest_k) largest_k = run.k_list[i];
    // A k near the top of the int range would make the length wrap; such a
    // list cannot be had, like any other failed allocation.
    const long wanted = static_cast<long>(largest_k) + 15;
    if (wanted > INT32_MAX) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", wanted);
        return -1;
    }
    list_length = static_cast<int>(wanted);

    if (alloc_some_doubles(&nearest_distances, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", static_cast<long>(list_length));
        return -1;
    }
    if (alloc_some_longs(&nearest_records, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs 4 neighbors; abort\n", static_cast<long>(list_length));
        free_series_buffers();
        return -1;
    }
    if (alloc_some_longs(&nearest_classes, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs for classes; abort\n", static_cast<long>(list_length));
        free_series_buffers();
        return -1;
    }
    if (alloc_some_longs(&predicted_by_k, run.k_count) != 0) {
        run.out.say(0, false, "Unable to get %li longs for results; abort\n", static_cast<long>(run.k_count));
        free_series_buffers();
        return -1;
    }
    difference_cache_on = 0;
    if (mode == 2) {
        const uint64_t cells = uint64_t{run.train->ncol} * run.test->ncol * (run.train->nrow - 1);
        build_difference_cache(run.train, run.test, run.out.verbosity, run.out.stream,
                               workers_for(cells, block_terms_per_worker));
    }
    within_sample_distances = nullptr;
    engine_initialized = 1;
    return 0;
}

// The columns the kernels would read: with the difference cache those of
// the weights, otherwise those of both sets, and never past any of the
// arrays (a column beyond one of them counts as not in use).
uint32_t kernel_columns(const Run &run)
{
    uint32_t limit = run.train->nrow < run.weight_count ? run.train->nrow : run.weight_count;
    if (!difference_cache_on && run.test->nrow < limit) limit = run.test->nrow;
    return limit;
}

int distance_run(int mode, Run run, const VariablesInUse *known)
{
    if (!engine_initialized && initialize_series(mode, run) != 0) return -1;
    ListedVariables listed;
    if (known != nullptr) {
        run.in_use = *known;
    } else {
        const uint32_t limit = kernel_columns(run);
        if (!listed.list(run.weights, limit)) {
            run.out.say(0, false, "Unable to get %li longs 4 variables in use; abort\n",
                        static_cast<long>(limit));
            return -1;
        }
        run.in_use = listed.in_use;
    }
    if (run.confusion != nullptr) zero_matrix(run.confusion);
    run.out.say(1, false, "Not naive, init. complete!\n");
    Cancellation cancel;
    const bool voted = scan_every_record(run, cancel);
    pollx(nullptr, nullptr, nullptr, 0, run.class_count, 0, list_length, nullptr, nullptr, 1,
          run.out.stream, 0);
    if (!voted) return -1;
    report_rates(run, "k = %ld: misclassed %f records out of %li, fraction %f\n");
    return 0;
}

void release_series()
{
    if (!engine_initialized) return;
    free_series_buffers();
    release_difference_cache();
    stop_worker_pool();
    forget_sampled_paths();
    engine_initialized = 0;
}

// A run, with the vote shares when shares is not null, and with its
// variables in use when the caller knows them (then a list without any
// means every weight is 0).
int engine_run(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
               int k_count, int leave_one_out, int class_count, Matrix *costs,
               Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
               int32_t *predictions, int verbosity, FILE *stream, int share_position,
               double *shares, const VariablesInUse *known)
{
    if (mode == 0) {
        release_series();
        return 0;
    }
    if (shares != nullptr && (share_position < 0 || share_position >= k_count || class_count < 1))
        return -1;
    for (int i = 0; i < k_count; i++) rates[i] = 0.0;

    Run run{train,         test,        weights->data, weights->ncol,
            k_list,        k_count,     leave_one_out, class_count,
            costs,         class_weights, rates,       confusion,
            want_predictions, predictions, {stream, verbosity}};
    double *tallies = nullptr;
    if (shares != nullptr) {
        if (alloc_some_doubles(&tallies, class_count) != 0) return -1;
        run.shares = {shares, test->ncol, class_count, k_list[share_position], class_weights};
        run.share_tallies = tallies;
    }
    const bool naive = test->nrow <= 1 ||
                       (known != nullptr ? known->count == 0 : every_weight_zero(test, weights->data));
    const int status = naive ? naive_run(run) : distance_run(mode, run, known);
    free(tallies);
    return status;
}

}  // namespace

namespace quorbel {

int do_nn_with_shares(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
                      int k_count, int leave_one_out, int class_count, Matrix *costs,
                      Matrix *class_weights, double *rates, Matrix *confusion,
                      int want_predictions, int32_t *predictions, int verbosity, FILE *stream,
                      int share_position, double *shares)
{
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, share_position, shares, nullptr);
}

int do_nn_listed(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
                 int k_count, int leave_one_out, int class_count, Matrix *costs,
                 Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
                 int32_t *predictions, int verbosity, FILE *stream, VariablesInUse in_use)
{
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, 0, nullptr, &in_use);
}

}  // namespace quorbel

extern "C" {

int do_nn(int mode, int reserved, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
          int k_count, int leave_one_out, int class_count, Matrix *costs, Matrix *class_weights,
          double *rates, Matrix *confusion, int want_predictions, int32_t *predictions,
          int verbosity, FILE *stream)
{
    (void)reserved;
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, 0, nullptr, nullptr);
}

}  // extern "C"
