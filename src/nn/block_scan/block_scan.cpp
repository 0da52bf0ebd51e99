// The block scan.  Each list must see its training records in increasing
// order, as the record-by-record scan offers them, because equal distances
// keep the record offered first nearer the front:
//   - a test record's own tiles run over the training records in order;
//   - for a training set against itself, record j's list first receives
//     the records before its block, each offered while that record's own
//     block was scanned (blocks go in order), then those of its block, then
//     those after it from its own tiles.
#include "nn/block_scan/block_scan.h"

#include "nn/class_code.h"
#include "nn/block_scan/entry_bounds.h"
#include "nn/block_scan/filtered_scan.h"
#include "nn/buffers.h"

#include <cstdlib>

namespace quorbel {
namespace {

bool obtain_buffers(BlockScan &scan, const ListScanInput &in, uint32_t used)
{
    const uint32_t kept = nearest_kept(in);
    const uint32_t lists = scan.symmetric ? scan.n_test : chunk_rows;
    return obtain(scan.class_of_record, scan.n_train) && obtain(scan.rows, 3 * size_t(used)) &&
           obtain(scan.weights, used) && obtain(scan.values, size_t(used) * chunk_rows * 4) &&
           obtain(scan.tile, size_t(block_rows) * scan.tile_stride) &&
           obtain(scan.entries, scan.tile_stride / group_width + 1) && obtain(scan.bounds, scan.n_test) &&
           open_neighbour_store(scan.lists, lists,
                                kept_shape(kept, in.list_length - kept, voted_k_list(in), voted_k_count(in)));
}

// The terms: per variable in use its rows and weight.
void gather_terms(BlockScan &scan, const ListScanInput &in)
{
    DistanceTerms &terms = scan.terms;
    const double **train_rows = scan.rows;
    const double **test_rows = scan.rows + terms.used;
    const double **cache_rows = scan.rows + 2 * size_t(terms.used);
    terms.unit = true;
    uint32_t k = 0;
    for (; k < in.in_use.count; k++) {
        const uint32_t v = in.in_use.columns[k];
        train_rows[k] = row_of(in.train, v);
        test_rows[k] = row_of(in.test, v);
        if (in.cache != nullptr) cache_rows[k] = in.cache[v]->data;
        scan.weights[k] = in.weights[v];
        terms.unit = terms.unit && in.weights[v] == 1.0;
    }
    terms.train_rows = train_rows;
    terms.test_rows = test_rows;
    terms.cache = in.cache != nullptr ? cache_rows : nullptr;
    terms.cache_columns = scan.n_test;
    terms.weights = scan.weights;
}

// Distance of training record l to test record j, summed as the tiles sum
// it.  From the cache of a set against itself the tiles read element
// (j, l), which holds the same square as (l, j).
double pair_distance(const BlockScan &scan, uint32_t l, uint32_t j, bool as_tiles)
{
    if (scan.terms.cache == nullptr) return data_pair_distance(scan.terms, l, j);
    if (scan.symmetric && as_tiles) return cache_pair_distance(scan.terms, j, l);
    return cache_pair_distance(scan.terms, l, j);
}

// Training record l (record i of the tile) may enter the list of the
// block's test record t.
inline __attribute__((always_inline)) void offer_own(BlockScan &scan, uint32_t first, uint32_t t,
                                                    uint32_t i, uint32_t l)
{
    const uint32_t j = first + t;
    const double d = scan.tile[t * scan.tile_stride + i];
    if (!(scan.leave_one_out && l == j) && may_enter(scan.lists, j, d))
        offer_neighbour(scan.lists, j, d, static_cast<int32_t>(l));
}

// A set against itself: some of the block's records may enter the list of
// training record l, which takes them in increasing order.
inline __attribute__((always_inline)) void offer_block_to(BlockScan &scan, uint32_t first,
                                                         uint32_t rows, uint32_t i, uint32_t l)
{
    // Which of them, found without a branch per record.  All four rows of
    // the tile hold distances: only the last block is short, and a set
    // against itself has no training records after it to tile.
    const double limit = scan.lists.limits[l - scan.lists.first];
    uint32_t entering = 0;
#pragma GCC unroll 4
    for (uint32_t t = 0; t < block_rows; t++)
        entering |= uint32_t{scan.tile[t * scan.tile_stride + i] <= limit} << t;
    entering &= (1u << rows) - 1;
    for (; entering != 0; entering &= entering - 1) {
        const uint32_t t = static_cast<uint32_t>(__builtin_ctz(entering));
        const double d = scan.tile[t * scan.tile_stride + i];
        if (may_enter(scan.lists, l, d)) offer_neighbour(scan.lists, l, d, static_cast<int32_t>(first + t));
    }
}

// Entry bits of a group: its records' own entries, and theirs into the
// training records' lists.
constexpr uint64_t every_own_entry = 0x0f0f0f0f0f0f0f0full;
constexpr uint64_t every_other_entry = 0x1010101010101010ull;

// The pairs inside a block of a set against itself, each list in order.
void offer_block_pairs(BlockScan &scan, uint32_t first, uint32_t rows)
{
    for (uint32_t t = 0; t < rows; t++) {
        const uint32_t j = first + t;
        for (uint32_t s = 0; s < rows; s++) {
            const uint32_t l = first + s;
            if (scan.leave_one_out && l == j) continue;
            const double d = pair_distance(scan, l, j, false);
            if (may_enter(scan.lists, j, d)) offer_neighbour(scan.lists, j, d, static_cast<int32_t>(l));
        }
    }
}

// The test values of the block that starts at test record `first`, laid out
// for the data tiles (distance_block.h).
inline const double *block_values(const BlockScan &scan, uint32_t first)
{
    return scan.values + size_t(first - scan.chunk_first) * scan.terms.used * 4;
}

void compute_tile(BlockScan &scan, uint32_t first, uint32_t rows, const uint32_t *records,
                  const Tile &tile)
{
    if (tile.count == 0) return;
    if (scan.terms.cache == nullptr)
        data_distance_tile(scan.terms, block_values(scan, first), tile);
    else if (scan.symmetric)
        cache_row_distance_tile(scan.terms, records, tile);
    else if (rows == block_rows)
        cache_column_distance_tile(scan.terms, first, tile);
    else
        for (uint32_t g = 0; g < tile.count / group_width; g++) tile.entries[g] = every_own_entry;
}

void scan_tile(BlockScan &scan, uint32_t first, uint32_t rows, const uint32_t *records,
               uint32_t begin, uint32_t count)
{
    const uint32_t whole = count / group_width * group_width;
    Tile tile{begin, whole, scan.tile, scan.tile_stride, scan.entries, {},
              scan.symmetric ? scan.lists.limits + begin : nullptr};
    // Rows that only fill the block enter nothing.
    for (uint32_t t = 0; t < block_rows; t++)
        tile.own_limits[t] = t < rows ? scan.lists.limits[first + t - scan.lists.first] : -1.0;
    compute_tile(scan, first, rows, records, tile);
    // Lanes the vector tile does not cover: the last partial group, and
    // whole tiles of a short block read from cache columns.
    const bool scalar_groups = scan.terms.cache != nullptr && !scan.symmetric && rows < block_rows;
    for (uint32_t i = scalar_groups ? 0 : whole; i < count; i++)
        for (uint32_t t = 0; t < rows; t++)
            scan.tile[t * scan.tile_stride + i] = pair_distance(scan, begin + i, first + t, true);

    // Own entries in increasing bit order take the records in order; the
    // lists of the training records are others, each offered in order.
    const uint32_t valid_rows = (1u << rows) - 1;
    for (uint32_t g = 0; g < whole / group_width; g++) {
        const uint64_t marked = scan.entries[g];
        if (marked == 0) continue;
        for (uint64_t own = marked & every_own_entry; own != 0; own &= own - 1) {
            const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(own));
            const uint32_t i = g * group_width + bit / 8, t = bit % 8;
            if (valid_rows >> t & 1) offer_own(scan, first, t, i, begin + i);
        }
        if (!scan.symmetric) continue;
        for (uint64_t other = marked & every_other_entry; other != 0; other &= other - 1) {
            const uint32_t i = g * group_width + static_cast<uint32_t>(__builtin_ctzll(other)) / 8;
            offer_block_to(scan, first, rows, i, begin + i);
        }
    }
    for (uint32_t i = whole; i < count; i++) {
        for (uint32_t t = 0; t < rows; t++) offer_own(scan, first, t, i, begin + i);
        if (scan.symmetric) offer_block_to(scan, first, rows, i, begin + i);
    }
}

}  // namespace

