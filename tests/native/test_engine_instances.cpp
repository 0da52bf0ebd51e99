// The engine's state as instances: two instances used alternately give
// what each gives alone; a series continued with a shape it was not set
// up for (more k, a larger k, more classes) is refused with -2 and one
// line instead of writing past its buffers, as is a vote asked for more
// classes than its held tallies; and a call that overlaps another call
// into the library is refused with QUORBEL_CALL_OVERLAPS.  Instances
// handed pools of their own run on them.
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/pool/worker_pool.h"
#include "nn/shares/vote_shares.h"
#include "nn/small_sets/small_set_scan.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/records.h"
#include "support/reference_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorbel_test;

// One series: the training set against itself under leave-one-out, a run
// for each weight vector of `trials`, on instance e.
struct Series {
    OwnedMatrix data;
    std::vector<int32_t> k_list;
    int class_count;
    int first_mode;
    std::vector<std::vector<double>> trials;

    std::vector<double> run(quorbel::Engine &e, size_t trial) const
    {
        OwnedMatrix w = weight_matrix(trials[trial]);
        std::vector<double> rates(k_list.size(), -5.0);
        std::vector<int32_t> k = k_list;
        EXPECT_EQ(quorbel::do_nn_with_shares(e, trial == 0 ? first_mode : 3, data.get(), data.get(),
                                             w.get(), k.data(), static_cast<int>(k.size()), 1,
                                             class_count, nullptr, nullptr, rates.data(), nullptr, 0,
                                             nullptr, 0, nullptr, 0, nullptr),
                  0);
        return rates;
    }
};

Series first_series()
{
    return {record_matrix(random_records(81, 120, 5, 3, false)),
            {1, 3, 5},
            3,
            1,
            {{0, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 1, 1}, {0, 0, 0, 1, 0, 0}}};
}

// Another shape altogether, with the difference cache.
Series second_series()
{
    return {record_matrix(random_records(82, 70, 3, 2, true)),
            {9, 1, 7, 5},
            2,
            2,
            {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, 0}}};
}

TEST(EngineInstances, TwoUsedAlternatelyGiveWhatEachGivesAlone)
{
    const Series a = first_series(), b = second_series();
    std::vector<std::vector<double>> alone_a, alone_b;
    {
        quorbel::Engine e;
        for (size_t t = 0; t < a.trials.size(); t++) alone_a.push_back(a.run(e, t));
        quorbel::release_engine_series(e);
        for (size_t t = 0; t < b.trials.size(); t++) alone_b.push_back(b.run(e, t));
        quorbel::release_engine_series(e);
    }
    quorbel::Engine ea, eb;
    for (size_t t = 0; t < a.trials.size(); t++) {
        EXPECT_EQ(a.run(ea, t), alone_a[t]) << "trial " << t;
        EXPECT_EQ(b.run(eb, t), alone_b[t]) << "trial " << t;
        EXPECT_EQ(ea.list_length, 5 + 15);
        EXPECT_EQ(eb.list_length, 9 + 15);
    }
    EXPECT_EQ(ea.difference_cache.on, 0);
    EXPECT_EQ(eb.difference_cache.on, 1);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
    quorbel::release_engine_series(ea);
    quorbel::release_engine_series(eb);
}

// Each instance runs on the pool it is handed: one of 2 threads and one of
// 3 each start their own (the process's pool none), give the rates of one
// thread, and stop theirs when the series is released.
TEST(EngineInstances, TwoHandedPoolsEachRunTheirOwnInstance)
{
    const Series a = first_series();
    std::vector<std::vector<double>> one_thread;
    {
        quorbel::Engine e;
        for (size_t t = 0; t < a.trials.size(); t++) one_thread.push_back(a.run(e, t));
        quorbel::release_engine_series(e);
    }
    const unsigned process_threads_before = quorbel::process_pool().threads_running();
    quorbel::WorkerPool pool_of_2, pool_of_3;
    quorbel::Engine e2, e3;
    e2.pool = &pool_of_2;
    e2.threads = 2;
    e3.pool = &pool_of_3;
    e3.threads = 3;
    for (quorbel::Engine *e : {&e2, &e3}) e->hooks.threads_on_every_run = true;
    for (size_t t = 0; t < a.trials.size(); t++) {
        EXPECT_EQ(a.run(e2, t), one_thread[t]) << "trial " << t;
        EXPECT_EQ(a.run(e3, t), one_thread[t]) << "trial " << t;
    }
    EXPECT_EQ(pool_of_2.threads_running(), 1u);
    EXPECT_EQ(pool_of_3.threads_running(), 2u);
    EXPECT_GT(pool_of_2.rounds_run(), 0u);
    EXPECT_GT(pool_of_3.rounds_run(), 0u);
    EXPECT_EQ(quorbel::process_pool().threads_running(), process_threads_before);
    quorbel::release_engine_series(e2);
    EXPECT_EQ(pool_of_2.threads_running(), 0u);
    EXPECT_EQ(pool_of_3.threads_running(), 2u);
    quorbel::release_engine_series(e3);
    EXPECT_EQ(pool_of_3.threads_running(), 0u);
}

