// The block scan's tiles through the distance filter: the products of a
// tile, then the exact distances of the pairs within their thresholds.
#include "nn/block_scan/filtered_scan.h"

#include "nn/block_scan/block_scan.h"
#include "nn/distances/approximate_products.h"

#include <algorithm>
#include <limits>

namespace quorbel {
namespace {

// Groups per tile: a tile's float values on 50 variables take 24 KB, so
// that they stay in the first-level cache while the chunk's blocks pass.
constexpr uint32_t tile_groups = 5;
static_assert(product_rows == block_rows, "the filter's blocks are the scan's");

// The thresholds of a chunk's lists, found again only when a list's entry
// limit has come down.
struct ChunkThresholds {
    double limit[chunk_rows];
    float threshold[chunk_rows];

    ChunkThresholds()
    {
        std::fill(limit, limit + chunk_rows, std::numeric_limits<double>::quiet_NaN());
    }

    // Of the chunk's record t (test record first + t).
    float of(const BlockScan &scan, uint32_t first, uint32_t t)
    {
        const uint32_t j = first + t;
        const double now = scan.lists.limits[j - scan.lists.first];
        if (!(now == limit[t])) {
            limit[t] = now;
            threshold[t] = filter_threshold(scan.filter, j, now);
        }
        return threshold[t];
    }
};

// The records of the tile within their thresholds, measured exactly and
// offered, each list's in increasing order.
void offer_survivors(BlockScan &scan, const ProductTile &tile, uint32_t first_group, uint32_t block,
                     uint32_t begin, uint32_t end)
{
    const size_t row_stride = static_cast<size_t>(tile.groups) * product_group;
    for (uint32_t t = 0; t < product_rows; t++) {
        const uint32_t j = block + t;
        const float threshold = tile.thresholds[t];
        const float *values = tile.values + t * row_stride;
        for (uint32_t g = 0; g < tile.groups; g++) {
            if (!(tile.hits[g] >> t & 1)) continue;
            for (uint32_t i = 0; i < product_group; i++) {
                const uint32_t l = (first_group + g) * product_group + i;
                if (!(values[g * product_group + i] <= threshold) || l < begin || l >= end) continue;
                if (scan.leave_one_out && l == j) continue;
                const double d = filtered_pair_distance(scan.filter, scan.terms, l, j, false);
                if (may_enter(scan.lists, j, d)) offer_neighbour(scan.lists, j, d, static_cast<int32_t>(l));
            }
        }
    }
}

// The products of groups first_group .. first_group + groups - 1 with the
// block that starts at test record `block`, without column thresholds and
// with no row norm added (a separate test set's thresholds take it).
ProductTile tile_of(const DistanceFilter &f, uint32_t first_group, uint32_t groups, uint32_t block,
                    float *values, uint8_t *hits)
{
    return {f.panels + static_cast<size_t>(first_group) * f.used * product_group,
            groups,
            f.used,
            f.probes + static_cast<size_t>(block / product_rows) * f.used * product_rows,
            f.train_norms + static_cast<size_t>(first_group) * product_group,
            {},
            {},
            nullptr,
            values,
            hits};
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
        const uint8_t hit = tile.hits[g];
        if (hit == 0) continue;
        for (uint32_t i = 0; i < product_group; i++) {
            const uint32_t l = (first_group + g) * product_group + i;
            if (l < begin || l >= end) continue;
            const size_t at = static_cast<size_t>(g) * product_group + i;
            double d[product_rows];
            bool measured[product_rows] = {};
            for (uint32_t t = 0; t < rows; t++) {
                if (!(hit >> t & 1) || !(tile.values[t * row_stride + at] <= tile.thresholds[t])) continue;
                d[t] = filtered_pair_distance(f, scan.terms, l, block + t, true);
                measured[t] = true;
                if (may_enter(scan.lists, block + t, d[t]))
                    offer_neighbour(scan.lists, block + t, d[t], static_cast<int32_t>(l));
            }
            if (!(hit >> product_rows & 1)) continue;
            // The record's threshold as last found passes every value that
            // the one of its list's limit now passes; only such a value
            // asks for that one.
            float threshold = f.record_thresholds[l];
            for (uint32_t t = 0; t < rows; t++) {
                const float value = tile.values[t * row_stride + at];
                if (!(value <= threshold)) continue;
                threshold = record_threshold(f, l, scan.lists.limits[l - scan.lists.first]);
                if (!(value <= threshold)) continue;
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
    float values[product_rows * tile_groups * product_group];
    uint8_t hits[tile_groups];
    ChunkThresholds thresholds;
    const uint32_t end_group = (to + product_group - 1) / product_group;
    for (uint32_t g0 = from / product_group; g0 < end_group; g0 += tile_groups) {
        const uint32_t groups = std::min(tile_groups, end_group - g0);
        const uint32_t begin = std::max(from, g0 * product_group);
        const uint32_t end = std::min(to, (g0 + groups) * product_group);
        for (uint32_t b = 0; b < rows; b += product_rows) {
            const uint32_t block = first + b;
            ProductTile tile = tile_of(f, g0, groups, block, values, hits);
            for (uint32_t t = 0; t < product_rows; t++)
                tile.thresholds[t] = b + t < rows ? thresholds.of(scan, first, b + t)
                                                  : -std::numeric_limits<float>::infinity();
            approximate_tile(tile);
            offer_survivors(scan, tile, g0, block, begin, end);
        }
    }
}

void filter_block_pairs(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t begin, uint32_t end)
{
    const DistanceFilter &f = scan.filter;
    float values[product_rows * tile_groups * product_group];
    uint8_t hits[tile_groups];
    float columns[tile_groups * product_group];
    const uint32_t end_group = (end + product_group - 1) / product_group;
    for (uint32_t g0 = begin / product_group; g0 < end_group; g0 += tile_groups) {
        const uint32_t groups = std::min(tile_groups, end_group - g0);
        const uint32_t from = std::max(begin, g0 * product_group);
        const uint32_t to = std::min(end, (g0 + groups) * product_group);
        ProductTile tile = tile_of(f, g0, groups, first, values, hits);
        for (uint32_t t = 0; t < product_rows; t++) {
            const uint32_t j = first + t;
            const bool row = t < rows;
            tile.row_norms[t] = row ? f.low_norms[j] : std::numeric_limits<float>::infinity();
            tile.thresholds[t] = row ? record_threshold(f, j, scan.lists.limits[j - scan.lists.first])
                                     : -std::numeric_limits<float>::infinity();
        }
        // The records' thresholds as last found, for their lists' limits
        // then or since (limits only come down, so they pass every record
        // that can still enter); records outside from .. to - 1, whose
        // lists another thread may hold, are not asked.
        const uint32_t lo = g0 * product_group, hi = (g0 + groups) * product_group;
        tile.column_thresholds = f.record_thresholds + lo;
        if (lo < from || hi > to) {
            for (uint32_t l = lo; l < hi; l++)
                columns[l - lo] = l >= from && l < to ? f.record_thresholds[l] : -std::numeric_limits<float>::infinity();
            tile.column_thresholds = columns;
        }
        approximate_tile(tile);
        offer_pair_survivors(scan, tile, g0, first, rows, from, to);
    }
}

}  // namespace quorbel
