// Building the record index: records sorted by their values (then by
// index) fall into points, each point's records in increasing order; the
// points are then split recursively, and each leaf's points laid out in its
// lanes as the split reaches it.
#include "nn/index_search/record_index.h"

#include "nn/scan_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorbel {
namespace {

// Values of the records, record by record, and the records sorted by them.
struct SortedRecords {
    uint32_t used;
    const double *values;  // record r, variable k at r * used + k
    // Lexicographic in the variables, then by index: equal values are
    // equal doubles (0.0 and -0.0 give the same squares), and a point's
    // records come out in increasing order.
    bool operator()(uint32_t a, uint32_t b) const
    {
        const double *x = values + size_t(a) * used, *y = values + size_t(b) * used;
        for (uint32_t k = 0; k < used; k++) {
            if (x[k] < y[k]) return true;
            if (y[k] < x[k]) return false;
        }
        return a < b;
    }
    bool same_point(uint32_t a, uint32_t b) const
    {
        const double *x = values + size_t(a) * used, *y = values + size_t(b) * used;
        for (uint32_t k = 0; k < used; k++)
            if (x[k] != y[k]) return false;
        return true;
    }
};

// The points before they are laid out in leaf order.
struct Points {
    uint32_t used = 0;
    uint32_t count = 0;
    double *values = nullptr;
    uint32_t *start = nullptr;
    int32_t *members = nullptr;
};

void free_points(Points &points)
{
    free(points.values);
    free(points.start);
    free(points.members);
    points = Points{};
}

bool group_points(Points &points, const double *const *rows, uint32_t used, uint32_t n)
{
    double *by_record = nullptr;
    uint32_t *order = nullptr;
    bool done = false;
    points.used = used;
    if (obtain(by_record, size_t(n) * used) && obtain(order, n) && obtain(points.members, n)) {
        for (uint32_t r = 0; r < n; r++) {
            order[r] = r;
            for (uint32_t k = 0; k < used; k++) by_record[size_t(r) * used + k] = rows[k][r];
        }
        const SortedRecords sorted{used, by_record};
        std::sort(order, order + n, sorted);
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; i++)
            if (i == 0 || !sorted.same_point(order[i - 1], order[i])) count++;
        points.count = count;
        if (obtain(points.values, size_t(count) * used) && obtain(points.start, size_t(count) + 1)) {
            uint32_t p = 0;
            for (uint32_t i = 0; i < n; i++) {
                if (i == 0 || !sorted.same_point(order[i - 1], order[i])) {
                    memcpy(points.values + size_t(p) * used, by_record + size_t(order[i]) * used,
                           used * sizeof(double));
                    points.start[p++] = i;
                }
                points.members[i] = static_cast<int32_t>(order[i]);
            }
            points.start[count] = n;
            done = true;
        }
    }
    free(by_record);
    free(order);
    if (!done) free_points(points);
    return done;
}

uint32_t nodes_for(uint32_t points)
{
    if (points <= leaf_width) return 1;
    return 1 + nodes_for(points / 2) + nodes_for(points - points / 2);
}

uint32_t leaves_for(uint32_t points)
{
    if (points <= leaf_width) return 1;
    return leaves_for(points / 2) + leaves_for(points - points / 2);
}

struct Builder {
    const Points &points;
    uint32_t *order;  // the points, rearranged as the splits go
    RecordIndex &index;
    uint32_t next_node;
    uint32_t next_leaf;
    uint32_t next_member;
};

double point_value(const Points &points, uint32_t p, uint32_t k)
{
    return points.values[size_t(p) * points.used + k];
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
    for (uint32_t lane = 0; lane < leaf_width; lane++) {
        const uint32_t p = b.order[begin + (lane < n.points ? lane : 0)];
        for (uint32_t k = 0; k < used; k++) {
            const double x = point_value(b.points, p, k);
            index.values[(size_t(n.leaf) * used + k) * leaf_width + lane] = x;
            lo[k] = std::min(lo[k], x);
            hi[k] = std::max(hi[k], x);
        }
        index.member_start[size_t(n.leaf) * leaf_width + lane] = b.next_member;
        if (lane >= n.points) continue;
        for (uint32_t m = b.points.start[p]; m < b.points.start[p + 1]; m++)
            index.members[b.next_member++] = b.points.members[m];
        lowest = std::min(lowest, b.points.members[b.points.start[p]]);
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
// split again and again; the variance follows where the points lie.
uint32_t widest_variable(const Builder &b, uint32_t begin, uint32_t end)
{
    uint32_t widest = 0;
    double spread = -1.0;
    const double count = end - begin;
    for (uint32_t k = 0; k < b.index.used; k++) {
        double sum = 0.0;
        for (uint32_t i = begin; i < end; i++) sum += point_value(b.points, b.order[i], k);
        const double mean = sum / count;
        double squares = 0.0;
        for (uint32_t i = begin; i < end; i++) {
            const double d = point_value(b.points, b.order[i], k) - mean;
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
void build_node(Builder &b, uint32_t node, uint32_t begin, uint32_t end)
{
    b.index.nodes[node] = IndexNode{0, 0, 0, 0, 0};
    if (end - begin <= leaf_width) return make_leaf(b, node, begin, end);
    const uint32_t k = widest_variable(b, begin, end);
    const uint32_t middle = begin + (end - begin) / 2;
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
    join_boxes(b, node);
}

}  // namespace

bool build_record_index(RecordIndex &index, const double *const *rows, uint32_t used, uint32_t n)
{
    index = RecordIndex{};
    index.used = used;
    Points points;
    if (n == 0 || !group_points(points, rows, used, n)) return false;
    const uint32_t count = points.count;
    index.point_count = count;
    index.node_count = nodes_for(count);
    index.leaf_count = leaves_for(count);
    const size_t lanes = size_t(index.leaf_count) * leaf_width;
    uint32_t *order = nullptr;
    bool built = obtain(order, count) && obtain(index.values, lanes * used) &&
                 obtain(index.member_start, lanes + 1) && obtain(index.members, n) &&
                 obtain(index.nodes, index.node_count) &&
                 obtain(index.boxes, size_t(2) * index.node_count * used);
    if (built) {
        for (uint32_t p = 0; p < count; p++) order[p] = p;
        Builder builder{points, order, index, 1, 0, 0};
        build_node(builder, 0, 0, count);
        index.member_start[lanes] = builder.next_member;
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
