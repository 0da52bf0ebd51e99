// The scan of small sets: runs whose training and test records make few
// pairs (a few dozen records, as in wide data with thousands of variables
// and tens of samples).  Every pair's distance is computed at once, with
// the kernels' sum: the terms w * (a - b)^2 of the variables in use, added
// in variable order, vectorised across records; a set measured against
// itself computes each pair once.  Each test record's list is then taken
// from its row of distances as the record-by-record scan builds it: the
// scan offers the training records in increasing order and an equal
// distance goes behind those held, so the list is the first slots of the
// candidates ordered by distance and then by record.
#ifndef QUORBEL_NN_SMALL_SETS_SMALL_SET_SCAN_H
#define QUORBEL_NN_SMALL_SETS_SMALL_SET_SCAN_H

#include "nn/list_scan_input.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbel {

// The pairs (training records times test records) up to which a run takes
// this scan.  Measured against the other paths on leave-one-out runs of 1
// and 10 variables in use: 30 records 7 us against 20, 100 records 32-36
// against 39-56, even at 128 records with one variable, slower beyond.
constexpr uint64_t small_set_pair_limit = 10000;
// A test hook: the runs that took this scan, counted so that the tests can
// tell that a fixture meant for it did (runs on several threads count too).
extern std::atomic<uint64_t> small_set_runs;

// The scan's buffers, one block that an engine instance keeps from run to
// run of its series: a selection step makes thousands of runs of the same
// records, each wanting the same room, and obtaining it for every run
// costs more than some runs' work.  A run that needs more room than the
// block has gets a larger one; the series' release frees it.
struct SmallSetRoom {
    void *block = nullptr;
    size_t bytes = 0;
};

void release_small_set_room(SmallSetRoom &room);

struct SmallSetScan {
    uint32_t n_train = 0;
    uint32_t n_test = 0;
    uint32_t stride = 0;  // n_train rounded up to groups of four
    bool leave_one_out = false;
    uint32_t kept = 0;    // nearest neighbours kept in order (the largest k)
    uint32_t length = 0;  // slots of the run's list
    // Within the room's block:
    double *distances = nullptr;  // per test record, a row of stride (+inf beyond n_train)
    double *values = nullptr;     // the training values, a row of stride per variable in use
    double *weights = nullptr;    // per variable in use
    double *test_values = nullptr;  // one test record's, per variable in use
    double *screened_distances = nullptr;  // one row's candidates near enough to matter
    int32_t *class_of_record = nullptr;
    int32_t *screened_records = nullptr;
};

// True when a run that suits the scans of whole lists (suits_list_scan)
// is small enough for this one, and takes its distances from the data.
bool small_set_suits(const ListScanInput &input);

// Computes every pair's distance in room (made larger when it must be).
// False when memory is short for it: the room then holds nothing.
bool open_small_set_scan(SmallSetScan &scan, SmallSetRoom &room, const ListScanInput &input);

// Writes test record j's list to the series buffers as the block scan
// does: its nearest `kept` records, the records behind them at exactly the
// farthest of those distances, then empty slots (distance -1, record -1,
// class -1) up to the largest k and one past the list: all that a vote
// reads (the slots beyond keep what they held).  With `whole`, the whole
// list instead, every slot written, as the record-by-record scan leaves it.
void write_small_set_list(const SmallSetScan &scan, uint32_t j, bool whole, double *distances,
                          int32_t *records, int32_t *classes);

}  // namespace quorbel

#endif
