// Preparing the distance filter's values and the constants of its bound
// (distance_filter.h), and the thresholds they give.
#include "nn/block_scan/distance_filter.h"

#include "nn/buffers.h"
#include "nn/distances/approximate_products.h"
#include "nn/pool/cancellation.h"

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
constexpr double unit_float = 0x1p-24;
constexpr double float_error = unit_float * (1.0 + 0x1p-20);  // e
constexpr double float_underflow = 0x1p-149;                  // h
// The thresholds' own roundings, a few dozen in double, and the double
// sums of the norms: far below this part of the magnitudes involved.
constexpr double rounding_margin = 0x1p-44;
// A bound that widens the typical distance by more than this share spares
// too little to pay for the products.
constexpr double loosest_share = 1e-3;
// The filter pays from this many variables in use (bench/RESULTS.md): on
// fewer the products' saving over the exact tiles is eaten by the
// thresholds and by the records measured again.  A set against itself,
// whose exact tiles measure each pair once for both lists and whose lists
// take many of their records while they are still loose, pays from more.
constexpr uint32_t fewest_variables = 12;
constexpr uint32_t fewest_variables_in_pairs = 40;
// A list takes about K (1 + ln(n / K)) records of the n it is offered,
// each measured again exactly: on small training sets they are too large
// a share (W2's 2,500 records lose 10%, 10,000 gain a third).
constexpr uint32_t fewest_training_records = 8192;

