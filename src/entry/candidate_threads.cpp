// The candidate runs of a step, shared over the pool's threads one run at
// a time (the runs of a step differ in cost, so each thread takes the next
// when it is done, and helps with the others' once none is left).
#include "entry/candidate_threads.h"

#include "entry/sequential_runner.h"
#include "nn/buffers.h"
#include "nn/distances/difference_cache.h"
#include "nn/index_search/index_search.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quorbel {

namespace {

// Bytes of the neighbour lists an instance holds for a run of a set of
// `records` against itself (distance, record and class of every slot of
// every record's list, as the scans of whole lists keep them); the
// instances of every thread together stay within side_by_side_memory.
constexpr uint64_t list_bytes_per_slot = 16;
constexpr uint64_t side_by_side_memory = uint64_t{512} << 20;

// Within a run, the threads' shares meet at the run's end and compete for
// the caches; side by side they never meet within a step.  A run on w
// threads is taken to need within_run_slowdown / w of its time on one
// (about what the runs on 15 threads of this machine give), so a step
// goes side by side unless its rounds of runs would take longer.
constexpr uint64_t within_run_slowdown = 2;

}  // namespace

// A thread's seat, alone on its cache lines: its instance's fields change
// with every run.
struct alignas(cache_line_bytes) CandidateThreads::Seat {
    Engine engine;
    SwitchedRuns runs;
    // A run adds to its rates record by record.  The slots of neighbouring
    // candidates share cache lines, and threads that add into them at once
    // make each other's lines travel between cores at every misclassified
    // record: each thread adds into rates on lines of its own, and stores a
    // run's rates in its slot once, at its end.
    double *rates = nullptr;

    ~Seat()
    {
        release_engine_series(engine);
        free(rates);
    }
};

CandidateThreads::CandidateThreads(const SearchData &data, Engine &main, CandidateRunner &shares)
    : data_(data), main_(main), shares_(shares), threads_(main.threads)
{
}

CandidateThreads::~CandidateThreads() { release(); }

bool CandidateThreads::pay_for(uint32_t runs, uint32_t used) const
{
    if (threads_ < 2 || runs < 2) return false;
    const uint64_t records = data_.train->ncol;
    const int largest_k = largest_k_of(data_.k_list, data_.k_count);
    const uint64_t slots =
        records * (static_cast<uint64_t>(largest_k < 0 ? 0 : largest_k) + list_slots_past_largest_k);
    if (slots * list_bytes_per_slot * threads_ > side_by_side_memory) return false;
    // Runs that take the index search share their records with the threads
    // that have no run left, so side by side no thread waits for the
    // step's slowest run, and each run's index is built on one thread,
    // where within a run its build is the part that the threads shorten
    // least.
    if (!main_.difference_cache.on && index_search_pays(used, records, records)) return true;
    const uint64_t within = threads_for_run(main_, data_.train->ncol, used);
    if (within < 2) return true;
    const uint64_t rounds = (runs + threads_ - 1) / threads_;
    return rounds * within <= within_run_slowdown * runs;
}

bool CandidateThreads::open()
{
    if (seats_ != nullptr) return true;
    here_.reset(new (std::nothrow) Cancellation(main_.cancel_check, main_.cancel_context, &stop_,
                                                  main_.poll_schedule, main_.hooks.poll));
    if (here_ != nullptr) helpers_.reset(new (std::nothrow) RunHelpers(threads_, here_.get()));
    const uint32_t columns = data_.train->nrow;
    finished_.reset(new (std::nothrow) std::atomic<bool>[columns]);
    if (helpers_ == nullptr || finished_ == nullptr || !obtain_objects(seats_, threads_)) {
        release();
        return false;
    }
    for (unsigned t = 0; t < threads_; t++) {
        Seat &s = seats_[t];
        if (!s.runs.obtain(columns) || !obtain_own_lines(s.rates, static_cast<size_t>(data_.k_count))) {
            release();
            return false;
        }
        s.engine.on_pool_thread = true;
        s.engine.pool = main_.pool;
        s.engine.leaves_last_list = false;
        s.engine.regression = main_.regression;
        s.engine.shared_stop = &stop_;
        s.engine.helpers = helpers_.get();
        s.engine.seat = t;
        s.engine.hooks = main_.hooks;
        // Thread 0 is the search's own.
        if (t == 0) {
            s.engine.cancel_check = main_.cancel_check;
            s.engine.cancel_context = main_.cancel_context;
        }
        borrow_difference_cache(s.engine.difference_cache, main_.difference_cache);
    }
    return true;
}

bool CandidateThreads::tell_finished(uint32_t count, const std::function<bool(uint32_t)> &done)
{
    for (; told_ < count && finished_[told_].load(std::memory_order_acquire); told_++) {
        if (!done(told_)) {
            stop_.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    return true;
}

int CandidateThreads::run(const CandidateBatch &batch, double *rates,
                          const std::function<bool(uint32_t)> &done)
{
    if (!open()) return -1;
    const uint32_t count = batch.count;
    for (uint32_t c = 0; c < count; c++) finished_[c].store(false, std::memory_order_relaxed);
    told_ = 0;
    std::atomic<bool> failed{false};
    std::atomic<uint32_t> next{0};
    // Asked on this thread only: by thread 0 between its runs, and by the
    // pool while it waits for the others.
    Cancellation &here = *here_;
    const int k_count = data_.k_count;
    main_.pool->run(threads_, [&](unsigned w) {
        Seat &s = seats_[w];
        s.runs.take_base(batch);
        RunHelpers &helpers = *helpers_;
        // Counted as going from before it takes its first run until it
        // finds none left, so that no helper leaves while a run may still
        // post its records; counted once, not per run, since the count is
        // shared by every thread and a wide step's runs are shorter than
        // its lock's trips between them.
        helpers.run_starts();
        for (;;) {
            const uint32_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= count || failed.load(std::memory_order_relaxed) || !keep_going(here, w) ||
                (w == 0 && !tell_finished(count, done)))
                break;
            if (s.runs.rates(s.engine, 3, data_, batch, c, s.rates) != 0) {
                failed.store(true, std::memory_order_relaxed);
                break;
            }
            for (int i = 0; i < k_count; i++) rates[static_cast<size_t>(c) * k_count + i] = s.rates[i];
            finished_[c].store(true, std::memory_order_release);
        }
        helpers.run_ends();
        helpers.help(w);
    }, &here);
    if (!failed.load(std::memory_order_relaxed) && !here.stopped() && tell_finished(count, done) &&
        told_ == count)
        return 0;
    // A run that failed because the step was stopped is the stop's.
    return here.stopped() || stop_.load(std::memory_order_relaxed) ? QUORBEL_RUN_CANCELLED : -1;
}

int CandidateThreads::count_shares(const CandidateBatch &batch, const int32_t *k_positions,
                                   double *terms, int32_t *pairs)
{
    return shares_.count_shares(batch, k_positions, terms, pairs);
}

// The pool's threads end with the search, as they end with the series of
// a run that started them, whether or not the search's own instance ever
// held a series (a forward search's first run is naive): a process that
// forks must have none left running.
void CandidateThreads::release()
{
    if (seats_ == nullptr) return;
    seats_.reset();
    helpers_.reset();
    here_.reset();
    main_.pool->stop();
}

}  // namespace quorbel
