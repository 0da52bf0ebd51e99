// The scan of a run (DESIGN.md, "A run"): the choice of the path that finds
// every test record's list, and the driving of the scans of whole lists
// (the scan of small sets, the block scan and the index search, on one
// thread or several).  Internal to the engine.
#ifndef QUORBEL_NN_LIST_SCANS_H
#define QUORBEL_NN_LIST_SCANS_H

#include "nn/run.h"
#include "nn/pool/cancellation.h"

namespace quorbel {

// Finds, votes and accounts every test record's list.  The scans of whole
// lists leave out the per-distance messages and cover weights above 0
// only; everything else is scanned record by record.  Runs of few pairs
// take the scan of small sets (on the calling thread).  Of the other two,
// the index search takes the runs where it pays: those the counts alone
// give it (few variables in use, many records), and those where a sample
// of its searches shows it the faster (path_choice.h); it leaves the
// difference cache to the block scan.  Both share their work over the
// threads that the run's work pays for.
bool scan_every_record(const Run &run, Cancellation &cancel);

}  // namespace quorbel

#endif
