// A search's runs one after another (sequential_runner.h).
#include "entry/sequential_runner.h"

#include "nn/buffers.h"
#include "nn/nn.h"

#include <cstdlib>

namespace quorbel {

// Both members may still be null here, when obtain was not called or failed partway.
SwitchedRuns::~SwitchedRuns()
{
    free_matrix(weights_);
    free(listed_);
}

bool SwitchedRuns::obtain(uint32_t columns)
{
    // The cast comes before the addition, so the one extra entry is counted in size_t and the
    // list's size is not zero even for no columns.
    weights_ = make_matrix(1, columns, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    return weights_ != nullptr && quorbel::obtain(listed_, size_t(columns) + 1);
}

// Needs obtain first. rates and share expect weights_ to hold this base and change one column at a
// time.
void SwitchedRuns::take_base(const CandidateBatch &batch)
{
    for (uint32_t v = 0; v < weights_->ncol; v++) weights_->data[v] = batch.base[v];
}

int SwitchedRuns::rates(Engine &e, int mode, const SearchData &data, const CandidateBatch &batch,
                        uint32_t c, double *rates)
{
    const int32_t column = batch.columns[c];
    // A negative column means the base itself: nothing is switched and the batch's own list of
    // variables serves.
    if (column < 0)
        return selection_engine_call(e, mode, data.train, weights_, data.k_list, data.k_count,
                                     data.class_count, rates, &batch.in_base);
    const uint32_t j = static_cast<uint32_t>(column);
    // The weight and the list must describe the same candidate. With base 1 0 1 0, column 1 and
    // switched 1, this run reads 1 1 1 0.
    weights_->data[j] = batch.switched;
    const VariablesInUse in_use{listed_, switch_variable_in_use(batch.in_base, j, batch.switched, listed_)};
    const int status = selection_engine_call(e, mode, data.train, weights_, data.k_list, data.k_count,
                                             data.class_count, rates, &in_use);
    // Put back before the status is returned, so that after a failed run too the next candidate
    // differs from the base in its own column only.
    weights_->data[j] = batch.base[j];
    return status;
}

int SwitchedRuns::share(Engine &e, const SearchData &data, const CandidateBatch &batch, uint32_t c,
                        int k_position, double *rates, double *tallies, double *terms,
                        int32_t *pairs)
{
    const int32_t column = batch.columns[c];
    if (column >= 0) weights_->data[column] = batch.switched;
    const int status = selection_share_run(e, data.train, weights_, data.k_list, data.k_count,
                                           data.class_count, k_position, rates, tallies, terms, pairs);
    if (column >= 0) weights_->data[column] = batch.base[column];
    return status;
}

SequentialRunner::SequentialRunner(Engine &engine, const SearchData &data, int first_mode)
    : engine_(engine), data_(data), mode_(first_mode)
{
}

SequentialRunner::~SequentialRunner()
{
    free(share_rates_);
    free(tallies_);
}

bool SequentialRunner::obtain(bool shares)
{
    if (!room_.obtain(data_.train->nrow)) return false;
    if (!shares) return true;
    // The rates are scratch for share runs, overwritten by each; the tallies take one entry per
    // record and class.
    return alloc_some_doubles(&share_rates_, data_.k_count) == 0 &&
           quorbel::obtain(tallies_, size_t(data_.train->ncol) * static_cast<size_t>(data_.class_count));
}

int SequentialRunner::run(const CandidateBatch &batch, double *rates,
                          const std::function<bool(uint32_t)> &done)
{
    room_.take_base(batch);
    const size_t k_count = static_cast<size_t>(data_.k_count);
    for (uint32_t c = 0; c < batch.count; c++) {
        const int status = room_.rates(engine_, mode_, data_, batch, c, rates + c * k_count);
        // A failure ends the batch here; earlier candidates have already been handed to done.
        if (status != 0) return entry_status_of_run(status);
        // The series is open: the later runs continue it.
        mode_ = 3;
        if (!done(c)) return QUORBEL_RUN_CANCELLED;
    }
    return 0;
}

int SequentialRunner::count_shares(const CandidateBatch &batch, const int32_t *k_positions,
                                   double *terms, int32_t *pairs)
{
    // Null when obtain was called without shares.
    if (tallies_ == nullptr) return -1;
    room_.take_base(batch);
    const size_t records = data_.train->ncol;
    for (uint32_t c = 0; c < batch.count; c++) {
        // Each candidate fills 2 * records terms: with 72 records, candidate 1 starts at 144.
        const int status = room_.share(engine_, data_, batch, c, k_positions[c], share_rates_,
                                       tallies_, terms + c * 2 * records, pairs + c);
        if (status != 0) return entry_status_of_run(status);
    }
    return 0;
}

}  // namespace quorbel
