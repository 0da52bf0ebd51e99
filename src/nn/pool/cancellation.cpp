// The poll of the caller's check.
#include "nn/pool/cancellation.h"

namespace quorbel {

Cancellation::Cancellation(quorbel_cancel_check check, void *context, std::atomic<bool> *shared_stop,
                           PollSchedule &schedule, const PollHooks &hooks)
    : stop_(shared_stop != nullptr ? shared_stop : &own_stop_), check_(check), context_(context),
      schedule_(schedule), hooks_(hooks)
{
}

bool Cancellation::poll()
{
    // Once the flag is set, the check is not asked again.
    if (stopped()) return true;
    if (check_ == nullptr) return false;
    const auto now = hooks_.now();
    // At 20 ms after last, a schedule never asked is due (5 ms), one already asked is not (50 ms).
    if (!hooks_.on_every_call && now - schedule_.last < (schedule_.asked ? poll_interval : first_poll))
        return false;
    schedule_.asked = true;
    // Taken before the check runs, so the check's own duration counts towards the next interval.
    schedule_.last = now;
    if (check_(context_) == 0) return false;
    stop_->store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace quorbel
