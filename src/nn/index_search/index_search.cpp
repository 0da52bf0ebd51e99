// The index search: the list of each test record, from the record index.
#include "nn/index_search/index_search.h"

#include "nn/class_code.h"
#include "nn/distances/distance_term.h"
#include "nn/index_search/leaf_distances.h"
#include "nn/buffers.h"
#include "nn/pool/cancellation.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quorbel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Test records of a node below which the division of the visits goes on
// without looking at a stop.
constexpr uint32_t visits_between_polls = 1u << 16;
// Points a record's walk measures between two looks at a stop: a
// millisecond or so of distances and list entries.
constexpr uint64_t points_between_polls = uint64_t{1} << 16;

// The list of the current test record (index_search.h): a kept list,
// offered its pairs in any order.
struct List {
    IndexSearch &s;

    bool holds_kept() const { return quorbel::holds_kept(s.shape, s.list); }

    // No record farther than this can enter.
    double limit() const { return holds_kept() ? kept_distance(s.shape, s.list) : infinity; }

    // Whether training record r at distance d would enter.
    bool admits(double d, int32_t r) const { return admits_pair(s.shape, s.list, d, r); }

    // Whether no record beneath a node of this bound and lowest record
    // index can enter, now or later.
    bool excludes(double bound, int32_t lowest) const
    {
        if (!holds_kept()) return false;
        const double last = kept_distance(s.shape, s.list);
        if (bound != last) return bound > last;
        return tail_full(s.shape, s.list) && lowest > last_record(s.shape, s.list);
    }

    void insert(double d, int32_t r) { offer_pair(s.shape, s.list, d, r); }
};

// The gap from q to the range lo .. hi of a box: of lo - q and q - hi at
// most one is above 0 (lo <= hi), and that one is the difference to the
// nearer edge; with q inside the range neither is, and the gap is 0.
// (Written with a pair of lanes so that it compiles without a branch.)
typedef double v2d __attribute__((vector_size(16)));

inline double gap(double q, double lo, double hi)
{
    const v2d beyond = v2d{lo - q, q - hi}, zero = v2d{0.0, 0.0};
    const v2d positive = beyond > zero ? beyond : zero;
    return std::max(positive[0], positive[1]);
}

const double *box_of(const IndexSearch &s, uint32_t n)
{
    return s.index.boxes + size_t(2) * n * s.index.used;
}

// The bound of node n, summed as the kernel sums a distance, with the gaps
// to its box (index_search.h).
inline double node_bound(const IndexSearch &s, uint32_t n)
{
    const uint32_t used = s.index.used;
    const double *lo = box_of(s, n), *hi = lo + used;
    double sum = 0.0;
    for (uint32_t k = 0; k < used; k++) {
        const double g = gap(s.query[k], lo[k], hi[k]);
        sum += weighted_square(s.weights[k], square(g));
    }
    return sum;
}

// The term of one variable alone, w * (g * g): every other term of a
// distance is 0 or more, and adding a non-negative number never lowers a
// sum, so it is a bound too.
inline double one_term_bound(const IndexSearch &s, uint32_t k, double g)
{
    return weighted_square(s.weights[k], square(g));
}

// The lane of `lanes` with the smallest distance (the first among equals).
// Selected without a branch on the distances, which follow no pattern that
// a predictor could learn.
inline uint32_t nearest_lane(uint64_t lanes, const double *d)
{
    uint32_t best = static_cast<uint32_t>(__builtin_ctzll(lanes));
    double nearest = d[best];
    for (lanes &= lanes - 1; lanes != 0; lanes &= lanes - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(lanes));
        const bool nearer = d[i] < nearest;
        best = nearer ? i : best;
        nearest = nearer ? d[i] : nearest;
    }
    return best;
}

// The records of the index's lane p, at distance d, in increasing index
// order: the first that cannot enter ends the point, since the later ones
// come after it in the order.
void offer_point(IndexSearch &s, List &list, uint32_t p, double d, int32_t left_out)
{
    for (uint32_t m = s.index.member_start[p]; m < s.index.member_start[p + 1]; m++) {
        const int32_t r = s.index.members[m];
        if (r == left_out) continue;
        if (!list.admits(d, r)) break;
        list.insert(d, r);
    }
}

// Lanes within reach above which a leaf's points are offered in lane order
// rather than nearest first, whose choice costs a pass over the lanes left.
constexpr int nearest_first_lanes = 8;

