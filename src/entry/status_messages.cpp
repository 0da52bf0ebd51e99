// The one table of the statuses' meanings.
#include "entry/status_messages.h"

#include "nn/nn.h"

extern "C" const char *quorbel_status_message(int status)
{
    switch (status) {
    case QUORBEL_STATUS_OK:
        return "success";
    case QUORBEL_STATUS_FAILED:
        return "memory was not available, or a classification run failed";
    case QUORBEL_OUTSIDE_LIMITS:
        // The R functions check every limit first.
        return "a limit on the arguments did not hold (the R checks should have caught it; "
               "please report this)";
    case QUORBEL_RUN_CANCELLED:
        return "the run was interrupted";
    case QUORBEL_CALL_OVERLAPS:
        return "another call into the library was running";
    default:
        return "an unknown status";
    }
}
