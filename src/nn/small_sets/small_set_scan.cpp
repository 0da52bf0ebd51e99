// The scan of small sets: every pair's distance, then each record's list
// from its row.
#include "nn/small_sets/small_set_scan.h"

#include "nn/class_code.h"

#include <cstdlib>

namespace quorbel {

uint64_t small_set_pair_limit = 16384;
uint64_t small_set_runs = 0;

namespace {

// Adds variable v's terms to every pair of a training set against itself,
// (l, j) for l < j into row j; with `first`, the row starts at the term
// (0 + t is t: a term is never -0, its weight being above 0).
__attribute__((target_clones("avx2", "default")))
void add_triangle_terms(const double *row, double w, uint32_t n, bool first, double *out)
{
    for (uint32_t j = 1; j < n; j++) {
        const double x = row[j];
        double *at = out + static_cast<size_t>(j) * n;
        if (first) {
            for (uint32_t l = 0; l < j; l++) {
                const double d = row[l] - x;
                at[l] = w * (d * d);
            }
        } else {
            for (uint32_t l = 0; l < j; l++) {
                const double d = row[l] - x;
                at[l] += w * (d * d);
            }
        }
    }
}

// The same for separate sets: every training record l against every test
// record j, into row j.
__attribute__((target_clones("avx2", "default")))
void add_rectangle_terms(const double *train_row, const double *test_row, double w, uint32_t n_train,
                         uint32_t n_test, bool first, double *out)
{
    for (uint32_t j = 0; j < n_test; j++) {
        const double x = test_row[j];
        double *at = out + static_cast<size_t>(j) * n_train;
        if (first) {
            for (uint32_t l = 0; l < n_train; l++) {
                const double d = train_row[l] - x;
                at[l] = w * (d * d);
            }
        } else {
            for (uint32_t l = 0; l < n_train; l++) {
                const double d = train_row[l] - x;
                at[l] += w * (d * d);
            }
        }
    }
}

// Row l of a set against itself takes pair (l, j) from row j: the term of
// (j, l) is that of (l, j), bit for bit, since a - b is -(b - a).  A record
// is at distance 0 from itself.
void mirror_triangle(uint32_t n, double *out)
{
    for (uint32_t j = 0; j < n; j++) {
        const double *from = out + static_cast<size_t>(j) * n;
        for (uint32_t l = 0; l < j; l++) out[static_cast<size_t>(l) * n + j] = from[l];
        out[static_cast<size_t>(j) * n + j] = 0.0;
    }
}

// The nearest `capacity` of n candidates at distances d, records `of`
// (or the positions themselves when of is null), skipping record
// `skipped`, in the order the record-by-record scan holds them: offered in
// increasing record order, each goes behind every held distance not above
// it.  Returns how many are held.
uint32_t nearest_by_insertion(const double *d, const int32_t *of, uint32_t n, int64_t skipped,
                              uint32_t capacity, double *held, int32_t *records)
{
    uint32_t filled = 0;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t l = of != nullptr ? of[i] : static_cast<int32_t>(i);
        if (l == skipped) continue;
        const double x = d[i];
        uint32_t s;
        if (filled < capacity) {
            s = filled++;
        } else {
            if (!(x < held[capacity - 1])) continue;
            s = capacity - 1;
        }
        for (; s > 0 && held[s - 1] > x; s--) {
            held[s] = held[s - 1];
            records[s] = records[s - 1];
        }
        held[s] = x;
        records[s] = l;
    }
    return filled;
}

// The place of value i among n in the order by value, then by position.
inline uint32_t rank_of(const double *values, uint32_t n, uint32_t i)
{
    const double x = values[i];
    uint32_t rank = 0;
    for (uint32_t u = 0; u < n; u++)
        rank += static_cast<uint32_t>(values[u] < x) | (static_cast<uint32_t>(values[u] == x) & (u < i));
    return rank;
}

// Rows with at most this many candidates left after the screen are ordered
// by counting ranks (few comparisons, no branch that guesses); more, as
// heavy ties leave, by insertion.
constexpr uint32_t ranked_at_most = 32;
constexpr uint32_t groups_at_most = 32;

// A distance that no one of the row's nearest `kept` exceeds: the row is
// cut into groups of two or more records, and the kept-th smallest of the
// groups' nearest is at or above the distances of kept distinct candidates.
double screen_bound(const double *row, uint32_t n, int64_t skipped, uint32_t kept, uint32_t groups)
{
    double nearest[groups_at_most];
    for (uint32_t g = 0; g < groups; g++) {
        const uint32_t from = static_cast<uint32_t>(uint64_t{n} * g / groups);
        const uint32_t to = static_cast<uint32_t>(uint64_t{n} * (g + 1) / groups);
        double m = __builtin_inf();
        for (uint32_t l = from; l < to; l++) {
            const double x = static_cast<int64_t>(l) == skipped ? __builtin_inf() : row[l];
            m = x < m ? x : m;
        }
        nearest[g] = m;
    }
    for (uint32_t g = 0; g < groups; g++)
        if (rank_of(nearest, groups, g) == kept - 1) return nearest[g];
    return __builtin_inf();
}

// The screened row: its candidates not above the bound, in record order.
struct ScreenedRow {
    double *distances;
    int32_t *records;
    uint32_t count;
};

ScreenedRow screen_row(const SmallSetScan &scan, const double *row, int64_t skipped, double bound)
{
    ScreenedRow kept{scan.screened_distances, scan.screened_records, 0};
    for (uint32_t l = 0; l < scan.n_train; l++) {
        kept.distances[kept.count] = row[l];
        kept.records[kept.count] = static_cast<int32_t>(l);
        kept.count += static_cast<uint32_t>(row[l] <= bound) & static_cast<uint32_t>(static_cast<int64_t>(l) != skipped);
    }
    return kept;
}

// The block scan's list of a row (see write_small_set_list) from its
// screened candidates by rank: each one of rank below `kept`, and each one
// at the farthest of those distances of rank below the list's length, goes
// to the slot of its rank.  Returns the slots filled.
uint32_t ranked_list(const ScreenedRow &row, uint32_t kept, uint32_t length, double *distances,
                     int32_t *records)
{
    uint32_t ranks[ranked_at_most];
    double farthest = 0.0;
    for (uint32_t i = 0; i < row.count; i++) {
        ranks[i] = rank_of(row.distances, row.count, i);
        if (ranks[i] == kept - 1) farthest = row.distances[i];
    }
    uint32_t filled = 0;
    for (uint32_t i = 0; i < row.count; i++) {
        const uint32_t r = ranks[i];
        if (r < kept || (r < length && row.distances[i] == farthest)) {
            distances[r] = row.distances[i];
            records[r] = row.records[i];
            filled++;
        }
    }
    return filled;
}

// The tie tail behind a full list of `held` nearest: the candidates at
// exactly the farthest held distance that the nearest leave out, in record
// order (the held ones at that distance are its first), up to length.
uint32_t add_tie_tail(const double *d, const int32_t *of, uint32_t n, int64_t skipped, uint32_t held,
                      uint32_t length, double *distances, int32_t *records)
{
    const double farthest = distances[held - 1];
    uint32_t held_at_farthest = 0;
    for (uint32_t u = 0; u < held; u++)
        if (distances[u] == farthest) held_at_farthest++;
    uint32_t s = held;
    for (uint32_t i = 0; i < n && s < length; i++) {
        const int32_t l = of != nullptr ? of[i] : static_cast<int32_t>(i);
        if (l == skipped || d[i] != farthest) continue;
        if (held_at_farthest > 0) {
            held_at_farthest--;
            continue;
        }
        distances[s] = farthest;
        records[s++] = l;
    }
    return s;
}

}  // namespace

