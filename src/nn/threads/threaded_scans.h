// The scans of whole lists on the threads of the pool.  Each finds every
// test record's list exactly as the one-thread scan does, and votes it on
// the thread that found it; the outcomes are held, and the caller accounts
// them in record order.
//   - The block scan of a separate test set gives each thread blocks of
//     test records of its own: every list belongs to one thread.
//   - The block scan of a set against itself offers each pair to both of
//     its lists, so two threads would write one list.  The records are cut
//     into stripes, and the pairs into the tiles of two stripes; a tile
//     writes the lists of its two stripes only, and each stripe takes its
//     tiles in increasing order of the other stripe, which keeps every
//     list's records offered in increasing order, as one thread offers
//     them (stripes.h).
//   - The index search gives each thread runs of test records in its
//     visit order, with a walk and a list of its own over the shared
//     index; a run side by side with others (one thread of its own)
//     shares them with the step's threads that have no run left
//     (run_helpers.h).
#ifndef QUORBEL_NN_THREADED_SCANS_H
#define QUORBEL_NN_THREADED_SCANS_H

#include "nn/index_search/held_votes.h"
#include "nn/index_search/index_search.h"
#include "nn/list_scan_input.h"
#include "nn/pool/cancellation.h"
#include "nn/threads/run_helpers.h"
#include "nn/threads/record_votes.h"

#include <cstdint>

namespace quorbel {

struct Engine;

enum class ThreadedScan {
    done,            // every record's outcome is held
    cancelled,       // the caller's check stopped the run: nothing is a result
    short_of_memory  // nothing was scanned; the one-thread scan may still run
};

struct ThreadedRun {
    const ListScanInput *input;
    VoteSetup vote;
    unsigned workers;
    HeldVotes *held;  // room for every test record
    Cancellation *cancel;
    // A run side by side, on seat `seat` of its step's helpers: workers is
    // then the helpers' threads, each a seat.
    RunHelpers *helpers = nullptr;
    unsigned seat = 0;
};

ThreadedScan block_scan_on_threads(const ThreadedRun &run);
// The index search from an open search over the run's input (its index
// is shared, read only, by every thread).
ThreadedScan index_search_on_threads(const ThreadedRun &run, IndexSearch &search);

// The threads a run of `work` units on instance e is given, at most its
// budget: one per `per_worker` units, so that a small run keeps to the
// caller's thread, where starting the others would cost more than they
// save (every one asked for under the hook threads_on_every_run).
unsigned workers_for(const Engine &e, uint64_t work, uint64_t per_worker);

}  // namespace quorbel

#endif
