// Entry-limit bounds from neighbours along a Morton order.  The order only
// steers which candidates are measured; each bound is a distance that the
// scan itself computes (the same sum, bit for bit), so it is sound
// whatever the order's quality.
#include "nn/block_scan/entry_bounds.h"

#include "nn/buffers.h"
#include "nn/distances/distance_term.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorbel {
namespace {

constexpr double no_bound = std::numeric_limits<double>::infinity();
// Variables interleaved into a code, and bits per variable: a few hundred
// cells along each are plenty for the records of one run.
constexpr uint32_t coded_variables = 8;
constexpr uint32_t most_bits = 10;

struct Coded {
    uint64_t code;
    uint32_t record;
};

bool by_code(const Coded &a, const Coded &b)
{
    return a.code < b.code || (a.code == b.code && a.record < b.record);
}

// The cells of the code: one size for every variable, in the weighted
// space of the distances, so that a cell is about as wide along each.
struct Grid {
    uint32_t variables;
    uint32_t bits;
    double top;  // the last cell along each variable
    double low[coded_variables];
    double scale[coded_variables];
    uint64_t spread[1u << most_bits];  // bit b of a cell moved to bit b * variables
};

void widen(double &lo, double &hi, const double *row, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        lo = std::min(lo, row[i]);
        hi = std::max(hi, row[i]);
    }
}

void make_grid(const BoundInput &in, Grid &grid)
{
    const DistanceTerms &terms = *in.terms;
    grid.variables = std::min(terms.used, coded_variables);
    grid.bits = std::min(most_bits, 64 / grid.variables);
    double widest = 0.0;
    double width[coded_variables];
    for (uint32_t k = 0; k < grid.variables; k++) {
        double lo = terms.train_rows[k][0], hi = lo;
        widen(lo, hi, terms.train_rows[k], in.n_train);
        if (!in.symmetric) widen(lo, hi, terms.test_rows[k], in.n_test);
        grid.low[k] = lo;
        width[k] = (hi - lo) * std::sqrt(terms.weights[k]);
        if (std::isfinite(width[k])) widest = std::max(widest, width[k]);
    }
    grid.top = static_cast<double>((1u << grid.bits) - 1);
    for (uint32_t cell = 0; cell < (1u << grid.bits); cell++) {
        uint64_t spread = 0;
        for (uint32_t b = 0; b < grid.bits; b++)
            spread |= static_cast<uint64_t>(cell >> b & 1u) << (b * grid.variables);
        grid.spread[cell] = spread;
    }
    for (uint32_t k = 0; k < grid.variables; k++)
        grid.scale[k] = widest > 0.0 && std::isfinite(width[k])
                            ? grid.top * std::sqrt(terms.weights[k]) / widest
                            : 0.0;
}

uint64_t code_of(const Grid &grid, const double *const *rows, uint32_t record)
{
    const double top = grid.top;
    uint64_t code = 0;
    for (uint32_t k = 0; k < grid.variables; k++) {
        double c = (rows[k][record] - grid.low[k]) * grid.scale[k];
        if (!(c >= 0.0)) c = 0.0;
        if (c > top) c = top;
        code |= grid.spread[static_cast<uint32_t>(c)] << k;
    }
    return code;
}

// The kept-th smallest of the m values (m at least kept): the largest of
// the kept smallest, held unordered; a smaller value replaces the largest.
double kth_smallest(const double *values, uint32_t m, uint32_t kept, double *held)
{
    uint32_t at = 0;
    double top = values[0];
    for (uint32_t i = 0; i < kept; i++) {
        held[i] = values[i];
        if (held[i] > top) {
            top = held[i];
            at = i;
        }
    }
    for (uint32_t i = kept; i < m; i++) {
        if (!(values[i] < top)) continue;
        held[at] = values[i];
        top = held[0];
        at = 0;
        for (uint32_t s = 1; s < kept; s++) {
            const bool larger = held[s] > top;
            top = larger ? held[s] : top;
            at = larger ? s : at;
        }
    }
    return top;
}

