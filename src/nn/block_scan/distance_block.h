// Distances of a block of test records to a tile of training records,
// vectorised over the training records.  Every distance is the same double
// as the plain kernel's full sum: the terms w * (a - b)^2 (or w times the
// cached square) are added one variable after another, in increasing
// variable order, starting from 0.0, and the variables of weight 0 are left
// out.  Nothing is abandoned early: with weights above 0 a partial sum that
// exceeds the bound would not have entered the list anyway.
//
// Why the tiles do not stop a group early.  A group could stop once every
// partial sum of it is past its entry limit, exactly: the partial sum after
// a variable is the running sum the full distance passes through, and with
// terms of 0 or more fl(s + t) >= s under rounding to nearest, so the full
// distance ends at least as far.  Measured on the lists' final limits, most
// groups do end with no entry (89% on 30 normal variables, 20,000
// records), but a group of 32 pairs stops only when the last of them
// passes its limit, and that comes late: after a median of 26 of the 30
// variables.  A test every 4 variables made runs on 10 and 30 normal
// variables 20 to 35% slower; so there is none.  (A k-th distance close to
// the typical distance is what many variables give; orders of the records
// that put near pairs into the same groups would change that, but the
// lists must see their records in index order.)
#ifndef QUORBEL_NN_DISTANCE_BLOCK_H
#define QUORBEL_NN_DISTANCE_BLOCK_H

#include <cstdint>

namespace quorbel {

// Test records measured together: their values stay in registers while the
// training values stream past, so each training value is loaded once per
// block instead of once per test record.
constexpr uint32_t block_rows = 4;
// Training records per register group; tiles hold whole groups.
constexpr uint32_t group_width = 8;
// Training records per tile: a tile of distances stays in the first-level
// cache until its candidates are inserted.  Tiles from the difference
// cache instead cover every training record of the block at once, so that
// each cache row streams through in one piece.
constexpr uint32_t tile_width = 256;

// The terms of a run's distances: the variables with a nonzero weight, in
// increasing order.
struct DistanceTerms {
    uint32_t used;                    // variables in use
    const double *const *train_rows;  // per variable: its value for every training record
    const double *const *test_rows;   // per variable: its value for every test record
    const double *const *cache;       // per variable: the cached squares, or null without the cache
    uint32_t cache_columns;           // test records per row of a cache matrix
    const double *weights;            // per variable
    bool unit;                        // every weight is exactly 1, so w * x is x itself
};

// The training records a tile covers and where its results go.  A
// distance "may enter" a list when it is not above the list's entry limit
// as the tile starts; limits only come down, so this passes every distance
// that can still enter when its turn comes.
struct Tile {
    uint32_t begin;        // first training record
    uint32_t count;        // records, a multiple of group_width
    double *distances;     // block_rows rows of `stride`: (t, i) for record begin + i
    uint32_t stride;
    uint64_t *entries;     // per group: byte i for record i of the group, with bit t set
                           // when its distance to test record t may enter that record's
                           // list, and bit block_rows when one of its distances to the
                           // block's records may enter the training record's own list
    double own_limits[block_rows];  // entry limits of the block's own lists
    const double *other_limits;     // entry limits of the training records' own lists, or null
};

// Distances from the data.  values[(k * block_rows + t) * 4 + c], for c
// from 0 to 3, is variable k of the block's test record t: four copies, so
// that a vector of them is one load.
void data_distance_tile(const DistanceTerms &terms, const double *values, const Tile &tile);

// Distances from the cache, reading row records[t] of each cache matrix:
// for a training set measured against itself, element (j, l) is the same
// square as element (l, j).
void cache_row_distance_tile(const DistanceTerms &terms, const uint32_t *records, const Tile &tile);

// Distances from the cache, reading elements (l, first .. first + 3) of
// each cache matrix: four neighbouring test records, block_rows of them.
void cache_column_distance_tile(const DistanceTerms &terms, uint32_t first, const Tile &tile);

// Distances between neighbours along an order of the training records:
// terms.train_rows[k][p] is variable k of the record at place p.
// out[p * band_width + o] receives the distance between places p and
// p + 1 + o, for o below band_width and p + 1 + o below n.
constexpr uint32_t band_width = 16;
void band_distances(const DistanceTerms &terms, uint32_t n, double *out);

// One distance, summed exactly as the tiles sum it.
double data_pair_distance(const DistanceTerms &terms, uint32_t l, uint32_t j);
// From the cache: element (row, column) of every cache matrix in use.
double cache_pair_distance(const DistanceTerms &terms, uint32_t row, uint32_t column);

}  // namespace quorbel

#endif
