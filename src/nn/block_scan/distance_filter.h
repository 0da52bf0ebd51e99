// The distance filter: approximate distances from products of 16-bit
// integers (nn/distances/approximate_products.h) with a proven bound on
// their error, so that the block scan measures
// exactly, by the specified sum, only the training records whose distance
// could lie within a list's entry limit.  Every record that could enter a
// list is measured as the plain scan measures it and offered in the same
// order, so the lists are the same bits; the filter changes which records
// are measured, never a result.
//
// The values.  For variable k in use, with weight w_k and centre c_k (the
// training mean), a record's value x becomes, in double,
//     t_k = (x - c_k) * sqrt(w_k),
// whose real counterpart is beta_k = sqrt(w_k) (x - c_k); so
// beta(l) - beta(j) = sqrt(w) (x_l - x_j) whatever the centre, and the real
// distance D = sum w_k (x_lk - x_jk)^2 is |beta(l) - beta(j)|^2.  With a
// power of two F chosen so that every record's norm F |beta| stays below
// 2^14 (N the largest computed norm |t|, widened to a bound on |beta|),
// the filter's values are the integers a_k = floor(t_k F + 1/2), and the
// kernel gives E = |a(l) - a(j)|^2 exactly (approximate_products.h).
//
// The bound (u = 2^-53, n variables in use; DESIGN.md gives the steps):
//  1. The specified sum d of a pair is at most the list's limit L only if
//     D <= L (1 + 2 (n + 6) u) + n (max w + 2) 2^-1074 =: Dmax  (each term
//     three roundings, n - 1 additions of terms of 0 or more, and the
//     underflow of a square or a product).
//  2. t_k errs from beta_k by at most 3.01 u |beta_k| plus 2^-1075 (three
//     roundings and an underflow), t_k F by as much times F plus 2^-1075,
//     and a_k from t_k F by 1/2: so |a(l) - F beta(l)| <= eps, with
//     eps = sqrt(n) (1/2 + (F + 1) 2^-1074) + 4 u F N, for every record.
//  3. By the triangle inequality in R^n, |a(l) - a(j)| <= F sqrt(D) + 2 eps.
// Hence d <= L implies E <= (F sqrt(Dmax) + 2 eps)^2: the threshold, the
// same for a record's row and its column, computed in double with a
// margin for its own roundings and taken down to a whole number (E is
// one).  A pair above it is not measured; it could not have entered.
#ifndef QUORBEL_NN_DISTANCE_FILTER_H
#define QUORBEL_NN_DISTANCE_FILTER_H

#include "nn/block_scan/distance_block.h"
#include "nn/distances/distance_term.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbel {

class Cancellation;
class WorkerPool;

struct DistanceFilter {
    uint32_t used = 0;
    uint32_t pairs = 0;            // pairs of variables in use, the last padded
    uint32_t n_train = 0;
    uint32_t n_test = 0;
    int16_t *panels = nullptr;     // per group of product_group training records, per pair, its values
    // The training records' values in use, record after record, so that a
    // record measured exactly reads a few neighbouring cache lines.
    double *records = nullptr;
    int32_t *train_norms = nullptr;  // A, for whole groups (padded_norm past the training set)
    int16_t *probes = nullptr;     // per block of product_rows test records, per pair, per row
    int32_t *own_norms = nullptr;  // B per test record
    // A set against itself: per record, its threshold with the entry limit
    // it was found for (each written only by the thread that holds the
    // record's list; the thresholds for whole groups, -1 past the set).
    int32_t *record_thresholds = nullptr;
    double *record_limits = nullptr;
    double scale = 1.0;            // F
    double reach_slack = 0.0;      // 2 eps
    double relative = 1.0;         // 1 + 2 (n + 6) u
    double underflow = 0.0;        // n (max w + 2) 2^-1074
};

// Which runs take the filter: those it pays for (by_cost), or, as test
// and benchmark hooks, every run it can serve, however small or loose its
// bound (always), or none (never).  The count of runs that took it.
enum class FilterChoice { by_cost, always, never };
extern FilterChoice distance_filter_choice;
extern std::atomic<uint64_t> distance_filter_runs;

// Whether the filter is expected to pay on a run of these counts
// (symmetric: a set against itself, its pairs measured once), by the
// measurements of bench/RESULTS.md.
bool distance_filter_pays(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric);

// Whether a run of these counts is to take the filter: by
// distance_filter_pays, or as the hook says.
bool distance_filter_wanted(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric);

// Prepares the filter for the terms of a run on a separate test set, or
// (symmetric) of a training set against itself.
// False, holding nothing, when memory is short, when the values do not fit
// the scaling (a centre or a scaled value out of range), or, unless
// the hook says always, when its bound is too loose to spare work: the
// run then takes the exact tiles.  Its values are filled on the run's
// workers of pool (1: the caller's thread alone), which look at the run's
// cancellation (or null: none) between takes; a stopped run's filter is
// not opened.
bool open_distance_filter(DistanceFilter &filter, const DistanceTerms &terms, uint32_t n_train,
                          uint32_t n_test, bool symmetric, WorkerPool &pool, unsigned workers,
                          Cancellation *cancel);
void close_distance_filter(DistanceFilter &filter);

// The threshold for an entry limit: a whole number that no E of a pair
// whose distance is within the limit exceeds (-1 for a negative limit,
// which nothing enters; above every E of two records for an infinite one).
int32_t filter_threshold(const DistanceFilter &filter, double limit);

// The distance of training record l to test record j, the specified sum
// (as data_pair_distance sums it) of the same values, read in record order
// (for a set against itself, both records').
inline double filtered_pair_distance(const DistanceFilter &f, const DistanceTerms &terms, uint32_t l,
                                     uint32_t j, bool symmetric)
{
    const double *x = f.records + static_cast<size_t>(l) * f.used;
    const double *q = symmetric ? f.records + static_cast<size_t>(j) * f.used : nullptr;
    double sum = 0.0;
    for (uint32_t k = 0; k < f.used; k++)
        sum += distance_term(terms.weights[k], x[k], symmetric ? q[k] : terms.test_rows[k][j]);
    return sum;
}

// A set against itself: record r's threshold for its list's entry limit,
// found again only when the limit has changed since.
int32_t renewed_record_threshold(const DistanceFilter &filter, uint32_t r, double limit);
inline int32_t record_threshold(const DistanceFilter &filter, uint32_t r, double limit)
{
    return limit == filter.record_limits[r] ? filter.record_thresholds[r]
                                            : renewed_record_threshold(filter, r, limit);
}

}  // namespace quorbel

#endif
