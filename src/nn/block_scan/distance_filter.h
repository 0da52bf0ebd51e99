// The distance filter: approximate distances from single-precision
// products (nn/distances/approximate_products.h) with a proven bound on
// their error, so that the block scan of a separate test set measures
// exactly, by the specified sum, only the training records whose distance
// could lie within a list's entry limit.  Every record that could enter a
// list is measured as the plain scan measures it and offered in the same
// order, so the lists are the same bits; the filter changes which records
// are measured, never a result.
//
// The values.  For variable k in use, with weight w_k, centre c_k (the
// training mean) and a power of two S chosen so that every scaled value
// lies below 1 in magnitude, a record's value x becomes
//     a_k = float(double(x - c_k) * double(S * sqrt(w_k))),
// whose real counterpart is alpha_k = S sqrt(w_k) (x - c_k); so
// alpha(l) - alpha(j) = S sqrt(w) (x_l - x_j) whatever the centre, and the
// real distance D = sum w_k (x_lk - x_jk)^2 is |alpha(l) - alpha(j)|^2 / S^2.
// The kernel gives, per pair, g = na(l) - 2 p, na(l) the squared norm of
// a(l) rounded to float, p the float dot product a(l) . a(j) (fused or not).
//
// The bound (u = 2^-53, f = 2^-24, n variables in use; DESIGN.md gives the
// steps):
//  1. The specified sum d of a pair is at most the list's limit L only if
//     D <= L (1 + 2 (n + 6) u) + n (max w + 2) 2^-1074 =: Dmax  (each term
//     three roundings, n - 1 additions of terms of 0 or more, and the
//     underflow of a square or a product).
//  2. |a_k - alpha_k| <= e |alpha_k| + h, e = f (1 + 2^-20), h = 2^-149, so
//     by the triangle inequality in R^n, |a(l) - a(j)| <= S sqrt(D) + s_j
//     with s_j = e / (1 - e) (max_l |a(l)| + |a(j)| + 2 h sqrt n)
//     + 2 h sqrt n.
//  3. |a(l) - a(j)|^2 = A(l) + B(j) - 2 P exactly in the reals, A, B the
//     squared norms and P the dot product of the float values; and
//     |g - (A - 2 P)| <= c (A + B) + (2 n + 4) 2^-149 with
//     c = (n + 8) f / (1 - (n + 8) f): the float dot product of n terms
//     errs by at most gamma_n (A + B) / 2 (fused or not), na by f A plus
//     the double sum's error, the last subtraction by f |na - 2 p|.
// Hence d <= L implies g <= (S sqrt(Dmax) + s_j)^2 - B(j) + c (max A + B(j))
// + (2 n + 4) 2^-149: the record's threshold, computed in double with a
// relative margin for its own roundings and rounded up to a float.  A
// record above it is not measured; it could not have entered.
//
// A set against itself offers each pair to both lists, so the kernel adds
// the row's norm, rounded down to a float nb(j) <= B(j): h = fl(g + nb(j)).
// With s the largest s_j and M the largest of A and B, d <= L (of either
// record's list) implies h <= (S sqrt(Dmax) + s)^2 + (2 c + 5 f) M
// + (2 n + 4) 2^-149, since |g + nb| <= 4 M (1 + c) and the addition errs
// by at most f |g + nb|: one threshold per record, for its row and for its
// column alike.
#ifndef QUORBEL_NN_DISTANCE_FILTER_H
#define QUORBEL_NN_DISTANCE_FILTER_H

#include "nn/block_scan/distance_block.h"
#include "nn/distances/distance_term.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbel {

class Cancellation;

struct DistanceFilter {
    uint32_t used = 0;
    uint32_t n_train = 0;
    uint32_t n_test = 0;
    float *panels = nullptr;       // per group of product_group training records, per variable, its values
    // The training records' values in use, record after record, so that a
    // record measured exactly reads a few neighbouring cache lines.
    double *records = nullptr;
    float *train_norms = nullptr;  // na, for whole groups (infinity past the training set)
    float *probes = nullptr;       // per block of product_rows test records, per variable, per row
    double *reach_slack = nullptr;  // s_j per test record
    double *own_norms = nullptr;    // B(j), as a lower bound
    double *product_slack = nullptr;  // c (max A + B(j)) + (2 n + 4) 2^-149
    // A set against itself: per record, nb and its threshold with the
    // entry limit it was found for (each written only by the thread that
    // holds the record's list; the thresholds for whole groups, minus
    // infinity past the set).
    float *low_norms = nullptr;
    float *record_thresholds = nullptr;
    double *record_limits = nullptr;
    double pair_reach_slack = 0.0;    // s
    double pair_product_slack = 0.0;  // (2 c + 5 f) M + (2 n + 4) 2^-149
    double scale = 1.0;            // S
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
// the scaling (a centre, spread or scaled weight out of range), or, unless
// the hook says always, when its bound is too loose to spare work: the
// run then takes the exact tiles.  It looks at the run's cancellation (on
// the caller's thread, or null: none) while it fills its values; a stopped
// run's filter is not opened.
bool open_distance_filter(DistanceFilter &filter, const DistanceTerms &terms, uint32_t n_train,
                          uint32_t n_test, bool symmetric, Cancellation *cancel);
void close_distance_filter(DistanceFilter &filter);

// The threshold of test record j for an entry limit: a float that no g of
// a pair whose distance is within the limit exceeds (minus infinity for a
// negative limit, which nothing enters; infinity for an infinite one).
float filter_threshold(const DistanceFilter &filter, uint32_t j, double limit);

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

// A set against itself: the threshold of record r's h for its list's
// entry limit, found again only when the limit has changed since.
float record_threshold(const DistanceFilter &filter, uint32_t r, double limit);

}  // namespace quorbel

#endif
