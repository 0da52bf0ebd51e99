// The numbers 0 .. count - 1 handed out to threads in runs of per_take,
// each number to one thread: the records or chunks of a run that its
// threads (or a step's helpers) take as they come free.
#ifndef QUORBEL_NN_THREADS_TAKES_H
#define QUORBEL_NN_THREADS_TAKES_H

#include <atomic>
#include <cstdint>

namespace quorbel {

struct Takes {
    std::atomic<uint32_t> next{0};
    uint32_t count;
    uint32_t per_take;

    Takes(uint32_t numbers, uint32_t numbers_per_take) : count(numbers), per_take(numbers_per_take) {}

    // The next run [begin, end); false once every number is taken.
    bool take(uint32_t &begin, uint32_t &end)
    {
        const uint32_t t = next.fetch_add(1, std::memory_order_relaxed);
        if (uint64_t{t} * per_take >= count) return false;
        begin = t * per_take;
        end = count - begin < per_take ? count : begin + per_take;
        return true;
    }

    // Numbers not yet taken (a thread's look, soon out of date).
    uint32_t left() const
    {
        const uint64_t taken = uint64_t{next.load(std::memory_order_relaxed)} * per_take;
        return taken >= count ? 0 : static_cast<uint32_t>(count - taken);
    }
};

}  // namespace quorbel

#endif
