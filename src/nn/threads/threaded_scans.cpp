// The block scan and the index search on the pool's threads.
#include "nn/threads/threaded_scans.h"

#include "nn/block_scan/block_scan.h"
#include "nn/index_search/index_search.h"
#include "nn/threads/stripes.h"
#include "nn/threads/takes.h"
#include "nn/buffers.h"
#include "nn/engine_state.h"
#include "nn/pool/worker_pool.h"

#include <memory>

namespace quorbel {
namespace {

// Test records taken at a time by a thread: chunks of the block scan, and
// records of the index search's visit order (consecutive ones share the
// index's nodes and leaves).
constexpr uint32_t chunks_per_take = 1;
constexpr uint32_t index_records_per_take = 64;
constexpr uint32_t votes_per_take = 256;
// Training records per segment of a separate test set's scan (a whole
// number of tiles): 16 variables' values of a segment take 2 MB, a share
// of the third-level cache.
constexpr uint32_t segment_records = 64 * tile_width;

// The rooms of the workers' votes.
std::unique_ptr<VoteRoom[]> vote_rooms(const ThreadedRun &run)
{
    std::unique_ptr<VoteRoom[]> rooms;
    if (!obtain_objects(rooms, run.workers)) return rooms;
    for (unsigned w = 0; w < run.workers; w++)
        if (!rooms[w].obtain_for(run.vote)) return nullptr;
    return rooms;
}

// Each worker's share of an open scan, closed with it: as many as opened
// when memory ran short.
template <typename Scan, bool (*open_share)(Scan &, const Scan &), void (*close_share)(Scan &)>
struct Shares {
    std::unique_ptr<Scan[]> shares;
    unsigned opened = 0;

    bool open(const Scan &master, unsigned workers)
    {
        if (!obtain_objects(shares, workers)) return false;
        for (; opened < workers; opened++)
            if (!open_share(shares[opened], master)) return false;
        return true;
    }

