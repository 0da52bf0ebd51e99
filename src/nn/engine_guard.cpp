// The flag of the call running in the library, and its refusal.
#include "nn/engine_guard.h"

#include "console_output.h"
#include "nn/nn.h"

namespace quorbel {

std::atomic<bool> engine_call_running{false};

int refuse_overlapping_call(const char *entry)
{
    error_printf("%s: another call into the library is running; calls must not overlap\n", entry);
    return QUORBEL_CALL_OVERLAPS;
}

}  // namespace quorbel