bool open_block_scan(BlockScan &scan, const ListScanInput &in, unsigned workers, Cancellation *cancel)
{
    scan = BlockScan{};
    const Matrix *train = in.train, *test = in.test;
    uint32_t used = 0;
    if (!suits_list_scan(in, used)) return false;

    scan.n_train = train->ncol;
    scan.n_test = test->ncol;
    scan.leave_one_out = in.leave_one_out;
    scan.symmetric = same_sets(in);
    scan.tile_stride = in.cache != nullptr && scan.symmetric ? scan.n_train : tile_width;
    scan.terms.used = used;
    if (!obtain_buffers(scan, in, used)) {
        close_block_scan(scan);
        return false;
    }
    gather_terms(scan, in);
    for (uint32_t l = 0; l < scan.n_train; l++) scan.class_of_record[l] = class_code(train->data[l]);
    if (in.cache == nullptr && distance_filter_wanted(used, scan.n_train, scan.n_test, scan.symmetric))
        scan.filtered =
            open_distance_filter(scan.filter, scan.terms, scan.n_train, scan.n_test, scan.symmetric, *in.pool,
                                 workers, cancel);
    const BoundInput bounds{&scan.terms, scan.n_train, scan.n_test, scan.symmetric,
                            scan.leave_one_out, scan.lists.shape.kept, workers, cancel, in.pool,
                            scan.filtered ? scan.filter.records : nullptr};
    if (bound_entry_limits(bounds, scan.bounds)) scan.lists.bounds = scan.bounds;
    if (scan.symmetric) clear_neighbour_lists(scan.lists, 0, scan.n_test);
    return true;
}

