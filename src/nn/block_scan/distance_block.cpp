// Distance tiles, vectorised over training records with GCC's generic
// vectors: one portable build, with an AVX2 clone of each tile function
// where the toolchain can dispatch (avx2_clones.h).  The build keeps
// multiply-add contraction off (and the AVX2 clone has no FMA), so every
// lane computes exactly the scalar sequence of the plain kernel.
#include "nn/block_scan/distance_block.h"

#include "nn/distances/avx2_clones.h"
#include "nn/distances/distance_term.h"
#include "nn/distances/four_lanes.h"

#include <cstddef>

namespace quorbel {
namespace {


#define QUORBEL_INLINE inline __attribute__((always_inline))

// Bit b of the entry bytes of records 4h .. 4h + 3 of a group, one
// vector per (h, b), built once at compile time.
struct EntryBits {
    long long lanes[2][8][4];
};

constexpr EntryBits make_entry_bits()
{
    EntryBits bits{};
    for (int h = 0; h < 2; h++)
        for (int b = 0; b < 8; b++)
            for (int lane = 0; lane < 4; lane++) bits.lanes[h][b][lane] = 1LL << (32 * h + 8 * lane + b);
    return bits;
}

alignas(32) constexpr EntryBits entry_bits = make_entry_bits();

QUORBEL_INLINE const FourIntegers &entry_bit(int h, uint32_t b)
{
    return *reinterpret_cast<const FourIntegers *>(entry_bits.lanes[h][b]);
}

static_assert(block_rows + 1 <= 8 && group_width == 8, "one entry byte per record of a group");

// The entry bytes of a group (sums[t][h]: test record t, records
// 4h .. 4h + 3 of the group).
template <bool others>
QUORBEL_INLINE uint64_t entries_of(const v4d (&sums)[block_rows][2], const Tile &tile, uint32_t i)
{
    v4i entries = v4i{0, 0, 0, 0};
#pragma GCC unroll 4
    for (uint32_t t = 0; t < block_rows; t++) {
        const double own = tile.own_limits[t];
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) entries |= (sums[t][h] <= own) & entry_bit(h, t).lanes;
    }
    if (others) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const v4d &a = sums[0][h], &b = sums[1][h], &c = sums[2][h], &d = sums[3][h];
            const v4d nearer_ab = a < b ? a : b, nearer_cd = c < d ? c : d;
            const v4d nearest = nearer_ab < nearer_cd ? nearer_ab : nearer_cd;
            entries |= (nearest <= load_four(tile.other_limits + i + 4 * h).lanes) & entry_bit(h, block_rows).lanes;
        }
    }
    return static_cast<uint64_t>(entries[0] | entries[1] | entries[2] | entries[3]);
}

// Marks the entries of a tile whose distances are already in memory.
template <bool others>
QUORBEL_INLINE void screen_tile(const Tile &tile)
{
    for (uint32_t g = 0; g < tile.count / group_width; g++) {
        v4d sums[block_rows][2];
#pragma GCC unroll 4
        for (uint32_t t = 0; t < block_rows; t++)
#pragma GCC unroll 2
            for (int h = 0; h < 2; h++)
                sums[t][h] = load_four(tile.distances + t * tile.stride + g * group_width + 4 * h).lanes;
        tile.entries[g] = entries_of<others>(sums, tile, g * group_width);
    }
}

// Adds one variable's terms to the sums of a group: eight training values
// at `row`, the block's four test values (each in four copies) at `probe`.
// The first variable's term is the sum itself: a term is never -0.0 with
// weights above 0, so 0.0 plus it is the term, bit for bit.
template <bool unit, bool first>
QUORBEL_INLINE void add_variable(v4d (&sum)[block_rows][2], const double *row, const double *probe,
                                 double weight)
{
    const v4d x0 = load_four(row).lanes, x1 = load_four(row + 4).lanes;
#pragma GCC unroll 4
    for (uint32_t t = 0; t < block_rows; t++) {
        const v4d p = load_four(probe + 4 * t).lanes;
        v4d s0, s1;
        lane_distance_term<unit>(s0, x0, p, weight);
        lane_distance_term<unit>(s1, x1, p, weight);
        if (first) {
            sum[t][0] = s0;
            sum[t][1] = s1;
        } else {
            sum[t][0] += s0;
            sum[t][1] += s1;
        }
    }
}

// Register-blocked: the block's four test records times eight training
// records accumulate in registers, one variable after another.
template <bool unit, bool others>
QUORBEL_INLINE void data_tile_body(const DistanceTerms &terms, const double *values, const Tile &tile)
{
    double *const distances = tile.distances;
    const uint32_t stride = tile.stride;
    const double *const *rows = terms.train_rows;
    const double *weights = terms.weights;
    for (uint32_t g = 0; g < tile.count / group_width; g++) {
        const uint32_t i = g * group_width;
        const size_t at = static_cast<size_t>(tile.begin) + i;
        v4d sum[block_rows][2];
        add_variable<unit, true>(sum, rows[0] + at, values, weights[0]);
        const double *probe = values + block_rows * 4;
        for (uint32_t k = 1; k < terms.used; k++, probe += block_rows * 4)
            add_variable<unit, false>(sum, rows[k] + at, probe, weights[k]);
        tile.entries[g] = entries_of<others>(sum, tile, i);
#pragma GCC unroll 4
        for (uint32_t t = 0; t < block_rows; t++) {
            store_four(distances + t * stride + i, sum[t][0]);
            store_four(distances + t * stride + i + 4, sum[t][1]);
        }
    }
}

