// The engine instance of one call of the package's own entries (the named
// road, quorbel_run_job, and a worker's batch of candidate runs), set up
// from the call's named options alone: the default instance's
// cancellation check, the threads the options ask for, the outcome kind
// (classes or a regression), lists that no one reads; the test hook
// threads_on_every_run is as the options say while
// the call lasts.  Its series is released when it goes.
#ifndef QUORBEL_ENTRY_ENTRY_ENGINE_H
#define QUORBEL_ENTRY_ENTRY_ENGINE_H

#include "entry/run_options.h"
#include "nn/engine_state.h"

namespace quorbel {

class EntryEngine {
public:
    explicit EntryEngine(const quorbel_run_options &options);
    ~EntryEngine();
    EntryEngine(const EntryEngine &) = delete;
    EntryEngine &operator=(const EntryEngine &) = delete;

    Engine &engine() { return engine_; }

private:
    Engine engine_;
};

}  // namespace quorbel

#endif