// A few points within reach are offered nearest first, so that on data
// with many equal points the list fills with its final distances early and
// far points offer few records before they are cut off; many (the first
// leaves of a search, before the list holds its kept pairs) in lane order,
// each measured against the reach as it then stands.  (The list's content
// does not depend on the order of the offers, only the work does.)
void offer_leaf(IndexSearch &s, List &list, const IndexNode &leaf, int32_t left_out)
{
    double d[wide_leaf_width];
    const uint32_t used = s.index.used, width = s.index.leaf_width;
    uint64_t within = leaf_distances(s.index.values + size_t(leaf.leaf) * used * width, width, s.query,
                                     s.weights, used, s.unit_weights, list.limit(), d);
    if (leaf.points < 64) within &= (uint64_t{1} << leaf.points) - 1;
    s.points_measured += leaf.points;
    const uint32_t first = leaf.leaf * width;
    if (__builtin_popcountll(within) > nearest_first_lanes) {
        for (; within != 0; within &= within - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(within));
            if (d[i] <= list.limit()) offer_point(s, list, first + i, d[i], left_out);
        }
        return;
    }
    while (within != 0) {
        const uint32_t i = nearest_lane(within, d);
        within &= ~(uint64_t{1} << i);
        if (!(d[i] <= list.limit())) break;
        offer_point(s, list, first + i, d[i], left_out);
    }
}

void set_query(IndexSearch &s, uint32_t j)
{
    for (uint32_t k = 0; k < s.index.used; k++) s.query[k] = s.test_rows[k][j];
}

// The test records in the order of the leaves: for a set against itself
// the order of the leaves' records; otherwise the records are divided as
// the tree divides the points, each going to the child whose box is
// nearer along the node's split variable.
void divide_visits(IndexSearch &s, uint32_t node, uint32_t *begin, uint32_t *end, Cancellation *cancel)
{
    const IndexNode &n = s.index.nodes[node];
    if (n.children == 0 || end - begin < 2) return;
    if (end - begin >= visits_between_polls && !keep_going(cancel, 0)) return;
    const uint32_t k = n.split;
    const double *lo0 = box_of(s, n.children), *lo1 = box_of(s, n.children + 1);
    const double *hi0 = lo0 + s.index.used, *hi1 = lo1 + s.index.used;
    const double *values = s.test_rows[k];
    uint32_t *middle = std::partition(begin, end, [&](uint32_t j) {
        return gap(values[j], lo0[k], hi0[k]) <= gap(values[j], lo1[k], hi1[k]);
    });
    divide_visits(s, n.children, begin, middle, cancel);
    divide_visits(s, n.children + 1, middle, end, cancel);
}

// False when memory is short or the run is stopped.
bool order_visits(IndexSearch &s, uint32_t n_test, bool same_sets, Cancellation *cancel)
{
    if (!obtain(s.visit_order, n_test)) return false;
    if (same_sets) {
        for (uint32_t j = 0; j < n_test; j++) s.visit_order[j] = static_cast<uint32_t>(s.index.members[j]);
        return true;
    }
    for (uint32_t j = 0; j < n_test; j++) s.visit_order[j] = j;
    divide_visits(s, 0, s.visit_order, s.visit_order + n_test, cancel);
    return cancel == nullptr || !cancel->stopped();
}

}  // namespace

// The records from which the index search is the faster, by the variables
// in use (measured as index_search.h tells; at 10 variables and more the
// block scan is the faster up to 64,000 records and beyond).  Under
// n_test * used of 2048 the index's build, which grows with the training
// records alone, costs more than the block scan's few pairs.
bool index_search_pays(uint32_t used, uint32_t n_train, uint32_t n_test)
{
    if (uint64_t{n_test} * used < 2048) return false;
    if (used <= 3) return n_train >= 3000;
    if (used <= 5) return n_train >= 6000;
    if (used <= 7) return n_train >= 12000;
    if (used <= 8) return n_train >= 32000;
    return false;
}

bool open_index_search(IndexSearch &search, const ListScanInput &in, uint32_t used, unsigned workers,
                       Cancellation *cancel)
{
    search = IndexSearch{};
    const uint32_t kept = nearest_kept(in);
    search.shape = kept_shape(kept, static_cast<uint32_t>(in.list_length) - kept, voted_k_list(in),
                              voted_k_count(in));
    search.list_length = static_cast<uint32_t>(in.list_length);
    search.leave_one_out = in.leave_one_out;
    search.train = in.train;
    search.cancel = cancel;
    search.asks_check = true;
    const uint32_t n = in.train->ncol;
    const double **train_rows = nullptr;
    bool opened = obtain(train_rows, used) && obtain(search.test_rows, used) &&
                  obtain(search.weights, used) && obtain(search.query, used) &&
                  obtain(search.list_room, kept_list_bytes(search.shape)) &&
                  // The walk keeps at most one waiting visit per level,
                  // and median splits of fewer than 2^32 points make at
                  // most 33 levels.
                  obtain(search.stack, 34);
    if (opened) {
        search.list = kept_list_at(search.shape, search.list_room);
        for (uint32_t k = 0; k < used; k++) {
            const uint32_t v = in.in_use.columns[k];
            train_rows[k] = row_of(in.train, v);
            search.test_rows[k] = row_of(in.test, v);
            search.weights[k] = in.weights[v];
        }
        search.unit_weights = std::all_of(search.weights, search.weights + used, [](double w) { return w == 1.0; });
        opened = build_record_index(search.index, train_rows, used, n, *in.pool, workers, cancel) &&
                 order_visits(search, in.test->ncol, same_sets(in), cancel);
    }
    free(train_rows);
    if (!opened) close_index_search(search);
    return opened;
}

