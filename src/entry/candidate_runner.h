// How a selection search's runs are made: one interface, "run these
// columns switched from these base weights, rates into these slots; count
// these shares", whatever makes them (one after another on one instance,
// sequential_runner.h; side by side on threads, candidate_threads.h; a
// batch dealt to a worker process, which answers it with the sequential
// runner over the data it holds).  A run's rates and share are the same
// bits on any of them.
#ifndef QUORBEL_ENTRY_CANDIDATE_RUNNER_H
#define QUORBEL_ENTRY_CANDIDATE_RUNNER_H

#include "entry/job.h"
#include "nn/variables_in_use.h"

#include <cstdint>
#include <functional>

namespace quorbel {

// The runs of one batch: run c has the weights base (one per column of
// the training set) with column columns[c] switched to `switched`, or base
// as it is for a column of -1 (a search's first run).  in_base is base's
// list of variables in use.
struct CandidateBatch {
    const double *base;
    VariablesInUse in_base;
    const int32_t *columns;
    uint32_t count;
    double switched;
};

// The data every run of one search reads: the training set against
// itself, each record left out of its own list.
struct SearchData {
    Matrix *train;
    int32_t *k_list;
    int32_t k_count;
    int32_t class_count;
};

class CandidateRunner {
public:
    virtual ~CandidateRunner() = default;

    // The batch's runs, run c's k_count rates to rates + c * k_count.
    // Each run done is told to `done` on the caller's thread, in batch
    // order; false from `done` stops the batch.  Returns 0 when every run
    // gave its rates, QUORBEL_RUN_CANCELLED when the caller's check or
    // `done` stopped it, -1 when a run failed or memory was short (no rate
    // is then a result).
    virtual int run(const CandidateBatch &batch, double *rates,
                    const std::function<bool(uint32_t)> &done) = 0;

    // The own-class vote shares of the batch's runs (search_rules.h), run
    // c's at k_list[k_positions[c]]: its terms to terms + c * 2 * records,
    // their pairs to pairs[c].  Returns as run does.
    virtual int count_shares(const CandidateBatch &batch, const int32_t *k_positions, double *terms,
                             int32_t *pairs) = 0;
};

}  // namespace quorbel

#endif