// The scan of small sets keeps its room from run to run of a series: a
// run that needs more of it (more records, more variables in use, a test
// set of its own) than the runs before gets more, and every run gives what
// it gives on an instance of its own.
TEST(EngineInstances, ASeriesOfSmallSetsGrowingAndShrinkingGivesWhatEachRunGivesAlone)
{
    struct Step {
        int train_records;
        int test_records;  // 0: the training set against itself, leave-one-out
        std::vector<double> weights;
    };
    const Step steps[] = {
        {12, 0, {0, 1, 0, 0, 0, 0, 0}},
        {72, 0, {0, 1, 0, 1, 0, 0, 0}},
        {30, 0, {0, 1, 1, 1, 1, 1, 1}},
        {20, 90, {0, 1, 1, 0, 1, 1, 1}},
        {99, 0, {0, 0, 0, 0, 0, 0, 1}},
        {8, 0, {0, 1, 1, 1, 0, 1, 1}},
    };
    int32_t k_list[] = {1, 3, 5};
    quorbel::Engine held;
    const uint64_t runs_before = quorbel::small_set_runs;
    for (size_t i = 0; i < std::size(steps); i++) {
        const Step &s = steps[i];
        OwnedMatrix train = record_matrix(random_records(700 + static_cast<unsigned>(i), s.train_records, 6, 3, true));
        OwnedMatrix test = s.test_records == 0 ? OwnedMatrix()
                                               : record_matrix(random_records(800 + static_cast<unsigned>(i),
                                                                              s.test_records, 6, 3, true));
        Matrix *against = s.test_records == 0 ? train.get() : test.get();
        OwnedMatrix w = weight_matrix(s.weights);
        std::vector<double> continued(3, -5.0), alone(3, -7.0);
        ASSERT_EQ(quorbel::do_nn_with_shares(held, i == 0 ? 1 : 3, train.get(), against, w.get(), k_list, 3,
                                             s.test_records == 0, 3, nullptr, nullptr, continued.data(),
                                             nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
                  0);
        quorbel::Engine fresh;
        ASSERT_EQ(quorbel::do_nn_with_shares(fresh, 1, train.get(), against, w.get(), k_list, 3,
                                             s.test_records == 0, 3, nullptr, nullptr, alone.data(),
                                             nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
                  0);
        quorbel::release_engine_series(fresh);
        EXPECT_EQ(continued, alone) << "run " << i;
    }
    EXPECT_EQ(quorbel::small_set_runs - runs_before, 2 * std::size(steps));
    quorbel::release_engine_series(held);
    EXPECT_EQ(held.small_set_room.block, nullptr);
}

struct ShapeCase {
    const char *name;
    std::vector<int32_t> k_list;
    int class_count;
    const char *line;
};

class ContinuedSeries : public testing::TestWithParam<ShapeCase> {};

// The series is set up by a run with k = 1, 3 and 3 classes; a later call
// outside that shape writes nothing (its rates stay as they were), and the
// series still serves its own shape.
TEST_P(ContinuedSeries, OfAnotherShapeIsRefused)
{
    const ShapeCase c = GetParam();
    OwnedMatrix data = record_matrix(random_records(83, 40, 3, 3, false));
    OwnedMatrix w = weight_matrix({0, 1, 1, 1});
    std::vector<int32_t> first_k{1, 3};
    std::vector<double> first(2), rates(c.k_list.size(), -5.0);
    ASSERT_EQ(do_nn(1, 0, data.get(), data.get(), w.get(), first_k.data(), 2, 1, 3, nullptr, nullptr,
                    first.data(), nullptr, 0, nullptr, 0, nullptr),
              0);
    std::vector<int32_t> k = c.k_list;
    testing::internal::CaptureStderr();
    EXPECT_EQ(do_nn(3, 0, data.get(), data.get(), w.get(), k.data(), static_cast<int>(k.size()), 1,
                    c.class_count, nullptr, nullptr, rates.data(), nullptr, 0, nullptr, 0, nullptr),
              -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(rates, std::vector<double>(c.k_list.size(), -5.0));
    std::vector<double> again(2);
    EXPECT_EQ(do_nn(3, 0, data.get(), data.get(), w.get(), first_k.data(), 2, 1, 3, nullptr, nullptr,
                    again.data(), nullptr, 0, nullptr, 0, nullptr),
              0);
    EXPECT_EQ(again, first);
    do_nn(0, 0, data.get(), data.get(), w.get(), first_k.data(), 2, 1, 3, nullptr, nullptr, nullptr,
          nullptr, 0, nullptr, 0, nullptr);
}

const ShapeCase shape_cases[] = {
    {"longer_k_list",
     {1, 1, 3, 3, 1, 3, 1, 3},
     3,
     "do_nn: the series was set up for 2 k (the largest 3) and 3 classes; this call asks for 8 k "
     "(the largest 3) and 3 classes: release the series (mode 0) first\n"},
    {"larger_k",
     {1, 9},
     3,
     "do_nn: the series was set up for 2 k (the largest 3) and 3 classes; this call asks for 2 k "
     "(the largest 9) and 3 classes: release the series (mode 0) first\n"},
    {"more_classes",
     {1, 3},
     5,
     "do_nn: the series was set up for 2 k (the largest 3) and 3 classes; this call asks for 2 k "
     "(the largest 3) and 5 classes: release the series (mode 0) first\n"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ContinuedSeries, testing::ValuesIn(shape_cases),
                         [](const testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

TEST(EngineInstances, AVoteForMoreClassesThanItsHeldTalliesIsRefused)
{
    int32_t classes[4] = {0, 1, 1, 0}, k_list[1] = {3}, predicted[1] = {-9};
    double distances[4] = {1, 2, 3, 4};
    ASSERT_EQ(pollx(classes, distances, k_list, 1, 2, 3, 4, nullptr, predicted, 0, nullptr, 0), 0);
    EXPECT_EQ(predicted[0], 1);
    predicted[0] = -9;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pollx(classes, distances, k_list, 1, 6, 3, 4, nullptr, predicted, 0, nullptr, 0), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pollx: the vote's tallies are held for 2 classes; this vote asks for 6: release them "
              "(vote_mode 1) first\n");
    EXPECT_EQ(predicted[0], -9);
    pollx(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 1, nullptr, 0);
    EXPECT_EQ(pollx(classes, distances, k_list, 1, 6, 3, 4, nullptr, predicted, 0, nullptr, 0), 0);
    pollx(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 1, nullptr, 0);
}

// The test hooks are an instance's own.  Runs on an instance whose hooks
// give even a small run its threads and ask the check at every poll, made
// in turn with runs of the same series on an instance without them, take
// their own paths (the hooked runs leave the scan of small sets alone) and
// their own polls (the plain instance's clock stands still, so its first
// poll never comes), and every run gives the same rates.
std::chrono::steady_clock::time_point a_still_clock()
{
    return std::chrono::steady_clock::time_point{};
}

TEST(EngineInstances, OneInstancesHooksLeaveAnothersRunsAlone)
{
    struct CountedChecks {
        int checks = 0;
        static int check(void *context)
        {
            static_cast<CountedChecks *>(context)->checks++;
            return 0;
        }
    };
    OwnedMatrix data = record_matrix(random_records(89, 60, 4, 3, false));
    const std::vector<std::vector<double>> trials{{0, 1, 1, 0, 1}, {0, 1, 1, 1, 1}, {0, 0, 1, 0, 1}};
    int32_t k_list[] = {1, 3, 5};
    CountedChecks hooked_checks, plain_checks;
    quorbel::Engine hooked, plain;
    for (quorbel::Engine *e : {&hooked, &plain}) {
        e->threads = 3;
        e->leaves_last_list = false;
        e->cancel_check = CountedChecks::check;
    }
    hooked.cancel_context = &hooked_checks;
    plain.cancel_context = &plain_checks;
    hooked.hooks.threads_on_every_run = true;
    hooked.hooks.poll.on_every_call = true;
    plain.hooks.poll.clock = a_still_clock;

    for (size_t t = 0; t < trials.size(); t++) {
        OwnedMatrix w = weight_matrix(trials[t]);
        std::vector<double> alone(3, -7.0);
        for (int mode : {1, 0})
            quorbel_reference::reference_do_nn(mode, data.get(), data.get(), w.get(), k_list, 3, 1, 3,
                                               nullptr, nullptr, alone.data(), nullptr, 0, nullptr, 0,
                                               nullptr);
        for (quorbel::Engine *e : {&hooked, &plain}) {
            SCOPED_TRACE(e == &hooked ? "hooked" : "plain");
            const uint64_t small_before = quorbel::small_set_runs;
            std::vector<double> rates(3, -5.0);
            ASSERT_EQ(quorbel::do_nn_with_shares(*e, t == 0 ? 1 : 3, data.get(), data.get(), w.get(),
                                                 k_list, 3, 1, 3, nullptr, nullptr, rates.data(),
                                                 nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
                      0);
            EXPECT_EQ(quorbel::small_set_runs - small_before, e == &plain ? 1u : 0u) << "trial " << t;
            EXPECT_EQ(rates, alone) << "trial " << t;
        }
    }
    EXPECT_GT(hooked_checks.checks, 0);
    EXPECT_EQ(plain_checks.checks, 0);
    EXPECT_FALSE(quorbel::default_engine.hooks.threads_on_every_run);
    quorbel::release_engine_series(hooked);
    quorbel::release_engine_series(plain);
}

// A knnvar call on another thread (a test-set run whose every poll asks
// its check, so that the check comes whatever the machine's speed) holds
// the library; each engine entry called meanwhile is refused, and the call
// is whole.  Its check, called on its thread, holds it until the refusals
// are made.
struct Rendezvous {
    std::atomic<bool> running{false};
    std::atomic<bool> refused{false};

    static int check(void *context)
    {
        Rendezvous *r = static_cast<Rendezvous *>(context);
        r->running = true;
        while (!r->refused) std::this_thread::yield();
        return 0;
    }
};

TEST(EngineCalls, AnOverlappingCallIsRefused)
{
    KnnvarCall held(random_records(84, 2000, 8, 2, false), random_records(88, 2000, 8, 2, false),
                    {1, 3}, 2);
    KnnvarCall alone = held;
    alone.call();
    ASSERT_EQ(alone.status, 0);

    Rendezvous r;
    std::atomic<bool> returned{false};
    quorbel::default_engine.hooks.poll.on_every_call = true;
    quorbel_set_cancel_check(Rendezvous::check, &r);
    std::thread other([&] {
        held.call();
        returned = true;
    });
    while (!r.running && !returned) std::this_thread::yield();
    if (!r.running) {
        other.join();
        quorbel_set_cancel_check(nullptr, nullptr);
        quorbel::default_engine.hooks.poll.on_every_call = false;
        FAIL() << "the call on the other thread returned without asking its check";
    }

    OwnedMatrix data = record_matrix(random_records(85, 10, 2, 2, false));
    OwnedMatrix w = weight_matrix({0, 1, 1});
    int32_t k[1] = {1}, classes[2] = {0, 1}, predicted[1] = {-9};
    double rates[1] = {-5.0}, distances[2] = {1, 2};
    KnnvarCall test_set(random_records(86, 10, 2, 2, false), random_records(87, 5, 2, 2, false),
                        {1}, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(do_nn(1, 0, data.get(), data.get(), w.get(), k, 1, 1, 2, nullptr, nullptr, rates,
                    nullptr, 0, nullptr, 0, nullptr),
              QUORBEL_CALL_OVERLAPS);
    EXPECT_EQ(pollx(classes, distances, k, 1, 2, 1, 2, nullptr, predicted, 0, nullptr, 0),
              QUORBEL_CALL_OVERLAPS);
    test_set.call();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do_nn: another call into the library is running; calls must not overlap\n"
              "pollx: another call into the library is running; calls must not overlap\n"
              "knnvar: another call into the library is running; calls must not overlap\n");
    EXPECT_EQ(test_set.status, QUORBEL_CALL_OVERLAPS);
    EXPECT_EQ(rates[0], -5.0);
    EXPECT_EQ(predicted[0], -9);
    r.refused = true;
    other.join();
    quorbel_set_cancel_check(nullptr, nullptr);
    quorbel::default_engine.hooks.poll.on_every_call = false;

    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.error_rates, alone.error_rates);
    EXPECT_EQ(held.predictions, alone.predictions);
    // Once it has returned, the library takes calls again.
    EXPECT_EQ(do_nn(1, 0, data.get(), data.get(), w.get(), k, 1, 1, 2, nullptr, nullptr, rates,
                    nullptr, 0, nullptr, 0, nullptr),
              0);
    do_nn(0, 0, data.get(), data.get(), w.get(), k, 1, 1, 2, nullptr, nullptr, nullptr, nullptr, 0,
          nullptr, 0, nullptr);
}

}  // namespace