bool small_set_suits(const ListScanInput &input)
{
    const uint64_t pairs = uint64_t{input.train->ncol} * input.test->ncol;
    return input.cache == nullptr && pairs <= small_set_pair_limit;
}

bool open_small_set_scan(SmallSetScan &scan, const ListScanInput &input)
{
    const Matrix *train = input.train, *test = input.test;
    scan.n_train = train->ncol;
    scan.n_test = test->ncol;
    scan.leave_one_out = input.leave_one_out;
    scan.kept = nearest_kept(input);
    scan.length = static_cast<uint32_t>(input.list_length);
    const size_t cells = static_cast<size_t>(scan.n_train) * scan.n_test;
    scan.distances = static_cast<double *>(malloc(cells * sizeof(double)));
    scan.class_of_record = static_cast<int32_t *>(malloc(scan.n_train * sizeof(int32_t)));
    scan.screened_distances = static_cast<double *>(malloc(scan.n_train * sizeof(double)));
    scan.screened_records = static_cast<int32_t *>(malloc(scan.n_train * sizeof(int32_t)));
    if (scan.distances == nullptr || scan.class_of_record == nullptr ||
        scan.screened_distances == nullptr || scan.screened_records == nullptr) {
        close_small_set_scan(scan);
        return false;
    }
    for (uint32_t l = 0; l < scan.n_train; l++) scan.class_of_record[l] = class_code(train->data[l]);

    const bool symmetric = same_sets(input);
    for (uint32_t i = 0; i < input.in_use.count; i++) {
        const uint32_t v = input.in_use.columns[i];
        const double w = input.weights[v];
        if (symmetric)
            add_triangle_terms(row_of(train, v), w, scan.n_train, i == 0, scan.distances);
        else
            add_rectangle_terms(row_of(train, v), row_of(test, v), w, scan.n_train, scan.n_test, i == 0,
                                scan.distances);
    }
    if (symmetric) mirror_triangle(scan.n_train, scan.distances);
    small_set_runs++;
    return true;
}

