// The selection job: starting weights, the search's tie rules, the step
// limit, the rates written back, the difference cache request and failure.
#include "entry/search_observer.h"
#include "nn/engine_state.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/memory_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unistd.h>

namespace {

using namespace quorbel_test;

// Variable 1 separates the two classes, variable 2 is an exact copy of it,
// variable 3 is large noise that drowns any distance it enters.
std::vector<Record> informative_copy_and_noise()
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> jitter(0.0, 1.0), noise(0.0, 100.0);
    std::vector<Record> records;
    for (int i = 0; i < 24; i++) {
        const double y = i % 2;
        const double x = 3.0 * y + jitter(gen);
        records.push_back({y, {x, x, noise(gen)}});
    }
    return records;
}

// One variable whose nearest neighbours mostly have the other class: every
// leave-one-out run with it is worse than the naive model (rate 0.3).
std::vector<Record> every_variable_worse()
{
    const double values[] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30};
    const double classes[] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    std::vector<Record> records;
    for (int i = 0; i < 10; i++) records.push_back({classes[i], {values[i]}});
    return records;
}

KnnvarCall selection(const std::vector<Record> &data, std::vector<int32_t> k_list, int backward,
                     int max_steps = -1)
{
    KnnvarCall c(data, data, std::move(k_list), 2);
    c.leave_one_out = 1;
    c.backward = backward;
    c.max_steps = max_steps;
    return c;
}

TEST(Selection, ForwardTakesTheLaterOfEqualColumnsAndStepsOnEqualRates)
{
    // Step 1: columns 1 and 2 give the same rate and the later, 2, is taken.
    // Steps 2 and 3 add column 1 and then the class column, which leave the
    // rate as it is; noise (column 3) is never taken.
    KnnvarCall c = selection(informative_copy_and_noise(), {1}, 0);
    c.call();
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.weight_data, (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(c.error_rates[0], 0.0);

    KnnvarCall one = selection(informative_copy_and_noise(), {1}, 0, 1);
    one.call();
    EXPECT_EQ(one.weight_data, (std::vector<double>{0, 0, 1, 0}));
}

TEST(Selection, StepLimitZeroMakesOnlyTheFirstRun)
{
    for (int backward : {0, 1}) {
        KnnvarCall c = selection(informative_copy_and_noise(), {1, 3}, backward, 0);
        c.all_rates = 0;
        c.call();
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.weight_data, std::vector<double>(4, backward ? 1.0 : 0.0));
        EXPECT_EQ(c.best_k_index, 0);
        if (!backward) {
            EXPECT_EQ(c.error_rates[0], 0.5);  // the naive model
        }
        EXPECT_EQ(c.error_rates[1], -5.0);
    }
}

TEST(Selection, BackwardRemovesNoiseAndThenWhatLeavesTheRateAsItIs)
{
    KnnvarCall c = selection(informative_copy_and_noise(), {1}, 1);
    c.call();
    EXPECT_EQ(c.status, 0);
    // Removing column 3 improves the rate; removing the class column or one
    // copy of variable 1 then leaves it unchanged, so those steps are taken
    // too, down to a single copy of the informative variable.
    EXPECT_EQ(c.weight_data[3], 0.0);
    EXPECT_EQ(c.weight_data[0], 0.0);
    EXPECT_EQ(c.weight_data[1] + c.weight_data[2], 1.0);
    EXPECT_EQ(c.error_rates[0], 0.0);
}

TEST(Selection, ForwardWithEveryVariableWorseSwitchesOnlyTheClassColumn)
{
    KnnvarCall c = selection(every_variable_worse(), {1, 1}, 0);
    c.call();
    EXPECT_EQ(c.weight_data, (std::vector<double>{1, 0}));
    EXPECT_DOUBLE_EQ(c.error_rates[0], 0.3);
    EXPECT_DOUBLE_EQ(c.error_rates[1], 0.3);
    // The naive rates are equal for every k: the first run picks position 0,
    // the accepted class-column candidate the last position.
    EXPECT_EQ(c.best_k_index, 1);

    KnnvarCall first_only = selection(every_variable_worse(), {1, 1}, 0, 0);
    first_only.call();
    EXPECT_EQ(first_only.best_k_index, 0);
}

