// The engine call and the scaling of a selection search, shared by the
// selection job and by the single runs that a search driven from outside
// the library asks for.
#include "entry/search_parts.h"

#include "entry/argument_checks.h"
#include "entry/entry_engine.h"
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/scaling.h"
#include "entry/search_rules.h"
#include "nn/buffers.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/shares/vote_shares.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorbel {

int selection_engine_call(Engine &e, int mode, Matrix *train, Matrix *weights, int32_t *k_list,
                          int k_count, int class_count, double *rates,
                          const VariablesInUse *in_use)
{
    if (mode == 0) {
        release_engine_series(e);
        return 0;
    }
    if (in_use != nullptr)
        return do_nn_listed(e, mode, train, train, weights, k_list, k_count, 1, class_count, nullptr,
                            nullptr, rates, nullptr, 0, nullptr, 0, status_file, *in_use);
    return do_nn_with_shares(e, mode, train, train, weights, k_list, k_count, 1, class_count,
                             nullptr, nullptr, rates, nullptr, 0, nullptr, 0, status_file, 0,
                             nullptr);
}

int scale_training_view(Matrix *train, Matrix *weights, int32_t scaling, double *scale_factors)
{
    for (uint32_t v = 0; v < weights->ncol; v++) weights->data[v] = 1.0;
    weights->data[0] = 0.0;
    // The views are regular and the selector covers every row, so only the
    // median absolute deviation's work buffer can fail.
    const int scaled = scaling == 1 ? scale_matrix_rows(train, 0, 1, weights, 0, nullptr, scale_factors)
                                    : scale_matrix_rows_with_mad(train, weights, scale_factors);
    return scaled == 0 ? 0 : -1;
}

int selection_share_run(Engine &e, Matrix *train, Matrix *weights, int32_t *k_list, int k_count,
                        int class_count, int k_position, double *rates, double *tallies,
                        double *terms, int32_t *pairs)
{
    const int status = do_nn_with_shares(e, 3, train, train, weights, k_list, k_count, 1, class_count,
                                         nullptr, nullptr, rates, nullptr, 0, nullptr, 0,
                                         status_file, k_position, tallies, true);
    if (status != 0) return status;
    // Row 0 of the view holds the records' class codes.
    *pairs = own_class_share_terms(tallies, static_cast<int32_t>(train->ncol), class_count,
                                   train->data, terms);
    return *pairs < 0 ? -1 : 0;
}

}  // namespace quorbel

namespace {

struct ViewRelease {
    void operator()(Matrix *m) const { quorbel::release_view(m); }
};
using View = std::unique_ptr<Matrix, ViewRelease>;

struct FreeColumns {
    void operator()(uint32_t *p) const { free(p); }
};

View training_view(double *train_data, const int32_t *train_dim)
{
    return View(quorbel::make_view(static_cast<uint32_t>(train_dim[1]),
                                   static_cast<uint32_t>(train_dim[0]), "Training set", train_data));
}

// The limits of the selection job on the training set against itself
// (knnvar's checks, with their one line on the standard error stream), and
// every candidate's column within the set (-1: the base weights as they
// are).
bool batch_within_limits(double *train_data, const int32_t *train_dim, int32_t class_count,
                         int32_t *k_list, int32_t k_count, const int32_t *columns, int32_t count)
{
    const quorbel::ArgumentBlock block{train_data, train_dim, train_data, train_dim, &class_count,
                                       k_list,     &k_count,  true,       0,         nullptr};
    if (!quorbel::arguments_within_limits(block)) return false;
    for (int32_t c = 0; c < count; c++)
        if (columns[c] < -1 || columns[c] >= train_dim[1]) return false;
    return true;
}

}  // namespace

extern "C" {

int leave_one_out_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                        int32_t *k_list, int32_t k_count, const double *weight_data,
                        double *rates)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("leave_one_out_rates");
    if (!batch_within_limits(train_data, train_dim, class_count, k_list, k_count, nullptr, 0))
        return -2;
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    // The run's own instance, released when it goes.
    quorbel::Engine engine;
    quorbel::take_settings(engine, quorbel::default_engine);
    // The engine reads the weights only; the view is not const because the
    // engine's interface is shared with runs that scale.
    View weights(quorbel::make_view(1, train->nrow, "Weights", const_cast<double *>(weight_data)));
    if (weights == nullptr) return -1;
    const int run = quorbel::selection_engine_call(engine, 1, train.get(), weights.get(), k_list,
                                                   k_count, class_count, rates, nullptr);
    return quorbel::entry_status_of_run(run);
}

