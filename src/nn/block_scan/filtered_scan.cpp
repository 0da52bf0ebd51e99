// The block scan's tiles through the distance filter: the products of a
// tile, then the exact distances of the pairs within their thresholds.
#include "nn/block_scan/filtered_scan.h"

#include "nn/block_scan/block_scan.h"
#include "nn/distances/approximate_products.h"

#include <algorithm>
#include <limits>

namespace quorbel {
namespace {

// Groups per tile: as many as keep a tile's values within about 13 KB
// (8 groups on 50 variables), so that they stay in the first-level cache
// while the chunk's blocks pass, and so that a tile on few variables is
// long enough to pay for its thresholds.
constexpr uint32_t most_tile_groups = 32;
constexpr uint32_t tile_pairs = 200;

uint32_t tile_groups_of(const DistanceFilter &f)
{
    return std::max(1u, std::min(most_tile_groups, tile_pairs / f.pairs));
}
static_assert(product_rows == block_rows, "the filter's blocks are the scan's");

// The thresholds of a chunk's lists, found again only when a list's entry
// limit has come down.
struct ChunkThresholds {
    double limit[chunk_rows];
    int32_t threshold[chunk_rows];

    ChunkThresholds()
    {
        std::fill(limit, limit + chunk_rows, std::numeric_limits<double>::quiet_NaN());
    }

    // Of the chunk's record t (test record first + t).
    int32_t of(const BlockScan &scan, uint32_t first, uint32_t t)
    {
        const uint32_t j = first + t;
        const double now = scan.lists.limits[j - scan.lists.first];
        if (!(now == limit[t])) {
            limit[t] = now;
            threshold[t] = filter_threshold(scan.filter, now);
        }
        return threshold[t];
    }
};

// The records of the tile within their thresholds, measured exactly and
// offered, each list's in increasing order.
void offer_survivors(BlockScan &scan, const ProductTile &tile, uint32_t first_group, uint32_t block,
                     uint32_t begin, uint32_t end)
{
    for (uint32_t t = 0; t < product_rows; t++) {
        const uint32_t j = block + t;
        for (uint32_t g = 0; g < tile.groups; g++) {
            for (uint32_t within = tile.rows_within[g * product_rows + t]; within != 0; within &= within - 1) {
                const uint32_t l = (first_group + g) * product_group + static_cast<uint32_t>(__builtin_ctz(within));
                if (l < begin || l >= end || (scan.leave_one_out && l == j)) continue;
                const double d = filtered_pair_distance(scan.filter, scan.terms, l, j, false);
                if (may_enter(scan.lists, j, d)) offer_neighbour(scan.lists, j, d, static_cast<int32_t>(l));
            }
        }
    }
}

// The products of groups first_group .. first_group + groups - 1 with the
// block of rows records that starts at test record `block`, without
// column thresholds and with the rows' thresholds still to be set.
ProductTile tile_of(const DistanceFilter &f, uint32_t first_group, uint32_t groups, uint32_t block,
                    uint32_t rows, int32_t *values, uint16_t *rows_within, uint16_t *columns_within)
{
    ProductTile tile{f.panels + static_cast<size_t>(first_group) * f.pairs * 2 * product_group,
                     groups,
                     f.pairs,
                     f.probes + static_cast<size_t>(block / product_rows) * f.pairs * 2 * product_rows,
                     f.train_norms + static_cast<size_t>(first_group) * product_group,
                     {},
                     {},
                     nullptr,
                     values,
                     rows_within,
                     columns_within};
    for (uint32_t t = 0; t < product_rows; t++) {
        tile.row_norms[t] = t < rows ? f.own_norms[block + t] : padded_norm;
        tile.thresholds[t] = -1;
    }
    return tile;
}

// A set against itself: the tile's pairs within a threshold, the block's
// lists offered their records in increasing order, and each record's list
// the block's records in increasing order.
void offer_pair_survivors(BlockScan &scan, const ProductTile &tile, uint32_t first_group,
                          uint32_t block, uint32_t rows, uint32_t begin, uint32_t end)
{
    const DistanceFilter &f = scan.filter;
    const size_t row_stride = static_cast<size_t>(tile.groups) * product_group;
    for (uint32_t g = 0; g < tile.groups; g++) {
        const uint16_t *row_bits = tile.rows_within + g * product_rows;
        uint32_t any_row = 0;
        for (uint32_t t = 0; t < rows; t++) any_row |= row_bits[t];
        const uint32_t own = tile.columns_within[g];
        for (uint32_t within = any_row | own; within != 0; within &= within - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(within));
            const uint32_t l = (first_group + g) * product_group + i;
            if (l < begin || l >= end) continue;
            const size_t at = static_cast<size_t>(g) * product_group + i;
            double d[product_rows];
            bool measured[product_rows] = {};
            for (uint32_t t = 0; t < rows; t++) {
                if (!(row_bits[t] >> i & 1)) continue;
                d[t] = filtered_pair_distance(f, scan.terms, l, block + t, true);
                measured[t] = true;
                if (may_enter(scan.lists, block + t, d[t]))
                    offer_neighbour(scan.lists, block + t, d[t], static_cast<int32_t>(l));
            }
            if (!(own >> i & 1)) continue;
            // The record's threshold as last found passes every value that
            // the one of its list's limit now passes; only such a value
            // asks for that one.
            int32_t threshold = f.record_thresholds[l];
            for (uint32_t t = 0; t < rows; t++) {
                const int32_t value = tile.values[t * row_stride + at];
                if (value > threshold) continue;
                threshold = record_threshold(f, l, scan.lists.limits[l - scan.lists.first]);
                if (value > threshold) continue;
                if (!measured[t]) d[t] = filtered_pair_distance(f, scan.terms, l, block + t, true);
                if (may_enter(scan.lists, l, d[t])) offer_neighbour(scan.lists, l, d[t], static_cast<int32_t>(block + t));
            }
        }
    }
}

}  // namespace