namespace {

// The block of test records first .. first + rows - 1 (rows at most
// block_rows) against the training records begin .. end - 1, a tile at a
// time (of a set against itself through the filter, the only one that
// comes here filtered).
void scan_block_tiles(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t begin, uint32_t end)
{
    if (scan.filtered) return filter_block_pairs(scan, first, rows, begin, end);
    uint32_t records[block_rows];
    for (uint32_t t = 0; t < block_rows; t++) records[t] = first + (t < rows ? t : rows - 1);
    for (uint32_t at = begin; at < end; at += scan.tile_stride) {
        const uint32_t left = end - at;
        scan_tile(scan, first, rows, records, at, left < scan.tile_stride ? left : scan.tile_stride);
    }
}

// Every block's values, in four copies per test record (distance_block.h);
// the last block's missing rows repeat its last record.
void gather_chunk_values(BlockScan &scan, uint32_t first, uint32_t rows)
{
    scan.chunk_first = first;
    const uint32_t used = scan.terms.used;
    for (uint32_t b = 0; b < rows; b += block_rows) {
        double *values = scan.values + size_t(b) * used * 4;
        const uint32_t in_block = rows - b < block_rows ? rows - b : block_rows;
        for (uint32_t k = 0; k < used; k++)
            for (uint32_t t = 0; t < block_rows; t++) {
                const double x = scan.terms.test_rows[k][first + b + (t < in_block ? t : in_block - 1)];
                for (uint32_t c = 0; c < 4; c++) values[(k * block_rows + t) * 4 + c] = x;
            }
    }
}

}  // namespace