void write_small_set_list(const SmallSetScan &scan, uint32_t j, bool whole, double *distances,
                          int32_t *records, int32_t *classes)
{
    const double *row = scan.distances + static_cast<size_t>(j) * scan.n_train;
    const int64_t skipped = scan.leave_one_out && j < scan.n_train ? j : -1;
    const uint32_t candidates = scan.n_train - (skipped >= 0 ? 1 : 0);
    const uint32_t kept = whole ? scan.length : scan.kept;
    const uint32_t groups = 2 * kept;
    uint32_t s;
    if (!whole && groups <= groups_at_most && candidates >= 2 * groups) {
        // Most candidates are farther than the screen's bound and can
        // change nothing; the few left are ordered among themselves.
        const ScreenedRow near = screen_row(scan, row, skipped, screen_bound(row, scan.n_train, skipped, kept, groups));
        if (near.count <= ranked_at_most) {
            s = ranked_list(near, kept, scan.length, distances, records);
        } else {
            s = nearest_by_insertion(near.distances, near.records, near.count, -1, kept, distances, records);
            if (s == kept && s < scan.length)
                s = add_tie_tail(near.distances, near.records, near.count, -1, s, scan.length, distances, records);
        }
    } else {
        s = nearest_by_insertion(row, nullptr, scan.n_train, skipped, kept, distances, records);
        if (s == kept && s < scan.length)
            s = add_tie_tail(row, nullptr, scan.n_train, skipped, s, scan.length, distances, records);
    }
    for (uint32_t u = 0; u < s; u++) classes[u] = scan.class_of_record[records[u]];
    for (; s < scan.length; s++) {
        distances[s] = -1.0;
        records[s] = -1;
        classes[s] = -1;
    }
}

void close_small_set_scan(SmallSetScan &scan)
{
    free(scan.distances);
    free(scan.class_of_record);
    free(scan.screened_distances);
    free(scan.screened_records);
    scan.distances = scan.screened_distances = nullptr;
    scan.class_of_record = scan.screened_records = nullptr;
}

}  // namespace quorbel
