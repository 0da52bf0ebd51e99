// What one run of the engine is asked to do, and how it speaks: shared by
// the steps of a run (the scans, the vote, the accounting).  Internal to
// the engine.
#ifndef QUORBEL_NN_RUN_H
#define QUORBEL_NN_RUN_H

#include "matrix/matrix.h"
#include "nn/class_code.h"
#include "nn/lists/run_lists.h"
#include "nn/shares/run_shares.h"
#include "nn/variables_in_use.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace quorbel {

struct Engine;

// The run's messages: written to stream when it is set and the verbosity is
// above the message's level.
struct Reporter {
    FILE *stream;
    int verbosity;

    bool wants(int level) const { return stream != nullptr && verbosity > level; }

    __attribute__((format(printf, 4, 5))) void say(int level, bool flush, const char *format,
                                                   ...) const
    {
        if (!wants(level)) return;
        va_list args;
        va_start(args, format);
        vfprintf(stream, format, args);
        va_end(args);
        if (flush) fflush(stream);
    }
};

// Work per thread before a run takes another (see workers_for): some
// milliseconds of one core each.
constexpr uint64_t block_terms_per_worker = uint64_t{1} << 22;

// What one run is asked to do, shared by both paths.
struct Run {
    Matrix *train;
    Matrix *test;
    const double *weights;
    uint32_t weight_count;
    const int32_t *k_list;
    int k_count;
    int leave_one_out;
    int class_count;
    const Matrix *costs;
    Matrix *class_weights;
    double *rates;
    Matrix *confusion;
    int want_predictions;
    int32_t *predictions;
    Reporter out;
    // The optional vote shares, and a buffer of class_count doubles for
    // one record's tallies.
    RunShares shares{};
    double *share_tallies = nullptr;
    // The lists the run returns instead of voting, when wanted: no vote,
    // no accounting, and the training classes are never read.
    RunLists lists{};
    // A regression: the class row holds each record's numeric outcome, the
    // prediction at k is the mean outcome of the slots a vote would count
    // (mean_outcome.h), a rate is the mean squared error, and fitted (when
    // not null) receives each test record's prediction at the first k.
    // costs, class_weights, confusion and predictions are not read.
    bool regression = false;
    double *fitted = nullptr;
    // Each test record's term of each k's rate, when wanted (k_count x
    // test records, column by column: position i of record j at
    // j * k_count + i), so that runs over shares of the records can be
    // accounted in record order as one (see accounting.h).
    double *record_terms = nullptr;
    VariablesInUse in_use{};  // filled once the series is initialized
    Engine *engine = nullptr;  // the instance whose series the run continues
};

// Record's value in the class row: its outcome in a regression.
inline double outcome_of(const Matrix *m, uint32_t record)
{
    return m->data[record];
}

inline int32_t class_of(const Matrix *m, uint32_t record)
{
    return class_code(m->data[record]);
}

}  // namespace quorbel

#endif
