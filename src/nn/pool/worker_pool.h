// The engine's threads: a small pool of std::threads that a run's work is
// shared over.  Worker 0 is always the caller's thread, so a run on one
// thread never leaves it; the pool's own threads are started the first
// time a run asks for them and kept until the series is released (the
// mode-0 call), so that the runs of a search do not start threads anew.
// Nothing here calls into the host: the pool's threads run only the
// engine's arithmetic on buffers obtained before they start.
#ifndef QUORBEL_NN_WORKER_POOL_H
#define QUORBEL_NN_WORKER_POOL_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel {

class Cancellation;

// Threads that a pool can start at most (the caller's included).
constexpr unsigned most_workers = 64;

// A pool of threads.  An engine instance is handed the pool its runs use;
// by default that is the process's one pool (process_pool).
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;
    ~WorkerPool() { stop(); }

    // Runs work(w) for w = 0 .. workers - 1, w = 0 on the caller's thread,
// and returns when every one has returned.  While it waits for the others
// the caller keeps polling `cancel` (when given), so that a stop asked for
// on the caller's thread reaches the workers.  Returns the workers that
// ran: fewer than asked (down to 1, the caller alone) when threads cannot
// be started; work must then cover the whole run with those.
    unsigned run(unsigned workers, const std::function<void(unsigned)> &work,
                 Cancellation *cancel);

    // Ends the pool's threads; they are started again when next needed.
    void stop();

    // Threads the pool holds now (the caller's not counted).
    unsigned threads_running();

    // Rounds of shared work handed out since the pool was made.
    unsigned long rounds_run();

private:
    void serve(unsigned worker, unsigned seen);
    unsigned grow(unsigned wanted);

    std::mutex lock_;
    std::condition_variable start_;  // a new round of work, or the end
    std::condition_variable done_;   // a share returned
    std::vector<std::thread> threads_;
    const std::function<void(unsigned)> *work_ = nullptr;
    unsigned round_ = 0;     // counts the rounds handed out since the last stop
    unsigned taking_ = 0;    // threads 1 .. taking - 1 take part in this round
    unsigned running_ = 0;   // shares of this round not yet returned
    unsigned long rounds_run_ = 0;
    bool ending_ = false;
};

// The process's one pool, never destroyed: a process that ends with its
// threads still waiting (a series never released) must not have their
// std::threads destroyed unjoined on the way out.
WorkerPool &process_pool();

}  // namespace quorbel

#endif
