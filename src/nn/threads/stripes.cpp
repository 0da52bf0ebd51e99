// The tiles of stripes, handed out as they become ready.
#include "nn/threads/stripes.h"

#include "nn/buffers.h"
#include "nn/pool/worker_pool.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace quorbel {
namespace {

// Stripes per worker: enough that the chains of waits at the start and
// the end of the scan are short beside the whole, few enough that a tile
// is long beside taking it.
constexpr uint32_t stripes_per_worker = 16;
constexpr uint32_t narrowest_stripe = chunk_rows;
constexpr uint32_t most_stripes = 1024;

struct TileQueue {
    uint32_t stripes = 0;
    uint32_t width = 0;  // records per stripe, a multiple of block_rows
    uint32_t n = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<uint32_t> next_partner;  // per stripe: the other stripe of its next tile
    // Ready tiles, nearest the start first: key (I + J) * stripes + I.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> ready;
    uint64_t left = 0;  // tiles not yet taken

    uint32_t begin_of(uint32_t s) const { return s * width; }
    uint32_t end_of(uint32_t s) const { return s + 1 == stripes ? n : (s + 1) * width; }

    void push(uint32_t i, uint32_t j) { ready.push(uint64_t{i + j} * stripes + i); }

    // After a tile of stripe s: the stripe's next tile is ready when the
    // other stripe of that tile has come to it too.
    void advance(uint32_t s)
    {
        const uint32_t m = ++next_partner[s];
        if (m >= stripes) return;
        const uint32_t other = m;
        if (other == s || next_partner[other] == s) push(s < m ? s : m, s < m ? m : s);
    }
};

bool plan_stripes(TileQueue &q, uint32_t n, unsigned workers)
{
    q.n = n;
    uint64_t wanted = uint64_t{workers} * stripes_per_worker;
    if (wanted > most_stripes) wanted = most_stripes;
    uint64_t width = (n + wanted - 1) / wanted;
    if (width < narrowest_stripe) width = narrowest_stripe;
    width = (width + chunk_rows - 1) / chunk_rows * chunk_rows;
    q.width = static_cast<uint32_t>(width);
    q.stripes = static_cast<uint32_t>((n + width - 1) / width);
    q.left = uint64_t{q.stripes} * (q.stripes + 1) / 2;
    const bool obtained = within_memory([&] {
        q.next_partner.assign(q.stripes, 0);
        std::vector<uint64_t> room;
        room.reserve(q.stripes + 1);
        q.ready = decltype(q.ready)(std::greater<uint64_t>(), std::move(room));
    });
    if (!obtained) return false;
    q.push(0, 0);
    return true;
}

// The tile (i, j): the chunks of stripe i in order, each against stripe j.
bool scan_tile_of_stripes(const TileQueue &q, BlockScan &share, uint32_t i, uint32_t j,
                          Cancellation &cancel, unsigned worker)
{
    const uint32_t end = q.end_of(i);
    for (uint32_t first = q.begin_of(i); first < end; first += chunk_rows) {
        if (!keep_going(cancel, worker)) return false;
        const uint32_t rows = end - first < chunk_rows ? end - first : chunk_rows;
        if (i == j)
            scan_chunk_against(share, first, rows, first, end);
        else
            scan_chunk_against(share, first, rows, q.begin_of(j), q.end_of(j));
    }
    return true;
}

// One worker: takes ready tiles until none is left to take.
void take_tiles(TileQueue &q, BlockScan &share, Cancellation &cancel, unsigned worker)
{
    for (;;) {
        uint64_t key;
        {
            std::unique_lock<std::mutex> held(q.lock);
            for (;;) {
                if (q.left == 0 || cancel.stopped()) return;
                if (!q.ready.empty()) break;
                q.wake.wait_for(held, Cancellation::poll_interval);
                if (worker == 0) {
                    held.unlock();
                    cancel.poll();
                    held.lock();
                }
            }
            key = q.ready.top();
            q.ready.pop();
            if (--q.left == 0) q.wake.notify_all();
        }
        const uint32_t i = static_cast<uint32_t>(key % q.stripes);
        const uint32_t j = static_cast<uint32_t>(key / q.stripes) - i;
        const bool whole = scan_tile_of_stripes(q, share, i, j, cancel, worker);
        std::lock_guard<std::mutex> held(q.lock);
        if (!whole) {
            q.wake.notify_all();
            return;
        }
        q.advance(i);
        if (j != i) q.advance(j);
        q.wake.notify_all();
    }
}

}  // namespace

bool scan_stripes(BlockScan &master, BlockScan *shares, WorkerPool &pool, unsigned workers, Cancellation &cancel,
                  bool &short_of_memory)
{
    short_of_memory = false;
    TileQueue q;
    if (!plan_stripes(q, master.n_test, workers)) {
        short_of_memory = true;
        return false;
    }
    pool.run(workers, [&](unsigned w) { take_tiles(q, shares[w], cancel, w); }, &cancel);
    return !cancel.stopped() && q.left == 0;
}

}  // namespace quorbel
