// One call into the engine at a time.  The default instance behind do_nn,
// pollx and knnvar, the pool of threads and the settings of nn.h are one
// per loaded library, so calls from two host threads must not overlap; an
// exported entry that finds another call running refuses with
// QUORBEL_CALL_OVERLAPS instead of sharing its buffers.  A search's own
// threads run on instances of their own below the entry that holds the
// call, and take no part in this.  Internal to the library.
#ifndef QUORBEL_NN_ENGINE_GUARD_H
#define QUORBEL_NN_ENGINE_GUARD_H

#include <atomic>

namespace quorbel {

extern std::atomic<bool> engine_call_running;

// Held for the life of one exported call; held() is false when another
// call was already running (this one must then do nothing).
class EngineCall {
public:
    EngineCall() : held_(!engine_call_running.exchange(true, std::memory_order_acquire)) {}
    ~EngineCall()
    {
        if (held_) engine_call_running.store(false, std::memory_order_release);
    }
    EngineCall(const EngineCall &) = delete;
    EngineCall &operator=(const EngineCall &) = delete;

    bool held() const { return held_; }

private:
    bool held_;
};

// Writes the refusal of entry's overlapping call to the standard error
// stream and returns QUORBEL_CALL_OVERLAPS.
int refuse_overlapping_call(const char *entry);

}  // namespace quorbel

#endif
