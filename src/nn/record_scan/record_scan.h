// The record-by-record scan: each test record's list built in the series
// buffers from every training record in turn.  It takes the runs that the
// scans of whole lists do not, and it alone writes the per-distance
// messages.  Internal to the engine.
#ifndef QUORBEL_NN_RECORD_SCAN_RECORD_SCAN_H
#define QUORBEL_NN_RECORD_SCAN_RECORD_SCAN_H

#include "nn/run.h"
#include "nn/pool/cancellation.h"

namespace quorbel {

// The record-by-record scan: every distance through the kernel with its
// early-abandon bound, every message of every level.
bool scan_each_record(const Run &run, Cancellation &cancel);

// The series buffers end up holding the last record's list as the
// record-by-record scan leaves it, slots that no vote reads included.
void rescan_last_record(const Run &run);

}  // namespace quorbel

#endif