void filter_chunk_span(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to)
{
    const DistanceFilter &f = scan.filter;
    uint16_t rows_within[most_tile_groups * product_rows];
    const uint32_t tile_groups = tile_groups_of(f);
    ChunkThresholds thresholds;
    const uint32_t end_group = (to + product_group - 1) / product_group;
    for (uint32_t g0 = from / product_group; g0 < end_group; g0 += tile_groups) {
        const uint32_t groups = std::min(tile_groups, end_group - g0);
        const uint32_t begin = std::max(from, g0 * product_group);
        const uint32_t end = std::min(to, (g0 + groups) * product_group);
        for (uint32_t b = 0; b < rows; b += product_rows) {
            const uint32_t block = first + b;
            const uint32_t in_block = std::min(product_rows, rows - b);
            ProductTile tile = tile_of(f, g0, groups, block, in_block, nullptr, rows_within, nullptr);
            for (uint32_t t = 0; t < in_block; t++) tile.thresholds[t] = thresholds.of(scan, first, b + t);
            approximate_tile(tile);
            offer_survivors(scan, tile, g0, block, begin, end);
        }
    }
}

void filter_block_pairs(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t begin, uint32_t end)
{
    const DistanceFilter &f = scan.filter;
    int32_t values[product_rows * most_tile_groups * product_group];
    uint16_t rows_within[most_tile_groups * product_rows], columns_within[most_tile_groups];
    int32_t columns[most_tile_groups * product_group];
    const uint32_t tile_groups = tile_groups_of(f);
    const uint32_t end_group = (end + product_group - 1) / product_group;
    for (uint32_t g0 = begin / product_group; g0 < end_group; g0 += tile_groups) {
        const uint32_t groups = std::min(tile_groups, end_group - g0);
        const uint32_t from = std::max(begin, g0 * product_group);
        const uint32_t to = std::min(end, (g0 + groups) * product_group);
        ProductTile tile = tile_of(f, g0, groups, first, rows, values, rows_within, columns_within);
        for (uint32_t t = 0; t < rows; t++)
            tile.thresholds[t] = record_threshold(f, first + t, scan.lists.limits[first + t - scan.lists.first]);
        // The records' thresholds as last found, for their lists' limits
        // then or since (limits only come down, so they pass every record
        // that can still enter); records outside from .. to - 1, whose
        // lists another thread may hold, are not asked.
        const uint32_t lo = g0 * product_group, hi = (g0 + groups) * product_group;
        tile.column_thresholds = f.record_thresholds + lo;
        if (lo < from || hi > to) {
            for (uint32_t l = lo; l < hi; l++)
                columns[l - lo] = l >= from && l < to ? f.record_thresholds[l] : -1;
            tile.column_thresholds = columns;
        }
        approximate_tile(tile);
        offer_pair_survivors(scan, tile, g0, first, rows, from, to);
    }
}

}  // namespace quorbel
