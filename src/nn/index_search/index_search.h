// The index search: the distance path of a run that measures only the
// training records that can still enter a test record's list, found
// through a tree over the variables in use (record_index.h), instead of
// every pair as the block scan does.
//
// What it must find.  The run's list of a test record ends holding its
// first list_length training records in the order (distance ascending,
// then record index ascending), record j left out of test record j's list
// under leave-one-out: the record-by-record scan offers records in index
// order and inserts one only when it is nearer than the last slot.  The
// vote reads the first k slots for each k, and slots past k only while
// they hold exactly the k-th distance.  So, as the block scan's lists, the
// search keeps the first `kept` pairs (kept the largest k) and behind them
// only the pairs at exactly the kept-th distance, in index order, up to the
// list's remaining slots; a pair farther than the kept-th distance is
// never read, and dropped.  The list is then written to the series
// buffers as the block scan writes its own, and the vote sees the same
// slots as after the record-by-record scan.
//
// The search.  From the root it goes down to a leaf, at each node into
// the child whose box is nearer along the node's split variable; the other
// child waits on a stack with a cheap bound, the larger of its parent's
// bound and the term of the split variable alone.  When its turn comes the
// waiting node gets the bound of its own box, and the walk goes down from
// it the same way.  A node is skipped when a bound proves that every record
// beneath it comes after the list's last pair that still counts: once the
// list holds kept pairs, when the bound is above the kept-th distance, or
// equal to it while the list is full and the node's lowest record index is
// above that of the list's last pair.  The kept-th distance and the last
// pair only move forward in the order, so a skipped node would never have
// entered.  A leaf reached on the way down is measured without a bound of
// its own box: its distances are given up chunk by chunk once above the
// list's reach (leaf_distances.h), which costs less than the bound did on
// the leaves the bound would have passed.  At a leaf the points' distances
// are computed side by side; the points within reach are offered (nearest
// first when they are few, in lane order otherwise), each point's records
// in increasing index order, and the first record that cannot enter ends
// the point, since the later ones come after it in the order.  (What a
// list ends holding does not depend on the order of the offers.)
//
// Why a bound never exceeds a distance.  The kernel computes the distance
// of training record l to test record j as the sum, from 0.0 and in
// increasing variable order over the variables in use, of the terms
// w * ((x - q) * (x - q)), x the training value and q the test value.  The
// bound of a box is the same sum of w * (g * g), where g is 0 when q lies
// within the box's range of that variable, and otherwise the difference
// from q to the nearer edge, computed as fl(lo - q) or fl(q - hi) with the
// edge an actual value of the data (fl(q - hi) is -fl(hi - q) exactly).
// Rounding to nearest is monotone: for every x in the box at or beyond
// that edge, |fl(x - q)| >= |fl(edge - q)|.  Squaring a non-negative
// number, multiplying by w > 0 and adding non-negative terms are monotone
// too, so term by term and partial sum by partial sum the bound, formed
// with the same operations in the same order, is at most the computed
// distance of every record in the box.  A bound that leaves out terms (the
// one-term bound) is one whose left-out terms are 0, and a larger of two
// bounds is a bound.  Infinite sums keep the order (finite values and
// weights never make a NaN).
//
// Ties.  Small-integer data give thousands of records at equal distances.
// Records with the same values are one point, so the records tied at one
// point cost one distance and at most list_length offers however many
// they are; and the records index order takes first are found without
// visiting the others, since a node whose bound ties the kept-th distance
// is still skipped once the full list ends below its lowest record index.
//
// Order of the work.  Test records are searched in the order of the
// leaves they fall into (visit_order), so that consecutive searches walk
// the same nodes and leaves while these sit in the near caches; each
// record's vote is held until all are found, and the records are then
// accounted in index order, as the rates are sums in that order and the
// messages follow it.
//
// Cost and memory.  The build sorts the records (n log n) and splits the
// points near medians, at whole leaves (n log n), reading the values where
// the training set holds them, with a few indices per record beside; the
// index holds the values of the variables in use once, in the leaves'
// lanes (every leaf but the last full), one record index per record, and
// a box per node, O(n * used).  The held votes take k_count + 3 words per test
// record.  A search measures a number of points that depends on the
// variables in use and the data's spread rather than on n, so that a run's
// time grows about linearly with the records where the block scan's grows
// with their square.
//
// The choice against the block scan (index_search_pays).  The block scan
// measures every pair, n_train * n_test * used terms at a few tenths of a
// nanosecond each; the index search grows with n_test times its visited
// points.  By the counts alone the index takes runs from 3,000, 6,000,
// 12,000 and 32,000 records for up to 3, 5, 7 and 8 variables in use, and
// never beyond 8 variables, where timed runs of the two cross (the timings
// and the splits tried are in bench/RESULTS.md, "The index search against
// the block scan").  Where the counts leave the choice open, a sample of
// the run's own searches decides (path_choice.h): correlated and
// low-dimensional data keep a search to a few hundred points on any number
// of variables.  The index splits a node at the variable of largest
// variance: on integer data the ranges of many variables tie.
#ifndef QUORBEL_NN_INDEX_SEARCH_H
#define QUORBEL_NN_INDEX_SEARCH_H

