// A selection stepped by a driver of worker processes (worker_search.h).
#include "entry/worker_search.h"

#include "entry/search_driver.h"
#include "entry/search_parts.h"
#include "entry/step_planner.h"
#include "nn/buffers.h"
#include "nn/nn.h"

#include <cstring>
#include <new>
#include <vector>

// Lets a caller step a selection from outside: it asks for a batch, has a worker make it, hands
// the answer back under the batch's id and asks again until the search is done, stopped or failed.
// The driver holds the search's state, and the functions here mostly turn its C++ types into plain
// C structs and codes. The batch last dealt is kept beside the driver because the caller gets
// pointers into it. The worker's side needs no search object: it cuts a batch's rates down to the
// runs worth sending back.
struct quorbel_worker_search {
    quorbel::SelectionDriver driver;
    quorbel::DealtBatch batch;
    int32_t k_count;

    quorbel_worker_search(const quorbel::SelectionSettings &settings, const quorbel::Dealing &dealing,
                          int32_t k)
        : driver(settings, dealing), k_count(k)
    {
    }
};

extern "C" {

// Null also answers a set without records or columns, a k_count below 1 and a failed scaling, so a
// caller can't read it as short memory alone. The caller owns the result and frees it with
// quorbel_worker_search_release.
quorbel_worker_search *quorbel_worker_search_open(const double *train_data, const int32_t *train_dim,
                                                  int32_t k_count, uint32_t workers,
                                                  const quorbel_run_options *options,
                                                  const quorbel_search_observer *observer,
                                                  double *scaled, double *scale_factors)
{
    const quorbel_run_options &o = *options;
    if (train_dim[0] < 1 || train_dim[1] < 1 || k_count < 1) return nullptr;
    if (o.scaling != 0) {
        // The scaling works in place, so it gets a copy and train_data stays as it was for the
        // unscaled search. Without scaling, neither scaled nor scale_factors is touched. The sizes
        // are widened before they are multiplied, so that a large set doesn't overflow 32 bits.
        memcpy(scaled, train_data, sizeof(double) * size_t(train_dim[0]) * size_t(train_dim[1]));
        if (scale_for_second_search(scaled, train_dim, o.scaling, scale_factors) != 0) return nullptr;
    }
    // The dimensions swap places here: train_dim holds records first, the settings take columns
    // first.
    const quorbel::SelectionSettings settings{static_cast<uint32_t>(train_dim[1]),
                                              static_cast<uint32_t>(train_dim[0]),
                                              k_count,
                                              o.backward != 0,
                                              o.max_steps,
                                              o.scaling != 0,
                                              search_choice{o.strict != 0, o.finer_ties != 0},
                                              observer};
    quorbel::Dealing dealing;
    // A worker count of 0 is taken as 1.
    dealing.workers = workers > 0 ? workers : 1;
    auto *search = new (std::nothrow) quorbel_worker_search(settings, dealing, k_count);
    if (search == nullptr) return nullptr;
    // The search is not handed out until the driver has obtained what it needs; on failure it is
    // deleted here, as the caller never sees it.
    if (!search->driver.obtain()) {
        delete search;
        return nullptr;
    }
    return search;
}

void quorbel_worker_search_release(quorbel_worker_search *search) { delete search; }

int quorbel_worker_search_next(quorbel_worker_search *search, quorbel_dealt_batch *batch)
{
    using Next = quorbel::SelectionDriver::Next;
    // The driver refills this one batch on each call, which is why the pointers given out earlier
    // end with the next call.
    quorbel::DealtBatch &b = search->batch;
    switch (search->driver.next(b)) {
    // The arrays are lent, not copied: base, runs and k_positions point into the search's own
    // vectors. k_positions is null for a batch of runs, so test shares before reading it.
    case Next::batch:
        *batch = quorbel_dealt_batch{b.id,
                                     b.search,
                                     b.shares ? 1 : 0,
                                     b.base.data(),
                                     static_cast<uint32_t>(b.base.size()),
                                     b.columns.data(),
                                     b.shares ? b.k_positions.data() : nullptr,
                                     static_cast<uint32_t>(b.columns.size()),
                                     b.switched};
        return WORKER_SEARCH_BATCH;
    case Next::wait:
        return WORKER_SEARCH_WAIT;
    case Next::done:
        return WORKER_SEARCH_DONE;
    case Next::stopped:
        return QUORBEL_RUN_CANCELLED;
    default:
        return -1;
    }
}

int quorbel_worker_search_going(const quorbel_worker_search *search)
{
    return search->driver.going() ? 1 : 0;
}

void quorbel_worker_search_hand_runs(quorbel_worker_search *search, int64_t id, const double *first,
                                     const int32_t *offer_columns, const double *rates,
                                     uint32_t offers, double seconds)
{
    search->driver.hand_runs(id, quorbel::RunsAnswer{UINT32_MAX, first, offer_columns, rates, offers,
                                                     seconds});
}

void quorbel_worker_search_hand_shares(quorbel_worker_search *search, int64_t id,
                                       const double *const *terms, const int32_t *pairs,
                                       uint32_t count)
{
    search->driver.hand_shares(id, terms, pairs, count);
}

void quorbel_worker_search_hand_status(quorbel_worker_search *search, int64_t id, int status)
{
    search->driver.hand_failure(id, status);
}

void quorbel_worker_search_hand_back(quorbel_worker_search *search, int64_t id)
{
    search->driver.hand_back(id);
}

const double *quorbel_worker_search_weights(const quorbel_worker_search *search)
{
    return quorbel_plan_weights(search->driver.outcome());
}

const double *quorbel_worker_search_rates(const quorbel_worker_search *search)
{
    return quorbel_plan_kept_rates(search->driver.outcome());
}

int32_t quorbel_worker_search_best_k_index(const quorbel_worker_search *search)
{
    return quorbel_plan_best_k_index(search->driver.outcome());
}

int quorbel_worker_search_scaled(const quorbel_worker_search *search)
{
    return search->driver.scaled_won() ? 1 : 0;
}

int32_t quorbel_worker_search_current(const quorbel_worker_search *search)
{
    return search->driver.current_search();
}

// Looked up by the search under way at each call, so ask again after a step instead of keeping the
// pointer: the scaled search has another plan than the unscaled one.
const quorbel_step_planner *quorbel_worker_search_plan(const quorbel_worker_search *search)
{
    return search->driver.plan_of(search->driver.current_search());
}

// Packs the candidates without the base run, ranks them, and maps the winner back to its place in
// the batch. With columns {-1, 4, 7}, positions is {1, 2}; if the ranking prefers its entry 1
// (column 7), chosen[0] is 2 and 1 is returned.
int32_t worker_batch_offers(const search_choice *choice, const int32_t *columns, const double *rates,
                            int32_t count, int32_t k_count, uint32_t records, int32_t *chosen)
{
    // The batch's candidates, without its first run.
    std::vector<int32_t> positions, run_columns, k_positions, needs;
    std::vector<double> run_rates;
    std::vector<exact_share> shares;
    // All the vectors grow inside this guard, so that short memory comes back as -1 and no
    // exception crosses the C interface.
    if (!quorbel::within_memory([&] {
            for (int32_t c = 0; c < count; c++) {
                // A negative column marks the base as it is, which is no candidate of the step.
                if (columns[c] < 0) continue;
                positions.push_back(c);
                run_columns.push_back(columns[c]);
                // Keeps the rates packed in step with run_columns: with k_count 3, batch run 2
                // gives rates 6 to 8, wherever they land in run_rates.
                run_rates.insert(run_rates.end(), rates + size_t(c) * k_count,
                                 rates + size_t(c + 1) * k_count);
            }
            k_positions.resize(positions.size());
            needs.resize(positions.size());
            // Null terms say that no share is counted yet, so a tie that only shares can settle is
            // reported instead of decided.
            shares.assign(positions.size(), exact_share{nullptr, 0});
        }))
        return -1;
    const int32_t best = quorbel_best_of_batch(choice, run_columns.data(), run_rates.data(), shares.data(),
                                               static_cast<int32_t>(positions.size()), k_count, records,
                                               k_positions.data(), needs.data());
    if (best == STEP_MEMORY_SHORT) return -1;
    if (best >= 0) {
        chosen[0] = positions[best];
        return 1;
    }
    // What is left besides a request for shares is a batch without candidates, which offers
    // nothing.
    if (best != STEP_NEEDS_SHARES) return 0;
    int32_t offers = 0;
    // needs is indexed by packed candidate, chosen by batch position. The offers keep the batch's
    // order and can't outnumber its runs, so count entries are enough.
    for (size_t c = 0; c < positions.size(); c++)
        if (needs[c] != 0) chosen[offers++] = positions[c];
    return offers;
}

}  // extern "C"