int candidate_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                    int32_t *k_list, int32_t k_count, const double *base_weights,
                    const int32_t *columns, int32_t count, double switched,
                    const quorbel_run_options *options, double *rates)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("candidate_rates");
    if (!batch_within_limits(train_data, train_dim, class_count, k_list, k_count, columns, count))
        return -2;
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    Matrix *weights = make_matrix(1, train->nrow, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    quorbel::ListedVariables base;
    uint32_t *room = nullptr;
    const bool obtained = quorbel::obtain(room, size_t(train->nrow) + 1);
    std::unique_ptr<uint32_t, FreeColumns> listed(room);
    if (weights == nullptr || !obtained || !base.list(base_weights, train->nrow)) {
        free_matrix(weights);
        return -1;
    }
    for (uint32_t v = 0; v < train->nrow; v++) weights->data[v] = base_weights[v];
    quorbel::EntryEngine own(*options);
    quorbel::Engine &engine = own.engine();
    int status = 0;
    for (int32_t c = 0; c < count && status == 0; c++) {
        const int32_t column = columns[c];
        quorbel::VariablesInUse in_use = base.in_use;
        if (column >= 0) {
            weights->data[column] = switched;
            in_use = {listed.get(), quorbel::switch_variable_in_use(base.in_use, column, switched,
                                                                    listed.get())};
        }
        status = quorbel::selection_engine_call(engine, c == 0 ? 1 : 3, train.get(), weights, k_list,
                                                k_count, class_count,
                                                rates + static_cast<size_t>(c) * k_count, &in_use);
        if (column >= 0) weights->data[column] = base_weights[column];
    }
    free_matrix(weights);
    return quorbel::entry_status_of_run(status);
}

int candidate_own_shares(double *train_data, const int32_t *train_dim, int32_t class_count,
                         int32_t *k_list, int32_t k_count, const double *base_weights,
                         const int32_t *columns, const int32_t *k_positions, int32_t count,
                         double switched, const quorbel_run_options *options, double *terms,
                         int32_t *pairs)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("candidate_own_shares");
    if (!batch_within_limits(train_data, train_dim, class_count, k_list, k_count, columns, count))
        return -2;
    for (int32_t c = 0; c < count; c++)
        if (k_positions[c] < 0 || k_positions[c] >= k_count) return -2;
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    Matrix *weights = make_matrix(1, train->nrow, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    double *rates = nullptr;
    double *tallies = nullptr;
    const size_t records = static_cast<size_t>(train_dim[0]);
    int status = weights != nullptr && alloc_some_doubles(&rates, k_count) == 0 &&
                         quorbel::obtain(tallies, records * static_cast<size_t>(class_count))
                     ? 0
                     : -1;
    if (status == 0) {
        for (uint32_t v = 0; v < train->nrow; v++) weights->data[v] = base_weights[v];
        quorbel::EntryEngine own(*options);
        quorbel::Engine &engine = own.engine();
        for (int32_t c = 0; c < count && status == 0; c++) {
            const int32_t column = columns[c];
            if (column >= 0) weights->data[column] = switched;
            status = quorbel::selection_share_run(engine, train.get(), weights, k_list, k_count,
                                                  class_count, k_positions[c], rates, tallies,
                                                  terms + static_cast<size_t>(c) * 2 * records,
                                                  pairs + c);
            if (column >= 0) weights->data[column] = base_weights[column];
        }
    }
    free(rates);
    free(tallies);
    free_matrix(weights);
    return quorbel::entry_status_of_run(status);
}

int scale_for_second_search(double *train_data, const int32_t *train_dim, int32_t scaling,
                            double *scale_factors)
{
    if (train_dim[0] < 1 || train_dim[1] < 1) return -1;
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    Matrix *selector = make_matrix(1, train->nrow, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    if (selector == nullptr) return -1;
    const int scaled = quorbel::scale_training_view(train.get(), selector, scaling, scale_factors);
    free_matrix(selector);
    return scaled;
}

}  // extern "C"