#include "nn/buffers.h"
#include "nn/list_scan_input.h"
#include "nn/lists/kept_list.h"
#include "nn/index_search/record_index.h"

#include <cstdint>

namespace quorbel {

// A node waiting to be walked, with a bound on its records' distances;
// `exact` when that is the bound of its own box.
struct IndexVisit {
    uint32_t node;
    bool exact;
    double bound;
};

// Alone on its cache lines: the walk writes the list's count and the
// points measured at every record, and the shares of the threads lie side
// by side in an array.
struct alignas(cache_line_bytes) IndexSearch {
    RecordIndex index;
    KeptShape shape;           // the largest k and the tail behind it
    uint32_t list_length = 0;  // slots of the series' list
    bool leave_one_out = false;
    const Matrix *train = nullptr;
    const double **test_rows = nullptr;  // per variable in use: its value for every test record
    double *weights = nullptr;           // per variable in use
    bool unit_weights = false;           // every weight in use exactly 1
    double *query = nullptr;             // the test record's values of the variables in use
    IndexVisit *stack = nullptr;
    // The list of the current test record, in list_room.
    unsigned char *list_room = nullptr;
    KeptList list{};
    uint64_t points_measured = 0;  // distances computed since the index was opened
    // The run's cancellation, looked at within a record's walk once it has
    // measured many points (a long list makes a long walk); `asks_check`
    // on the caller's thread, whose look asks the caller's check.
    Cancellation *cancel = nullptr;
    bool asks_check = false;
    // The test records in the order of the leaves they fall into: records
    // taken in this order find their neighbours in the same few leaves,
    // which stay in the near caches.
    uint32_t *visit_order = nullptr;
};

// True when the index search is expected to be faster than the block scan
// for a run with `used` variables in use (see index_search.cpp).
bool index_search_pays(uint32_t used, uint32_t n_train, uint32_t n_test);

// Prepares the index search of a run that suits_list_scan accepts, with
// `used` its variables in use.  Returns false, holding nothing, when memory
// is short.
// The index is built on `workers` threads.  With the run's cancellation
// given, a stop during the build also returns false (see its stopped()).
bool open_index_search(IndexSearch &search, const ListScanInput &input, uint32_t used,
                       unsigned workers = 1, Cancellation *cancel = nullptr);

// Finds the list of test record j; a stopped run's walk ends early, its
// list then no result.
void find_index_neighbours(IndexSearch &search, uint32_t j);

// Writes the list found last into the run's list_length slots: the pairs
// in order, then empty slots (distance -1, record -1, class -1).
void write_index_list(const IndexSearch &search, double *distances, int32_t *records,
                      int32_t *classes);

void close_index_search(IndexSearch &search);

// Another thread's share of an open search: it reads the search's index,
// rows, weights and visit order, and has its own query, walk and list;
// it only reads the run's stop flag unless asks_check is set.
// False, holding nothing, when memory is short.
bool open_index_share(IndexSearch &share, const IndexSearch &master);
void close_index_share(IndexSearch &share);

}  // namespace quorbel

#endif
