// Stopping a run between blocks of work, and the number of threads a run
// may use: the two settings a caller gives the engine beyond do_nn's
// arguments (quorbel_set_threads, quorbel_set_cancel_check in nn.h).
//
// The caller's check is called on the caller's thread only, first_poll
// into a run and then at most every poll_interval; the pool's threads
// only read the flag it sets.  A cancelled run reports -1, as a run that
// could not get its memory: its rates are not a result.
#ifndef QUORBEL_NN_CANCELLATION_H
#define QUORBEL_NN_CANCELLATION_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorbel {

// Threads a run may use (quorbel_set_threads; 1 unless the caller opts in).
unsigned threads_asked();

// A test hook: with it set, runs share their work over the threads asked
// for whatever their size, so that small fixtures take the threaded paths.
extern bool threads_on_every_run;

class Cancellation {
public:
    Cancellation();

    // On the caller's thread, between blocks of work: asks the caller's
    // check when it is due.  True once the run is to stop.
    bool poll();

    // On any thread: whether the run is to stop.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    static constexpr std::chrono::milliseconds first_poll{5};
    static constexpr std::chrono::milliseconds poll_interval{50};

private:
    std::atomic<bool> stop_{false};
    bool asked_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Between two pieces of a worker's share of a run: worker 0, the caller's
// thread, polls the caller's check; the others only read the flag.  True
// while the run goes on.
inline bool keep_going(Cancellation &cancel, unsigned worker)
{
    return worker == 0 ? !cancel.poll() : !cancel.stopped();
}

}  // namespace quorbel

#endif