// Places of the order taken at a time by a thread, in the band distances
// and in the bounds that read them.
constexpr uint32_t places_per_take = 4096;

struct Work {
    Coded *order = nullptr;
    Coded *tests = nullptr;    // the test records in the same order (a separate test set)
    double *rows = nullptr;    // the variables in use, in the order (a set against itself)
    double *band = nullptr;    // band distances
    const double **ordered = nullptr;  // the rows of the variables in use, in the order
    double *windows = nullptr;         // per worker: the band distances of one take's window
    double *probes = nullptr;          // per worker: a test record's values in use
    const double **shifted = nullptr;  // per worker and variable: the window's rows
    Grid grid;

    bool obtain_for(const BoundInput &in)
    {
        const size_t used = in.terms->used;
        const bool along_order =
            (!in.symmetric && obtain(tests, in.n_test) && obtain(probes, size_t(in.workers) * used)) ||
            (obtain(rows, size_t(in.n_train) * used) && obtain(band, size_t(in.n_train) * band_width) &&
             obtain(ordered, used) &&
             obtain(windows, size_t(in.workers) * (places_per_take + band_width) * band_width) &&
             obtain(shifted, size_t(in.workers) * used));
        return along_order && obtain(order, in.n_train);
    }

    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work()
    {
        free(order);
        free(tests);
        free(rows);
        free(band);
        free(ordered);
        free(windows);
        free(probes);
        free(shifted);
    }
};

// Hands out the places 0 .. n - 1 in takes, on the run's threads, while
// the run goes on.
template <typename Take>
void share_places(const BoundInput &in, uint32_t n, const Take &take)
{
    std::atomic<uint32_t> next{0};
    in.pool->run(in.workers, [&](unsigned w) {
        while (keep_going(in.cancel, w)) {
            const uint32_t begin = next.fetch_add(places_per_take, std::memory_order_relaxed);
            if (begin >= n) return;
            take(w, begin, std::min(n, begin + places_per_take));
        }
    }, in.cancel);
}

// The band distances of places begin .. end - 1, as one call over all n
// places gives them: the window from begin holds the same rows and reaches
// band_width places past end (or to the last place), so each of its first
// end - begin places sees the same band, summed alike.
void band_of_places(const DistanceTerms &along, Work &work, unsigned worker, uint32_t n,
                    uint32_t begin, uint32_t end)
{
    const double **rows = work.shifted + static_cast<size_t>(worker) * along.used;
    for (uint32_t k = 0; k < along.used; k++) rows[k] = along.train_rows[k] + begin;
    DistanceTerms window = along;
    window.train_rows = rows;
    double *out = work.windows + static_cast<size_t>(worker) * (places_per_take + band_width) * band_width;
    band_distances(window, std::min(n, end + band_width) - begin, out);
    std::copy(out, out + static_cast<size_t>(end - begin) * band_width,
              work.band + static_cast<size_t>(begin) * band_width);
}

// A training set against itself: the distances between neighbours in the
// order, each computed once, serve both records of the pair.
void bound_along_order(const BoundInput &in, Work &work, double *bounds)
{
    const DistanceTerms &terms = *in.terms;
    const uint32_t n = in.n_train;
    const double **ordered = work.ordered;
    for (uint32_t k = 0; k < terms.used; k++) {
        double *row = work.rows + static_cast<size_t>(k) * n;
        for (uint32_t p = 0; p < n; p++) row[p] = terms.train_rows[k][work.order[p].record];
        ordered[k] = row;
    }
    DistanceTerms along = terms;
    along.train_rows = ordered;
    share_places(in, n, [&](unsigned w, uint32_t begin, uint32_t end) {
        band_of_places(along, work, w, n, begin, end);
    });
    if (in.cancel != nullptr && in.cancel->stopped()) return;

    share_places(in, n, [&](unsigned, uint32_t begin, uint32_t end) {
        double values[2 * band_width + 1];
        double smallest[2 * band_width];
        for (uint32_t p = begin; p < end; p++) {
            uint32_t m = 0;
            for (uint32_t o = 0; o < band_width && p + 1 + o < n; o++)
                values[m++] = work.band[static_cast<size_t>(p) * band_width + o];
            for (uint32_t o = 0; o < band_width && o < p; o++)
                values[m++] = work.band[static_cast<size_t>(p - 1 - o) * band_width + o];
            // Without leaving one out, a record is its own candidate at 0.
            if (!in.leave_one_out) values[m++] = 0.0;
            if (m >= in.kept) bounds[work.order[p].record] = kth_smallest(values, m, in.kept, smallest);
        }
    });
}

