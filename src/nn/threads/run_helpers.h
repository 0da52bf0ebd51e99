// The threads of a step whose candidates run side by side, lending a hand
// to each other's runs.  A step has few candidates beside the threads, and
// they differ in cost: on their own, the threads that end their last run
// first would wait for the slowest run of the step.  Instead, a run in the
// search of its records posts them here, and takes them itself a few at a
// time; a thread without a run of its own takes them too, from the run
// with the most left.  Which thread finds a record's list changes no bit:
// each list is found alone and its outcome held, and the run's own thread
// accounts the outcomes in record order once every record is found.
#ifndef QUORBEL_NN_RUN_HELPERS_H
#define QUORBEL_NN_RUN_HELPERS_H

#include "nn/pool/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quorbel {

class Cancellation;

class RunHelpers {
public:
    // The records of runs on `threads` threads, seats 0 .. threads - 1 of
    // the step; seat 0 is the caller's thread, which keeps asking `caller`
    // (the check of the search) while it helps or waits.
    RunHelpers(unsigned threads, Cancellation *caller);
    RunHelpers(const RunHelpers &) = delete;
    RunHelpers &operator=(const RunHelpers &) = delete;

    unsigned threads() const { return threads_; }

    // A seat is about to take runs of its own (before it takes the first),
    // and has found none left to take: while a seat may still post the
    // records of a run, the helpers keep waiting for them.
    void run_starts();
    void run_ends();

    // Seat `seat`, out of runs of its own: takes the records that the runs
    // still going post, and returns once no run is going any more, or the
    // search is stopped.
    void help(unsigned seat);

    // The run on seat `seat` shares the items 0 .. count - 1 (`per_take` at
    // a time) with the helpers: work(s, begin, end) is called on seat s's
    // thread, for items that no other call covers.  Returns once every item
    // that was taken is done; a work that returns early (a stopped run)
    // leaves the rest untaken.
    using Work = std::function<void(unsigned, uint32_t, uint32_t)>;
    void share(unsigned seat, uint32_t count, uint32_t per_take, const Work &work);

private:
    struct Posted;

    bool stopped() const;
    // The posted run with the most items left (null when none has any).
    Posted *most_left() const;
    void take_all(Posted &p, unsigned seat);

    const unsigned threads_;
    Cancellation *const caller_;
    std::mutex lock_;
    std::condition_variable posted_or_ended_;  // helpers wait for work or the step's end
    std::condition_variable left_;             // a run waits for its helpers to leave
    Posted *posted_[most_workers] = {};
    unsigned posted_count_ = 0;
    unsigned running_ = 0;  // seats with a run of their own going
};

}  // namespace quorbel

#endif
