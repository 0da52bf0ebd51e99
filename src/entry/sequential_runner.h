// A search's runs one after another on one engine instance, and the room
// in which any instance makes a run with one column switched from the
// base weights (the one place where a column is switched, run and put
// back).  The selection job makes its first runs, its shares and the
// steps that do not pay for threads so; a worker process answers its
// batches so over the data it holds.
#ifndef QUORBEL_ENTRY_SEQUENTIAL_RUNNER_H
#define QUORBEL_ENTRY_SEQUENTIAL_RUNNER_H

#include "entry/candidate_runner.h"

#include <cstdint>

namespace quorbel {

// A weights vector that one instance's runs read, and the list of a
// candidate's variables in use.
class SwitchedRuns {
public:
    SwitchedRuns() = default;
    ~SwitchedRuns();
    SwitchedRuns(const SwitchedRuns &) = delete;
    SwitchedRuns &operator=(const SwitchedRuns &) = delete;

    // Room for weights of `columns` columns; false when memory is short.
    bool obtain(uint32_t columns);

    // The base weights of the batch's runs, copied once a batch.
    void take_base(const CandidateBatch &batch);

    // Run c of the batch on instance e in the given engine mode, its rates
    // to rates.  Returns the engine's status.
    int rates(Engine &e, int mode, const SearchData &data, const CandidateBatch &batch, uint32_t c,
              double *rates);

    // Run c's own-class share at k_list[k_position] (selection_share_run,
    // with its room), its terms to terms and their pairs to *pairs.
    int share(Engine &e, const SearchData &data, const CandidateBatch &batch, uint32_t c,
              int k_position, double *rates, double *tallies, double *terms, int32_t *pairs);

private:
    Matrix *weights_ = nullptr;
    uint32_t *listed_ = nullptr;
};

class SequentialRunner final : public CandidateRunner {
public:
    // The runs of a series on instance `engine`, the first in engine mode
    // first_mode (1, or 2 to build the difference cache), later ones
    // continuing it.
    SequentialRunner(Engine &engine, const SearchData &data, int first_mode);
    ~SequentialRunner() override;
    SequentialRunner(const SequentialRunner &) = delete;
    SequentialRunner &operator=(const SequentialRunner &) = delete;

    // Room for its runs (and shares, when they may be asked for); false
    // when memory is short.
    bool obtain(bool shares);

    int run(const CandidateBatch &batch, double *rates,
            const std::function<bool(uint32_t)> &done) override;
    int count_shares(const CandidateBatch &batch, const int32_t *k_positions, double *terms,
                     int32_t *pairs) override;

private:
    Engine &engine_;
    SearchData data_;
    int mode_;
    SwitchedRuns room_;
    double *share_rates_ = nullptr;
    double *tallies_ = nullptr;
};

}  // namespace quorbel

#endif
