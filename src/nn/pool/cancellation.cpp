// The poll of the caller's check.
#include "nn/pool/cancellation.h"

#include "nn/pool/test_hooks.h"

namespace quorbel {

bool threads_on_every_run = false;
bool poll_on_every_call = false;
PollClock poll_clock = nullptr;

Cancellation::Cancellation(quorbel_cancel_check check, void *context, std::atomic<bool> *shared_stop,
                           PollSchedule &schedule)
    : stop_(shared_stop != nullptr ? shared_stop : &own_stop_), check_(check), context_(context),
      schedule_(schedule)
{
}

bool Cancellation::poll()
{
    if (stopped()) return true;
    if (check_ == nullptr) return false;
    const auto now = poll_time();
    if (!poll_on_every_call && now - schedule_.last < (schedule_.asked ? poll_interval : first_poll))
        return false;
    schedule_.asked = true;
    schedule_.last = now;
    if (check_(context_) == 0) return false;
    stop_->store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace quorbel

extern "C" void quorbel_set_threads_on_every_run(int on)
{
    quorbel::threads_on_every_run = on != 0;
}

extern "C" void quorbel_set_poll_on_every_call(int on)
{
    quorbel::poll_on_every_call = on != 0;
}
