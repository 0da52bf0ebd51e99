// The engine's threads: a small pool of std::threads that a run's work is
// shared over.  Worker 0 is always the caller's thread, so a run on one
// thread never leaves it; the pool's own threads are started the first
// time a run asks for them and kept until the series is released (the
// mode-0 call), so that the runs of a search do not start threads anew.
// Nothing here calls into the host: the pool's threads run only the
// engine's arithmetic on buffers obtained before they start.
#ifndef QUORBEL_NN_WORKER_POOL_H
#define QUORBEL_NN_WORKER_POOL_H

#include <functional>

namespace quorbel {

class Cancellation;

// Runs work(w) for w = 0 .. workers - 1, w = 0 on the caller's thread,
// and returns when every one has returned.  While it waits for the others
// the caller keeps polling `cancel` (when given), so that a stop asked for
// on the caller's thread reaches the workers.  Returns the workers that
// ran: fewer than asked (down to 1, the caller alone) when threads cannot
// be started; work must then cover the whole run with those.
unsigned run_on_workers(unsigned workers, const std::function<void(unsigned)> &work,
                        Cancellation *cancel);

// Threads that run_on_workers can start at most (the caller's included).
constexpr unsigned most_workers = 64;

// Ends the pool's threads; they are started again when next needed.
void stop_worker_pool();

}  // namespace quorbel

#endif
