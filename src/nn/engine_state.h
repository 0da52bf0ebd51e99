// The engine's state as an instance: the buffers and shape of a series,
// the vote's tallies, the scan of small sets' room, the difference cache,
// the path choice's memory, and the thread budget, cancellation and test
// hooks its runs are given.  Every run is given an instance; do_nn, pollx and
// knnvar keep their contracts on the default instance, while the
// package's own entries and the threads of a search hold instances of
// their own, so that one process can hold many series at once.  Internal
// to the engine (and its tests).
#ifndef QUORBEL_NN_ENGINE_STATE_H
#define QUORBEL_NN_ENGINE_STATE_H

#include "matrix/matrix.h"
#include "nn/distances/difference_cache.h"
#include "nn/index_search/path_choice.h"
#include "nn/nn.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"
#include "nn/small_sets/small_set_scan.h"

#include <atomic>
#include <cstdint>

namespace quorbel {

class RunHelpers;

// The test hooks of an instance's runs, which leave every result as it is
// and change only the path or the poll: with threads_on_every_run set, runs
// share their work over the threads asked for whatever their size (and
// small sets take no scan of their own), so that small fixtures take the
// threaded paths; poll is the poll's (cancellation.h).
struct RunHooks {
    bool threads_on_every_run = false;
    PollHooks poll;
};

struct Engine {
    // Series buffers, held from the initializing call to the mode-0
    // release, with the shape they were obtained for: a later call of the
    // series with a longer k list, a larger k or more classes would reach
    // past them, and is refused.
    int engine_initialized = 0;
    int list_length = 0;
    double *nearest_distances = nullptr;
    int32_t *nearest_records = nullptr;
    int32_t *nearest_classes = nullptr;
    int32_t *predicted_by_k = nullptr;
    double *fitted_by_k = nullptr;  // a regression's predictions, per k
    int series_k_count = 0;
    int series_class_count = 0;

    // Vote buffers, held from the first vote of a call to the end of the
    // call, with the classes they were obtained for.
    int vote_ready = 0;
    double *vote_tallies = nullptr;
    double *extended_tallies = nullptr;
    int vote_class_count = 0;

    // The difference cache and its switch (difference_cache.h).
    DifferenceCache difference_cache;

    // The scan of small sets' room, kept from run to run of the series.
    SmallSetRoom small_set_room;

    // What the samples of the series' runs found (path_choice.h).
    SampledPaths sampled_paths;

    // The outcome kind of every run on the instance: false, classes (the
    // class row holds class codes, a run votes); true, a regression (the
    // class row holds numeric outcomes, a run averages them: run.h).
    // Every path lists the same neighbours either way.
    bool regression = false;

    // Threads each run may use, the caller's own included, and the pool
    // they come from (the process's one pool unless one is handed in).
    unsigned threads = 1;
    WorkerPool *pool = &process_pool();
    // The caller's check, called only on the thread that owns the
    // instance; an instance on a pool thread has none and reads the stop
    // flag of the search that lent it work.
    quorbel_cancel_check cancel_check = nullptr;
    void *cancel_context = nullptr;
    std::atomic<bool> *shared_stop = nullptr;
    // When the check was last asked, kept across the runs of a series so
    // that runs shorter than the first poll still reach it.
    PollSchedule poll_schedule;
    RunHooks hooks;
    // An instance that runs on a pool thread: its release leaves the pool
    // and the exported within_sample_distances alone.
    bool on_pool_thread = false;
    // Whether a run leaves its last test record's whole list in the series
    // buffers, as the record-by-record scan does, for do_nn's callers to
    // read.  The instances of the package's own jobs and of a step's
    // threads give their callers rates and predictions only, and leave it
    // off: the scan of small sets then lists that record as it lists the
    // others, up to what its vote reads.
    bool leaves_last_list = true;
    // An instance of a step's candidates side by side: the step's threads
    // that help with its runs' record searches, and its seat among them.
    RunHelpers *helpers = nullptr;
    unsigned seat = 0;

    Engine() = default;
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;
    // Releases what the instance still holds: its series (as the mode-0
    // call) and its vote's tallies.
    ~Engine();
};

// The instance behind do_nn, pollx, knnvar and the settings of nn.h.
extern Engine default_engine;

// Slots of a series' neighbour list beyond its largest k: room for the
// further neighbours at exactly the k-th distance, which the vote counts.
constexpr int list_slots_past_largest_k = 15;

// The largest k of a list (-1 for an empty one).
int largest_k_of(const int32_t *k_list, int k_count);

// A thread count as a budget: below 1 taken as 1, above the pool's most
// as the most (quorbel_set_threads's rule).
unsigned thread_budget(int threads);

// Gives `to` the thread budget and pool, the cancellation check and the test hooks
// of `from`, so that an entry's own instance runs as the caller set the
// default one up.
inline void take_settings(Engine &to, const Engine &from)
{
    to.threads = from.threads;
    to.pool = from.pool;
    to.cancel_check = from.cancel_check;
    to.cancel_context = from.cancel_context;
    to.hooks = from.hooks;
}

// The threads that one run of a set of `records` against itself, with
// `used` variables in use, would take on e (its block scan's share of
// terms per thread): 1 when its work is too small for more.
unsigned threads_for_run(const Engine &e, uint64_t records, uint32_t used);

// Frees everything the series holds (the mode-0 release); the instance
// keeps its settings.
void release_engine_series(Engine &engine);

}  // namespace quorbel

#endif
