// The pool: threads that wait for the next share of work, each with its
// own worker number.  One run's work is handed out at a time (calls into
// one loaded library do not overlap), and run_on_workers returns only
// when every share has returned, so a share's buffers outlive its use.
#include "nn/pool/worker_pool.h"

#include "nn/pool/cancellation.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel {
namespace {

struct Pool {
    std::mutex lock;
    std::condition_variable start;  // a new round of work, or the end
    std::condition_variable done;   // a share returned
    std::vector<std::thread> threads;
    const std::function<void(unsigned)> *work = nullptr;
    unsigned round = 0;     // counts the rounds handed out
    unsigned taking = 0;    // threads 1 .. taking - 1 take part in this round
    unsigned running = 0;   // shares of this round not yet returned
    bool ending = false;
};

// Never destroyed: a process that ends with the pool's threads still
// waiting (a series never released) must not have their std::threads
// destroyed unjoined on the way out.
Pool &pool = *new Pool;

// A thread started between rounds has seen the rounds before it.
void serve(unsigned worker, unsigned seen)
{
    std::unique_lock<std::mutex> held(pool.lock);
    for (;;) {
        pool.start.wait(held, [&] { return pool.ending || pool.round != seen; });
        if (pool.ending) return;
        seen = pool.round;
        if (worker >= pool.taking) continue;
        const std::function<void(unsigned)> *work = pool.work;
        held.unlock();
        (*work)(worker);
        held.lock();
        if (--pool.running == 0) pool.done.notify_all();
    }
}

// Starts threads until the pool has `wanted` besides the caller; returns
// how many it has (fewer when the system refuses a thread).
unsigned grow_pool(unsigned wanted)
{
    while (pool.threads.size() < wanted) {
        try {
            const unsigned worker = static_cast<unsigned>(pool.threads.size()) + 1;
            pool.threads.emplace_back(serve, worker, pool.round);
        } catch (...) {
            break;
        }
    }
    return static_cast<unsigned>(pool.threads.size());
}

}  // namespace

unsigned run_on_workers(unsigned workers, const std::function<void(unsigned)> &work,
                        Cancellation *cancel)
{
    if (workers > most_workers) workers = most_workers;
    const unsigned others = workers > 1 ? grow_pool(workers - 1) : 0;
    workers = 1 + (others < workers - 1 ? others : workers - 1);
    if (workers == 1) {
        work(0);
        return 1;
    }
    {
        std::lock_guard<std::mutex> held(pool.lock);
        pool.work = &work;
        pool.taking = workers;
        pool.running = workers - 1;
        pool.round++;
    }
    pool.start.notify_all();
    work(0);
    std::unique_lock<std::mutex> held(pool.lock);
    while (pool.running != 0) {
        if (cancel == nullptr) {
            pool.done.wait(held);
            continue;
        }
        pool.done.wait_for(held, Cancellation::poll_interval);
        if (pool.running == 0) break;
        held.unlock();
        cancel->poll();
        held.lock();
    }
    pool.work = nullptr;
    return workers;
}

void stop_worker_pool()
{
    {
        std::lock_guard<std::mutex> held(pool.lock);
        if (pool.threads.empty()) return;
        pool.ending = true;
    }
    pool.start.notify_all();
    for (std::thread &t : pool.threads) t.join();
    pool.threads.clear();
    std::lock_guard<std::mutex> held(pool.lock);
    pool.ending = false;
    pool.round = 0;
}

}  // namespace quorbel
