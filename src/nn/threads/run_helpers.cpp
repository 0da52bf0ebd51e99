// The posted records of a step's runs and the seats that take them.
#include "nn/threads/run_helpers.h"

#include "nn/pool/cancellation.h"
#include "nn/threads/takes.h"

namespace quorbel {

// Idle threads take items from runs that other threads have going. share() lists a Posted from its
// own stack, and its thread and those in help() draw ranges from the atomic counter without the
// lock, which guards the list, inside and running_. A seat calls run_starts() before its runs and
// run_ends() before help(), which otherwise would count its own seat as still running.
struct RunHelpers::Posted {
    const Work *work;
    Takes records;
    unsigned inside = 0;  // helpers taking from it, counted under the lock

    Posted(const Work *w, uint32_t count, uint32_t per_take) : work(w), records(count, per_take) {}
};

RunHelpers::RunHelpers(unsigned threads, Cancellation *caller)
    : threads_(threads < most_workers ? threads : most_workers), caller_(caller)
{
}

bool RunHelpers::stopped() const { return caller_ != nullptr && caller_->stopped(); }

void RunHelpers::run_starts()
{
    std::lock_guard<std::mutex> held(lock_);
    running_++;
}

void RunHelpers::run_ends()
{
    std::lock_guard<std::mutex> held(lock_);
    if (--running_ == 0) posted_or_ended_.notify_all();
}

RunHelpers::Posted *RunHelpers::most_left() const
{
    Posted *most = nullptr;
    uint32_t most_items = 0;
    for (unsigned i = 0; i < posted_count_; i++) {
        const uint32_t left = posted_[i]->records.left();
        // Starting from zero, the strict comparison skips runs with nothing left, so help() waits
        // rather than spins on them.
        if (left > most_items) {
            most = posted_[i];
            most_items = left;
        }
    }
    return most;
}

// Seat 0 asks the search's check between takes, as between runs.
void RunHelpers::take_all(Posted &p, unsigned seat)
{
    uint32_t begin, end;
    while (keep_going(caller_, seat) && p.records.take(begin, end))
        (*p.work)(seat, begin, end);
}

void RunHelpers::help(unsigned seat)
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        if (stopped()) return;
        if (Posted *p = most_left()) {
            // Counted before the lock is released, so share() cannot return and destroy p while
            // this helper uses it.
            p->inside++;
            held.unlock();
            take_all(*p, seat);
            held.lock();
            if (--p->inside == 0) left_.notify_all();
            continue;
        }
        if (running_ == 0) return;
        if (seat != 0 || caller_ == nullptr) {
            posted_or_ended_.wait(held);
            continue;
        }
        // Timed, so that seat 0 polls even while no run posts or ends.
        posted_or_ended_.wait_for(held, Cancellation::poll_interval);
        held.unlock();
        caller_->poll();
        held.lock();
    }
}

void RunHelpers::share(unsigned seat, uint32_t count, uint32_t per_take, const Work &work)
{
    Posted p(&work, count, per_take);
    {
        std::lock_guard<std::mutex> held(lock_);
        posted_[posted_count_++] = &p;
    }
    posted_or_ended_.notify_all();
    uint32_t begin, end;
    while (p.records.take(begin, end)) work(seat, begin, end);
    std::unique_lock<std::mutex> held(lock_);
    for (unsigned i = 0; i < posted_count_; i++)
        if (posted_[i] == &p) {
            // The last entry fills the gap: with p first of three, the third moves to slot 0 and
            // two remain. No helper can now join p, so inside can only fall.
            posted_[i] = posted_[--posted_count_];
            break;
        }
    left_.wait(held, [&] { return p.inside == 0; });
}

}  // namespace quorbel
