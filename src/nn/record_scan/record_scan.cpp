#include "nn/record_scan/record_scan.h"

#include "nn/distances/difference_cache.h"
#include "nn/engine_state.h"
#include "nn/outcome/record_outcome.h"
#include "nn/record_scan/neighbour_list.h"
#include "nn/variables_in_use.h"

#include <cstdint>

namespace quorbel {

namespace {

// The kernels' distance over the run's variables in use.
double distance(const Run &run, uint32_t l, uint32_t j, double bound)
{
    if (run.engine->difference_cache_on)
        return listed_cached_distance(run.engine->difference_cache, l, j, run.weights, run.in_use, bound);
    return listed_euclidean(run.train, l, run.test, j, run.weights, run.in_use, bound);
}

// Scans the training records for test record j.  While j is 0 the scan also
// learns whether the training set holds a single class; once it is known to,
// later records compute no distance.
void scan(const Run &run, uint32_t j, NeighbourList &list, bool &single_class, int32_t &first_class)
{
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        if (j == 0) {
            const int32_t y = class_of(run.train, l);
            if (l == 0)
                first_class = y;
            else if (y != first_class)
                single_class = false;
        } else if (single_class) {
            return;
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
}

}  // namespace

bool scan_each_record(const Run &run, Cancellation &cancel)
{
    // A run that returns its lists needs them whatever the classes.
    bool single_class = !run.lists.wanted();
    int32_t first_class = 0;
    NeighbourList list{*run.engine};
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        if (cancel.poll()) return false;
        run.out.say(5, false, "Computing dists for test record %li\n", static_cast<long>(j));
        list.clear();
        scan(run, j, list, single_class, first_class);
        if (!classify_record(run, j, single_class, first_class)) return false;
    }
    return true;
}

void rescan_last_record(const Run &run)
{
    bool single_class = false;
    int32_t first_class = 0;
    NeighbourList list{*run.engine};
    list.clear();
    scan(run, run.test->ncol - 1, list, single_class, first_class);
}

}  // namespace quorbel
