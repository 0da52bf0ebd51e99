// The engine's threads and its cancellation check: the thread setting, a
// run stopped from the check on one thread and on several (every path:
// the record-by-record scan, the block scan of a test set and of a set
// against itself, the index search), the run after it, no thread left
// once the series is released, and the record index built on threads.
#include "nn/index_search/record_index.h"
#include "nn/engine_state.h"
#include "nn/pool/worker_pool.h"
#include "quorbel.h"
#include "support/process_threads.h"
#include "support/records.h"
#include "support/reference_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorbel_test;

struct StopAfter {
    int calls = 0;
    int stop_at;
};

int stop_after(void *context)
{
    StopAfter *s = static_cast<StopAfter *>(context);
    return ++s->calls >= s->stop_at ? 1 : 0;
}

TEST(Threads, TheSettingIsClampedAndReturnsThePreviousCount)
{
    EXPECT_EQ(quorbel_set_threads(0), 1);
    EXPECT_EQ(quorbel_set_threads(1000), 1);
    EXPECT_EQ(quorbel_set_threads(-5), 64);
    EXPECT_EQ(quorbel_set_threads(1), 1);
}

enum class Path { each_record, block_test_set, block_same_set, index };

struct StopCase {
    Path path;
    int threads;
};

class StoppedRun : public testing::TestWithParam<StopCase> {
protected:
    void TearDown() override
    {
        quorbel_set_cancel_check(nullptr, nullptr);
        quorbel_set_threads(1);
    }
};

// A run whose every poll asks the check (a test hook, so that the check
// comes at its first poll on any machine, not after a time); the check
// stops it at once.  The data are large enough for the path and the
// threads asked for.  The series is then released with no thread left, and
// a run of the same data made afterwards is the reference's.
TEST_P(StoppedRun, StopsReleasesAndLeavesTheNextRunWhole)
{
    const StopCase c = GetParam();
    const bool index = c.path == Path::index;
    const int n = index ? 60000 : 9000, variables = index ? 3 : 16;
    OwnedMatrix train = record_matrix(random_records(41, n, variables, 3, false));
    OwnedMatrix test = record_matrix(random_records(42, c.path == Path::block_test_set ? n : 1,
                                                    variables, 3, false));
    std::vector<double> w(variables + 1, 1.0);
    if (c.path == Path::each_record) w[1] = -1.0;  // not a weight a scan of whole lists takes
    OwnedMatrix weights = weight_matrix(w);
    Matrix *test_set = c.path == Path::block_test_set ? test.get() : train.get();
    const int loo = c.path == Path::block_test_set ? 0 : 1;
    std::vector<int32_t> k_list{1, 3, 5};
    std::vector<double> rates(3);
    std::vector<int32_t> predictions(test_set->ncol);

    // A sanitizer's runtime starts a thread of its own with the first one
    // the process starts: let it do so before counting.
    std::thread([] {}).join();
    const int before = settled_thread_count();
    quorbel_set_threads(c.threads);
    StopAfter stop{0, 1};
    quorbel::default_engine.hooks.poll.on_every_call = true;
    quorbel_set_cancel_check(stop_after, &stop);
    EXPECT_EQ(do_nn(1, 0, train.get(), test_set, weights.get(), k_list.data(), 3, loo, 3, nullptr,
                    nullptr, rates.data(), nullptr, 1, predictions.data(), 0, nullptr),
              QUORBEL_RUN_CANCELLED);
    quorbel::default_engine.hooks.poll.on_every_call = false;
    EXPECT_EQ(stop.calls, 1);
    do_nn(0, 0, train.get(), test_set, weights.get(), k_list.data(), 3, loo, 3, nullptr, nullptr,
          nullptr, nullptr, 0, nullptr, 0, nullptr);
    if (before >= 0) {
        EXPECT_LE(thread_count_reaching(before), before);
    }

    // The next run, on the first records only, whole.
    quorbel_set_cancel_check(nullptr, nullptr);
    train->ncol = 700;
    if (c.path == Path::block_test_set) test_set->ncol = 500;
    std::vector<double> want(3);
    std::vector<int32_t> want_predictions(test_set->ncol);
    ASSERT_EQ(do_nn(1, 0, train.get(), test_set, weights.get(), k_list.data(), 3, loo, 3, nullptr,
                    nullptr, rates.data(), nullptr, 1, predictions.data(), 0, nullptr),
              0);
    quorbel_reference::reference_do_nn(1, train.get(), test_set, weights.get(), k_list.data(), 3,
                                       loo, 3, nullptr, nullptr, want.data(), nullptr, 1,
                                       want_predictions.data(), 0, nullptr);
    predictions.resize(test_set->ncol);
    EXPECT_EQ(rates, want);
    EXPECT_EQ(predictions, want_predictions);
    do_nn(0, 0, train.get(), test_set, weights.get(), k_list.data(), 3, loo, 3, nullptr, nullptr,
          nullptr, nullptr, 0, nullptr, 0, nullptr);
    quorbel_reference::reference_do_nn(0, train.get(), test_set, weights.get(), k_list.data(), 3,
                                       loo, 3, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       nullptr);
    train->ncol = n;
    test->ncol = c.path == Path::block_test_set ? n : 1;
    if (before < 0) GTEST_SKIP() << "the stopped run's threads were not counted: no /proc/self/task";
}

