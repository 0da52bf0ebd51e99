// An entry call's own engine instance (entry_engine.h).
#include "entry/entry_engine.h"

#include "nn/pool/test_hooks.h"

namespace quorbel {

EntryEngine::EntryEngine(const quorbel_run_options &options)
{
    take_settings(engine_, default_engine);
    engine_.leaves_last_list = false;
    engine_.threads = thread_budget(options.threads);
    engine_.regression = options.regression != 0;
    quorbel_set_threads_on_every_run(options.threads_on_every_run);
}

EntryEngine::~EntryEngine()
{
    release_engine_series(engine_);
    quorbel_set_threads_on_every_run(0);
}

}  // namespace quorbel
