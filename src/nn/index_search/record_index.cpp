// Building the record index: records sorted by their values (then by
// index) fall into points, each point's records in increasing order; the
// points are then split recursively, and each leaf's points laid out in its
// lanes as the split reaches it.
#include "nn/index_search/record_index.h"

#include "nn/buffers.h"
#include "nn/pool/cancellation.h"
#include "nn/pool/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorbel {
namespace {

// The records sorted by their values, read where the training set holds
// them (a copy in record order would double what the build holds).
// Records per sorted run below which the sort stays on one thread, and
// points per subtree below which the split does.
constexpr uint32_t parallel_sort_least = 16384;
constexpr uint32_t parallel_split_least = 8192;
// Records per sorted run on one thread, so that a stop is seen between runs
// and merges rather than after one sort of every record; and records
// between two looks at a stop in the build's plain loops.
constexpr uint32_t records_per_sorted_run = 1u << 20;
constexpr uint32_t records_between_polls = 1u << 16;

struct SortedRecords {
    uint32_t used;
    const double *const *rows;  // record r, variable k at rows[k][r]
    // Lexicographic in the variables, then by index: equal values are
    // equal doubles (0.0 and -0.0 give the same squares), and a point's
    // records come out in increasing order.
    bool operator()(uint32_t a, uint32_t b) const
    {
        for (uint32_t k = 0; k < used; k++) {
            const double x = rows[k][a], y = rows[k][b];
            if (x < y) return true;
            if (y < x) return false;
        }
        return a < b;
    }
    bool same_point(uint32_t a, uint32_t b) const
    {
        for (uint32_t k = 0; k < used; k++)
            if (rows[k][a] != rows[k][b]) return false;
        return true;
    }
};

// The points before they are laid out in leaf order: point p's records
// are members[start[p] .. start[p + 1] - 1], the first of them its
// representative, whose values are the point's.
struct Points {
    uint32_t used = 0;
    uint32_t count = 0;
    const double *const *rows = nullptr;
    uint32_t *start = nullptr;
    uint32_t *members = nullptr;
    uint32_t *representative = nullptr;
};

void free_points(Points &points)
{
    free(points.start);
    free(points.members);
    free(points.representative);
    points = Points{};
}

// The records in the sorted order, on `workers` threads: runs of records
// sorted apart, then merged pairwise.  The order is total (ties go by
// index), so the result is the one sort's whatever the runs.  False when
// the run is stopped.  Short of memory for the runs, one sort does it.
bool sort_records(uint32_t *order, uint32_t n, const SortedRecords &sorted, WorkerPool &pool, unsigned workers,
                  Cancellation *cancel)
{
    const uint32_t runs =
        std::max<uint32_t>(workers, (n + records_per_sorted_run - 1) / records_per_sorted_run);
    uint32_t *spare = nullptr, *bounds = nullptr;
    if (runs <= 1 || n < 2 * parallel_sort_least || !obtain(spare, n) || !obtain(bounds, runs + 1)) {
        free(spare);
        std::sort(order, order + n, sorted);
        return keep_going(cancel, 0);
    }
    for (uint32_t r = 0; r <= runs; r++) bounds[r] = static_cast<uint32_t>(uint64_t{n} * r / runs);
    std::atomic<uint32_t> next_run{0};
    pool.run(workers, [&](unsigned w) {
        for (uint32_t r; keep_going(cancel, w) && (r = next_run.fetch_add(1, std::memory_order_relaxed)) < runs;)
            std::sort(order + bounds[r], order + bounds[r + 1], sorted);
    }, cancel);
    // Merge rounds: runs of `width` runs each become one, from order into
    // spare or back.
    uint32_t *from = order, *to = spare;
    for (uint32_t width = 1; width < runs; width *= 2) {
        const uint32_t pairs = (runs + 2 * width - 1) / (2 * width);
        std::atomic<uint32_t> next_pair{0};
        pool.run(workers, [&](unsigned w) {
            for (uint32_t q; keep_going(cancel, w) && (q = next_pair.fetch_add(1, std::memory_order_relaxed)) < pairs;) {
                const uint32_t a = bounds[std::min(runs, 2 * q * width)];
                const uint32_t m = bounds[std::min(runs, (2 * q + 1) * width)];
                const uint32_t e = bounds[std::min(runs, (2 * q + 2) * width)];
                std::merge(from + a, from + m, from + m, from + e, to + a, sorted);
            }
        }, cancel);
        std::swap(from, to);
    }
    if (from != order) memcpy(order, from, size_t(n) * sizeof(uint32_t));
    free(spare);
    free(bounds);
    return cancel == nullptr || !cancel->stopped();
}

// On the caller's thread, at record i of a plain loop over the records:
// false once the run is stopped.
bool goes_on_at(uint32_t i, Cancellation *cancel)
{
    return i % records_between_polls != 0 || keep_going(cancel, 0);
}

bool group_points(Points &points, const double *const *rows, uint32_t used, uint32_t n,
                  WorkerPool &pool, unsigned workers, Cancellation *cancel)
{
    points.used = used;
    points.rows = rows;
    bool done = false;
    uint32_t *order = nullptr;
    if (obtain(order, n)) {
        for (uint32_t r = 0; r < n; r++) order[r] = r;
        const SortedRecords sorted{used, rows};
        uint32_t count = 0;
        if (!keep_going(cancel, 0) || !sort_records(order, n, sorted, pool, workers, cancel)) n = 0;
        for (uint32_t i = 0; i < n; i++) {
            if (!goes_on_at(i, cancel)) n = 0;
            else if (i == 0 || !sorted.same_point(order[i - 1], order[i])) count++;
        }
        points.count = count;
        if (n > 0 && obtain(points.start, size_t(count) + 1) && obtain(points.representative, count)) {
            uint32_t p = 0;
            for (uint32_t i = 0; i < n && goes_on_at(i, cancel); i++)
                if (i == 0 || !sorted.same_point(order[i - 1], order[i])) {
                    points.representative[p] = order[i];
                    points.start[p++] = i;
                }
            points.start[count] = n;
            points.members = order;
            order = nullptr;
            done = cancel == nullptr || !cancel->stopped();
        }
    }
    free(order);
    if (!done) free_points(points);
    return done;
}

// The leaves of a node of `points` points, `width` lanes each: as few as
// hold them, every one full but the last (left_points_of).
uint32_t leaves_for(uint32_t points, uint32_t width)
{
    return points <= width ? 1 : (points + width - 1) / width;
}

// A node of leaves l has 2l - 1 nodes beneath it, itself included: every
// node above a leaf has two children.
uint32_t nodes_for(uint32_t points, uint32_t width)
{
    return 2 * leaves_for(points, width) - 1;
}

// The points of the left child of a node of more than `width` points: half
// its leaves, rounded down, and full.  Each leaf's lanes are measured all
// at once, so leaves left part empty (median splits leave them a half to
// three quarters full) cost their empty lanes and a deeper tree.
uint32_t left_points_of(uint32_t points, uint32_t width)
{
    return leaves_for(points, width) / 2 * width;
}

struct Builder {
    const Points &points;
    uint32_t *order;  // the points, rearranged as the splits go
    RecordIndex &index;
    uint32_t next_node;
    uint32_t next_leaf;
    uint32_t next_member;
    Cancellation *cancel;
    unsigned worker;  // the thread that builds: 0 is the caller's

