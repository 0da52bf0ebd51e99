// Preparing the distance filter's values and the constants of its bound
// (distance_filter.h), and the thresholds they give.
#include "nn/block_scan/distance_filter.h"

#include "nn/buffers.h"
#include "nn/distances/approximate_products.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorbel {

FilterChoice distance_filter_choice = FilterChoice::by_cost;
std::atomic<uint64_t> distance_filter_runs{0};

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double unit_double = 0x1p-53;
// The largest norm F |beta| + eps a record's values may reach: the
// kernel's sums then stay below 2^30 (approximate_products.h).
constexpr double widest_norm = 16383.0;
// Every real pair's E is below this: (2 widest_norm)^2 < 2^30.
constexpr int32_t above_every_pair = (int32_t{1} << 30) - 1;
// The thresholds' own roundings, a few in double: far below this part of
// the magnitudes involved.
constexpr double rounding_margin = 0x1p-40;
// The records within a reach widened by a share s of it grow as its
// volume, by a factor of about exp(n s) in n variables: a bound that
// widens the typical reach by more than 1 / (2 n), measuring some 1.6
// times the records that could enter, spares too little.
constexpr double loosest_volume_share = 0.5;
// The filter pays from this many variables in use and training records
// (bench/RESULTS.md): on fewer the products' saving over the exact tiles
// is eaten by the filter's set-up, the thresholds and the records measured
// again (a list takes about K (1 + ln(n / K)) records of the n it is
// offered, each measured exactly).  A set against itself, whose exact
// tiles measure each pair once for both lists and whose lists take many
// of their records while they are still loose, pays from more records.
constexpr uint32_t fewest_variables = 8;
constexpr uint32_t fewest_training_records = 2048;
constexpr uint32_t fewest_records_in_pairs = 4096;

// Per variable in use, its centre and its factor sqrt(w); F, and a bound
// on every record's real norm |beta|.
struct Scaling {
    double *centre = nullptr;
    double *factor = nullptr;
    double scale = 1.0;
    ~Scaling()
    {
        free(centre);
        free(factor);
    }
};

// The largest |t_k| of the records of a set; infinity or NaN when a value
// is out of range.
double widest_value(const Scaling &s, const double *const *rows, uint32_t used, uint32_t n)
{
    double widest = 0.0;
    for (uint32_t k = 0; k < used; k++)
        for (uint32_t i = 0; i < n; i++) {
            const double t = std::fabs((rows[k][i] - s.centre[k]) * s.factor[k]);
            if (!(t <= widest)) widest = t;
        }
    return widest;
}

// The largest norm |t| P of the records of a set, P a power of two that
// keeps every value below 1, in double.
double largest_norm(const Scaling &s, const double *const *rows, uint32_t used, uint32_t n, double spread)
{
    double largest = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        double sum = 0.0;
        for (uint32_t k = 0; k < used; k++) {
            const double t = (rows[k][i] - s.centre[k]) * s.factor[k] * spread;
            sum += t * t;
        }
        largest = std::fmax(largest, sum);
    }
    return std::sqrt(largest);
}

// The half-width eps of step 2 of the bound for a scale F, with the
// largest scaled norm F N it allows.
double value_slack(double scale, double scaled_norm, uint32_t used)
{
    const double roots = std::sqrt(double(used));
    return (roots * (0.5 + (scale + 1.0) * 0x1p-1074) + 4.0 * unit_double * scaled_norm) * (1.0 + rounding_margin);
}

// The power of two 2^-e for a positive x = m 2^e, m in [0.5, 1), and e.
double below_one(double x, int &exponent)
{
    exponent = 0;
    if (x > 0.0) std::frexp(x, &exponent);
    return std::ldexp(1.0, -exponent);
}

bool find_scaling(Scaling &s, const DistanceTerms &terms, uint32_t n_train, uint32_t n_test, double &slack)
{
    const uint32_t used = terms.used;
    if (!obtain(s.centre, used) || !obtain(s.factor, used)) return false;
    for (uint32_t k = 0; k < used; k++) {
        double sum = 0.0;
        for (uint32_t l = 0; l < n_train; l++) sum += terms.train_rows[k][l];
        s.centre[k] = sum / n_train;
        s.factor[k] = std::sqrt(terms.weights[k]);
        if (!std::isfinite(s.centre[k])) return false;
    }
    // The norms are found on values brought below 1 by P = 2^-e1, so that
    // no square overflows.
    const double widest = std::fmax(widest_value(s, terms.train_rows, used, n_train),
                                    widest_value(s, terms.test_rows, used, n_test));
    if (!std::isfinite(widest)) return false;
    int spread_exponent = 0;
    const double spread = below_one(widest, spread_exponent);
    if (spread_exponent > 1000 || spread_exponent < -1000) return false;
    const double largest = std::fmax(largest_norm(s, terms.train_rows, used, n_train, spread),
                                     largest_norm(s, terms.test_rows, used, n_test, spread));
    // A bound on P |beta| from the computed P |t|: the sum's roundings and
    // underflows, and t's own errors.
    const double roots = std::sqrt(double(used));
    const double bound = (largest + roots * (0x1p-537 + spread * 0x1p-1074)) * (1.0 + (used + 8) * unit_double);
    // F = P 2^(14 - e2) with P bound = m 2^e2, m in [0.5, 1), so that
    // F |beta| is below 2^14; halved once if eps does not leave room.
    int norm_exponent = 0;
    const double norm_scale = below_one(bound, norm_exponent);
    for (int shift = 14; shift >= 13; shift--) {
        s.scale = std::ldexp(1.0, shift - norm_exponent - spread_exponent);
        const double scaled_norm = std::ldexp(bound * norm_scale, shift);
        slack = value_slack(s.scale, scaled_norm, used);
        if (std::isfinite(s.scale) && s.scale >= DBL_MIN && scaled_norm + slack <= widest_norm) return true;
    }
    return false;
}