// The chunk's blocks go one after another through each tile, so that a
// tile's training values are read from memory once per chunk and then from
// the near caches; each list still sees its training records in increasing
// order (block_scan.h).  For a training set against itself the records of
// the chunk are first scanned among themselves, block after block as
// without chunks: a record of the chunk then holds every record before it
// and of its own block, and the tiles after the chunk come next, in order,
// for every list alike.
void scan_test_block(BlockScan &scan, uint32_t first, uint32_t rows)
{
    if (scan.filtered && !scan.symmetric) {
        clear_neighbour_lists(scan.lists, first, rows);
        return filter_chunk_span(scan, first, rows, 0, scan.n_train);
    }
    gather_chunk_values(scan, first, rows);
    const uint32_t end = first + rows;
    uint32_t begin = 0;
    if (scan.symmetric) {
        for (uint32_t b = first; b < end; b += block_rows) {
            const uint32_t in_block = end - b < block_rows ? end - b : block_rows;
            offer_block_pairs(scan, b, in_block);
            scan_block_tiles(scan, b, in_block, b + in_block, end);
        }
        begin = end;
    } else {
        clear_neighbour_lists(scan.lists, first, rows);
    }
    const uint32_t step = scan.tile_stride;
    for (uint32_t at = begin; at < scan.n_train; at += step) {
        const uint32_t stop = scan.n_train - at < step ? scan.n_train : at + step;
        for (uint32_t b = first; b < end; b += block_rows)
            scan_block_tiles(scan, b, end - b < block_rows ? end - b : block_rows, at, stop);
    }
}

void scan_chunk_against(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to)
{
    gather_chunk_values(scan, first, rows);
    const uint32_t end = first + rows;
    if (from == first) {
        for (uint32_t b = first; b < end; b += block_rows) {
            const uint32_t in_block = end - b < block_rows ? end - b : block_rows;
            offer_block_pairs(scan, b, in_block);
            scan_block_tiles(scan, b, in_block, b + in_block, end);
        }
        from = end;
    }
    const uint32_t step = scan.tile_stride;
    for (uint32_t at = from; at < to; at += step) {
        const uint32_t stop = to - at < step ? to : at + step;
        for (uint32_t b = first; b < end; b += block_rows)
            scan_block_tiles(scan, b, end - b < block_rows ? end - b : block_rows, at, stop);
    }
}

void scan_test_span(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to)
{
    if (scan.filtered) return filter_chunk_span(scan, first, rows, from, to);
    gather_chunk_values(scan, first, rows);
    const uint32_t end = first + rows;
    const uint32_t step = scan.tile_stride;
    for (uint32_t at = from; at < to; at += step) {
        const uint32_t stop = to - at < step ? to : at + step;
        for (uint32_t b = first; b < end; b += block_rows)
            scan_block_tiles(scan, b, end - b < block_rows ? end - b : block_rows, at, stop);
    }
}

bool open_block_scan_share(BlockScan &share, const BlockScan &master)
{
    share = master;
    share.values = nullptr;
    share.tile = nullptr;
    share.entries = nullptr;
    const uint32_t used = master.terms.used;
    bool opened = obtain(share.values, size_t(used) * chunk_rows * 4) &&
                  obtain(share.tile, size_t(block_rows) * share.tile_stride) &&
                  obtain(share.entries, share.tile_stride / group_width + 1);
    if (opened && !master.symmetric) {
        const NeighbourStore &lists = master.lists;
        opened = open_neighbour_store(share.lists, chunk_rows, lists.shape);
        share.lists.bounds = lists.bounds;
    }
    if (!opened) close_block_scan_share(share);
    return opened;
}

void close_block_scan_share(BlockScan &share)
{
    if (!share.symmetric) close_neighbour_store(share.lists);
    free(share.values);
    free(share.tile);
    free(share.entries);
    share = BlockScan{};
}

void close_block_scan(BlockScan &scan)
{
    if (scan.filtered) close_distance_filter(scan.filter);
    close_neighbour_store(scan.lists);
    free(scan.class_of_record);
    free(scan.rows);
    free(scan.weights);
    free(scan.values);
    free(scan.tile);
    free(scan.entries);
    free(scan.bounds);
    scan = BlockScan{};
}

}  // namespace quorbel
