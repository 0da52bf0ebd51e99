// The scan of a run (list_scans.h): the choice of its path and the driving
// of the scans of whole lists.
#include "nn/list_scans.h"

#include "nn/block_scan/block_scan.h"
#include "nn/engine_state.h"
#include "nn/index_search/held_votes.h"
#include "nn/index_search/index_search.h"
#include "nn/index_search/path_choice.h"
#include "nn/list_scan_input.h"
#include "nn/outcome/accounting.h"
#include "nn/outcome/record_outcome.h"
#include "nn/record_scan/record_scan.h"
#include "nn/small_sets/small_set_scan.h"
#include "nn/threads/threaded_scans.h"

#include <cstdint>

namespace quorbel {

namespace {

constexpr uint64_t index_records_per_worker = 1024;
// The index search asks the caller's check between runs of records, and
// so does the accounting of the held votes.
constexpr uint32_t index_records_between_polls = 64;
constexpr uint32_t accounted_records_between_polls = 4096;

// What the scan of test record 0 finds out about the training set: whether
// it holds a single class (a set without records counts as one of class 0).
bool single_class_training(const Matrix *train)
{
    if (train->ncol == 0) return true;
    const int32_t first = class_of(train, 0);
    for (uint32_t l = 1; l < train->ncol; l++)
        if (class_of(train, l) != first) return false;
    return true;
}

ListScanInput list_scan_input(const Run &run)
{
    const Engine &e = *run.engine;
    return {run.train,   run.test,    run.weights,   run.weight_count,
            run.k_list,  run.k_count, e.list_length, run.leave_one_out != 0,
            e.difference_cache.in_use(), run.in_use, run.lists.wanted() || run.regression,
            e.pool};
}

// The block scan finds every record's neighbours; each block's records are
// then voted and accounted in order, through the series buffers.
bool scan_in_blocks(const Run &run, BlockScan &blocks, Cancellation &cancel)
{
    const uint32_t n_test = run.test->ncol;
    for (uint32_t first = 0; first < n_test; first += chunk_rows) {
        if (cancel.poll()) return false;
        const uint32_t rows = n_test - first < chunk_rows ? n_test - first : chunk_rows;
        scan_test_block(blocks, first, rows);
        for (uint32_t j = first; j < first + rows; j++) {
            write_run_list(blocks.lists, j, blocks.class_of_record, run.engine->nearest_distances,
                           run.engine->nearest_records, run.engine->nearest_classes);
            if (!classify_record(run, j, false, 0)) return false;
        }
    }
    rescan_last_record(run);
    return true;
}

// Room for the outcome of every test record of the run, its nearest
// neighbour only when a message will tell it; none in a run that returns
// its lists, which holds nothing.
bool obtain_held_votes(const Run &run, HeldVotes &held)
{
    return held.obtain_for(run.lists.wanted() ? 0 : run.test->ncol, static_cast<uint32_t>(run.k_count),
                           run.class_count, run.out.wants(2), run.regression);
}

// The held outcomes accounted in record order; the series buffers then
// hold the last record's list, as after the record-by-record scan.  False
// when the run is stopped on the way.  A run that returns its lists has
// stored them and holds nothing.
bool account_held_votes(const Run &run, const HeldVotes &held, Cancellation &cancel)
{
    if (run.lists.wanted()) return true;
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        if (j % accounted_records_between_polls == 0 && cancel.poll()) return false;
        if (run.regression) {
            held.means_of(j, run.engine->fitted_by_k);
            account_fitted(run, j, run.engine->fitted_by_k, held.nearest_record_of(j), held.nearest_distance_of(j));
            continue;
        }
        held.predictions_of(j, run.engine->predicted_by_k);
        account_record(run, j, run.engine->predicted_by_k, held.nearest_record_of(j), held.nearest_distance_of(j));
    }
    rescan_last_record(run);
    return true;
}

// Finds and votes the list of test record j, and holds the outcome (or
// stores the list, in a run that returns its lists).
bool vote_from_index(const Run &run, IndexSearch &search, HeldVotes &held, uint32_t j)
{
    const Engine &e = *run.engine;
    find_index_neighbours(search, j);
    write_index_list(search, e.nearest_distances, e.nearest_records, e.nearest_classes);
    if (run.lists.wanted()) {
        store_run_list(run.lists, j, e.nearest_records, e.nearest_distances);
        return true;
    }
    if (!vote_record(run, false, 0)) return false;
    if (run.regression) {
        held.hold_means(j, e.fitted_by_k, e.nearest_records[0], e.nearest_distances[0]);
        return true;
    }
    record_shares(run, j, false, 0);
    held.hold(j, e.predicted_by_k, e.nearest_records[0], e.nearest_distances[0]);
    return true;
}

// The index search finds the records' neighbours in its own order; the
// records are then accounted in index order.  Record 0 goes first: the vote
// can fail only on its first call of a run, which then leaves record 0's
// list in the series buffers, as the other scans do.
bool scan_with_index(const Run &run, IndexSearch &search, HeldVotes &held, Cancellation &cancel)
{
    const uint32_t n_test = run.test->ncol;
    if (!vote_from_index(run, search, held, 0)) return false;
    for (uint32_t i = 0; i < n_test; i++) {
        if (i % index_records_between_polls == 0 && cancel.poll()) return false;
        const uint32_t j = search.visit_order[i];
        if (j != 0 && !vote_from_index(run, search, held, j)) return false;
    }
    return account_held_votes(run, held, cancel);
}

// The threads a run's scan is given: the block scan's work is its terms
// (a set against itself measures each pair once), the index search's its
// test records.
unsigned scan_workers(const Run &run, bool by_index, uint32_t used)
{
    const uint64_t n_train = run.train->ncol, n_test = run.test->ncol;
    const Engine &e = *run.engine;
    if (by_index) return workers_for(e, n_test, index_records_per_worker);
    const uint64_t pairs = same_sets(list_scan_input(run)) ? n_train * n_test / 2 : n_train * n_test;
    return workers_for(e, pairs * used, block_terms_per_worker);
}

enum class Scanned { voted, failed, not_taken };

// The scan of small sets: each record's list written through the series
// buffers and voted in record order, the last one whole, as the
// record-by-record scan leaves it, when the instance leaves it.
Scanned scan_small_set(const Run &run, const ListScanInput &input, Cancellation &cancel)
{
    SmallSetScan small;
    if (!open_small_set_scan(small, run.engine->small_set_room, input)) return Scanned::not_taken;
    const uint32_t n_test = run.test->ncol;
    const bool whole_last = run.engine->leaves_last_list;
    bool voted = true;
    for (uint32_t j = 0; j < n_test && voted; j++) {
        if (j % chunk_rows == 0 && cancel.poll()) voted = false;
        else {
            write_small_set_list(small, j, whole_last && j == n_test - 1, run.engine->nearest_distances,
                                 run.engine->nearest_records, run.engine->nearest_classes);
            voted = classify_record(run, j, false, 0);
        }
    }
    return voted ? Scanned::voted : Scanned::failed;
}

// The scan of whole lists on several threads, the index search's from the
// open `search`, the outcomes held in `held` (room for every test record).
// not_taken when memory is short for it: the run then goes on with one
// thread.
Scanned scan_on_threads(const Run &run, const ListScanInput &input, IndexSearch *search,
                        HeldVotes &held, unsigned workers, Cancellation &cancel)
{
    ThreadedRun threaded{&input,
                         {run.k_list, run.k_count, run.class_count, run.engine->list_length,
                          run.class_weights, &run.shares, &run.lists,
                          run.regression ? run.train->data : nullptr},
                         workers, &held, &cancel};
    // A run side by side with its step's others: its records go to every
    // seat of the step, each with a share of its own.
    if (search != nullptr && workers <= 1 && run.engine->helpers != nullptr) {
        threaded.helpers = run.engine->helpers;
        threaded.seat = run.engine->seat;
        threaded.workers = threaded.helpers->threads();
    }
    const ThreadedScan end = search != nullptr ? index_search_on_threads(threaded, *search)
                                               : block_scan_on_threads(threaded);
    if (end == ThreadedScan::short_of_memory) return Scanned::not_taken;
    if (end == ThreadedScan::cancelled || !account_held_votes(run, held, cancel)) return Scanned::failed;
    return Scanned::voted;
}

// The index search of a run it pays for, on the threads the run's work
// pays for, or with the help of its step's other threads when it runs
// side by side with them.
bool search_index(const Run &run, const ListScanInput &input, IndexSearch &search, HeldVotes &held,
                  uint32_t used, Cancellation &cancel)
{
    const unsigned workers = scan_workers(run, true, used);
    if (workers > 1 || run.engine->helpers != nullptr) {
        const Scanned threaded = scan_on_threads(run, input, &search, held, workers, cancel);
        if (threaded != Scanned::not_taken) return threaded == Scanned::voted;
    }
    return scan_with_index(run, search, held, cancel);
}

}  // namespace

