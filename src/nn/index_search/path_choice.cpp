// The choice of path by a sample of the run's own searches.
#include "nn/index_search/path_choice.h"

#include "nn/block_scan/distance_filter.h"

namespace quorbel {
namespace {

// Test records searched for the estimate, spread evenly over the set.
constexpr uint32_t sampled_records = 32;

double pairs_of(const PathCounts &c)
{
    // Converted before multiplying, since the product can pass 32 bits: 100,000 records against
    // themselves give 10^10, halved to 5 * 10^9 pairs.
    const double pairs = double(c.n_train) * c.n_test;
    return c.symmetric ? pairs / 2 : pairs;
}

double block_scan_ns(const PathCounts &c)
{
    if (distance_filter_pays(c.used, c.n_train, c.n_test, c.symmetric))
        return pairs_of(c) * (c.symmetric ? 1.0 + 0.03 * c.used : 0.25 + 0.028 * c.used);
    return pairs_of(c) * (0.3 + 0.14 * c.used);
}

double index_build_ns(const PathCounts &c) { return double(c.n_train) * (300.0 + 60.0 * c.used); }

double index_search_ns(double points, uint32_t used) { return 1000.0 + points * (6.0 + 0.3 * used); }

bool same_sets_as_sampled(const SampledPaths &sampled, const double *train_data, const PathCounts &c)
{
    // The training set is matched by address, not contents, so a remembered choice holds only
    // while that buffer keeps its values.
    return sampled.train_data == train_data && sampled.n_train == c.n_train && sampled.n_test == c.n_test &&
           sampled.symmetric == c.symmetric;
}

}  // namespace

bool index_worth_sampling(const PathCounts &c)
{
    // With at least 32 test records, sampled_index_pays picks distinct ones and never divides by
    // zero.
    if (c.n_test < sampled_records || uint64_t{c.n_test} * c.used < 2048) return false;
    if (index_search_pays(c.used, c.n_train, c.n_test)) return false;
    // Both sides scale with n_train, so n_test decides: unfiltered, 10 variables need 4500 <= 1.7
    // * n_test, or 2,648 test records.
    return 5.0 * index_build_ns(c) <= block_scan_ns(c);
}

bool sampled_index_pays(IndexSearch &search, const PathCounts &c)
{
    const double block_per_record = block_scan_ns(c) / c.n_test;
    const double budget = block_per_record * sampled_records;
    double spent = 0.0;
    for (uint32_t i = 0; i < sampled_records; i++) {
        // The middle of each of 32 equal stretches, always below n_test: 100 records give 1, 4, 7
        // ... 98.
        const uint32_t j = static_cast<uint32_t>((uint64_t{2} * i + 1) * c.n_test / (2 * sampled_records));
        const uint64_t before = search.points_measured;
        find_index_neighbours(search, j);
        // Cost comes from points counted, not a clock, so timing noise cannot sway the choice.
        spent += index_search_ns(double(search.points_measured - before), c.used);
        if (spent >= budget) return false;
    }
    return true;
}

bool sampled_block_before(const SampledPaths &sampled, const double *train_data, const PathCounts &c)
{
    // The bound is tested first because shifting a 64-bit value by 64 or more is undefined.
    return c.used < 64 && same_sets_as_sampled(sampled, train_data, c) && (sampled.block_for >> c.used & 1) != 0;
}

void remember_sampled_block(SampledPaths &sampled, const double *train_data, const PathCounts &c)
{
    if (c.used >= 64) return;
    // Only one data set is remembered; a different one clears every earlier bit.
    if (!same_sets_as_sampled(sampled, train_data, c))
        sampled = SampledPaths{train_data, c.n_train, c.n_test, c.symmetric, 0};
    sampled.block_for |= uint64_t{1} << c.used;
}

}  // namespace quorbel