// Goes down from node n, whose records are at least `bound` away, to a
// leaf: at each node into the child nearer along its split variable, the
// other child waiting with the larger of `bound` and its gap's term.
// Returns the leaf, or none (UINT32_MAX) when the way ends at a node that
// the list excludes.
uint32_t go_down(IndexSearch &s, const List &list, uint32_t n, double bound, uint32_t &top)
{
    const IndexNode *nodes = s.index.nodes;
    while (nodes[n].children != 0) {
        const uint32_t c = nodes[n].children, k = nodes[n].split;
        const double *lo0 = box_of(s, c), *lo1 = box_of(s, c + 1);
        const double *hi0 = lo0 + s.index.used, *hi1 = lo1 + s.index.used;
        const double q = s.query[k];
        const double g0 = gap(q, lo0[k], hi0[k]), g1 = gap(q, lo1[k], hi1[k]);
        const uint32_t near = g1 < g0 ? c + 1 : c, far = near == c ? c + 1 : c;
        const double far_bound = std::max(bound, one_term_bound(s, k, std::max(g0, g1)));
        // Written in any case and kept unless excluded: the choice is the
        // search's own, which no predictor learns, so it is not a branch.
        s.stack[top] = IndexVisit{far, false, far_bound};
        top += list.excludes(far_bound, nodes[far].lowest_record) ? 0 : 1;
        n = near;
        if (list.excludes(bound, nodes[n].lowest_record)) return UINT32_MAX;
    }
    return n;
}

// Whether the walk goes on: it looks at a stop once it has measured
// points_between_polls points since its last look.
bool walk_goes_on(IndexSearch &s, uint64_t &looked)
{
    if (s.cancel == nullptr || s.points_measured - looked < points_between_polls) return true;
    looked = s.points_measured;
    return keep_going(*s.cancel, s.asks_check ? 0 : 1);
}

// The walk: a waiting node is bounded by its own box once its turn comes,
// when the list is tighter, and only if the cheaper bound it waited with
// did not already exclude it.
void find_index_neighbours(IndexSearch &s, uint32_t j)
{
    uint64_t looked = s.points_measured;
    set_query(s, j);
    const int32_t left_out = s.leave_one_out ? static_cast<int32_t>(j) : -1;
    empty_kept_list(s.list);
    if (s.cancel != nullptr && s.cancel->stopped()) return;
    List list{s};
    uint32_t top = 0;
    s.stack[top++] = IndexVisit{0, true, 0.0};
    while (top > 0) {
        const IndexVisit visit = s.stack[--top];
        const int32_t lowest = s.index.nodes[visit.node].lowest_record;
        if (list.excludes(visit.bound, lowest)) continue;
        const double bound = visit.exact ? visit.bound : std::max(visit.bound, node_bound(s, visit.node));
        if (!visit.exact && list.excludes(bound, lowest)) continue;
        const uint32_t leaf = go_down(s, list, visit.node, bound, top);
        if (leaf == UINT32_MAX) continue;
        offer_leaf(s, list, s.index.nodes[leaf], left_out);
        if (!walk_goes_on(s, looked)) return;
    }
}

void write_index_list(const IndexSearch &s, double *distances, int32_t *records, int32_t *classes)
{
    const double *stored = s.train->data;
    write_kept_list(s.shape, s.list, [stored](int32_t r) { return class_code(stored[r]); }, s.list_length,
                    distances, records, classes);
}

bool open_index_share(IndexSearch &share, const IndexSearch &master)
{
    share = master;
    share.query = nullptr;
    share.stack = nullptr;
    share.list_room = nullptr;
    share.points_measured = 0;
    share.asks_check = false;
    // Each thread's walk writes its own query, list and stack at every
    // record.
    const bool opened = obtain_own_lines(share.query, master.index.used) &&
                        obtain_own_lines(share.list_room, kept_list_bytes(master.shape)) &&
                        obtain_own_lines(share.stack, 34);
    if (opened) share.list = kept_list_at(share.shape, share.list_room);
    if (!opened) close_index_share(share);
    return opened;
}

void close_index_share(IndexSearch &share)
{
    free(share.query);
    free(share.stack);
    free(share.list_room);
    share = IndexSearch{};
}

void close_index_search(IndexSearch &search)
{
    free_record_index(search.index);
    free(search.test_rows);
    free(search.weights);
    free(search.query);
    free(search.stack);
    free(search.list_room);
    free(search.visit_order);
    search = IndexSearch{};
}

}  // namespace quorbel
