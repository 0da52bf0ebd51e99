// The offers of a kept list that change it.
#include "nn/lists/kept_list.h"

namespace quorbel {

namespace {

// Puts (d, r) into the ordered kept pairs, of which slots 0 .. at - 1 are
// held: behind every pair that comes before it.
void insert_in_order(const KeptList &list, uint32_t at, double d, int32_t r)
{
    for (; at > 0 && comes_before(d, r, list.distances[at - 1], list.records[at - 1]); at--) {
        list.distances[at] = list.distances[at - 1];
        list.records[at] = list.records[at - 1];
    }
    list.distances[at] = d;
    list.records[at] = r;
}

}  // namespace

void fill_kept(const KeptShape &shape, const KeptList &list, double d, int32_t r)
{
    uint32_t &filled = list.counts[0];
    if (shape.heap)
        push_pair(list.distances, list.records, filled, d, r);
    else
        insert_in_order(list, filled, d, r);
    filled++;
}

// The farthest pair leaves the kept ones.  Unless the new farthest is at
// its distance, nothing is at the new kept-th distance behind the kept
// pairs: the tail empties.  Otherwise the displaced record heads the tail,
// since every record there comes after it.
void displace_farthest(const KeptShape &shape, const KeptList &list, double d, int32_t r)
{
    const uint32_t f = farthest_slot(shape);
    const double farthest = list.distances[f];
    const int32_t displaced = list.records[f];
    if (shape.heap)
        replace_top_pair(list.distances, list.records, shape.kept, d, r);
    else
        insert_in_order(list, shape.kept - 1, d, r);
    uint32_t &tail_filled = list.counts[1];
    if (list.distances[f] != farthest || shape.tail_length == 0) {
        tail_filled = 0;
        return;
    }
    const uint32_t kept = tail_filled < shape.tail_length ? tail_filled : shape.tail_length - 1;
    for (uint32_t s = kept; s > 0; s--) list.tail[s] = list.tail[s - 1];
    list.tail[0] = displaced;
    tail_filled = kept + 1;
}

// A record at exactly the kept-th distance behind the farthest kept pair:
// its place in the tail, by record, unless the tail is full of records
// before it.
void join_tail(const KeptShape &shape, const KeptList &list, int32_t r)
{
    uint32_t &tail_filled = list.counts[1];
    uint32_t s = tail_filled;
    if (s == shape.tail_length) {
        if (s == 0 || !(r < list.tail[s - 1])) return;
        s--;
    } else {
        tail_filled++;
    }
    for (; s > 0 && list.tail[s - 1] > r; s--) list.tail[s] = list.tail[s - 1];
    list.tail[s] = r;
}

}  // namespace quorbel
