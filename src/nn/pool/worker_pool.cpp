// The pool: threads that wait for the next share of work, each with its
// own worker number.  One run's work is handed out at a time (calls into
// one loaded library do not overlap), and run returns only when every
// share has returned, so a share's buffers outlive its use.
#include "nn/pool/worker_pool.h"

#include "nn/pool/cancellation.h"

namespace quorbel {

WorkerPool &process_pool()
{
    static WorkerPool &pool = *new WorkerPool;
    return pool;
}

// A thread started between rounds has seen the rounds before it.
void WorkerPool::serve(unsigned worker, unsigned seen)
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        start_.wait(held, [&] { return ending_ || round_ != seen; });
        if (ending_) return;
        seen = round_;
        if (worker >= taking_) continue;
        const std::function<void(unsigned)> *work = work_;
        held.unlock();
        (*work)(worker);
        held.lock();
        if (--running_ == 0) done_.notify_all();
    }
}

// Starts threads until the pool has `wanted` besides the caller; returns
// how many it has (fewer when the system refuses a thread).
unsigned WorkerPool::grow(unsigned wanted)
{
    while (threads_.size() < wanted) {
        try {
            const unsigned worker = static_cast<unsigned>(threads_.size()) + 1;
            threads_.emplace_back(&WorkerPool::serve, this, worker, round_);
        } catch (...) {
            break;
        }
    }
    return static_cast<unsigned>(threads_.size());
}

unsigned WorkerPool::run(unsigned workers, const std::function<void(unsigned)> &work,
                         Cancellation *cancel)
{
    if (workers > most_workers) workers = most_workers;
    const unsigned others = workers > 1 ? grow(workers - 1) : 0;
    workers = 1 + (others < workers - 1 ? others : workers - 1);
    if (workers == 1) {
        work(0);
        return 1;
    }
    {
        std::lock_guard<std::mutex> held(lock_);
        work_ = &work;
        taking_ = workers;
        running_ = workers - 1;
        round_++;
        rounds_run_++;
    }
    start_.notify_all();
    work(0);
    std::unique_lock<std::mutex> held(lock_);
    while (running_ != 0) {
        if (cancel == nullptr) {
            done_.wait(held);
            continue;
        }
        done_.wait_for(held, Cancellation::poll_interval);
        if (running_ == 0) break;
        held.unlock();
        cancel->poll();
        held.lock();
    }
    work_ = nullptr;
    return workers;
}

void WorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> held(lock_);
        if (threads_.empty()) return;
        ending_ = true;
    }
    start_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> held(lock_);
    ending_ = false;
    round_ = 0;
}

unsigned WorkerPool::threads_running()
{
    std::lock_guard<std::mutex> held(lock_);
    return static_cast<unsigned>(threads_.size());
}

unsigned long WorkerPool::rounds_run()
{
    std::lock_guard<std::mutex> held(lock_);
    return rounds_run_;
}

}  // namespace quorbel