// The cache is read once per term and far larger than any cache level, so
// the loop keeps few memory streams going: the block's rows of up to four
// cache matrices at a time stream into the running sums, which stay in a
// near cache level between the passes.
template <bool unit>
QUORBEL_INLINE void cache_row_body(const DistanceTerms &terms, const uint32_t *records, const Tile &tile)
{
    constexpr uint32_t at_once = 4;
    for (uint32_t k0 = 0; k0 < terms.used; k0 += at_once) {
        const uint32_t k1 = terms.used - k0 < at_once ? terms.used : k0 + at_once;
        for (uint32_t t = 0; t < block_rows; t++) {
            const double *rows[at_once];
            double w[at_once];
            for (uint32_t k = k0; k < k1; k++) {
                rows[k - k0] = terms.cache[k] + static_cast<size_t>(records[t]) * terms.cache_columns + tile.begin;
                w[k - k0] = terms.weights[k];
            }
            double *out = tile.distances + t * tile.stride;
            for (uint32_t i = 0; i < tile.count; i += 4) {
                v4d sum = k0 == 0 ? v4d{} : load_four(out + i).lanes;
                for (uint32_t k = 0; k < k1 - k0; k++) {
                    v4d x = load_four(rows[k] + i).lanes;
                    lane_weigh<unit>(x, w[k]);
                    sum += x;
                }
                store_four(out + i, sum);
            }
        }
    }
}

// Four neighbouring test records share a run of four elements in each row
// of a cache matrix: one vector per training record.
template <bool unit>
QUORBEL_INLINE void cache_column_body(const DistanceTerms &terms, uint32_t first, const Tile &tile)
{
    for (uint32_t i = 0; i < tile.count; i++) {
        const size_t at = static_cast<size_t>(tile.begin + i) * terms.cache_columns + first;
        v4d sum = {};
        for (uint32_t k = 0; k < terms.used; k++) {
            v4d x = load_four(terms.cache[k] + at).lanes;
            lane_weigh<unit>(x, terms.weights[k]);
            sum += x;
        }
        for (uint32_t t = 0; t < block_rows; t++) tile.distances[t * tile.stride + i] = sum[t];
    }
}

// The distances from each record to the band of records that follow it.
QUORBEL_INLINE void band_body(const DistanceTerms &terms, uint32_t n, double *out)
{
    static_assert(band_width % 4 == 0, "whole vectors per place");
    for (uint32_t p = 0; p < n; p++) {
        double *at = out + static_cast<size_t>(p) * band_width;
        if (p + band_width < n) {
            v4d sum[band_width / 4];
            for (v4d &s : sum) s = v4d{};
            for (uint32_t k = 0; k < terms.used; k++) {
                const double *row = terms.train_rows[k];
                const double here = row[p], w = terms.weights[k];
#pragma GCC unroll 8
                for (uint32_t q = 0; q < band_width / 4; q++) {
                    // Read into a vector of its own: the lane form takes a
                    // reference, which must not bind to the unaligned load.
                    const v4d x = load_four(row + p + 1 + 4 * q).lanes;
                    v4d s;
                    lane_squared_difference(s, x, here);
                    if (!terms.unit) lane_weigh<false>(s, w);
                    sum[q] += s;
                }
            }
            for (uint32_t q = 0; q < band_width / 4; q++) store_four(at + 4 * q, sum[q]);
        } else {
            for (uint32_t o = 0; p + 1 + o < n; o++) {
                double sum = 0.0;
                for (uint32_t k = 0; k < terms.used; k++)
                    sum += distance_term(terms.weights[k], terms.train_rows[k][p + 1 + o],
                                         terms.train_rows[k][p]);
                at[o] = sum;
            }
        }
    }
}

}  // namespace

QUORBEL_AVX2_CLONES
void data_distance_tile(const DistanceTerms &terms, const double *values, const Tile &tile)
{
    const bool others = tile.other_limits != nullptr;
    if (terms.unit) {
        if (others) data_tile_body<true, true>(terms, values, tile);
        else data_tile_body<true, false>(terms, values, tile);
    } else {
        if (others) data_tile_body<false, true>(terms, values, tile);
        else data_tile_body<false, false>(terms, values, tile);
    }
}

QUORBEL_AVX2_CLONES
void cache_row_distance_tile(const DistanceTerms &terms, const uint32_t *records, const Tile &tile)
{
    if (terms.unit) cache_row_body<true>(terms, records, tile);
    else cache_row_body<false>(terms, records, tile);
    if (tile.other_limits != nullptr) screen_tile<true>(tile);
    else screen_tile<false>(tile);
}

QUORBEL_AVX2_CLONES
void cache_column_distance_tile(const DistanceTerms &terms, uint32_t first, const Tile &tile)
{
    if (terms.unit) cache_column_body<true>(terms, first, tile);
    else cache_column_body<false>(terms, first, tile);
    if (tile.other_limits != nullptr) screen_tile<true>(tile);
    else screen_tile<false>(tile);
}

QUORBEL_AVX2_CLONES
void band_distances(const DistanceTerms &terms, uint32_t n, double *out)
{
    band_body(terms, n, out);
}

double data_pair_distance(const DistanceTerms &terms, uint32_t l, uint32_t j)
{
    double sum = 0.0;
    for (uint32_t k = 0; k < terms.used; k++)
        sum += distance_term(terms.weights[k], terms.train_rows[k][l], terms.test_rows[k][j]);
    return sum;
}

double cache_pair_distance(const DistanceTerms &terms, uint32_t row, uint32_t column)
{
    double sum = 0.0;
    const size_t at = static_cast<size_t>(row) * terms.cache_columns + column;
    for (uint32_t k = 0; k < terms.used; k++) sum += weighted_square(terms.weights[k], terms.cache[k][at]);
    return sum;
}

}  // namespace quorbel
