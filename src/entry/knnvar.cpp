// The host entry point, and the package's own road to the same jobs with
// named options: both wrap the caller's vectors in views, without copying,
// and hand them to the job that leave_one_out (or the selection option)
// names.
#include "entry/knnvar.h"
#include "entry/run_job.h"

#include "entry/argument_checks.h"
#include "entry/entry_engine.h"
#include "entry/job.h"
#include "matrix/matrix.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/nn.h"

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

namespace quorbel {
namespace {

// The two roads' common body: the views over the caller's vectors, the
// limits checked, and the job that `selection` names (knnvar's
// leave_one_out; the package's leave-one-out test-set job has the
// training set as its test set), its runs on instance e.
void run_block(Engine &e, bool selection, double *train_data, int32_t *train_dim, double *test_data, int32_t *test_dim,
               int32_t *class_count, int32_t *k_list, int32_t *k_count, int32_t *leave_one_out,
               double *error_rates, int32_t *all_rates, int32_t *best_k_index, double *weight_data,
               int32_t *scaling, double *scale_factors, int32_t *want_predictions,
               int32_t *predictions, int32_t *backward, int32_t *max_steps, int32_t *status,
               double *shares, double *record_terms, const quorbel_run_options &options,
               const quorbel_search_observer *observer, double *fitted = nullptr)
{
    const bool regression = options.regression != 0;
    const ArgumentBlock block{train_data, train_dim,     test_data,          test_dim,
                              class_count, k_list,       k_count,            *leave_one_out != 0,
                              *scaling,   scale_factors, options.predict_k,  regression};
    // The limits of a leave-one-out run are a selection's: k below the
    // training records, one set.
    if (!arguments_within_limits(block)) {
        *status = -2;
        return;
    }
    Matrix *train = make_view(static_cast<uint32_t>(train_dim[1]), static_cast<uint32_t>(train_dim[0]),
                              "Training set", train_data);
    Matrix *test = make_view(static_cast<uint32_t>(test_dim[1]), static_cast<uint32_t>(test_dim[0]),
                             "Test set", test_data);
    Matrix *weights = train ? make_view(1, train->nrow, "Weights", weight_data) : nullptr;
    if (train == nullptr || test == nullptr || weights == nullptr) {
        *status = -1;
    } else {
        JobResults results{0, *best_k_index, *scaling, *leave_one_out};
        const Job job{train,         test,          weights,          *class_count,
                      k_list,        *k_count,      *all_rates,       *scaling,
                      *want_predictions, *backward != 0, *max_steps,  *status == 2,
                      error_rates,   scale_factors, predictions,      shares,
                      record_terms,  &options,      &e,            &results,         observer,
                      fitted};
        // Vote shares, and the finer ranking that counts them and errors
        // as whole numbers, are a vote's: a regression has neither.  A
        // record's terms are a test-set job's.
        if ((selection && (shares != nullptr || record_terms != nullptr)) ||
            (regression && (shares != nullptr || (selection && options.finer_ties != 0))))
            results.status = -2;
        else if (selection)
            run_selection_job(job);
        else
            run_test_set_job(job);
        *status = results.status;
        *best_k_index = results.best_k_index;
        *scaling = results.scaling;
        *leave_one_out = results.leave_one_out;
    }
    release_view(weights);
    release_view(test);
    release_view(train);
}

const quorbel_run_options knnvar_options = QUORBEL_RUN_OPTIONS_DEFAULTS;

// The watcher of knnvar's selections, for native callers that follow one.
const quorbel_search_observer *knnvar_observer = nullptr;

}  // namespace
}  // namespace quorbel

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
    quorbel::run_block(quorbel::default_engine, *leave_one_out != 0, train_data, train_dim, test_data, test_dim, class_count, k_list, k_count,
                       leave_one_out, error_rates, all_rates, best_k_index, weight_data, scaling,
                       scale_factors, want_predictions, predictions, backward, max_steps, status,
                       nullptr, nullptr, quorbel::knnvar_options, quorbel::knnvar_observer);
    return 0;
}

void quorbel_run_job(quorbel_run_data *run, const quorbel_run_options *options)
{
    const quorbel_run_options &o = *options;
    int32_t leave_one_out = o.selection != 0 || o.leave_one_out != 0;
    int32_t all_rates = 1;
    int32_t want_predictions = run->predictions != nullptr;
    int32_t scaling = o.scaling;
    int32_t backward = o.backward;
    int32_t max_steps = o.max_steps;
    int32_t *test_dim = leave_one_out ? run->train_dim : run->test_dim;
    double *test_data = leave_one_out ? run->train_data : run->test_data;
    run->status = o.cache != 0 ? 2 : 0;
    const quorbel::EngineCall call;
    if (!call.held()) {
        run->status = quorbel::refuse_overlapping_call("quorbel_run_job");
        return;
    }
    quorbel::EntryEngine own(o, quorbel::process_pool());
    quorbel::run_block(own.engine(), o.selection != 0, run->train_data, run->train_dim, test_data, test_dim, &run->class_count,
                       run->k_list, &run->k_count, &leave_one_out, run->error_rates, &all_rates,
                       &run->best_k_index, run->weights, &scaling, run->scale_factors,
                       &want_predictions, run->predictions, &backward, &max_steps, &run->status,
                       o.shares != 0 ? run->shares : nullptr,
                       o.record_terms != 0 ? run->record_terms : nullptr, o, run->observer,
                       run->fitted);
    // A selection writes back whether its scaled search won; the test-set
    // job divides both sets for either nonzero code.
    run->scaled = o.selection != 0 ? scaling == 1 : o.scaling == 1 || o.scaling == 2;
}

const quorbel_search_observer *quorbel_set_search_observer(const quorbel_search_observer *next)
{
    const quorbel_search_observer *previous = quorbel::knnvar_observer;
    quorbel::knnvar_observer = next;
    return previous;
}

}  // extern "C"
