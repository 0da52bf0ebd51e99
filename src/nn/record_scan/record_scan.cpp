// The record-by-record scan (record_scan.h): each test record's list from
// every training record in turn, with the per-distance messages.
#include "nn/record_scan/record_scan.h"

#include "nn/distances/difference_cache.h"
#include "nn/engine_state.h"
#include "nn/lists/pair_heap.h"
#include "nn/outcome/record_outcome.h"
#include "nn/record_scan/neighbour_list.h"
#include "nn/variables_in_use.h"

#include <cstdint>

namespace quorbel {

namespace {

// Training records between two looks at the caller's check within one test
// record: a list of many slots makes a record's scan long, and a stop must
// not wait for its end.
constexpr uint32_t records_between_polls = 4096;

// The kernels' distance over the run's variables in use.
double distance(const Run &run, uint32_t l, uint32_t j, double bound)
{
    if (run.engine->difference_cache.on)
        return listed_cached_distance(run.engine->difference_cache.matrices, l, j, run.weights, run.in_use, bound);
    return listed_euclidean(run.train, l, run.test, j, run.weights, run.in_use, bound);
}

// Scans the training records for test record j.  While j is 0 the scan also
// learns whether the training set holds a single class; once it is known to,
// later records compute no distance.  False when the run is stopped on the
// way.
bool scan(const Run &run, uint32_t j, NeighbourList &list, bool &single_class, int32_t &first_class,
          Cancellation &cancel)
{
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        if (l % records_between_polls == 0 && l > 0 && cancel.poll()) return false;
        if (j == 0) {
            const int32_t y = class_of(run.train, l);
            if (l == 0)
                first_class = y;
            else if (y != first_class)
                single_class = false;
        } else if (single_class) {
            return true;
        }
        if (run.leave_one_out && l == j) continue;

        const double d = distance(run, l, j, list.bound());
        run.out.say(6, false, "Dist from (train) %li to (test) %li was %f!\n", static_cast<long>(l),
                    static_cast<long>(j), d);
        if (d < 0.0) continue;
        if (!list.admits(d)) continue;
        if (run.out.wants(5) && run.engine->nearest_distances[0] >= d)
            run.out.say(5, false, "Smallest so far for %li is %li, distance %f\n",
                        static_cast<long>(j), static_cast<long>(l), d);
        list.insert(d, static_cast<int32_t>(l), class_of(run.train, l));
    }
    return true;
}

}  // namespace

bool scan_each_record(const Run &run, Cancellation &cancel)
{
    // A run that returns its lists needs them whatever the classes, and a
    // regression averages its outcomes, which are no classes.
    bool single_class = !run.lists.wanted() && !run.regression;
    int32_t first_class = 0;
    NeighbourList list{*run.engine};
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        if (cancel.poll()) return false;
        run.out.say(5, false, "Computing dists for test record %li\n", static_cast<long>(j));
        list.clear();
        if (!scan(run, j, list, single_class, first_class, cancel)) return false;
        if (!classify_record(run, j, single_class, first_class)) return false;
    }
    return true;
}

// The first list_length training records by (distance, record index),
// offered in record order to a heap of that many pairs (pair_heap.h) in
// the series buffers themselves, then put in order: the list the
// record-by-record scan builds by shifting, at log list_length per entry.
// The runs of the scans of whole lists have finite non-negative weights
// and finite values, so no distance is NaN or negative, and a record whose
// distance the kernel gives up on (past the heap's farthest, on top)
// could not have entered.
void rescan_last_record(const Run &run)
{
    Engine &e = *run.engine;
    if (!e.leaves_last_list) return;
    const uint32_t j = run.test->ncol - 1, length = static_cast<uint32_t>(e.list_length);
    double *distances = e.nearest_distances;
    int32_t *records = e.nearest_records;
    uint32_t held = 0;
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        if (run.leave_one_out && l == j) continue;
        const double d = distance(run, l, j, held == length ? distances[0] : -1.0);
        if (d < 0.0) continue;
        const int32_t r = static_cast<int32_t>(l);
        if (held < length) push_pair(distances, records, held++, d, r);
        else if (comes_before(d, r, distances[0], records[0])) replace_top_pair(distances, records, length, d, r);
    }
    sort_pair_heap(distances, records, held);
    for (uint32_t s = 0; s < length; s++) {
        if (s >= held) {
            distances[s] = -1.0;
            records[s] = -1;
        }
        e.nearest_classes[s] = s < held ? class_of(run.train, static_cast<uint32_t>(records[s])) : -1;
    }
}

}  // namespace quorbel
