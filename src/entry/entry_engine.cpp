// An entry call's own engine instance (entry_engine.h).
#include "entry/entry_engine.h"

namespace quorbel {

EntryEngine::EntryEngine(const quorbel_run_options &options, WorkerPool &pool)
{
    // Only the pool's address is kept, so the pool must outlive this object.
    engine_.pool = &pool;
    // Read once here: a check set on the default instance later does not reach this one.
    engine_.cancel_check = default_engine.cancel_check;
    engine_.cancel_context = default_engine.cancel_context;
    engine_.leaves_last_list = false;
    engine_.threads = thread_budget(options.threads);
    engine_.hooks.threads_on_every_run = options.threads_on_every_run != 0;
    engine_.hooks.poll.on_every_call = options.poll_on_every_call != 0;
    engine_.regression = options.regression != 0;
}

EntryEngine::~EntryEngine()
{
    // Candidate threads that borrow this engine's difference cache must be released before this
    // runs.
    release_engine_series(engine_);
}

}  // namespace quorbel
