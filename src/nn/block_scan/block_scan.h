// The block scan: the distance path of a run, test records taken
// block_rows at a time against tiles of training records, with the
// candidates of each tile inserted afterwards.  It finds for every test
// record the same neighbours, in the same slots, as the record-by-record
// scan with its early-abandoning kernel.  A training set measured against
// itself computes each pair once and offers it to both records' lists.
#ifndef QUORBEL_NN_BLOCK_SCAN_H
#define QUORBEL_NN_BLOCK_SCAN_H

#include "matrix/matrix.h"
#include "nn/block_scan/distance_block.h"
#include "nn/block_scan/distance_filter.h"
#include "nn/list_scan_input.h"
#include "nn/block_scan/neighbour_store.h"

#include <cstdint>

namespace quorbel {

class Cancellation;

// Test records scanned together, block_rows at a time, against each tile of
// training records: the tile is read from memory once for all of them and
// then from the near caches (a run on 30 variables and 100,000 records
// otherwise waits on memory for most of its time).
constexpr uint32_t chunk_rows = 64;
static_assert(chunk_rows % block_rows == 0, "whole blocks per chunk");

struct BlockScan {
    DistanceTerms terms{};
    uint32_t n_train = 0;
    uint32_t n_test = 0;
    bool leave_one_out = false;
    bool symmetric = false;  // the training set against itself: d(l, j) is d(j, l)
    NeighbourStore lists;
    int32_t *class_of_record = nullptr;  // per training record
    const double **rows = nullptr;       // storage of the terms' row pointers
    double *weights = nullptr;
    double *values = nullptr;            // the chunk's test values, per block and variable in use
    uint32_t chunk_first = 0;            // the chunk's first test record
    double *tile = nullptr;              // block_rows rows of tile_stride
    uint32_t tile_stride = 0;
    uint64_t *entries = nullptr;
    double *bounds = nullptr;            // per test record, for the lists' entry limits
    // A run whose distances the filter pays for: its values, owned by the
    // scan and read by its shares.
    bool filtered = false;
    DistanceFilter filter;
};

// Prepares the block scan of one run.  Returns false, holding nothing, when
// the run is for the record-by-record scan instead: a run that suits no
// scan of whole lists (suits_list_scan), or memory short.  The entry
// bounds are found on `workers` threads of the pool (the same bounds on
// any number), looking at the run's cancellation when it is given; a
// stopped run's scan stops at its first look.  The scan takes the
// distance filter where it pays (distance_filter_pays) and the run's
// values suit it.
bool open_block_scan(BlockScan &scan, const ListScanInput &input, unsigned workers = 1,
                     Cancellation *cancel = nullptr);

// Completes the lists of test records first .. first + rows - 1 (rows at
// most chunk_rows; chunks taken in increasing order from record 0, each of
// chunk_rows records but the last).
void scan_test_block(BlockScan &scan, uint32_t first, uint32_t rows);

void close_block_scan(BlockScan &scan);

// A set against itself, for scans that take the pairs in parts: offers
// the pairs of the chunk's records (first .. first + rows - 1, rows at most
// chunk_rows, in whole blocks but at the end of the set) with the training
// records from .. to - 1, each to both lists, and the pairs within the
// chunk too when `from` is the chunk's first record (from is that record
// or one after the chunk).  Every list must still be offered its records
// in increasing order.
void scan_chunk_against(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to);

// A separate test set, for scans that take the training records in
// parts: offers the training records from .. to - 1 to the lists of test
// records first .. first + rows - 1 (rows at most chunk_rows), which the
// scan's store holds and which earlier parts may have filled; parts of a
// list must come in increasing order.
void scan_test_span(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to);

// Another thread's share of an open scan: it reads the scan's terms,
// classes and bounds, and writes the lists of a set against itself (the
// caller keeps two shares from writing one list at once); it has tiles of
// its own, and for a separate test set its own lists of chunk_rows test
// records.  False, holding nothing, when memory is short.
bool open_block_scan_share(BlockScan &share, const BlockScan &master);
void close_block_scan_share(BlockScan &share);

}  // namespace quorbel

#endif
