// The offers of a kept list that change it, and the selection that cuts
// a buffered list back.
#include "nn/lists/kept_list.h"

#include <algorithm>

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

// A buffered list's farthest kept pair, once it holds kept pairs and no
// more: the last of them in the order.
void note_farthest(const KeptShape &shape, const KeptList &list)
{
    uint32_t f = 0;
    for (uint32_t s = 1; s < shape.kept; s++)
        if (comes_before(list.distances[f], list.records[f], list.distances[s], list.records[s])) f = s;
    *list.farthest = list.distances[f];
    list.counts[2] = static_cast<uint32_t>(list.records[f]);
}

}  // namespace

void fill_kept(const KeptShape &shape, const KeptList &list, double d, int32_t r)
{
    uint32_t &filled = list.counts[0];
    if (!buffered(shape)) {
        insert_in_order(list, filled++, d, r);
        return;
    }
    list.distances[filled] = d;
    list.records[filled] = r;
    if (++filled == shape.kept) note_farthest(shape, list);
}

// In order, the farthest pair leaves the kept ones.  Unless the new
// farthest is at its distance, nothing is at the new kept-th distance
// behind the kept pairs: the tail empties.  Otherwise the displaced record
// heads the tail, since every record there comes after it.  A buffered
// list takes the pair into its room, and is cut back once that is full.
void displace_farthest(const KeptShape &shape, const KeptList &list, double d, int32_t r)
{
    if (buffered(shape)) {
        list.distances[list.counts[0]] = d;
        list.records[list.counts[0]] = r;
        if (++list.counts[0] == shape.room) select_kept(shape, list);
        return;
    }
    const uint32_t f = shape.kept - 1;
    const double farthest = list.distances[f];
    const int32_t displaced = list.records[f];
    insert_in_order(list, f, d, r);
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

// The kept-th pair selected among the pairs held; behind it, the records
// at its distance are the new tail's, with the old tail's when that
// distance has not changed (they all come after the new kept-th pair):
// gathered behind the kept pairs, put in order, and the first of them
// kept.  The room holds twice the tail's length there.
void select_kept(const KeptShape &shape, const KeptList &list)
{
    const uint32_t kept = shape.kept, held = list.counts[0], T = shape.tail_length;
    const double before = *list.farthest;
    select_pair(list.distances, list.records, 0, kept - 1, held);
    const double farthest = list.distances[kept - 1];
    int32_t *gathered = list.records + kept;
    uint32_t count = 0;
    for (uint32_t s = kept; s < held; s++)
        if (list.distances[s] == farthest) gathered[count++] = list.records[s];
    std::sort(gathered, gathered + count);
    if (count > T) count = T;
    if (farthest == before)
        for (uint32_t u = 0; u < list.counts[1]; u++) gathered[count++] = list.tail[u];
    std::sort(gathered, gathered + count);
    if (count > T) count = T;
    for (uint32_t u = 0; u < count; u++) list.tail[u] = gathered[u];
    list.counts[1] = count;
    list.counts[0] = kept;
    *list.farthest = farthest;
    list.counts[2] = static_cast<uint32_t>(list.records[kept - 1]);
}

}  // namespace quorbel
