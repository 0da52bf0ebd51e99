// The engine instance of one call of the package's own entries (the named
// road, quorbel_run_job, the neighbours and a worker's batch of candidate
// runs), set up from the call's named options alone: the threads, the
// outcome kind (classes or a regression) and the test hooks they ask for,
// lists that no one reads, and the cancellation check of the default
// instance (the host's, set once with quorbel_set_cancel_check), and the
// pool the entry hands in.  Its series is released when it goes.
#ifndef QUORBEL_ENTRY_ENTRY_ENGINE_H
#define QUORBEL_ENTRY_ENTRY_ENGINE_H

#include "entry/run_options.h"
#include "nn/engine_state.h"

namespace quorbel {

class EntryEngine {
public:
    EntryEngine(const quorbel_run_options &options, WorkerPool &pool);
    ~EntryEngine();
    EntryEngine(const EntryEngine &) = delete;
    EntryEngine &operator=(const EntryEngine &) = delete;

    Engine &engine() { return engine_; }

private:
    Engine engine_;
};

}  // namespace quorbel

#endif