TEST(Selection, EqualRatesFirstPositionInTheFirstRunLastInACandidate)
{
    // The list repeats k = 1: a run's rates are r3, r1, r1.  With every
    // variable (the first backward run) r1 is below r3; after the noise is
    // removed every rate is 0.
    KnnvarCall all = selection(informative_copy_and_noise(), {3, 1, 1}, 1, 0);
    all.all_rates = 1;
    all.call();
    ASSERT_LT(all.error_rates[1], all.error_rates[0]) << "the fixture must favour k = 1";
    EXPECT_EQ(all.best_k_index, 1);

    KnnvarCall stepped = selection(informative_copy_and_noise(), {3, 1, 1}, 1, 1);
    stepped.all_rates = 1;
    stepped.call();
    EXPECT_EQ(stepped.weight_data[3], 0.0);
    EXPECT_EQ(stepped.error_rates, std::vector<double>(3, 0.0));
    EXPECT_EQ(stepped.best_k_index, 2);
}

TEST(Selection, AllRatesWritesTheAcceptedModelsRateForEveryK)
{
    KnnvarCall c = selection(informative_copy_and_noise(), {1, 3, 5}, 1, 0);
    c.all_rates = 1;
    c.call();
    EXPECT_EQ(c.error_rates[0], 5.0 / 12.0);
    EXPECT_GT(c.error_rates[1], c.error_rates[0]);
    KnnvarCall best = selection(every_variable_worse(), {1, 1, 1}, 0);
    best.all_rates = 0;
    best.call();
    EXPECT_DOUBLE_EQ(best.error_rates[0], 0.3);
    EXPECT_EQ(best.error_rates[1], -5.0);
}

