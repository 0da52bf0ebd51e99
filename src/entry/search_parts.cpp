// The engine call and the scaling of a selection search, shared by the
// selection job and by the batches of runs that a worker process makes
// for a search driven from outside the library.
#include "entry/search_parts.h"

#include "entry/argument_checks.h"
#include "entry/entry_engine.h"
#include "entry/job.h"
#include "entry/knnvar.h"
#include "entry/scaling.h"
#include "entry/search_rules.h"
#include "entry/sequential_runner.h"
#include "nn/buffers.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/nn.h"
#include "nn/shares/vote_shares.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorbel {

// The training set goes in twice, so it is classified against itself. With a list of variables in
// use the run takes the listed route; with a null list it takes the route that can also count vote
// shares, here with none asked for.
int selection_engine_call(Engine &e, int mode, Matrix *train, Matrix *weights, int32_t *k_list,
                          int k_count, int class_count, double *rates,
                          const VariablesInUse *in_use)
{
    // Mode 0 makes no run: it ends the series and reads none of the other arguments, so rates is
    // left unwritten.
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

// The weights serve as the selector of what to scale, so their former values are lost. A caller
// that searches afterwards must write its starting weights again, and one that stops here must put
// the old ones back.
int scale_training_view(Matrix *train, Matrix *weights, int32_t scaling, double *scale_factors)
{
    for (uint32_t v = 0; v < weights->ncol; v++) weights->data[v] = 1.0;
    // Variable 0 is the class column; selecting it would divide the class codes by their spread.
    // The write needs at least one column.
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

// Views are made over arrays the caller owns and go back through release_view, unlike the matrices
// from make_matrix, which are released with free_matrix.
struct ViewRelease {
    void operator()(Matrix *m) const { quorbel::release_view(m); }
};
using View = std::unique_ptr<Matrix, ViewRelease>;

// The dimensions swap places: a set of 72 records and 5 columns becomes a view with nrow 5 and
// ncol 72. In the functions below train->nrow therefore counts variables and train->ncol records,
// and the first ncol values are the class codes.
View training_view(double *train_data, const int32_t *train_dim)
{
    return View(quorbel::make_view(static_cast<uint32_t>(train_dim[1]),
                                   static_cast<uint32_t>(train_dim[0]), "Training set", train_data));
}

// The limits of the selection job on the training set against itself
// (knnvar's checks, with their one line on the standard error stream; a
// regression's outcomes in place of class codes), and every candidate's
// column within the set (-1: the base weights as they are).
bool batch_within_limits(double *train_data, const int32_t *train_dim, int32_t class_count,
                         int32_t *k_list, int32_t k_count, const int32_t *columns, int32_t count,
                         bool regression)
{
    const quorbel::ArgumentBlock block{train_data, train_dim, train_data, train_dim, &class_count,
                                       k_list,     &k_count,  true,       0,         nullptr,
                                       0,          regression};
    if (!quorbel::arguments_within_limits(block)) return false;
    for (int32_t c = 0; c < count; c++)
        if (columns[c] < -1 || columns[c] >= train_dim[1]) return false;
    return true;
}

// A batch of runs (rates, or with k_positions shares) one after another
// on instance e, over views of the caller's vectors; the batch's limits
// are checked.
int run_batch(quorbel::Engine &e, double *train_data, const int32_t *train_dim, int32_t class_count,
              int32_t *k_list, int32_t k_count, const double *base_weights, const int32_t *columns,
              int32_t count, double switched, const int32_t *k_positions, double *rates,
              double *terms, int32_t *pairs)
{
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    quorbel::ListedVariables base;
    if (!base.list(base_weights, train->nrow)) return -1;
    const quorbel::SearchData data{train.get(), k_list, k_count, class_count};
    quorbel::SequentialRunner runner(e, data, 1);
    if (!runner.obtain(k_positions != nullptr)) return -1;
    const quorbel::CandidateBatch batch{base_weights, base.in_use, columns,
                                        static_cast<uint32_t>(count), switched};
    if (k_positions != nullptr) return runner.count_shares(batch, k_positions, terms, pairs);
    return runner.run(batch, rates, [](uint32_t) { return true; });
}

}  // namespace

extern "C" {

int leave_one_out_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                        int32_t *k_list, int32_t k_count, const double *weight_data,
                        double *rates)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("leave_one_out_rates");
    if (!batch_within_limits(train_data, train_dim, class_count, k_list, k_count, nullptr, 0, false))
        return -2;
    // The run's own instance, released when it goes.
    quorbel::Engine engine;
    quorbel::take_settings(engine, quorbel::default_engine);
    const int32_t first = -1;
    return run_batch(engine, train_data, train_dim, class_count, k_list, k_count, weight_data, &first,
                     1, 1.0, nullptr, rates, nullptr, nullptr);
}

int candidate_rates(double *train_data, const int32_t *train_dim, int32_t class_count,
                    int32_t *k_list, int32_t k_count, const double *base_weights,
                    const int32_t *columns, int32_t count, double switched,
                    const quorbel_run_options *options, double *rates)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("candidate_rates");
    if (!batch_within_limits(train_data, train_dim, class_count, k_list, k_count, columns, count,
                             options->regression != 0))
        return -2;
    quorbel::EntryEngine own(*options, quorbel::process_pool());
    return run_batch(own.engine(), train_data, train_dim, class_count, k_list, k_count, base_weights,
                     columns, count, switched, nullptr, rates, nullptr, nullptr);
}

int candidate_own_shares(double *train_data, const int32_t *train_dim, int32_t class_count,
                         int32_t *k_list, int32_t k_count, const double *base_weights,
                         const int32_t *columns, const int32_t *k_positions, int32_t count,
                         double switched, const quorbel_run_options *options, double *terms,
                         int32_t *pairs)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("candidate_own_shares");
    // Shares are a vote's: a regression has none.
    if (options->regression != 0 ||
        !batch_within_limits(train_data, train_dim, class_count, k_list, k_count, columns, count, false))
        return -2;
    for (int32_t c = 0; c < count; c++)
        if (k_positions[c] < 0 || k_positions[c] >= k_count) return -2;
    quorbel::EntryEngine own(*options, quorbel::process_pool());
    return run_batch(own.engine(), train_data, train_dim, class_count, k_list, k_count, base_weights,
                     columns, count, switched, k_positions, nullptr, terms, pairs);
}

int scale_for_second_search(double *train_data, const int32_t *train_dim, int32_t scaling,
                            double *scale_factors)
{
    // The dimensions are checked while still signed: a negative one would turn into a huge
    // unsigned size in the view. At least one column is also what the selector's entry 0 needs.
    if (train_dim[0] < 1 || train_dim[1] < 1) return -1;
    View train = training_view(train_data, train_dim);
    if (train == nullptr) return -1;
    // This matrix is only scratch room for the selector, so no search weights are touched; the
    // scaled values stay in train_data.
    Matrix *selector = make_matrix(1, train->nrow, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    if (selector == nullptr) return -1;
    const int scaled = quorbel::scale_training_view(train.get(), selector, scaling, scale_factors);
    free_matrix(selector);
    return scaled;
}

}  // extern "C"