inline int16_t scaled_value(const Scaling &s, uint32_t k, double x)
{
    return static_cast<int16_t>(std::floor((x - s.centre[k]) * s.factor[k] * s.scale + 0.5));
}

// The squared norm of n pairs of values, exactly.
int32_t squared_norm(const int16_t *values, uint32_t pairs, size_t stride)
{
    int32_t sum = 0;
    for (uint32_t p = 0; p < pairs; p++, values += stride) sum += values[0] * values[0] + values[1] * values[1];
    return sum;
}

bool obtain_room(DistanceFilter &f, bool symmetric)
{
    const size_t pairs = f.pairs;
    const size_t groups = (f.n_train + product_group - 1) / product_group;
    const size_t blocks = (f.n_test + product_rows - 1) / product_rows;
    return obtain(f.panels, groups * pairs * 2 * product_group) && obtain(f.records, size_t(f.n_train) * f.used) &&
           obtain(f.train_norms, groups * product_group) && obtain(f.probes, blocks * pairs * 2 * product_rows) &&
           obtain(f.own_norms, f.n_test) &&
           (!symmetric || (obtain(f.record_thresholds, groups * product_group) && obtain(f.record_limits, f.n_test)));
}

// A set against itself: the thresholds not yet found.
void prepare_pairs(DistanceFilter &f)
{
    const uint32_t groups = (f.n_test + product_group - 1) / product_group;
    for (uint32_t r = 0; r < groups * product_group; r++)
        f.record_thresholds[r] = r < f.n_test ? above_every_pair : -1;
    for (uint32_t r = 0; r < f.n_test; r++) f.record_limits[r] = std::numeric_limits<double>::quiet_NaN();
}

// (F sqrt(Dmax) + 2 eps)^2 for an entry limit L of 0 or more, with the
// margins of its own roundings (infinity past the doubles).
double threshold_value(const DistanceFilter &f, double limit)
{
    const double reach = std::sqrt(limit * f.relative + f.underflow) * f.scale * (1.0 + 4.0 * unit_double) + f.reach_slack;
    return reach * reach * (1.0 + rounding_margin);
}

// Groups of training records or blocks of test records a worker fills at
// a time, between two looks at the run's cancellation.
constexpr uint32_t filled_per_take = 1024;

// Runs fill(begin, end) over 0 .. count - 1 in takes on the run's
// workers (of pool) and returns the sum of what the takes return (whole numbers
// below 2^53, so the same in any order), or -1 when the run is stopped.
template <typename Fill>
double fill_in_takes(WorkerPool &pool, unsigned workers, uint32_t count, Cancellation *cancel,
                     const Fill &fill)
{
    std::atomic<uint32_t> next{0};
    double totals[most_workers] = {};
    pool.run(workers, [&](unsigned w) {
        while (keep_going(cancel, w)) {
            const uint32_t begin = next.fetch_add(filled_per_take, std::memory_order_relaxed);
            if (begin >= count) return;
            totals[w] += fill(begin, std::min(count, begin + filled_per_take));
        }
    }, cancel);
    if (cancel != nullptr && cancel->stopped()) return -1.0;
    double total = 0.0;
    for (double t : totals) total += t;
    return total;
}

// The training records' values in groups begin .. end - 1, and their
// norms; returns the norms' sum.
double fill_panels(DistanceFilter &f, const Scaling &s, const DistanceTerms &terms, uint32_t begin, uint32_t end)
{
    const uint32_t used = f.used;
    double total = 0.0;
    for (uint32_t g = begin; g < end; g++) {
        int16_t *panel = f.panels + static_cast<size_t>(g) * f.pairs * 2 * product_group;
        for (uint32_t i = 0; i < product_group; i++) {
            const uint32_t l = g * product_group + i;
            int32_t &norm = f.train_norms[l];
            for (uint32_t k = 0; k < 2 * f.pairs; k++) {
                int16_t &value = panel[(k / 2) * 2 * product_group + 2 * i + k % 2];
                value = 0;
                if (l >= f.n_train || k >= used) continue;
                f.records[static_cast<size_t>(l) * used + k] = terms.train_rows[k][l];
                value = scaled_value(s, k, terms.train_rows[k][l]);
            }
            norm = l < f.n_train ? squared_norm(panel + 2 * i, f.pairs, 2 * product_group) : padded_norm;
            if (l < f.n_train) total += norm;
        }
    }
    return total;
}