// The distance of a training record to a test record from their values in
// use, summed as data_pair_distance sums it.
double record_distance(const DistanceTerms &terms, const double *x, const double *q)
{
    double sum = 0.0;
    for (uint32_t k = 0; k < terms.used; k++) sum += distance_term(terms.weights[k], x[k], q[k]);
    return sum;
}

// A separate test set: each test record against the training records
// around its place in the training order.  The records are independent;
// they are taken in the same order, so that the training records of one's
// window are still cached for the next, and with several workers each
// takes runs of them.
constexpr uint32_t bounds_per_take = 1024;

void bound_from_neighbours(const BoundInput &in, const Grid &grid, Work &work, double *bounds)
{
    const DistanceTerms &terms = *in.terms;
    for (uint32_t j = 0; j < in.n_test; j++) work.tests[j] = {code_of(grid, terms.test_rows, j), j};
    std::sort(work.tests, work.tests + in.n_test, by_code);
    std::atomic<uint32_t> next{0};
    in.pool->run(in.workers, [&](unsigned w) {
        double values[2 * band_width + 1];
        double smallest[2 * band_width];
        double *probe = work.probes + static_cast<size_t>(w) * terms.used;
        while (keep_going(in.cancel, w)) {
            const uint32_t begin = next.fetch_add(bounds_per_take, std::memory_order_relaxed);
            if (begin >= in.n_test) return;
            const uint32_t end = std::min(in.n_test, begin + bounds_per_take);
            for (uint32_t p = begin; p < end; p++) {
                const Coded key{work.tests[p].code, 0};
                const uint32_t j = work.tests[p].record;
                for (uint32_t k = 0; k < terms.used; k++) probe[k] = terms.test_rows[k][j];
                const uint32_t at = static_cast<uint32_t>(
                    std::lower_bound(work.order, work.order + in.n_train, key, by_code) - work.order);
                const uint32_t lo = at > band_width ? at - band_width : 0;
                const uint32_t hi = std::min(in.n_train, at + band_width + 1);
                uint32_t m = 0;
                for (uint32_t q = lo; q < hi; q++) {
                    const uint32_t l = work.order[q].record;
                    if (in.leave_one_out && l == j) continue;
                    values[m++] = in.train_records != nullptr
                                      ? record_distance(terms, in.train_records + static_cast<size_t>(l) * terms.used, probe)
                                      : data_pair_distance(terms, l, j);
                }
                if (m >= in.kept) bounds[j] = kth_smallest(values, m, in.kept, smallest);
            }
        }
    }, in.cancel);
}

}  // namespace

bool bound_entry_limits(const BoundInput &in, double *bounds)
{
    for (uint32_t j = 0; j < in.n_test; j++) bounds[j] = no_bound;
    if (in.kept == 0 || in.kept > 2 * band_width || in.n_train <= in.kept) return true;
    Work work;
    if (!work.obtain_for(in)) return false;
    Grid &grid = work.grid;
    make_grid(in, grid);
    for (uint32_t l = 0; l < in.n_train; l++)
        work.order[l] = {code_of(grid, in.terms->train_rows, l), l};
    std::sort(work.order, work.order + in.n_train, by_code);
    if (!keep_going(in.cancel, 0)) return true;
    if (in.symmetric)
        bound_along_order(in, work, bounds);
    else
        bound_from_neighbours(in, grid, work, bounds);
    return true;
}

}  // namespace quorbel