bool scan_every_record(const Run &run, Cancellation &cancel)
{
    const ListScanInput input = list_scan_input(run);
    uint32_t used = 0;
    if (run.out.wants(5) || (!run.lists.wanted() && !run.regression && single_class_training(run.train)) ||
        !suits_list_scan(input, used))
        return scan_each_record(run, cancel);
    if (!run.engine->hooks.threads_on_every_run && small_set_suits(input)) {
        const Scanned small = scan_small_set(run, input, cancel);
        if (small != Scanned::not_taken) return small == Scanned::voted;
    }
    const PathCounts counts{used, run.train->ncol, run.test->ncol, same_sets(input)};
    const bool counted = index_search_pays(used, counts.n_train, counts.n_test);
    Engine &e = *run.engine;
    const bool sampled = !counted && index_worth_sampling(counts) &&
                         !sampled_block_before(e.sampled_paths, run.train->data, counts);
    if (!e.difference_cache.on && (counted || sampled)) {
        IndexSearch search;
        HeldVotes held;
        if (obtain_held_votes(run, held) &&
            open_index_search(search, input, used, scan_workers(run, true, used), &cancel)) {
            if (counted || sampled_index_pays(search, counts)) {
                const bool voted = search_index(run, input, search, held, used, cancel);
                close_index_search(search);
                return voted;
            }
            close_index_search(search);
            remember_sampled_block(e.sampled_paths, run.train->data, counts);
        } else if (cancel.stopped()) {
            return false;
        }
    }
    const unsigned workers = scan_workers(run, false, used);
    if (workers > 1) {
        HeldVotes held;
        const Scanned threaded =
            obtain_held_votes(run, held)
                ? scan_on_threads(run, input, nullptr, held, workers, cancel)
                : Scanned::not_taken;
        if (threaded != Scanned::not_taken) return threaded == Scanned::voted;
    }
    BlockScan blocks;
    if (!open_block_scan(blocks, input, 1, &cancel)) return scan_each_record(run, cancel);
    const bool voted = scan_in_blocks(run, blocks, cancel);
    close_block_scan(blocks);
    return voted;
}

}  // namespace quorbel
