// The one driver of a selection: the unscaled search, the scaled one and
// the choice between them, each through its plan (step_planner.h, the one
// home of the rules).  It owns what the plan does not decide: the model's
// variables in use, the weight a step switches a column to, which runs
// and shares go out in which batch, the answers kept for a step, the
// order in which the watcher hears of the runs, and the loop that counts
// the shares a step's choice waits for.
//
// A driver is stepped: next() hands out a batch of runs (or of shares) to
// make, and hand_runs() / hand_shares() take its answer, by the batch's
// id.  The selection job makes each batch at once with a runner
// (candidate_runner.h) and hands its runs back as they finish; R's driver
// of worker processes deals the batches to its workers, several at once,
// and hands back their answers in any order.  For the workers the driver
// also deals, when nothing of the open step is left to hand out, batches
// of the step most likely to follow, and sizes its batches from the
// workers' measured seconds per run.  A batch may be handed out again
// and answered twice: a run already answered keeps its first answer, as
// the plan keeps a column's first rates.
#ifndef QUORBEL_ENTRY_SEARCH_DRIVER_H
#define QUORBEL_ENTRY_SEARCH_DRIVER_H

#include "entry/search_observer.h"
#include "entry/search_rules.h"
#include "entry/step_planner.h"
#include "nn/variables_in_use.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quorbel {

// What a selection searches: its shape, direction, limits and rules.
struct SelectionSettings {
    uint32_t columns;  // the class column's included
    uint32_t records;
    int32_t k_count;
    bool backward;
    int32_t max_steps;  // < 0: no limit
    bool scaled_search; // a second search over the scaled set follows
    search_choice choice;
    // Who hears of the runs and steps (null: no one).
    const quorbel_search_observer *observer;
};

// How the batches are dealt.
struct Dealing {
    // 0: each batch is the whole of what is open, made before the next
    // is asked for (the selection job).  Otherwise the workers that
    // share the runs: the first run goes out with the first step's runs,
    // batches are sized for them, and the likely next step is dealt
    // while the open one's last answers are awaited.
    uint32_t workers = 0;
};

// A batch to make: search 0 (unscaled) or 1 (scaled), its base weights
// (with their variables in use), the runs' columns (-1: the base as it
// is) and, for a batch of shares, each run's k position.
struct DealtBatch {
    int64_t id = 0;
    int32_t search = 0;
    bool shares = false;
    std::vector<double> base;
    VariablesInUse in_base;  // base's list: for a batch of the open step (not one dealt
                             // ahead), until the driver is stepped again
    std::vector<int32_t> columns;
    std::vector<int32_t> k_positions;
    double switched = 0.0;
};

// The answer to a batch of runs: its first `answered` runs are made (all,
// from a worker); of them, `first` holds the rates of the run of column
// -1 when it was among them (else null), and offers the rates (k_count
// each, at rates + i * k_count) of the runs of offer_columns that can be
// chosen: every run, or those a worker's batch keeps (worker_batch_offers).
struct RunsAnswer {
    uint32_t answered;
    const double *first;
    const int32_t *offer_columns;
    const double *rates;
    uint32_t offers;
    double seconds;  // the worker's time for the batch, 0 when not measured
};

class SelectionDriver {
public:
    enum class Next { batch, wait, done, stopped, failed };

    SelectionDriver(const SelectionSettings &settings, const Dealing &dealing);
    ~SelectionDriver();
    SelectionDriver(const SelectionDriver &) = delete;
    SelectionDriver &operator=(const SelectionDriver &) = delete;

    // Obtains the first search's memory; false when memory is short.
    bool obtain();

    // The next batch to make (batch), none until an answer comes in
    // (wait), or the end of the selection: done, stopped (the watcher
    // stopped it, or a run was cancelled), failed (memory, or a run).
    // Before the scaled search's first batch, between_searches is called
    // (the job scales its data there); false from it fails the selection.
    Next next(DealtBatch &batch);

    // An answer to batch id; false when it stops or fails the selection
    // (next() tells which).  An answer of a batch no longer open is
    // dropped.
    bool hand_runs(int64_t id, const RunsAnswer &answer);
    // The shares of a batch of shares: run c's terms at terms[c], pairs[c]
    // pairs each, for the count runs of the batch (another count fails
    // the selection).
    bool hand_shares(int64_t id, const double *const *terms, const int32_t *pairs, uint32_t count);
    // A batch that could not be made: a run cancelled (QUORBEL_RUN_CANCELLED)
    // or failed (-1).
    void hand_failure(int64_t id, int status);
    // A batch that will not be answered (its worker was lost): its runs
    // not answered yet go out again in later batches.
    void hand_back(int64_t id);

    // False once the selection is stopped or has failed.
    bool going() const;

    void set_between_searches(bool (*between)(void *context), void *context)
    {
        between_ = between;
        between_context_ = context;
    }

    // The outcome, once done: whether the scaled search won, and the plan
    // of the search that won (or of search s).
    bool scaled_won() const { return scaled_won_; }
    const quorbel_step_planner *outcome() const;
    const quorbel_step_planner *plan_of(int32_t search) const;
    // The search under way (0 unscaled, 1 scaled), or the last one made.
    int32_t current_search() const { return current_; }

private:
    class Search;

    bool open_search(int32_t index, int32_t best_k_index);

    SelectionSettings settings_;
    Dealing dealing_;
    std::unique_ptr<Search> searches_[2];
    int32_t current_ = 0;
    int64_t next_id_ = 1;
    bool scaled_won_ = false;
    bool ended_ = false;
    bool (*between_)(void *) = nullptr;
    void *between_context_ = nullptr;
};

}  // namespace quorbel

#endif