// The smallest float not below x (x not NaN; infinity above every float).
float float_at_or_above(double x)
{
    if (!(x <= FLT_MAX)) return x > 0.0 ? std::numeric_limits<float>::infinity() : -FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Per variable in use, its centre and its factor S sqrt(w); false when a
// centre, the spread or a factor is out of range.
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

double widest_of(const double *row, uint32_t n, double centre, double root)
{
    double widest = 0.0;
    for (uint32_t i = 0; i < n; i++) widest = std::fmax(widest, std::fabs(row[i] - centre) * root);
    return widest;
}

bool find_scaling(Scaling &s, const DistanceTerms &terms, uint32_t n_train, uint32_t n_test)
{
    const uint32_t used = terms.used;
    if (!obtain(s.centre, used) || !obtain(s.factor, used)) return false;
    double widest = 0.0;
    for (uint32_t k = 0; k < used; k++) {
        double sum = 0.0;
        for (uint32_t l = 0; l < n_train; l++) sum += terms.train_rows[k][l];
        s.centre[k] = sum / n_train;
        const double root = std::sqrt(terms.weights[k]);
        widest = std::fmax(widest, widest_of(terms.train_rows[k], n_train, s.centre[k], root));
        widest = std::fmax(widest, widest_of(terms.test_rows[k], n_test, s.centre[k], root));
        s.factor[k] = root;
        if (!std::isfinite(s.centre[k]) || !std::isfinite(widest)) return false;
    }
    // S = 2^-e with widest = m 2^e, m in [0.5, 1): every scaled value is
    // below 1 (up to the roundings of its own product), and S is normal.
    int exponent = 0;
    if (widest > 0.0) std::frexp(widest, &exponent);
    if (exponent > 1021 || exponent < -1021) return false;
    s.scale = std::ldexp(1.0, -exponent);
    for (uint32_t k = 0; k < used; k++) {
        s.factor[k] *= s.scale;
        if (!(s.factor[k] >= DBL_MIN && s.factor[k] <= DBL_MAX)) return false;
    }
    return true;
}

inline float scaled_value(const Scaling &s, uint32_t k, double x)
{
    return static_cast<float>((x - s.centre[k]) * s.factor[k]);
}

// The squared norm of n float values, in double: each square exact, the
// sum rounded in order.
double squared_norm(const float *values, uint32_t n, uint32_t stride)
{
    double sum = 0.0;
    for (uint32_t k = 0; k < n; k++) {
        const double v = values[static_cast<size_t>(k) * stride];
        sum += v * v;
    }
    return sum;
}

bool obtain_room(DistanceFilter &f, bool symmetric)
{
    const size_t used = f.used;
    const size_t groups = (f.n_train + product_group - 1) / product_group;
    const size_t blocks = (f.n_test + product_rows - 1) / product_rows;
    return obtain(f.panels, groups * used * product_group) && obtain(f.records, size_t(f.n_train) * used) &&
           obtain(f.train_norms, groups * product_group) &&
           obtain(f.probes, blocks * used * product_rows) && obtain(f.reach_slack, f.n_test) &&
           obtain(f.own_norms, f.n_test) && obtain(f.product_slack, f.n_test) &&
           (!symmetric || (obtain(f.low_norms, f.n_test) && obtain(f.record_thresholds, groups * product_group) &&
                           obtain(f.record_limits, f.n_test)));
}

// The largest float not above x (x finite and at least 0).
float float_at_or_below(double x)
{
    if (x > FLT_MAX) return FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = std::nextafter(f, 0.0f);
    return f;
}

// A set against itself: nb per record, and the thresholds not yet found.
void prepare_pairs(DistanceFilter &f, double longest, double largest, double roots, double products,
                   double absolute)
{
    const uint32_t groups = (f.n_test + product_group - 1) / product_group;
    for (uint32_t r = 0; r < groups * product_group; r++)
        f.record_thresholds[r] = r < f.n_test ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity();
    for (uint32_t r = 0; r < f.n_test; r++) {
        f.low_norms[r] = float_at_or_below(f.own_norms[r]);
        f.record_limits[r] = std::numeric_limits<double>::quiet_NaN();
    }
    f.pair_reach_slack =
        (float_error / (1.0 - float_error) * (2.0 * longest * (1.0 + (f.used + 4) * unit_double) + roots) + roots) *
        (1.0 + (f.used + 4) * unit_double);
    f.pair_product_slack = (2.0 * products + 5.0 * unit_float) * largest * (1.0 + (f.used + 4) * unit_double) +
                           absolute + float_underflow;
}

// S^2 Dmax for an entry limit L, by two exact scalings by S (an underflow
// errs by at most 2^-1075 each), and its square root with a margin.
double scaled_reach(const DistanceFilter &f, double limit)
{
    const double scaled = (limit * f.relative + f.underflow) * f.scale * f.scale + 0x1p-1073;
    return std::sqrt(scaled) * (1.0 + 4.0 * unit_double);
}

// Groups of training records or blocks of test records filled between two
// looks at the run's cancellation.
constexpr uint32_t filled_between_polls = 4096;

// The training records' values in groups, and their norms, with the
// largest norm and squared norm; false when the run is stopped on the way.
bool fill_panels(DistanceFilter &f, const Scaling &s, const DistanceTerms &terms, double &longest,
                 double &largest, Cancellation *cancel)
{
    const uint32_t used = f.used;
    const uint32_t groups = (f.n_train + product_group - 1) / product_group;
    longest = largest = 0.0;
    for (uint32_t g = 0; g < groups; g++) {
        if (g % filled_between_polls == 0 && !keep_going(cancel, 0)) return false;
        float *panel = f.panels + static_cast<size_t>(g) * used * product_group;
        for (uint32_t i = 0; i < product_group; i++) {
            const uint32_t l = g * product_group + i;
            float *norm = f.train_norms + static_cast<size_t>(l);
            if (l >= f.n_train) {
                for (uint32_t k = 0; k < used; k++) panel[k * product_group + i] = 0.0f;
                *norm = std::numeric_limits<float>::infinity();
                continue;
            }
            for (uint32_t k = 0; k < used; k++) {
                f.records[static_cast<size_t>(l) * used + k] = terms.train_rows[k][l];
                panel[k * product_group + i] = scaled_value(s, k, terms.train_rows[k][l]);
            }
            const double a = squared_norm(panel + i, used, product_group);
            *norm = static_cast<float>(a);
            largest = std::fmax(largest, a);
            longest = std::fmax(longest, std::sqrt(a));
        }
    }
    return true;
}

// The test records' values in blocks, and their norms, with the mean
// squared norm; false when the run is stopped on the way.
bool fill_probes(DistanceFilter &f, const Scaling &s, const DistanceTerms &terms, double &mean,
                 Cancellation *cancel)
{
    const uint32_t used = f.used;
    const uint32_t blocks = (f.n_test + product_rows - 1) / product_rows;
    double total = 0.0;
    for (uint32_t b = 0; b < blocks; b++) {
        if (b % filled_between_polls == 0 && !keep_going(cancel, 0)) return false;
        float *probe = f.probes + static_cast<size_t>(b) * used * product_rows;
        for (uint32_t t = 0; t < product_rows; t++) {
            const uint32_t j = b * product_rows + t;
            for (uint32_t k = 0; k < used; k++)
                probe[k * product_rows + t] = j < f.n_test ? scaled_value(s, k, terms.test_rows[k][j]) : 0.0f;
            if (j >= f.n_test) continue;
            f.own_norms[j] = squared_norm(probe + t, used, product_rows);
            total += f.own_norms[j];
        }
    }
    mean = total / f.n_test;
    return true;
}

}  // namespace