    bool stopped() const { return cancel != nullptr && cancel->stopped(); }
};

double point_value(const Points &points, uint32_t p, uint32_t k)
{
    return points.rows[k][points.representative[p]];
}

double *box_of(const RecordIndex &index, uint32_t node)
{
    return index.boxes + size_t(2) * node * index.used;
}

// A leaf's points go into its lanes, their records after those of the
// leaves before it; the lanes it leaves empty repeat its first point and
// hold no records.
void make_leaf(Builder &b, uint32_t node, uint32_t begin, uint32_t end)
{
    RecordIndex &index = b.index;
    const uint32_t used = index.used;
    IndexNode &n = index.nodes[node];
    n.leaf = b.next_leaf++;
    n.points = end - begin;
    double *lo = box_of(index, node), *hi = lo + used;
    int32_t lowest = INT32_MAX;
    for (uint32_t k = 0; k < used; k++) lo[k] = hi[k] = point_value(b.points, b.order[begin], k);
    const uint32_t width = index.leaf_width;
    for (uint32_t lane = 0; lane < width; lane++) {
        const uint32_t p = b.order[begin + (lane < n.points ? lane : 0)];
        for (uint32_t k = 0; k < used; k++) {
            const double x = point_value(b.points, p, k);
            index.values[(size_t(n.leaf) * used + k) * width + lane] = x;
            lo[k] = std::min(lo[k], x);
            hi[k] = std::max(hi[k], x);
        }
        index.member_start[size_t(n.leaf) * width + lane] = b.next_member;
        if (lane >= n.points) continue;
        for (uint32_t m = b.points.start[p]; m < b.points.start[p + 1]; m++)
            index.members[b.next_member++] = static_cast<int32_t>(b.points.members[m]);
        lowest = std::min(lowest, static_cast<int32_t>(b.points.representative[p]));
    }
    n.lowest_record = lowest;
}

void join_boxes(Builder &b, uint32_t node)
{
    const uint32_t used = b.index.used;
    IndexNode &n = b.index.nodes[node];
    double *lo = box_of(b.index, node), *hi = lo + used;
    const double *lo0 = box_of(b.index, n.children), *hi0 = lo0 + used;
    const double *lo1 = box_of(b.index, n.children + 1), *hi1 = lo1 + used;
    for (uint32_t k = 0; k < used; k++) {
        lo[k] = std::min(lo0[k], lo1[k]);
        hi[k] = std::max(hi0[k], hi1[k]);
    }
    n.lowest_record = std::min(b.index.nodes[n.children].lowest_record,
                               b.index.nodes[n.children + 1].lowest_record);
}

// The variable along which the node's points spread the most, by their
// variance (the first among equals).  The range alone would tie on data of
// few distinct values, where most variables take their lowest and highest
// value somewhere among a node's points, and the first of them would be
// split again and again; the variance follows where the points lie.  A
// large node's variance is that of an evenly spread sample of its points,
// which tells the widest variable as well, at a fraction of the reads of
// the training set (the points' values are read where it holds them).
constexpr uint32_t spread_sample = 512;

uint32_t widest_variable(const Builder &b, uint32_t begin, uint32_t end)
{
    const uint32_t count = std::min(end - begin, spread_sample);
    const auto sampled = [&](uint32_t i) {
        return b.order[begin + static_cast<uint32_t>((2 * uint64_t{i} + 1) * (end - begin) / (2 * count))];
    };
    uint32_t widest = 0;
    double spread = -1.0;
    for (uint32_t k = 0; k < b.index.used; k++) {
        double sum = 0.0;
        for (uint32_t i = 0; i < count; i++) sum += point_value(b.points, sampled(i), k);
        const double mean = sum / count;
        double squares = 0.0;
        for (uint32_t i = 0; i < count; i++) {
            const double d = point_value(b.points, sampled(i), k) - mean;
            squares += d * d;
        }
        if (squares > spread) {
            spread = squares;
            widest = k;
        }
    }
    return widest;
}

// Children are made left before right, so the leaves and their records
// come out in the order of the points beneath the root.
// A stopped run leaves the tree unfinished (its nodes within the arrays,
// never read: the build then fails).
void build_node(Builder &b, uint32_t node, uint32_t begin, uint32_t end)
{
    b.index.nodes[node] = IndexNode{0, 0, 0, 0, 0};
    const uint32_t width = b.index.leaf_width;
    if (end - begin <= width) return make_leaf(b, node, begin, end);
    if (end - begin >= parallel_split_least && !keep_going(b.cancel, b.worker)) return;
    const uint32_t k = widest_variable(b, begin, end);
    const uint32_t middle = begin + left_points_of(end - begin, width);
    const Points &points = b.points;
    std::nth_element(b.order + begin, b.order + middle, b.order + end, [&](uint32_t x, uint32_t y) {
        const double vx = point_value(points, x, k), vy = point_value(points, y, k);
        return vx < vy || (vx == vy && x < y);
    });
    const uint32_t children = b.next_node;
    b.next_node += 2;
    b.index.nodes[node].children = children;
    b.index.nodes[node].split = k;
    build_node(b, children, begin, middle);
    build_node(b, children + 1, middle, end);
    if (!b.stopped()) join_boxes(b, node);
}

// A subtree left to be built on its own: its node, its points, and where
// its nodes, leaves and records go (what the one-thread build would have
// reached there: a subtree's counts follow from its points alone).
struct Subtree {
    uint32_t node, begin, end;
    uint32_t next_node, next_leaf, next_member;
};

uint32_t members_of(const Builder &b, uint32_t begin, uint32_t end)
{
    uint32_t m = 0;
    for (uint32_t i = begin; i < end; i++) m += b.points.start[b.order[i] + 1] - b.points.start[b.order[i]];
    return m;
}

// Splits the node of subtree t as build_node splits it, into its two
// children's subtrees.
void split_node(Builder &b, const Subtree &t, Subtree *children_out)
{
    b.index.nodes[t.node] = IndexNode{0, 0, 0, 0, 0};
    const uint32_t k = widest_variable(b, t.begin, t.end);
    const uint32_t width = b.index.leaf_width;
    const uint32_t middle = t.begin + left_points_of(t.end - t.begin, width);
    const Points &points = b.points;
    std::nth_element(b.order + t.begin, b.order + middle, b.order + t.end, [&](uint32_t x, uint32_t y) {
        const double vx = point_value(points, x, k), vy = point_value(points, y, k);
        return vx < vy || (vx == vy && x < y);
    });
    const uint32_t children = t.next_node;
    b.index.nodes[t.node].children = children;
    b.index.nodes[t.node].split = k;
    const uint32_t left_points = middle - t.begin;
    children_out[0] = Subtree{children, t.begin, middle, children + 2, t.next_leaf, t.next_member};
    children_out[1] = Subtree{children + 1, middle, t.end, children + 2 + nodes_for(left_points, width) - 1,
                              t.next_leaf + leaves_for(left_points, width),
                              t.next_member + members_of(b, t.begin, middle)};
}

// The same tree as build_node from the root, on several threads: the
// nodes of parallel_split_least points or more are split level by level,
// each level's nodes side by side, and the subtrees below them are then
// built side by side; the split nodes' boxes are joined last, deepest
// first.  False when memory is short for the plan (nothing is then built).
bool build_in_parallel(Builder &b, uint32_t count, WorkerPool &pool, unsigned workers)
{
    std::vector<Subtree> level, below, subtrees;
    std::vector<uint32_t> splits;
    const bool planned = within_memory([&] {
        level.push_back(Subtree{0, 0, count, 1, 0, 0});
        while (!level.empty()) {
            below.assign(2 * level.size(), Subtree{});
            std::atomic<uint32_t> next{0};
            pool.run(level.size() > 1 ? workers : 1, [&](unsigned w) {
                for (uint32_t i; keep_going(b.cancel, w) && (i = next.fetch_add(1, std::memory_order_relaxed)) < level.size();)
                    split_node(b, level[i], &below[2 * size_t(i)]);
            }, b.cancel);
            if (b.stopped()) return;
            for (const Subtree &t : level) splits.push_back(t.node);
            level.clear();
            for (const Subtree &t : below)
                (t.end - t.begin < parallel_split_least ? subtrees : level).push_back(t);
        }
    });
    if (!planned) return false;
    // A stop while the plan is made leaves it unfinished: nothing more is
    // built, and the build fails.
    if (b.stopped()) return true;
    std::atomic<uint32_t> next{0};
    pool.run(workers, [&](unsigned w) {
        for (uint32_t t; keep_going(b.cancel, w) && (t = next.fetch_add(1, std::memory_order_relaxed)) < subtrees.size();) {
            const Subtree &s = subtrees[t];
            Builder own{b.points, b.order, b.index, s.next_node, s.next_leaf, s.next_member, b.cancel, w};
            build_node(own, s.node, s.begin, s.end);
        }
    }, b.cancel);
    if (b.stopped()) return true;
    for (size_t i = splits.size(); i-- > 0;) join_boxes(b, splits[i]);
    uint32_t members = 0;
    for (const Subtree &s : subtrees) members = std::max(members, s.next_member + members_of(b, s.begin, s.end));
    b.next_member = members;
    return true;
}

}  // namespace