// The test records' values in blocks begin .. end - 1, and their norms;
// returns the norms' sum.
double fill_probes(DistanceFilter &f, const Scaling &s, const DistanceTerms &terms, uint32_t begin, uint32_t end)
{
    double total = 0.0;
    for (uint32_t b = begin; b < end; b++) {
        int16_t *probe = f.probes + static_cast<size_t>(b) * f.pairs * 2 * product_rows;
        for (uint32_t t = 0; t < product_rows; t++) {
            const uint32_t j = b * product_rows + t;
            for (uint32_t k = 0; k < 2 * f.pairs; k++)
                probe[(k / 2) * 2 * product_rows + 2 * t + k % 2] =
                    j < f.n_test && k < f.used ? scaled_value(s, k, terms.test_rows[k][j]) : 0;
            if (j >= f.n_test) continue;
            f.own_norms[j] = squared_norm(probe + 2 * t, f.pairs, 2 * product_rows);
            total += f.own_norms[j];
        }
    }
    return total;
}

// Whether the bound widens the reach of a pair at the typical E (the mean
// of A plus the mean of B) too much to spare work.
bool bound_too_loose(const DistanceFilter &f, double typical)
{
    if (!(typical > 0.0)) return true;
    const double limit = typical / f.scale / f.scale;
    const double widened = std::sqrt(threshold_value(f, limit) / typical) - 1.0;
    return !(widened * f.used <= loosest_volume_share);
}

}  // namespace

bool distance_filter_pays(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric)
{
    return used >= fewest_variables && n_test >= 4 * product_rows &&
           n_train >= (symmetric ? fewest_records_in_pairs : fewest_training_records);
}

bool distance_filter_wanted(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric)
{
    if (distance_filter_choice == FilterChoice::by_cost)
        return distance_filter_pays(used, n_train, n_test, symmetric);
    return distance_filter_choice == FilterChoice::always;
}

bool open_distance_filter(DistanceFilter &f, const DistanceTerms &terms, uint32_t n_train,
                          uint32_t n_test, bool symmetric, WorkerPool &pool, unsigned workers,
                          Cancellation *cancel)
{
    f = DistanceFilter{};
    const uint32_t n = terms.used;
    if (n_train == 0 || n_test == 0 || n == 0) return false;
    f.used = n;
    f.pairs = (n + 1) / 2;
    f.n_train = n_train;
    f.n_test = n_test;
    Scaling s;
    double slack = 0.0;
    if (!find_scaling(s, terms, n_train, n_test, slack) || !obtain_room(f, symmetric)) {
        close_distance_filter(f);
        return false;
    }
    const uint32_t groups = (n_train + product_group - 1) / product_group;
    const uint32_t blocks = (n_test + product_rows - 1) / product_rows;
    const double trained = fill_in_takes(pool, workers, groups, cancel, [&](uint32_t begin, uint32_t end) {
        return fill_panels(f, s, terms, begin, end);
    });
    const double tested = trained < 0.0 ? -1.0 : fill_in_takes(pool, workers, blocks, cancel, [&](uint32_t begin, uint32_t end) {
        return fill_probes(f, s, terms, begin, end);
    });
    if (tested < 0.0) {
        close_distance_filter(f);
        return false;
    }
    double heaviest = 0.0;
    for (uint32_t k = 0; k < n; k++) heaviest = std::fmax(heaviest, terms.weights[k]);
    if (symmetric) prepare_pairs(f);
    f.scale = s.scale;
    f.reach_slack = 2.0 * slack;
    f.relative = 1.0 + 2.0 * (n + 6) * unit_double;
    f.underflow = n * (heaviest + 2.0) * 0x1p-1074;
    if (distance_filter_choice != FilterChoice::always &&
        bound_too_loose(f, trained / n_train + tested / n_test)) {
        close_distance_filter(f);
        return false;
    }
    distance_filter_runs.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void close_distance_filter(DistanceFilter &f)
{
    free(f.panels);
    free(f.records);
    free(f.train_norms);
    free(f.probes);
    free(f.own_norms);
    free(f.record_thresholds);
    free(f.record_limits);
    f = DistanceFilter{};
}

int32_t filter_threshold(const DistanceFilter &f, double limit)
{
    if (limit < 0.0) return -1;
    const double threshold = threshold_value(f, limit);
    return threshold < above_every_pair ? static_cast<int32_t>(threshold) : above_every_pair;
}

int32_t renewed_record_threshold(const DistanceFilter &f, uint32_t r, double limit)
{
    f.record_limits[r] = limit;
    f.record_thresholds[r] = filter_threshold(f, limit);
    return f.record_thresholds[r];
}

}  // namespace quorbel