TEST(Selection, LeaveOneOutComesBackAsOneAndNegativeStepsSetNoLimit)
{
    KnnvarCall c = selection(informative_copy_and_noise(), {1}, 0, -5);
    c.leave_one_out = 5;
    c.call();
    EXPECT_EQ(c.leave_one_out, 1);
    EXPECT_EQ(c.weight_data, (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
}

// Records, for every engine run, whether the difference cache was on.
struct CacheWatch {
    std::vector<int> cache_on_by_run;
    static int after_run(void *context, int32_t, int32_t)
    {
        static_cast<CacheWatch *>(context)->cache_on_by_run.push_back(quorbel::default_engine.difference_cache.on);
        return 0;
    }
};

TEST(Selection, CacheRequestChangesNothingButSpeed)
{
    std::mt19937 gen(5);
    for (int round = 0; round < 4; round++) {
        const auto data = random_records(gen(), 40, 5, 3, round % 2 == 0);
        for (int backward : {0, 1}) {
            CacheWatch plain_watch, cached_watch;
            quorbel_search_observer plain_observer{&plain_watch, CacheWatch::after_run, nullptr, nullptr};
            quorbel_search_observer cached_observer{&cached_watch, CacheWatch::after_run, nullptr, nullptr};

            KnnvarCall plain(data, data, {1, 3, 5, 7}, 3);
            plain.leave_one_out = 1;
            plain.backward = backward;
            quorbel_set_search_observer(&plain_observer);
            plain.call();

            KnnvarCall cached = plain;
            cached.weight_data.assign(cached.weight_data.size(), 0.5);
            cached.status = 2;
            quorbel_set_search_observer(&cached_observer);
            cached.call();
            quorbel_set_search_observer(nullptr);

            EXPECT_EQ(cached.status, 0);
            EXPECT_EQ(cached.weight_data, plain.weight_data);
            EXPECT_EQ(cached.error_rates, plain.error_rates);
            EXPECT_EQ(cached.best_k_index, plain.best_k_index);
            for (int on : plain_watch.cache_on_by_run) EXPECT_EQ(on, 0);
            // Forward: the first run is naive and initializes nothing, so the
            // cache is never built.  Backward: the first run builds it.
            for (int on : cached_watch.cache_on_by_run) EXPECT_EQ(on, backward);
            EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
        }
    }
}

TEST(Selection, AStoppedOrFailedSearchReleasesTheEngineAndReportsFailure)
{
    struct StopAfter {
        int runs;
        static int after_run(void *context, int32_t, int32_t)
        {
            return --static_cast<StopAfter *>(context)->runs <= 0;
        }
    } stop{3};
    quorbel_search_observer observer{&stop, StopAfter::after_run, nullptr, nullptr};
    quorbel_set_search_observer(&observer);
    KnnvarCall c = selection(informative_copy_and_noise(), {1}, 1);
    c.call();
    quorbel_set_search_observer(nullptr);
    // Stopped by its observer: the cancellation's status, not memory's.
    EXPECT_EQ(c.status, QUORBEL_RUN_CANCELLED);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);

    // The next call works normally.
    KnnvarCall again = selection(informative_copy_and_noise(), {1}, 0);
    again.call();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.weight_data, (std::vector<double>{1, 1, 1, 0}));

    // A run that cannot get its buffers ends the search with status -1.
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << "the failing search not tried: " << why;
    KnnvarCall failing = selection(informative_copy_and_noise(), std::vector<int32_t>(5000000, 1), 1);
    EXPECT_EXIT(
        {
            // Room for the three working vectors (120 MB), not for the
            // engine's per-k predictions as well.
            limit_address_space_growth(130u << 20);
            failing.call();
            _exit(failing.status == -1 && quorbel::default_engine.engine_initialized == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 5000000 longs");
}

// The events of a search in the order they came: a step's start with its
// run count, each run, each accepted step.
struct EventLog {
    struct Event {
        char kind;  // 's' a step starts, 'r' a run, 'a' a step accepted
        int32_t search, value, runs;
    };
    std::vector<Event> events;
    static int after_run(void *context, int32_t search, int32_t column)
    {
        static_cast<EventLog *>(context)->events.push_back({'r', search, column, 0});
        return 0;
    }
    static void on_step(void *context, int32_t search, int32_t column, double, double, int32_t)
    {
        static_cast<EventLog *>(context)->events.push_back({'a', search, column, 0});
    }
    static void on_step_start(void *context, int32_t search, int32_t step, int32_t runs)
    {
        static_cast<EventLog *>(context)->events.push_back({'s', search, step, runs});
    }
};

// A watcher counts a step's runs against the number its start announced,
// and a step's number against the step limit: every step starts before its
// runs, announces exactly the runs it makes, and the steps of a search are
// numbered from 0 (the first run) without gaps, never past the limit.
TEST(Selection, EveryStepAnnouncesTheRunsItMakesWithinTheStepLimit)
{
    for (unsigned seed : {4u, 9u}) {
        const std::vector<Record> data = random_records(seed, 30, 5, 3, seed % 2 == 0);
        for (int backward : {0, 1})
            for (int32_t scaling : {0, 1})
                for (int32_t max_steps : {-1, 0, 2}) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " backward " << backward
                                                    << " scaling " << scaling << " max_steps "
                                                    << max_steps);
                    KnnvarCall c(data, data, {1, 3}, 3);
                    c.leave_one_out = 1;
                    c.backward = backward;
                    c.scaling = scaling;
                    c.max_steps = max_steps;
                    EventLog log;
                    quorbel_search_observer observer{&log, EventLog::after_run, EventLog::on_step,
                                                     EventLog::on_step_start};
                    quorbel_set_search_observer(&observer);
                    c.call();
                    quorbel_set_search_observer(nullptr);
                    ASSERT_EQ(c.status, 0);
                    ASSERT_FALSE(log.events.empty());
                    EXPECT_EQ(log.events.front().kind, 's');
                    int32_t search = -1, step = -1, announced = 0, made = 0;
                    for (const EventLog::Event &e : log.events) {
                        if (e.kind != 's') {
                            EXPECT_EQ(e.search, search);
                            made += e.kind == 'r';
                            continue;
                        }
                        EXPECT_EQ(made, announced);
                        if (e.search != search) {
                            EXPECT_EQ(e.search, search + 1);
                            EXPECT_EQ(e.value, 0);
                            EXPECT_EQ(e.runs, 1);
                            search = e.search;
                        } else {
                            EXPECT_EQ(e.value, step + 1);
                        }
                        step = e.value;
                        if (max_steps >= 0) {
                            EXPECT_LE(step, max_steps);
                        }
                        announced = e.runs;
                        made = 0;
                    }
                    EXPECT_EQ(made, announced);
                    EXPECT_EQ(search, scaling != 0 ? 1 : 0);
                }
    }
}

TEST(Selection, WorkingVectorsUnobtainableLeaveTheStartingWeights)
{
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << why;
    KnnvarCall c = selection(informative_copy_and_noise(), std::vector<int32_t>(5000000, 1), 1);
    c.weight_data.assign(4, 0.25);
    c.leave_one_out = 4;
    EXPECT_EXIT(
        {
            limit_address_space_growth(60u << 20);  // one vector of 40 MB, not two
            c.call();
            const bool as_passed = c.weight_data == std::vector<double>(4, 1.0) &&
                                   c.leave_one_out == 4 && c.error_rates[0] == -5.0;
            _exit(c.status == -1 && as_passed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 5000000 doubles, error 12");
}

}  // namespace