bool build_record_index(RecordIndex &index, const double *const *rows, uint32_t used, uint32_t n,
                        WorkerPool &pool, unsigned workers, Cancellation *cancel)
{
    index = RecordIndex{};
    index.used = used;
    Points points;
    if (n == 0 || !group_points(points, rows, used, n, pool, workers, cancel)) return false;
    const uint32_t count = points.count;
    index.point_count = count;
    index.leaf_width = leaf_width_for(used);
    index.node_count = nodes_for(count, index.leaf_width);
    index.leaf_count = leaves_for(count, index.leaf_width);
    const size_t lanes = size_t(index.leaf_count) * index.leaf_width;
    uint32_t *order = nullptr;
    bool built = obtain(order, count) && obtain(index.values, lanes * used) &&
                 obtain(index.member_start, lanes + 1) && obtain(index.members, n) &&
                 obtain(index.nodes, index.node_count) &&
                 obtain(index.boxes, size_t(2) * index.node_count * used);
    if (built) {
        for (uint32_t p = 0; p < count; p++) order[p] = p;
        Builder builder{points, order, index, 1, 0, 0, cancel, 0};
        if (workers <= 1 || count < 2 * parallel_split_least || !build_in_parallel(builder, count, pool, workers))
            build_node(builder, 0, 0, count);
        index.member_start[lanes] = builder.next_member;
        built = !builder.stopped();
    }
    free(order);
    free_points(points);
    if (!built) free_record_index(index);
    return built;
}

void free_record_index(RecordIndex &index)
{
    free(index.values);
    free(index.member_start);
    free(index.members);
    free(index.nodes);
    free(index.boxes);
    index = RecordIndex{};
}

}  // namespace quorbel
