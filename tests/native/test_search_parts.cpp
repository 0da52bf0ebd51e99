// The pieces from which a search is assembled outside the library: the tie
// rules of a step, a single leave-one-out run and the scaling before the
// second search, each checked against the selection job that uses them.
#include "entry/search_parts.h"
#include "entry/search_rules.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace quorbel_test;

struct StepCase {
    const char *what;
    std::vector<double> rates;  // candidate after candidate, k_count each
    int k_count;
    double model_rate;
    int32_t chosen;
    double score;
    int32_t k_index;
};

class ChooseStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ChooseStep, FollowsTheSearchsTieRules)
{
    const StepCase &c = GetParam();
    SCOPED_TRACE(c.what);
    double score = -1.0;
    int32_t k = -1;
    const int candidates = static_cast<int>(c.rates.size()) / c.k_count;
    EXPECT_EQ(choose_step(c.rates.data(), c.k_count, candidates, c.model_rate, &score, &k), c.chosen);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(k, c.k_index);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseStep,
    ::testing::Values(
        StepCase{"the later of equal candidates", {0.3, 0.2, 0.25, 0.2, 0.4, 0.5}, 2, 0.3, 1, 0.2, 1},
        StepCase{"the last of equal ks", {0.25, 0.2, 0.2}, 3, 0.3, 0, 0.2, 2},
        StepCase{"a step on an equal rate", {0.4, 0.3}, 1, 0.3, 1, 0.3, 0},
        StepCase{"no step when every candidate is worse", {0.4, 0.35}, 1, 0.3, -1, 0.35, 0},
        StepCase{"no step without candidates", {}, 2, 0.3, -1, ABOVE_ANY_RATE, 0}));

TEST(SearchRules, FirstRunAndScaledSearchTies)
{
    const double rates[] = {0.25, 0.2, 0.2};
    double lowest = 0.0;
    EXPECT_EQ(first_lowest_rate(rates, 3, &lowest), 1);
    EXPECT_EQ(lowest, 0.2);
    EXPECT_EQ(first_lowest_rate(rates, 0, &lowest), -1);
    EXPECT_EQ(lowest, ABOVE_ANY_RATE);
    EXPECT_FALSE(scaled_search_wins(0.2, 0.2));
    EXPECT_TRUE(scaled_search_wins(0.19, 0.2));
}

// With no step allowed the selection job reports its first run's rates:
// all weights 1 in backward elimination, which a single run must repeat.
TEST(SearchParts, SingleRunRepeatsTheSelectionJobsRun)
{
    for (bool small_integers : {false, true}) {
        const std::vector<Record> data = random_records(5, 40, 4, 3, small_integers);
        KnnvarCall job(data, data, {1, 3, 4}, 3);
        job.leave_one_out = 1;
        job.backward = 1;
        job.max_steps = 0;
        job.call();
        ASSERT_EQ(job.status, 0);

        int dim[2];
        std::vector<double> train = r_matrix(data, dim);
        const int32_t train_dim[2] = {dim[0], dim[1]};
        std::vector<int32_t> k_list = {1, 3, 4};
        const std::vector<double> weights(5, 1.0);
        std::vector<double> rates(3, -1.0);
        EXPECT_EQ(leave_one_out_rates(train.data(), train_dim, 3, k_list.data(), 3, weights.data(),
                                      rates.data()),
                  0);
        EXPECT_EQ(rates, job.error_rates);
    }
}

TEST(SearchParts, SingleRunRefusesWhatTheJobRefuses)
{
    int dim[2];
    std::vector<double> train = r_matrix(random_records(6, 5, 2, 2, false), dim);
    const int32_t train_dim[2] = {dim[0], dim[1]};
    std::vector<int32_t> k_list = {5};  // only 4 candidate neighbours
    const std::vector<double> weights(3, 1.0);
    std::vector<double> rates(1, -1.0);
    EXPECT_EQ(leave_one_out_rates(train.data(), train_dim, 2, k_list.data(), 1, weights.data(),
                                  rates.data()),
              -2);
    EXPECT_EQ(rates[0], -1.0);
}

// The selection job leaves the training set scaled and the spreads in
// scale_factors whichever search wins; the scaling alone must match both.
TEST(SearchParts, ScalingMatchesTheSelectionJobs)
{
    for (int32_t scaling : {1, 2}) {
        const std::vector<Record> data = random_records(7, 30, 3, 2, false);
        KnnvarCall job(data, data, {1, 3}, 2);
        job.leave_one_out = 1;
        job.scaling = scaling;
        job.call();
        ASSERT_EQ(job.status, 0);

        int dim[2];
        std::vector<double> train = r_matrix(data, dim);
        const int32_t train_dim[2] = {dim[0], dim[1]};
        std::vector<double> factors(4, 1.0);
        EXPECT_EQ(scale_for_second_search(train.data(), train_dim, scaling, factors.data()), 0);
        EXPECT_EQ(train, job.train_data);
        EXPECT_EQ(factors, job.scale_factors);
    }
}

}  // namespace
