// The straightforward engine, kept in the test tree as the oracle of the
// fast one: every test record scans the training records one by one through
// the plain (or cache) kernel with its early-abandon bound, and inserts into
// one sorted neighbour list.  Same parameters, messages and series rules as
// do_nn; its state is its own.
#ifndef QUORBEL_TESTS_REFERENCE_ENGINE_H
#define QUORBEL_TESTS_REFERENCE_ENGINE_H

#include "quorbel.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace quorbel_reference {

// One classification run of the reference engine; mode 0 releases its
// series, mode 2 builds its difference cache when the call initializes it.
int reference_do_nn(int mode, Matrix *train, Matrix *test, Matrix *weights,
                    const int32_t *k_list, int k_count, int leave_one_out, int class_count,
                    const Matrix *costs, const Matrix *class_weights, double *rates,
                    Matrix *confusion, int want_predictions, int32_t *predictions, int verbosity,
                    FILE *stream);

// One regression run of the reference, on a series of its own (the
// reference's series is released): the class row holds each record's
// outcome, fitted[j] (when not null) receives test record j's mean
// outcome at k_list[0], rates[i] the mean squared error at k_list[i].
int reference_regression(Matrix *train, Matrix *test, Matrix *weights, const int32_t *k_list,
                         int k_count, int leave_one_out, double *rates, double *fitted);

// The reference's neighbour list as the last run left it (that of its last
// test record), and whether its series holds a difference cache.
struct ReferenceList {
    std::vector<double> distances;
    std::vector<int32_t> records;
    std::vector<int32_t> classes;
};
ReferenceList reference_last_list();
bool reference_cache_on();

// What the last run (mode above 0) did for its test records, for the
// checks of the vote shares: whether it took the naive model, whether the
// training set held a single class (and which), and, in a distance run,
// every test record's neighbour list as its vote read it.
struct ReferenceRecords {
    bool naive = false;
    bool single_class = false;
    int32_t first_class = 0;
    std::vector<ReferenceList> lists;
};
const ReferenceRecords &reference_records();

}  // namespace quorbel_reference

#endif