const StopCase stop_cases[] = {
    {Path::each_record, 1},    {Path::block_test_set, 1}, {Path::block_same_set, 1},
    {Path::index, 1},          {Path::each_record, 3},    {Path::block_test_set, 3},
    {Path::block_same_set, 3}, {Path::index, 3},
};

std::string stop_case_name(const testing::TestParamInfo<StopCase> &info)
{
    const char *names[] = {"each_record", "block_test_set", "block_same_set", "index"};
    return std::string(names[static_cast<int>(info.param.path)]) + "_" +
           std::to_string(info.param.threads) + "_threads";
}

INSTANTIATE_TEST_SUITE_P(Paths, StoppedRun, testing::ValuesIn(stop_cases), stop_case_name);

}  // namespace

namespace {

// The record index built on several threads is the one-thread index, array
// for array: its sort and its splits are shared out, not changed.
TEST(Threads, TheRecordIndexBuiltOnThreadsIsTheSame)
{
    for (const bool small_integers : {false, true}) {
        for (const int used : {1, 3, 6, 9}) {  // 9: wide leaves
            const uint32_t n = 70001;
            OwnedMatrix data = record_matrix(random_records(7 + used, n, used, 2, small_integers));
            std::vector<const double *> rows;
            for (int k = 1; k <= used; k++) rows.push_back(data->data + size_t(k) * n);
            quorbel::RecordIndex one, many;
            ASSERT_TRUE(quorbel::build_record_index(one, rows.data(), used, n, quorbel::process_pool(), 1));
            ASSERT_TRUE(quorbel::build_record_index(many, rows.data(), used, n, quorbel::process_pool(), 5));
            ASSERT_EQ(one.point_count, many.point_count);
            ASSERT_EQ(one.node_count, many.node_count);
            ASSERT_EQ(one.leaf_count, many.leaf_count);
            const size_t lanes = size_t(one.leaf_count) * one.leaf_width;
            EXPECT_EQ(0, memcmp(one.values, many.values, lanes * used * sizeof(double)));
            EXPECT_EQ(0, memcmp(one.member_start, many.member_start, (lanes + 1) * sizeof(uint32_t)));
            EXPECT_EQ(0, memcmp(one.members, many.members, n * sizeof(int32_t)));
            EXPECT_EQ(0, memcmp(one.nodes, many.nodes, one.node_count * sizeof(quorbel::IndexNode)));
            EXPECT_EQ(0, memcmp(one.boxes, many.boxes, size_t(2) * one.node_count * used * sizeof(double)));
            quorbel::free_record_index(one);
            quorbel::free_record_index(many);
        }
    }
    quorbel::process_pool().stop();  // as the series' release does
}

}  // namespace
