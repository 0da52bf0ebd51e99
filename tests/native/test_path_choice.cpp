// The choice of path by a sample of the index's searches: on data that fill
// a space of few dimensions the sample chooses the index whatever the
// variables in use, on independent normal variables the block scan; runs
// that the counts already give the index, and runs too small to pay for a
// build, are not sampled.
#include "nn/index_search/index_search.h"
#include "nn/index_search/path_choice.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace quorbel;
using namespace quorbel_test;

// n records of `variables` variables: independent normal ones, or mixes of
// three hidden normal variables with a little noise.
OwnedMatrix records(uint32_t n, int variables, bool low_dimensional)
{
    std::vector<Record> rs = random_records(41, static_cast<int>(n), variables, 3, false);
    if (low_dimensional) {
        std::mt19937 gen(42);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> mix(3 * static_cast<size_t>(variables));
        for (double &m : mix) m = normal(gen);
        for (Record &r : rs) {
            const double hidden[3] = {normal(gen), normal(gen), normal(gen)};
            for (int v = 0; v < variables; v++)
                r.values[v] = 0.05 * normal(gen) + mix[3 * v] * hidden[0] + mix[3 * v + 1] * hidden[1] +
                              mix[3 * v + 2] * hidden[2];
        }
    }
    return record_matrix(rs);
}

TEST(PathChoice, TheSampleChoosesTheIndexWhereTheDataFillFewDimensions)
{
    struct Shape {
        uint32_t n;
        int variables;
        bool low_dimensional;
        bool index_chosen;
    };
    const Shape shapes[] = {
        {24000, 12, true, true},
        {24000, 30, true, true},
        {24000, 16, false, false},
        {24000, 30, false, false},
    };
    int32_t k_list[] = {1, 3, 5, 7, 9};
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.n << " records, " << s.variables << " variables, low-dimensional "
                                        << s.low_dimensional);
        OwnedMatrix data = records(s.n, s.variables, s.low_dimensional);
        OwnedMatrix weights = weight_matrix(std::vector<double>(s.variables + 1, 1.0));
        std::vector<uint32_t> columns(data->nrow);
        const VariablesInUse listed{columns.data(),
                                    list_variables_in_use(weights->data, data->nrow, columns.data())};
        const ListScanInput in{data.get(), data.get(), weights->data, weights->ncol, k_list, 5, 24, true,
                               nullptr, listed};
        uint32_t used = 0;
        ASSERT_TRUE(suits_list_scan(in, used));
        const PathCounts counts{used, s.n, s.n, true};
        ASSERT_TRUE(index_worth_sampling(counts));
        IndexSearch search;
        ASSERT_TRUE(open_index_search(search, in, used));
        EXPECT_EQ(sampled_index_pays(search, counts), s.index_chosen);
        close_index_search(search);
    }
}

TEST(PathChoice, RunsTheCountsDecideAreNotSampled)
{
    struct Counts {
        PathCounts counts;
        bool sampled;
    };
    const Counts table[] = {
        {{4, 100000, 100000, true}, false},   // the counts give the index
        {{30, 2000, 2000, true}, false},      // the build would cost too much beside the scan
        {{30, 100000, 20, false}, false},     // too few test records for a sample
        {{30, 100000, 100000, true}, true},
        {{10, 1000000, 1000000, true}, true},
        {{12, 40000, 20000, false}, true},
    };
    for (const Counts &c : table)
        EXPECT_EQ(index_worth_sampling(c.counts), c.sampled)
            << c.counts.used << " variables, " << c.counts.n_train << " train, " << c.counts.n_test << " test";
}

}  // namespace

namespace {

// A series remembers the counts of variables for which its sample chose the
// block scan, on its own sets only, until it is forgotten (each engine
// instance keeps its own).
TEST(PathChoice, ASeriesRemembersWhereItsSampleChoseTheBlockScan)
{
    using namespace quorbel;
    const double data_a[1] = {0.0}, data_b[1] = {0.0};
    const PathCounts twelve{12, 20000, 20000, true}, thirty{30, 20000, 20000, true};
    const PathCounts other_test{12, 20000, 500, false}, wide{70, 20000, 20000, true};
    SampledPaths sampled;
    EXPECT_FALSE(sampled_block_before(sampled, data_a, twelve));
    remember_sampled_block(sampled, data_a, twelve);
    EXPECT_TRUE(sampled_block_before(sampled, data_a, twelve));
    EXPECT_FALSE(sampled_block_before(sampled, data_a, thirty));
    EXPECT_FALSE(sampled_block_before(sampled, data_b, twelve));
    EXPECT_FALSE(sampled_block_before(sampled, data_a, other_test));
    remember_sampled_block(sampled, data_a, thirty);
    EXPECT_TRUE(sampled_block_before(sampled, data_a, twelve));
    EXPECT_TRUE(sampled_block_before(sampled, data_a, thirty));
    remember_sampled_block(sampled, data_a, wide);  // too many variables to remember
    EXPECT_FALSE(sampled_block_before(sampled, data_a, wide));
    remember_sampled_block(sampled, data_b, twelve);  // other sets: the earlier verdicts go
    EXPECT_TRUE(sampled_block_before(sampled, data_b, twelve));
    EXPECT_FALSE(sampled_block_before(sampled, data_a, twelve));
    sampled = SampledPaths{};  // the series released
    EXPECT_FALSE(sampled_block_before(sampled, data_b, twelve));
}

}  // namespace
