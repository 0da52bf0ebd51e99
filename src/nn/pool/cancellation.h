// Stopping a run between blocks of work, by the check that the caller
// gives the engine instance beside do_nn's arguments
// (quorbel_set_cancel_check in nn.h for the default instance).
//
// The caller's check is called on the caller's thread only, first_poll
// into a series of runs and then at most every poll_interval, however
// short each run (the schedule is the engine instance's, kept from one run
// to the next); the pool's threads only read the flag it sets.  Runs that a search makes side by side on
// the pool share one flag, which the search's own thread sets.  A
// cancelled run reports QUORBEL_RUN_CANCELLED (nn.h): its rates are not
// a result.
#ifndef QUORBEL_NN_CANCELLATION_H
#define QUORBEL_NN_CANCELLATION_H

#include "nn/nn.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorbel {

using PollClock = std::chrono::steady_clock::time_point (*)();

// The test hooks of the poll, an engine instance's (engine_state.h): with
// on_every_call set, every poll asks the caller's check, however soon
// after the last, so that a check reaches even a short phase of a small
// fixture and the checks of a run can be counted; clock is the clock the
// schedule reads (null: the steady clock), so that a test can make time
// pass at each reading instead of waiting for it.
struct PollHooks {
    bool on_every_call = false;
    PollClock clock = nullptr;

    std::chrono::steady_clock::time_point now() const
    {
        return clock != nullptr ? clock() : std::chrono::steady_clock::now();
    }
};

// When the caller's check was last asked.  A fresh schedule asks it
// first_poll after it was made, by the clock of the hooks it was made on.
struct PollSchedule {
    bool asked = false;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

    PollSchedule() = default;
    explicit PollSchedule(const PollHooks &hooks) : last(hooks.now()) {}
};

class Cancellation {
public:
    // check (null: none) is asked on this thread, on `schedule` as `hooks`
    // say; shared_stop, when not null, is the flag of the runs this one is
    // part of, set and read in place of the run's own.
    Cancellation(quorbel_cancel_check check, void *context, std::atomic<bool> *shared_stop,
                 PollSchedule &schedule, const PollHooks &hooks);
    Cancellation(const Cancellation &) = delete;
    Cancellation &operator=(const Cancellation &) = delete;

    // On the caller's thread, between blocks of work: asks the caller's
    // check when it is due.  True once the run is to stop.
    bool poll();

    // On any thread: whether the run is to stop.
    bool stopped() const { return stop_->load(std::memory_order_relaxed); }

    static constexpr std::chrono::milliseconds first_poll{5};
    static constexpr std::chrono::milliseconds poll_interval{50};

private:
    std::atomic<bool> own_stop_{false};
    std::atomic<bool> *stop_;
    quorbel_cancel_check check_;
    void *context_;
    PollSchedule &schedule_;
    const PollHooks hooks_;
};

// Between two pieces of a worker's share of a run: worker 0, the caller's
// thread, polls the caller's check; the others only read the flag.  True
// while the run goes on.
inline bool keep_going(Cancellation &cancel, unsigned worker)
{
    return worker == 0 ? !cancel.poll() : !cancel.stopped();
}

// The same in a phase that may also run without a cancellation (null,
// when a build is asked for outside a run): it then always goes on.
inline bool keep_going(Cancellation *cancel, unsigned worker)
{
    return cancel == nullptr || keep_going(*cancel, worker);
}

}  // namespace quorbel

#endif
