// The choice between the two scans of whole lists, the block scan and the
// index search, by the data at hand.  The index search's cost depends on
// how the data fill their space (a few hundred points per search on
// correlated or low-dimensional data whatever the variables in use, every
// point on 30 independent normal variables), which the counts of records
// and variables do not tell.  So where the counts leave the choice open,
// the index is built and a sample of test records is searched with it; the
// points they measure give the index search's cost, the pairs the block
// scan's, and the cheaper is taken.  Either finds the same lists, so a
// wrong guess costs time and never changes a result.
//
// The estimates, in nanoseconds on one core (fitted to runs of the
// training set against itself on normal, rounded, correlated and
// low-dimensional data with 4 to 30 variables in use, 16,000 to 100,000
// records):
//   block scan     (0.3 + 0.14 * used) per pair measured (each pair once
//                  for a set against itself); through the distance
//                  filter where it pays (distance_filter.h),
//                  (0.25 + 0.028 * used) on a test set and
//                  (1 + 0.03 * used) for a set against itself
//                  (measured on 8 to 50 normal variables, 6,435 to
//                  200,000 training records)
//   index search   1,000 + points * (6 + 0.3 * used) per test record,
//                  points the sample's mean of points measured
//   index build    (300 + 60 * used) per training record
// The index is tried only where its build costs at most a fifth of the
// block scan's estimate (the filter's scan is cheap enough that a tenth
// would no longer try it on 30 variables of data that fill three
// dimensions, where it is many times faster), so that a run the block
// scan takes after all loses little; the sample's searches stop as soon as their cost alone
// exceeds what the block scan would spend on as many records.
#ifndef QUORBEL_NN_PATH_CHOICE_H
#define QUORBEL_NN_PATH_CHOICE_H

#include "nn/index_search/index_search.h"

#include <cstdint>

namespace quorbel {

struct PathCounts {
    uint32_t used;     // variables in use
    uint32_t n_train;
    uint32_t n_test;
    bool symmetric;    // the training set against itself: each pair measured once
};

// True when the index is worth building to search a sample with: the
// counts alone do not already choose it (index_search_pays), and its build
// is cheap beside the block scan.
bool index_worth_sampling(const PathCounts &counts);

// Searches a sample of the test records with the opened index (their
// lists are found again by the run) and returns whether the index search
// is expected to be faster than the block scan.
bool sampled_index_pays(IndexSearch &search, const PathCounts &counts);

// What the samples of a series of runs found.  The runs of a selection
// search differ in which variables are in use, and those with as many in
// use on the same data are alike: once a sample has chosen the block scan
// for a count of variables, the later runs of the series with that count
// take the block scan without building the index again (a build the
// sample throws away costs up to a fifth of the block scan).  Keyed by the
// training set's values and the counts; each engine instance keeps its
// own, forgotten when its series is released.  Bit u of block_for stands
// for runs with u variables in use (up to 63; runs on more are always
// sampled).
struct SampledPaths {
    const double *train_data = nullptr;
    uint32_t n_train = 0;
    uint32_t n_test = 0;
    bool symmetric = false;
    uint64_t block_for = 0;
};

bool sampled_block_before(const SampledPaths &sampled, const double *train_data,
                          const PathCounts &counts);
void remember_sampled_block(SampledPaths &sampled, const double *train_data,
                            const PathCounts &counts);

}  // namespace quorbel

#endif