    ~Shares()
    {
        for (unsigned w = 0; w < opened; w++) close_share(shares[w]);
    }
};

using BlockShares = Shares<BlockScan, open_block_scan_share, close_block_scan_share>;
using IndexShares = Shares<IndexSearch, open_index_share, close_index_share>;

// A separate test set: each take is a chunk of test records, scanned and
// voted on one thread.
void scan_test_blocks(const ThreadedRun &run, const BlockScan &master, BlockScan *shares,
                      VoteRoom *rooms)
{
    Takes chunks((master.n_test + chunk_rows - 1) / chunk_rows, chunks_per_take);
    run.input->pool->run(run.workers, [&](unsigned w) {
        BlockScan &share = shares[w];
        VoteRoom &room = rooms[w];
        uint32_t begin, end;
        while (chunks.take(begin, end)) {
            for (uint32_t c = begin; c < end; c++) {
                if (!keep_going(*run.cancel, w)) return;
                const uint32_t first = c * chunk_rows;
                const uint32_t rows = master.n_test - first < chunk_rows ? master.n_test - first : chunk_rows;
                scan_test_block(share, first, rows);
                for (uint32_t j = first; j < first + rows; j++) {
                    write_run_list(share.lists, j, master.class_of_record, room.distances,
                                   room.records, room.classes);
                    room.vote_and_hold(run.vote, *run.held, j);
                }
            }
        }
    }, run.cancel);
}

// Once every list of the store is complete: the votes.
void vote_lists(const ThreadedRun &run, const NeighbourStore &lists, const int32_t *class_of_record,
                uint32_t n_test, VoteRoom *rooms)
{
    Takes records(n_test, votes_per_take);
    run.input->pool->run(run.workers, [&](unsigned w) {
        VoteRoom &room = rooms[w];
        uint32_t begin, end;
        while (records.take(begin, end)) {
            if (!keep_going(*run.cancel, w)) return;
            for (uint32_t j = begin; j < end; j++) {
                write_run_list(lists, j, class_of_record, room.distances, room.records, room.classes);
                room.vote_and_hold(run.vote, *run.held, j);
            }
        }
    }, run.cancel);
}

// A separate test set, the training records in segments taken in order,
// all threads on one segment at a time and each on chunks of test records
// of its own: a segment's values are read from memory once for every
// thread and then from the shared cache, where the threads' own paces
// through the whole training set would each stream it.  The lists of all
// test records are kept from one segment to the next; each is written by
// one thread per segment and sees its training records in increasing
// order.  False, having scanned nothing, when memory is short.
bool scan_test_segments(const ThreadedRun &run, const BlockScan &master, BlockScan *shares,
                        VoteRoom *rooms)
{
    const NeighbourStore &own = master.lists;
    NeighbourStore all;
    if (!open_neighbour_store(all, master.n_test, own.shape)) return false;
    all.bounds = own.bounds;
    clear_neighbour_lists(all, 0, master.n_test);
    NeighbourStore kept[most_workers];
    for (unsigned w = 0; w < run.workers; w++) {
        kept[w] = shares[w].lists;
        shares[w].lists = all;
    }
    const uint32_t chunk_count = (master.n_test + chunk_rows - 1) / chunk_rows;
    for (uint32_t from = 0; from < master.n_train && !run.cancel->stopped(); from += segment_records) {
        const uint32_t to = master.n_train - from < segment_records ? master.n_train : from + segment_records;
        Takes chunks(chunk_count, 1);
        run.input->pool->run(run.workers, [&](unsigned w) {
            uint32_t c, after;
            while (chunks.take(c, after)) {
                if (!keep_going(*run.cancel, w)) return;
                const uint32_t first = c * chunk_rows;
                const uint32_t rows = master.n_test - first < chunk_rows ? master.n_test - first : chunk_rows;
                scan_test_span(shares[w], first, rows, from, to);
            }
        }, run.cancel);
    }
    if (!run.cancel->stopped()) vote_lists(run, all, master.class_of_record, master.n_test, rooms);
    for (unsigned w = 0; w < run.workers; w++) shares[w].lists = kept[w];
    close_neighbour_store(all);
    return true;
}

ThreadedScan blocks_of(const ThreadedRun &run, BlockScan &master)
{
    BlockShares shares;
    std::unique_ptr<VoteRoom[]> rooms = vote_rooms(run);
    if (rooms == nullptr || !shares.open(master, run.workers)) return ThreadedScan::short_of_memory;
    if (!master.symmetric) {
        if (!scan_test_segments(run, master, shares.shares.get(), rooms.get()))
            scan_test_blocks(run, master, shares.shares.get(), rooms.get());
    } else {
        bool short_of_memory = false;
        if (!scan_stripes(master, shares.shares.get(), *run.input->pool, run.workers, *run.cancel, short_of_memory)) {
            if (short_of_memory) return ThreadedScan::short_of_memory;
            return ThreadedScan::cancelled;
        }
        vote_lists(run, master.lists, master.class_of_record, master.n_test, rooms.get());
    }
    return run.cancel->stopped() ? ThreadedScan::cancelled : ThreadedScan::done;
}

ThreadedScan search_index(const ThreadedRun &run, const IndexSearch &master)
{
    IndexShares shares;
    std::unique_ptr<VoteRoom[]> rooms = vote_rooms(run);
    if (rooms == nullptr || !shares.open(master, run.workers)) return ThreadedScan::short_of_memory;
    // Records begin .. end - 1 of the visit order, on worker (or seat) w.
    const auto search_visits = [&](unsigned w, uint32_t begin, uint32_t end) {
        IndexSearch &share = shares.shares[w];
        VoteRoom &room = rooms[w];
        for (uint32_t i = begin; i < end; i++) {
            const uint32_t j = master.visit_order[i];
            find_index_neighbours(share, j);
            write_index_list(share, room.distances, room.records, room.classes);
            room.vote_and_hold(run.vote, *run.held, j);
        }
    };
    const uint32_t n_test = run.input->test->ncol;
    // Within a long walk, the thread that polls between takes asks the
    // caller's check too; the others read the flag.
    shares.shares[run.helpers != nullptr ? run.seat : 0].asks_check = true;
    if (run.helpers != nullptr) {
        // The run's own thread polls its check; a helper only reads the
        // flag (the search's own thread asks it between the helpers' takes).
        run.helpers->share(run.seat, n_test, index_records_per_take, [&](unsigned s, uint32_t begin, uint32_t end) {
            if (s == run.seat ? run.cancel->poll() : run.cancel->stopped()) return;
            search_visits(s, begin, end);
        });
    } else {
        Takes visits(n_test, index_records_per_take);
        run.input->pool->run(run.workers, [&](unsigned w) {
            uint32_t begin, end;
            while (visits.take(begin, end)) {
                if (!keep_going(*run.cancel, w)) return;
                search_visits(w, begin, end);
            }
        }, run.cancel);
    }
    return run.cancel->stopped() ? ThreadedScan::cancelled : ThreadedScan::done;
}

}  // namespace

unsigned workers_for(const Engine &e, uint64_t work, uint64_t per_worker)
{
    const unsigned asked = e.threads;
    if (asked <= 1) return 1;
    if (e.hooks.threads_on_every_run) return asked;
    const uint64_t most = work / per_worker;
    if (most <= 1) return 1;
    return most < asked ? static_cast<unsigned>(most) : asked;
}

ThreadedScan block_scan_on_threads(const ThreadedRun &run)
{
    BlockScan master;
    if (!open_block_scan(master, *run.input, run.workers, run.cancel)) return ThreadedScan::short_of_memory;
    const ThreadedScan end = blocks_of(run, master);
    close_block_scan(master);
    return end;
}

ThreadedScan index_search_on_threads(const ThreadedRun &run, IndexSearch &search)
{
    return search_index(run, search);
}

}  // namespace quorbel
