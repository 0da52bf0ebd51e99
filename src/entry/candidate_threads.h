// A step's candidate runs side by side on the pool's threads.  Each thread
// has an engine instance of its own (its series, its vote, its path
// choice's memory) over the same training set, read only, and the
// difference cache that the search's first run built, borrowed read only;
// each candidate's rates go to a slot of their own, so that the search
// reads them in column order and scores them exactly as if its own
// instance had made the runs one after another: a run's rates are the
// same bits on any instance and any path.  A thread without a run left
// helps with the record searches of the runs still going
// (nn/threads/run_helpers.h), so that a step of fewer or costlier
// candidates than threads keeps every thread busy to its end.  The
// search's own thread keeps asking the caller's check; the others read the
// flag it sets, and nothing here calls into the host.  The shares a step
// asks for are few: they are counted one after another, by the runner
// given for them.
#ifndef QUORBEL_ENTRY_CANDIDATE_THREADS_H
#define QUORBEL_ENTRY_CANDIDATE_THREADS_H

#include "entry/candidate_runner.h"
#include "nn/engine_state.h"
#include "nn/threads/run_helpers.h"
#include "nn/variables_in_use.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorbel {

class Cancellation;

class CandidateThreads final : public CandidateRunner {
public:
    // The candidates of a search over `data`, whose own instance is `main`
    // (its thread budget is the threads they may take); `shares` counts
    // the shares.
    CandidateThreads(const SearchData &data, Engine &main, CandidateRunner &shares);
    ~CandidateThreads() override;
    CandidateThreads(const CandidateThreads &) = delete;
    CandidateThreads &operator=(const CandidateThreads &) = delete;

    // Whether a step of `runs` candidate runs, each with about `used`
    // variables in use, is faster side by side than one run after another
    // with the threads inside each run (by the runs' estimated cost and
    // the memory of an instance per thread).  The choice changes no result.
    bool pay_for(uint32_t runs, uint32_t used) const;

    // Obtains the instances and buffers of the threads (once); false when
    // memory is short for them, and the runs are then made one by one.
    bool open();

    // The runs of one step (candidate_runner.h), side by side: each run
    // done is told to `done` on the search's own thread as soon as it and
    // every run before it are done, so that a watcher of the search sees
    // the step's runs go by.
    int run(const CandidateBatch &batch, double *rates,
            const std::function<bool(uint32_t)> &done) override;
    int count_shares(const CandidateBatch &batch, const int32_t *k_positions, double *terms,
                     int32_t *pairs) override;

    // Ends every instance's series (before the search's own is released,
    // whose difference cache they borrow) and the pool's threads.
    void release();

private:
    struct Seat;

    // Tells `done` of the runs finished since it last did, in order; false
    // when `done` stops the step.
    bool tell_finished(uint32_t count, const std::function<bool(uint32_t)> &done);

    SearchData data_;
    Engine &main_;
    CandidateRunner &shares_;
    unsigned threads_;
    std::unique_ptr<Seat[]> seats_;
    // Per candidate of the open step, whether its run is done; and how
    // many of the first candidates `done` has been told of.
    std::unique_ptr<std::atomic<bool>[]> finished_;
    uint32_t told_ = 0;
    // The search's stop, set on its own thread by the check, which is
    // asked on the search's schedule from its first side-by-side step on,
    // however short each step.
    std::atomic<bool> stop_{false};
    std::unique_ptr<Cancellation> here_;
    std::unique_ptr<RunHelpers> helpers_;
};

}  // namespace quorbel

#endif
