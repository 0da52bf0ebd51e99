// A tree over the training records of one run, in the space of the
// variables in use (those of nonzero weight).  Records with the same value
// of every variable in use are one point: they lie at the same distance,
// bit for bit, from any test record, so the point's distance is computed
// once and its records are taken lowest index first.  The points are split
// near the median of the variable of largest variance (at whole leaves, so
// that every leaf but the last is full; a large node's variance is that of
// an evenly spread sample of its points) until a node holds at most
// leaf_width; each node keeps the box of its points (the lowest and
// highest value of each variable, actual data values) and the lowest
// record index beneath it, which are what the search's bounds read.  A
// leaf's points lie variable by variable in leaf_width lanes, so that its
// distances are computed side by side (leaf_distances.h).
//
// The leaf width follows the variables in use (leaf_width_for): with few,
// a search's reach spans few points and narrow leaves measure fewer of
// them; with more, the reach spans many leaves, and wide ones halve the
// walk's nodes and bounds for the same points (the measurements are in
// bench/RESULTS.md).
#ifndef QUORBEL_NN_RECORD_INDEX_H
#define QUORBEL_NN_RECORD_INDEX_H

#include "nn/pool/worker_pool.h"

#include <cstdint>

namespace quorbel {

class Cancellation;

constexpr uint32_t narrow_leaf_width = 32;
constexpr uint32_t wide_leaf_width = 64;
// Variables in use from which the leaves are wide.
constexpr uint32_t wide_leaves_from = 8;

inline uint32_t leaf_width_for(uint32_t used)
{
    return used >= wide_leaves_from ? wide_leaf_width : narrow_leaf_width;
}

struct IndexNode {
    uint32_t children;      // its two children are nodes children and children + 1; 0 for a leaf
    int32_t lowest_record;  // the lowest record index of its points
    uint32_t leaf;          // a leaf's number: its lanes are leaf * leaf_width onward
    uint32_t points;        // a leaf's points, in its first lanes
    uint32_t split;         // the variable along which the children divide
};

struct RecordIndex {
    uint32_t used = 0;            // variables in use
    uint32_t leaf_width = 0;      // lanes of a leaf: leaf_width_for(used)
    uint32_t point_count = 0;
    uint32_t leaf_count = 0;
    // Leaf f, variable k: the values of its lanes at (f * used + k) * leaf_width.
    double *values = nullptr;
    uint32_t *member_start = nullptr;  // lane p's records: members[member_start[p] ..
    int32_t *members = nullptr;        //   member_start[p + 1] - 1], in increasing order
    uint32_t node_count = 0;
    IndexNode *nodes = nullptr;   // node 0 is the root
    double *boxes = nullptr;      // node n: lowest values at 2n * used, highest at (2n + 1) * used
};

// Builds the index of the records 0 .. n - 1 whose value of variable k is
// rows[k][record], for k below used; O(n log n).  Returns false, holding
// nothing, when memory is short.
// With workers above 1 the sort and the splits are shared over that many
// threads (the caller's included); the index is the same.  A run's
// cancellation, when given, is looked at throughout; a stopped build
// returns false, holding nothing.
bool build_record_index(RecordIndex &index, const double *const *rows, uint32_t used, uint32_t n,
                        WorkerPool &pool = process_pool(), unsigned workers = 1,
                        Cancellation *cancel = nullptr);

void free_record_index(RecordIndex &index);

}  // namespace quorbel

#endif