bool distance_filter_pays(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric)
{
    return used >= (symmetric ? fewest_variables_in_pairs : fewest_variables) && n_test >= 4 * product_rows &&
           n_train >= fewest_training_records;
}

bool distance_filter_wanted(uint32_t used, uint32_t n_train, uint32_t n_test, bool symmetric)
{
    if (distance_filter_choice == FilterChoice::by_cost)
        return distance_filter_pays(used, n_train, n_test, symmetric);
    return distance_filter_choice == FilterChoice::always;
}

bool open_distance_filter(DistanceFilter &f, const DistanceTerms &terms, uint32_t n_train,
                          uint32_t n_test, bool symmetric, Cancellation *cancel)
{
    f = DistanceFilter{};
    const uint32_t n = terms.used;
    if (n_train == 0 || n_test == 0 || n == 0 || double(n + 8) * unit_float > 0.25) return false;
    f.used = n;
    f.n_train = n_train;
    f.n_test = n_test;
    Scaling s;
    if (!find_scaling(s, terms, n_train, n_test) || !obtain_room(f, symmetric)) {
        close_distance_filter(f);
        return false;
    }
    double longest = 0.0, largest = 0.0, mean = 0.0;
    if (!fill_panels(f, s, terms, longest, largest, cancel) || !fill_probes(f, s, terms, mean, cancel)) {
        close_distance_filter(f);
        return false;
    }
    const double typical = mean + largest;

    double heaviest = 0.0;
    for (uint32_t k = 0; k < n; k++) heaviest = std::fmax(heaviest, terms.weights[k]);
    const double roots = 2.0 * float_underflow * std::sqrt(double(n));
    const double widening = 1.0 + (n + 4) * unit_double;
    const double products = (n + 8) * unit_float / (1.0 - (n + 8) * unit_float);
    const double absolute = (2.0 * n + 4.0) * float_underflow;
    double loosest = 0.0;
    for (uint32_t j = 0; j < n_test; j++) {
        const double own = f.own_norms[j];
        f.reach_slack[j] =
            (float_error / (1.0 - float_error) * ((longest + std::sqrt(own)) * widening + roots) + roots) *
            widening;
        f.product_slack[j] = products * (largest + own) * widening + absolute;
        f.own_norms[j] = own * (1.0 - (n + 4) * unit_double);
        loosest = std::fmax(loosest, f.product_slack[j] + f.reach_slack[j] * (2.0 * std::sqrt(typical) + f.reach_slack[j]));
    }
    if (symmetric) prepare_pairs(f, longest, largest, roots, products, absolute);
    f.scale = s.scale;
    f.relative = 1.0 + 2.0 * (n + 6) * unit_double;
    f.underflow = n * (heaviest + 2.0) * 0x1p-1074;
    // The underflow of the specified sum's terms widens every threshold
    // by about its scaled size.
    loosest += f.underflow * f.scale * f.scale;
    if (distance_filter_choice != FilterChoice::always && !(loosest <= loosest_share * typical)) {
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
    free(f.reach_slack);
    free(f.own_norms);
    free(f.product_slack);
    free(f.low_norms);
    free(f.record_thresholds);
    free(f.record_limits);
    f = DistanceFilter{};
}

float filter_threshold(const DistanceFilter &f, uint32_t j, double limit)
{
    if (limit < 0.0) return -std::numeric_limits<float>::infinity();
    if (!(limit < infinity)) return std::numeric_limits<float>::infinity();
    const double reach = scaled_reach(f, limit) + f.reach_slack[j];
    const double kept = reach * reach;
    const double threshold = kept - f.own_norms[j] + f.product_slack[j];
    return float_at_or_above(threshold + (kept + f.own_norms[j] + f.product_slack[j]) * rounding_margin);
}

float record_threshold(const DistanceFilter &f, uint32_t r, double limit)
{
    if (limit == f.record_limits[r]) return f.record_thresholds[r];
    f.record_limits[r] = limit;
    float threshold;
    if (limit < 0.0) threshold = -std::numeric_limits<float>::infinity();
    else if (!(limit < infinity)) threshold = std::numeric_limits<float>::infinity();
    else {
        const double reach = scaled_reach(f, limit) + f.pair_reach_slack;
        const double kept = reach * reach;
        threshold = float_at_or_above(kept + f.pair_product_slack + (kept + f.pair_product_slack) * rounding_margin);
    }
    f.record_thresholds[r] = threshold;
    return threshold;
}

}  // namespace quorbel
