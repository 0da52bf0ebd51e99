// The scan of small sets: every pair's distance, then each record's list
// from its row.
#include "nn/small_sets/small_set_scan.h"

#include "nn/distances/avx2_clones.h"
#include "nn/distances/distance_term.h"
#include "nn/distances/four_lanes.h"

#include "nn/class_code.h"

#include "nn/buffers.h"

#include <cstdlib>

namespace quorbel {

std::atomic<uint64_t> small_set_runs{0};

namespace {

#define QUORBEL_SPLAT(x) (v4d{(x), (x), (x), (x)})

// Row j's distances to the training records of `chunks` groups of four
// from `from`: for each record, the terms (distance_term.h) of the
// variables in use added in variable order to a sum that starts at 0, as
// in the kernels; the records are the vector's lanes, never the terms of
// one sum.  values
// holds the training values, one padded row of `stride` per variable in
// use; x the test record's value of each.
__attribute__((always_inline)) inline void row_distances(const double *values, uint32_t stride, const double *w, const double *x,
                          uint32_t used, uint32_t from, uint32_t chunks, double *out)
{
    uint32_t c = 0;
    for (; c + 2 <= chunks; c += 2) {
        const double *at = values + from + 4 * c;
        v4d sum0 = QUORBEL_SPLAT(0.0), sum1 = QUORBEL_SPLAT(0.0);
        for (uint32_t k = 0; k < used; k++) {
            // Read into vectors of their own: the lane form takes
            // references, which must not bind to unaligned loads.
            const v4d a0 = load_four(at + static_cast<size_t>(k) * stride).lanes;
            const v4d a1 = load_four(at + static_cast<size_t>(k) * stride + 4).lanes;
            v4d t0, t1;
            lane_distance_term<false>(t0, a0, x[k], w[k]);
            lane_distance_term<false>(t1, a1, x[k], w[k]);
            sum0 += t0;
            sum1 += t1;
        }
        store_four(out + from + 4 * c, sum0);
        store_four(out + from + 4 * c + 4, sum1);
    }
    for (; c < chunks; c++) {
        const double *at = values + from + 4 * c;
        v4d sum = QUORBEL_SPLAT(0.0);
        for (uint32_t k = 0; k < used; k++) {
            const v4d a = load_four(at + static_cast<size_t>(k) * stride).lanes;
            v4d t;
            lane_distance_term<false>(t, a, x[k], w[k]);
            sum += t;
        }
        store_four(out + from + 4 * c, sum);
    }
}

// Every pair's distance, row j of out (stride doubles) for test record j.
// A set against itself computes in row j the records before j (and the
// rest of their group of four), and the rest of the row is taken from the
// rows of the later records: the term of (j, l) is that of (l, j), bit
// for bit, since a - b is -(b - a).
QUORBEL_AVX2_CLONES
void pair_distances(const SmallSetScan &scan, const ListScanInput &input, bool symmetric)
{
    const uint32_t used = input.in_use.count, stride = scan.stride;
    for (uint32_t j = 0; j < scan.n_test; j++) {
        for (uint32_t k = 0; k < used; k++)
            scan.test_values[k] = symmetric ? scan.values[static_cast<size_t>(k) * stride + j]
                                            : row_of(input.test, input.in_use.columns[k])[j];
        const uint32_t chunks = symmetric ? (j + 3) / 4 : stride / 4;
        row_distances(scan.values, stride, scan.weights, scan.test_values, used, 0, chunks,
                      scan.distances + static_cast<size_t>(j) * stride);
    }
}

// Row `at`'s four pairs from `from` on, and those of the three rows after
// it, from the rows `from` .. from + 3: a block of four by four turned
// over, read and written four at a time.
QUORBEL_LANE_FORM void mirror_block(double *out, size_t stride, uint32_t from, uint32_t at)
{
    const v4d a = load_four(out + from * stride + at).lanes;
    const v4d b = load_four(out + (from + 1) * stride + at).lanes;
    const v4d c = load_four(out + (from + 2) * stride + at).lanes;
    const v4d d = load_four(out + (from + 3) * stride + at).lanes;
    store_four(out + at * stride + from, v4d{a[0], b[0], c[0], d[0]});
    store_four(out + (at + 1) * stride + from, v4d{a[1], b[1], c[1], d[1]});
    store_four(out + (at + 2) * stride + from, v4d{a[2], b[2], c[2], d[2]});
    store_four(out + (at + 3) * stride + from, v4d{a[3], b[3], c[3], d[3]});
}

// A set against itself: each record's pairs with the later records, from
// those records' rows.  Read record by record down a column, the pairs
// cost a cache line each; blocks of four records by four are turned over
// whole, and only the blocks on the diagonal and the records past the
// last whole block go one by one.
QUORBEL_AVX2_CLONES
void mirror_pairs(const SmallSetScan &scan)
{
    const size_t stride = scan.stride;
    double *out = scan.distances;
    const uint32_t n = scan.n_train, blocks = n / 4, past_blocks = 4 * blocks;
    for (uint32_t row_block = 0; row_block < blocks; row_block++)
        for (uint32_t later = row_block + 1; later < blocks; later++)
            mirror_block(out, stride, 4 * later, 4 * row_block);
    for (uint32_t j = 0; j < n; j++) {
        double *row = out + j * stride;
        const uint32_t block_end = (j / 4 + 1) * 4;
        uint32_t l = j + 1;
        for (; l < block_end && l < n; l++) row[l] = out[l * stride + j];
        for (l = l > past_blocks ? l : past_blocks; l < n; l++) row[l] = out[l * stride + j];
    }
}

// Fills in what the pairs' rows leave: a set against itself takes each
// later record's pairs from that record's row, and is at distance 0 from
// itself; leave-one-out puts every test record's own training record
// (when there is one) at +inf, where no screen keeps it; the padding of a
// row is +inf as well.
void complete_rows(const SmallSetScan &scan, bool symmetric)
{
    const uint32_t stride = scan.stride;
    double *out = scan.distances;
    const double inf = __builtin_inf();
    if (symmetric) mirror_pairs(scan);
    for (uint32_t j = 0; j < scan.n_test; j++) {
        double *row = out + static_cast<size_t>(j) * stride;
        if (symmetric) row[j] = 0.0;
        if (scan.leave_one_out && j < scan.n_train) row[j] = inf;
        for (uint32_t l = scan.n_train; l < stride; l++) row[l] = inf;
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
    for (uint32_t u = 0; u < i; u++) rank += static_cast<uint32_t>(values[u] <= x);
    for (uint32_t u = i + 1; u < n; u++) rank += static_cast<uint32_t>(values[u] < x);
    return rank;
}

// Rows with at most this many candidates left after the screen are ordered
// by counting ranks (few comparisons, no branch that guesses); more, as
// heavy ties leave, by insertion.
constexpr uint32_t ranked_at_most = 32;
constexpr uint32_t groups_at_most = 32;  // 4 * the most accumulators of screen_bound

// A distance that no one of the row's nearest `kept` exceeds, or +inf:
// the row's lanes are dealt into 4 * A groups, and the kept-th smallest of
// the groups' nearest is at or above the distances of kept distinct
// candidates (a finite one is a candidate's: the slots that are no
// candidate hold +inf).
template <int A>
__attribute__((always_inline)) inline double screen_bound(const double *row, uint32_t chunks, uint32_t kept)
{
    v4d nearest[A];
    for (int a = 0; a < A; a++) nearest[a] = QUORBEL_SPLAT(__builtin_inf());
    uint32_t c = 0;
    for (; c + A <= chunks; c += A)
        for (int a = 0; a < A; a++) {
            const v4d x = load_four(row + 4 * (c + a)).lanes;
            nearest[a] = x < nearest[a] ? x : nearest[a];
        }
    for (int a = 0; c < chunks; c++, a++) {
        const v4d x = load_four(row + 4 * c).lanes;
        nearest[a] = x < nearest[a] ? x : nearest[a];
    }
    // The kept-th smallest: the largest value with fewer than kept below
    // it, each value's count of smaller ones taken for all lanes at once.
    double m[4 * A];
    for (int a = 0; a < A; a++) store_four(m + 4 * a, nearest[a]);
    v4i below[A];
    for (int a = 0; a < A; a++) below[a] = v4i{0, 0, 0, 0};
    for (int i = 0; i < 4 * A; i++) {
        const v4d x = QUORBEL_SPLAT(m[i]);
        for (int a = 0; a < A; a++) below[a] -= x < nearest[a];
    }
    const long long limit = kept;
    v4d bound = QUORBEL_SPLAT(0.0);
    for (int a = 0; a < A; a++) {
        const v4d candidate = below[a] < limit ? nearest[a] : QUORBEL_SPLAT(0.0);
        bound = candidate > bound ? candidate : bound;
    }
    double lanes[4];
    store_four(lanes, bound);
    const double low = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    const double high = lanes[2] > lanes[3] ? lanes[2] : lanes[3];
    return low > high ? low : high;
}

QUORBEL_AVX2_CLONES
double screen_bound_for(const double *row, uint32_t chunks, uint32_t kept)
{
    if (kept + 3 <= 8) return screen_bound<2>(row, chunks, kept);
    if (kept + 3 <= 16) return screen_bound<4>(row, chunks, kept);
    return screen_bound<8>(row, chunks, kept);
}

// The screened row: its candidates not above the bound, in record order.
struct ScreenedRow {
    double *distances;
    int32_t *records;
    uint32_t count;
};

typedef int32_t v4si __attribute__((vector_size(16)));

// For each set of four lanes (a mask of four bits), the places of the lanes
// it holds, in order, and how many they are.
struct LanesOfMask {
    v4si at[16];
    uint32_t count[16];
};

constexpr LanesOfMask lanes_of_mask = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
     {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
     {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
     {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}},
    {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4}};

// Appends to records the places `from` + lane of the lanes of `mask`, as
// one group of four places of which the first ones count.
inline uint32_t append_lanes(int32_t *records, uint32_t count, unsigned mask, uint32_t from)
{
    const v4si at = lanes_of_mask.at[mask] + static_cast<int32_t>(from);
    __builtin_memcpy(records + count, &at, sizeof at);
    return count + lanes_of_mask.count[mask];
}

// The row's records not above the bound, eight at a time: the lanes of two
// groups of four near enough make one mask of eight bits, taken from the
// vectors at once, whose halves name the places to append.  The slots
// that are no candidate (the record itself under leave-one-out, the
// padding) hold +inf, which a finite bound never keeps.  The places
// written stay within the row's room: before group c at most 4c are kept.
QUORBEL_AVX2_CLONES
ScreenedRow screen_row(const SmallSetScan &scan, const double *row, double bound)
{
    int32_t *records = scan.screened_records;
    double *distances = scan.screened_distances;
    const uint32_t chunks = scan.stride / 4;
    const v4d limit = QUORBEL_SPLAT(bound);
    const v4i low = {1, 2, 4, 8}, high = {16, 32, 64, 128};
    uint32_t count = 0, c = 0;
    for (; c + 2 <= chunks; c += 2) {
        const v4i near = ((load_four(row + 4 * c).lanes <= limit) & low) |
                         ((load_four(row + 4 * c + 4).lanes <= limit) & high);
        const unsigned mask = static_cast<unsigned>(near[0] | near[1] | near[2] | near[3]);
        count = append_lanes(records, count, mask & 15, 4 * c);
        count = append_lanes(records, count, mask >> 4, 4 * c + 4);
    }
    if (c < chunks) {
        const v4i near = (load_four(row + 4 * c).lanes <= limit) & low;
        count = append_lanes(records, count, static_cast<unsigned>(near[0] | near[1] | near[2] | near[3]), 4 * c);
    }
    for (uint32_t u = 0; u < count; u++) distances[u] = row[records[u]];
    return {distances, records, count};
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

void release_small_set_room(SmallSetRoom &room)
{
    free(room.block);
    room.block = nullptr;
    room.bytes = 0;
}

bool open_small_set_scan(SmallSetScan &scan, SmallSetRoom &room, const ListScanInput &input)
{
    const Matrix *train = input.train, *test = input.test;
    const uint32_t used = input.in_use.count;
    scan.n_train = train->ncol;
    scan.n_test = test->ncol;
    scan.stride = (scan.n_train + 3) / 4 * 4;
    scan.leave_one_out = input.leave_one_out;
    scan.kept = nearest_kept(input);
    scan.length = static_cast<uint32_t>(input.list_length);
    // The doubles first, then the integers: each array starts aligned.
    const size_t stride = scan.stride;
    const size_t doubles = stride * scan.n_test + stride * used + 2 * size_t{used} + stride;
    const size_t integers = size_t{scan.n_train} + stride;
    const size_t bytes = doubles * sizeof(double) + integers * sizeof(int32_t);
    if (bytes > room.bytes) {
        release_small_set_room(room);
        char *block = nullptr;
        if (!obtain(block, bytes)) return false;
        room.block = block;
        room.bytes = bytes;
    }
    scan.distances = static_cast<double *>(room.block);
    scan.values = scan.distances + stride * scan.n_test;
    scan.weights = scan.values + stride * used;
    scan.test_values = scan.weights + used;
    scan.screened_distances = scan.test_values + used;
    scan.class_of_record = reinterpret_cast<int32_t *>(scan.screened_distances + stride);
    scan.screened_records = scan.class_of_record + scan.n_train;
    for (uint32_t l = 0; l < scan.n_train; l++) scan.class_of_record[l] = class_code(train->data[l]);
    for (uint32_t k = 0; k < used; k++) {
        const uint32_t v = input.in_use.columns[k];
        const double *from = row_of(train, v);
        double *to = scan.values + static_cast<size_t>(k) * scan.stride;
        for (uint32_t l = 0; l < scan.n_train; l++) to[l] = from[l];
        for (uint32_t l = scan.n_train; l < scan.stride; l++) to[l] = 0.0;
        scan.weights[k] = input.weights[v];
    }
    const bool symmetric = same_sets(input);
    pair_distances(scan, input, symmetric);
    complete_rows(scan, symmetric);
    small_set_runs.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void write_small_set_list(const SmallSetScan &scan, uint32_t j, bool whole, double *distances,
                          int32_t *records, int32_t *classes)
{
    const double *row = scan.distances + static_cast<size_t>(j) * scan.stride;
    const int64_t skipped = scan.leave_one_out && j < scan.n_train ? j : -1;
    const uint32_t kept = whole ? scan.length : scan.kept;
    const uint32_t chunks = scan.stride / 4;
    uint32_t s = 0;
    bool listed = false;
    if (!whole && kept + 3 <= groups_at_most && chunks >= 2 * kept) {
        // Most candidates are farther than the screen's bound and can
        // change nothing; the few left are ordered among themselves.
        const double bound = screen_bound_for(row, chunks, kept);
        if (bound < __builtin_inf()) {
            const ScreenedRow near = screen_row(scan, row, bound);
            if (near.count <= ranked_at_most) {
                s = ranked_list(near, kept, scan.length, distances, records);
            } else {
                s = nearest_by_insertion(near.distances, near.records, near.count, -1, kept,
                                         distances, records);
                if (s == kept && s < scan.length)
                    s = add_tie_tail(near.distances, near.records, near.count, -1, s, scan.length,
                                     distances, records);
            }
            listed = true;
        }
    }
    if (!listed) {
        s = nearest_by_insertion(row, nullptr, scan.n_train, skipped, kept, distances, records);
        if (s == kept && s < scan.length)
            s = add_tie_tail(row, nullptr, scan.n_train, skipped, s, scan.length, distances, records);
    }
    for (uint32_t u = 0; u < s; u++) classes[u] = scan.class_of_record[records[u]];
    // Empty slots: to the list's end for a whole list; otherwise the ones a
    // vote can read, up to the largest k and the first past the list, where
    // a tie at a k-th distance ends.
    uint32_t end = scan.length;
    if (!whole) {
        end = s + 1 > kept ? s + 1 : kept;
        if (end > scan.length) end = scan.length;
    }
    for (; s < end; s++) {
        distances[s] = -1.0;
        records[s] = -1;
        classes[s] = -1;
    }
}

}  // namespace quorbel
