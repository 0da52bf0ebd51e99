// A job as the two jobs see it: a typed record of its settings, the three
// views over the caller's vectors and its results, made from knnvar's
// argument block (or the named road's) by the entries.
#ifndef QUORBEL_ENTRY_JOB_H
#define QUORBEL_ENTRY_JOB_H

#include "entry/run_options.h"
#include "entry/search_observer.h"
#include "matrix/matrix.h"
#include "nn/engine_state.h"
#include "nn/variables_in_use.h"

#include <cstdint>

namespace quorbel {

// What a job writes besides its rates, predictions, shares, weights and
// spreads: its status, the best k, and for a selection the search that
// won and the leave-one-out flag as knnvar reports them.  The entries
// start it from their callers' values and write it back.
struct JobResults {
    int32_t status = 0;
    int32_t best_k_index = 0;  // in: the position kept when no rate counts
    int32_t scaling = 0;       // in: the scaling asked for; a selection's out: 1 when the scaled search won
    int32_t leave_one_out = 0;
};

// A job as the entries hand it over: its settings by value, the three
// views over the caller's vectors, the buffers it fills, and its results.
struct Job {
    Matrix *train;    // "Training set": columns x records, over train_data
    Matrix *test;     // "Test set": over test_data
    Matrix *weights;  // "Weights": 1 x columns, over weight_data
    int32_t class_count;
    int32_t *k_list;
    int32_t k_count;
    int32_t all_rates;         // 1: every rate; 0: the best alone; else none
    int32_t scaling;           // as asked: 0 none, 1 sd, other nonzero mad
    int32_t want_predictions;  // 1: the predictions
    bool backward;
    int32_t max_steps;
    bool cache;  // a selection's first runs build the difference cache
    double *error_rates;
    double *scale_factors;
    int32_t *predictions;
    // The test-set job's optional vote shares at predict_k (test records x
    // classes, column by column); null for knnvar.
    double *shares;
    // The test-set job's optional terms of each record in each k's rate
    // (k_count x test records, column by column); null for knnvar.
    double *record_terms;
    // The named options of the package's entry (run_options.h); knnvar's
    // defaults for knnvar.
    const quorbel_run_options *options;
    // The instance whose series the job's runs use: the default one for
    // knnvar, one of its own for the package's entries.
    Engine *engine;
    JobResults *results;
    // Who follows a selection's runs and steps: the call's watcher, or null.
    const quorbel_search_observer *observer;
    // A regression test-set job's predictions at predict_k (test records);
    // null otherwise.
    double *fitted = nullptr;
};

// The status a job or an entry reports for an engine run's: 0, and a
// stopped run's (QUORBEL_RUN_CANCELLED), as they are; -1 for any other
// failure.
inline int32_t entry_status_of_run(int run)
{
    return run == 0 || run == QUORBEL_RUN_CANCELLED ? run : -1;
}

// Each job writes its outcome into job.results.
void run_test_set_job(const Job &job);
void run_selection_job(const Job &job);

// A view points into the caller's vector and is released without it; null
// when its record cannot be had.
Matrix *make_view(uint32_t nrow, uint32_t ncol, const char *name, double *data);
void release_view(Matrix *m);

// One engine call of a selection search on instance e: the training set
// against itself under leave-one-out, with the weights given, the run's
// rates to rates.  in_use, when not null, is the weights' list of
// variables in use, which the engine then need not build.  Mode 0 releases
// the series.  Returns the engine's status.
int selection_engine_call(Engine &e, int mode, Matrix *train, Matrix *weights, int32_t *k_list,
                          int k_count, int class_count, double *rates,
                          const VariablesInUse *in_use);

// The own-class vote share of a leave-one-out run of the series (mode 3)
// with the weights given, at k_list[k_position], held exactly: what the
// finer ranking of equal candidates reads (search_rules.h).  rates
// (k_count), tallies (records x classes) and terms (2 x records) are the
// caller's room; the share's terms go to terms, their pairs to *pairs.
// Returns the engine's status, -1 also when memory for the terms is short.
int selection_share_run(Engine &e, Matrix *train, Matrix *weights, int32_t *k_list, int k_count,
                        int class_count, int k_position, double *rates, double *tallies,
                        double *terms, int32_t *pairs);

// The scaling before the second search: the weights view becomes a selector
// of every variable (the class column left out) and the training view is
// divided by each variable's spread (scaling 1: standard deviation; other
// nonzero codes: median absolute deviation), the spreads to scale_factors.
// Returns 0, or -1 when the scaling's memory was not available; the
// training view is then unchanged.
int scale_training_view(Matrix *train, Matrix *weights, int32_t scaling, double *scale_factors);

}  // namespace quorbel

#endif
