// The argument block of the entry point as the two jobs see it, with the
// three views over the caller's vectors.
#ifndef QUORBEL_ENTRY_JOB_H
#define QUORBEL_ENTRY_JOB_H

#include "entry/run_options.h"
#include "matrix/matrix.h"
#include "nn/engine_state.h"
#include "nn/variables_in_use.h"

#include <cstdint>

namespace quorbel {

struct Job {
    Matrix *train;    // "Training set": columns x records, over train_data
    Matrix *test;     // "Test set": over test_data
    Matrix *weights;  // "Weights": 1 x columns, over weight_data
    int32_t *class_count;
    int32_t *k_list;
    int32_t *k_count;
    int32_t *leave_one_out;
    double *error_rates;
    int32_t *all_rates;
    int32_t *best_k_index;
    int32_t *scaling;
    double *scale_factors;
    int32_t *want_predictions;
    int32_t *predictions;
    int32_t *backward;
    int32_t *max_steps;
    int32_t *status;
    // The test-set job's optional vote shares at the first k (test records
    // x classes, column by column); null for knnvar.
    double *shares = nullptr;
    // The named options of the package's entry (run_options.h); knnvar's
    // defaults for knnvar.  Settings that the block above also carries
    // (backward, scaling, max_steps, the cache) are read from the block.
    const quorbel_run_options *options = nullptr;
    // The instance whose series the job's runs use: the default one for
    // knnvar, one of its own for the package's entries.
    Engine *engine = &default_engine;
};

// The status a job or an entry reports for an engine run's: 0, and a
// stopped run's (QUORBEL_RUN_CANCELLED), as they are; -1 for any other
// failure.
inline int32_t entry_status_of_run(int run)
{
    return run == 0 || run == QUORBEL_RUN_CANCELLED ? run : -1;
}

// Each job writes its outcome into *job.status.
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
