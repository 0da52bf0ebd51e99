// The host entry point: wraps the caller's vectors in views, without
// copying, and hands them to the job that leave_one_out names.
#include "entry/knnvar.h"
#include "entry/knnvar_shares.h"

#include "entry/argument_checks.h"
#include "entry/job.h"
#include "matrix/matrix.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"

#include <cstdlib>

extern "C" {
FILE *status_file = nullptr;
}

namespace quorbel {

Matrix *make_view(uint32_t nrow, uint32_t ncol, const char *name, double *data)
{
    Matrix *m = make_matrix(nrow, ncol, name, STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    if (m != nullptr) m->data = data;
    return m;
}

void release_view(Matrix *m)
{
    free(m);
}

}  // namespace quorbel

namespace {

// The job that leave_one_out names, on the caller's vectors, with the runs
// on instance e.
void run_knnvar(quorbel::Engine &e, double *train_data, int32_t *train_dim, double *test_data,
                int32_t *test_dim, int32_t *class_count, int32_t *k_list, int32_t *k_count,
                int32_t *leave_one_out, double *error_rates, int32_t *all_rates,
                int32_t *best_k_index, double *weight_data, int32_t *scaling,
                double *scale_factors, int32_t *want_predictions, int32_t *predictions,
                int32_t *backward, int32_t *max_steps, int32_t *status, double *shares)
{
    const quorbel::ArgumentBlock block{train_data, train_dim, test_data, test_dim,
                                       class_count, k_list,   k_count,   *leave_one_out != 0};
    if (!quorbel::arguments_within_limits(block)) {
        *status = -2;
        return;
    }
    using quorbel::make_view;
    using quorbel::release_view;
    Matrix *train = make_view(static_cast<uint32_t>(train_dim[1]), static_cast<uint32_t>(train_dim[0]),
                              "Training set", train_data);
    Matrix *test = make_view(static_cast<uint32_t>(test_dim[1]), static_cast<uint32_t>(test_dim[0]),
                             "Test set", test_data);
    Matrix *weights = train ? make_view(1, train->nrow, "Weights", weight_data) : nullptr;
    if (train == nullptr || test == nullptr || weights == nullptr) {
        *status = -1;
    } else {
        quorbel::Job job{train,        test,         weights,     class_count,
                         k_list,       k_count,      leave_one_out, error_rates,
                         all_rates,    best_k_index, scaling,     scale_factors,
                         want_predictions, predictions, backward, max_steps,
                         status,       shares};
        job.engine = &e;
        if (*leave_one_out != 0 && shares != nullptr)
            *status = -2;
        else if (*leave_one_out != 0)
            quorbel::run_selection_job(job);
        else
            quorbel::run_test_set_job(job);
    }
    release_view(weights);
    release_view(test);
    release_view(train);
}

}  // namespace

extern "C" {

int knnvar(double *train_data, int32_t *train_dim, double *test_data, int32_t *test_dim,
           int32_t *class_count, int32_t *k_list, int32_t *k_count, int32_t *leave_one_out,
           double *error_rates, int32_t *all_rates, int32_t *best_k_index, double *weight_data,
           int32_t *scaling, double *scale_factors, int32_t *want_predictions,
           int32_t *predictions, int32_t *backward, int32_t *max_steps, void *spare_a,
           void *spare_b, int32_t *status)
{
    (void)spare_a;
    (void)spare_b;
    const quorbel::EngineCall call;
    if (!call.held()) {
        *status = quorbel::refuse_overlapping_call("knnvar");
        return 0;
    }
    run_knnvar(quorbel::default_engine, train_data, train_dim, test_data, test_dim, class_count,
               k_list, k_count, leave_one_out, error_rates, all_rates, best_k_index, weight_data,
               scaling, scale_factors, want_predictions, predictions, backward, max_steps, status,
               nullptr);
    return 0;
}

int knnvar_with_shares(double *train_data, int32_t *train_dim, double *test_data,
                       int32_t *test_dim, int32_t *class_count, int32_t *k_list, int32_t *k_count,
                       int32_t *leave_one_out, double *error_rates, int32_t *all_rates,
                       int32_t *best_k_index, double *weight_data, int32_t *scaling,
                       double *scale_factors, int32_t *want_predictions, int32_t *predictions,
                       int32_t *backward, int32_t *max_steps, int32_t *status, double *shares)
{
    const quorbel::EngineCall call;
    if (!call.held()) {
        *status = quorbel::refuse_overlapping_call("knnvar_with_shares");
        return 0;
    }
    quorbel::Engine engine;
    quorbel::take_settings(engine, quorbel::default_engine);
    run_knnvar(engine, train_data, train_dim, test_data, test_dim, class_count, k_list, k_count,
               leave_one_out, error_rates, all_rates, best_k_index, weight_data, scaling,
               scale_factors, want_predictions, predictions, backward, max_steps, status, shares);
    return 0;
}

}  // extern "C"
