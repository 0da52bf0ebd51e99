// The entry point's test-set job: the best k, which rates are written, the
// predictions, the status, and the engine left idle.
#include "nn/engine_state.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/memory_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace {

using namespace quorbel_test;

// Test records at 0 with training neighbours chosen so that k = 1, 3, 5
// give rates 1/2, 0 and 1/2 on two test records.
KnnvarCall three_rates(std::vector<int32_t> k_list)
{
    const std::vector<Record> train = {{1, {1}}, {0, {2}}, {0, {3}}, {1, {4}}, {1, {5}}};
    const std::vector<Record> test = {{0, {0}}, {1, {0}}};
    return KnnvarCall(train, test, std::move(k_list), 2);
}

TEST(TestSetJob, BestKIsTheFirstLowestRate)
{
    KnnvarCall c = three_rates({1, 3, 5, 3});
    c.all_rates = 1;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.error_rates, (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
    // Both test records sit at 0, so every k gets 1/2; all equal: index 0.
    EXPECT_EQ(c.best_k_index, 0);

    const std::vector<Record> train = {{1, {1}}, {0, {2}}, {0, {3}}, {1, {4}}, {1, {5}}};
    KnnvarCall d(train, {{0, {0}}}, {1, 3, 5, 3}, 2);
    d.call();
    EXPECT_EQ(d.error_rates, (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(d.best_k_index, 1);
}

TEST(TestSetJob, AllRatesZeroWritesOnlyTheBestRate)
{
    const std::vector<Record> train = {{1, {1}}, {0, {2}}, {0, {3}}, {1, {4}}, {1, {5}}};
    KnnvarCall c(train, {{0, {0}}}, {5, 3, 3}, 2);
    c.all_rates = 0;
    c.call();
    EXPECT_EQ(c.error_rates, (std::vector<double>{0, -5, -5}));
    EXPECT_EQ(c.best_k_index, 1);
}

TEST(TestSetJob, PredictionsOnlyWithWantPredictionsOne)
{
    for (int32_t want : {0, 1, 2}) {
        KnnvarCall c = three_rates({3, 1});
        c.want_predictions = want;
        c.call();
        if (want == 1)
            EXPECT_EQ(c.predictions, (std::vector<int32_t>{0, 0})) << "the first k's predictions";
        else
            EXPECT_EQ(c.predictions, (std::vector<int32_t>{-9, -9}));
    }
}

TEST(TestSetJob, SelectionArgumentsAndCacheRequestHaveNoEffect)
{
    KnnvarCall plain = three_rates({1, 3});
    plain.call();
    KnnvarCall other = three_rates({1, 3});
    other.status = 2;
    other.backward = 1;
    other.max_steps = 0;
    other.spare_a = 99;
    other.call();
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.error_rates, plain.error_rates);
    EXPECT_EQ(other.predictions, plain.predictions);
    EXPECT_EQ(other.leave_one_out, 0);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
}

TEST(TestSetJob, WeightsChooseTheVariables)
{
    // Variable 1 separates the classes, variable 2 is noise that reverses it.
    const std::vector<Record> train = {{0, {0, 9}}, {1, {9, 0}}};
    const std::vector<Record> test = {{0, {1, 1}}, {1, {8, 8}}};
    KnnvarCall first(train, test, {1}, 2);
    first.weight_data = {1, 1, 0};
    first.call();
    EXPECT_EQ(first.error_rates[0], 0.0);
    KnnvarCall second(train, test, {1}, 2);
    second.weight_data = {1, 0, 1};
    second.call();
    EXPECT_EQ(second.error_rates[0], 1.0);
    EXPECT_EQ(second.weight_data, (std::vector<double>{1, 0, 1}));
}

// Five million entries of k = 1: 40 MB of run rates and 20 MB of
// per-k predictions inside the engine.
KnnvarCall long_k_list()
{
    KnnvarCall c = three_rates(std::vector<int32_t>(5000000, 1));
    c.weight_data = {1, 1};
    return c;
}

TEST(TestSetJob, FailedRunIsReportedNotScoredAsPerfect)
{
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << why;
    KnnvarCall c = long_k_list();
    EXPECT_EXIT(
        {
            // Room for the run rates, not for the engine's buffers as well.
            limit_address_space_growth(48u << 20);
            c.call();
            const bool untouched = c.error_rates[0] == -5.0 && c.best_k_index == -7 &&
                                   c.predictions[0] == -9;
            _exit(c.status == -1 && untouched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 5000000 longs");
}

TEST(TestSetJob, RunRatesUnobtainableLeavesEverythingAsPassed)
{
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << why;
    KnnvarCall c = long_k_list();
    EXPECT_EXIT(
        {
            limit_address_space_growth(8u << 20);
            c.call();
            _exit(c.status == -1 && c.error_rates[0] == -5.0 && c.predictions[0] == -9 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 5000000 doubles, error 12");
}

}  // namespace
