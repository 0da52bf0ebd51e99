// The caller's settings of the engine's runs, and the poll of its check.
#include "nn/pool/cancellation.h"

#include "nn/nn.h"
#include "nn/pool/test_hooks.h"
#include "nn/pool/worker_pool.h"

namespace quorbel {
namespace {

unsigned thread_count = 1;
quorbel_cancel_check cancel_check = nullptr;
void *cancel_context = nullptr;

}  // namespace

bool threads_on_every_run = false;

unsigned threads_asked() { return thread_count; }

Cancellation::Cancellation() : last_(std::chrono::steady_clock::now()) {}

bool Cancellation::poll()
{
    if (stopped()) return true;
    if (cancel_check == nullptr) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < (asked_ ? poll_interval : first_poll)) return false;
    asked_ = true;
    last_ = now;
    if (cancel_check(cancel_context) == 0) return false;
    stop_.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace quorbel

extern "C" {

int quorbel_set_threads(int threads)
{
    const int previous = static_cast<int>(quorbel::thread_count);
    const int most = static_cast<int>(quorbel::most_workers);
    quorbel::thread_count = static_cast<unsigned>(threads < 1 ? 1 : threads > most ? most : threads);
    return previous;
}

void quorbel_set_cancel_check(quorbel_cancel_check check, void *context)
{
    quorbel::cancel_check = check;
    quorbel::cancel_context = context;
}

void quorbel_set_threads_on_every_run(int on)
{
    quorbel::threads_on_every_run = on != 0;
}

}  // extern "C"
