// The selection search with a step's candidates side by side on threads:
// every outcome of the job (weights, rates, best k, scaling, the scaled
// data) and every event the observer sees (each run's column, each step)
// is the one-thread search's, for 2, 3 and 7 threads, forward and backward,
// with the difference cache, with both scalings, with a step limit, on
// data whose candidates tie on equal rates, on a wide design and on
// candidates searched by the index with the others' help; a search
// stopped inside a threaded step stops at once, with the check asked on
// the caller's thread only; a watcher sees a threaded step's runs as they
// finish and may stop the step there; and two engine instances used
// alternately give what each gives alone.
#include "entry/search_observer.h"
#include "nn/engine_state.h"
#include "nn/pool/cancellation.h"
#include "nn/shares/vote_shares.h"
#include "nn/small_sets/small_set_scan.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/process_threads.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorbel_test;

// What the observer of a search sees, in order.
struct Events {
    std::vector<int32_t> runs;  // search * 1,000,000 + column, one per run
    std::vector<double> steps;  // search, column, weight, rate, best k of every step

    static int after_run(void *context, int32_t search, int32_t column)
    {
        static_cast<Events *>(context)->runs.push_back(search * 1000000 + column);
        return 0;
    }
    static void on_step(void *context, int32_t search, int32_t column, double weight,
                        double best_rate, int32_t best_k_index)
    {
        auto &s = static_cast<Events *>(context)->steps;
        s.insert(s.end(), {double(search), double(column), weight, best_rate, double(best_k_index)});
    }
};

struct SearchCase {
    const char *name;
    std::vector<Record> (*data)();
    std::vector<int32_t> k_list;
    int32_t class_count;
    int32_t backward;
    int32_t scaling;
    int32_t max_steps;
    bool cache;
};

// Continuous values, no two distances alike.
std::vector<Record> continuous() { return random_records(71, 90, 9, 3, false); }
// Small integers: many equal distances, and candidates of equal rates.
std::vector<Record> small_integers() { return random_records(72, 60, 8, 2, true); }
// Enough records for the index search on a few variables in use, whose
// records the threads without a candidate left help to search; small
// integers, so that many lists end in ties.
std::vector<Record> indexed() { return random_records(76, 3200, 4, 3, true); }
// Many more variables than records, as in gene expression data.
std::vector<Record> wide() { return random_records(73, 24, 400, 2, false); }

// Candidates of one step that tie: column 2 is a copy of column 1, and
// column 4 a copy of column 3.
std::vector<Record> copies()
{
    std::vector<Record> records = random_records(74, 50, 4, 2, true);
    for (Record &r : records) {
        r.values[1] = r.values[0];
        r.values[3] = r.values[2];
    }
    return records;
}

const SearchCase search_cases[] = {
    {"forward", continuous, {1, 3, 5}, 3, 0, 0, -1, false},
    {"backward", continuous, {1, 3, 5}, 3, 1, 0, -1, false},
    {"forward_cached", continuous, {1, 3}, 3, 0, 0, -1, true},
    {"backward_cached", continuous, {3, 1}, 3, 1, 0, -1, true},
    {"forward_sd", continuous, {1, 3, 5}, 3, 0, 1, -1, false},
    {"backward_mad", continuous, {1, 3, 5}, 3, 1, 2, -1, false},
    {"step_limit", continuous, {1, 3}, 3, 0, 0, 2, false},
    {"equal_rates_forward", small_integers, {1, 3, 5}, 2, 0, 0, -1, false},
    {"equal_rates_backward", small_integers, {1, 5, 3}, 2, 1, 1, -1, false},
    {"equal_candidates", copies, {1, 3}, 2, 0, 2, -1, false},
    {"wide", wide, {1, 3, 5}, 2, 0, 0, 10, false},
    {"indexed_forward", indexed, {1, 3, 5}, 3, 0, 0, -1, false},
    {"indexed_backward", indexed, {1, 5, 3}, 3, 1, 0, -1, false},
};

// Everything a selection call gives back, and what its observer saw.
struct Outcome {
    KnnvarCall call;
    Events events;
};

Outcome select_on(const SearchCase &c, int threads)
{
    const std::vector<Record> data = c.data();
    Outcome o{KnnvarCall(data, data, c.k_list, c.class_count), {}};
    o.call.leave_one_out = 1;
    o.call.backward = c.backward;
    o.call.scaling = c.scaling;
    o.call.max_steps = c.max_steps;
    o.call.status = c.cache ? 2 : 0;
    const quorbel_search_observer observer{&o.events, Events::after_run, Events::on_step, nullptr};
    quorbel_set_search_observer(&observer);
    quorbel_set_threads(threads);
    o.call.call();
    quorbel_set_threads(1);
    quorbel_set_search_observer(nullptr);
    return o;
}

struct ThreadedCase {
    SearchCase search;
    int threads;
};

class ThreadedSearch : public testing::TestWithParam<ThreadedCase> {};

TEST_P(ThreadedSearch, IsTheOneThreadSearchBitForBit)
{
    const ThreadedCase c = GetParam();
    const Outcome one = select_on(c.search, 1);
    ASSERT_EQ(one.call.status, 0);
    ASSERT_GT(one.events.runs.size(), 2u) << "the fixture must make a search";
    const Outcome many = select_on(c.search, c.threads);
    EXPECT_EQ(many.call.status, 0);
    EXPECT_EQ(many.call.weight_data, one.call.weight_data);
    EXPECT_EQ(many.call.error_rates, one.call.error_rates);
    EXPECT_EQ(many.call.best_k_index, one.call.best_k_index);
    EXPECT_EQ(many.call.scaling, one.call.scaling);
    EXPECT_EQ(many.call.scale_factors, one.call.scale_factors);
    EXPECT_EQ(many.call.train_data, one.call.train_data);
    EXPECT_EQ(many.events.runs, one.events.runs);
    EXPECT_EQ(many.events.steps, one.events.steps);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
}

std::vector<ThreadedCase> threaded_cases()
{
    std::vector<ThreadedCase> cases;
    for (const SearchCase &s : search_cases)
        for (int threads : {2, 3, 7}) cases.push_back({s, threads});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Searches, ThreadedSearch, testing::ValuesIn(threaded_cases()),
                         [](const testing::TestParamInfo<ThreadedCase> &info) {
                             return std::string(info.param.search.name) + "_" +
                                    std::to_string(info.param.threads) + "_threads";
                         });

// The check of a search on threads: asked on the caller's thread only, and
// the search stops at the check that says so, with its engine
// released and no rate reported as a result; the next search is whole.
// Every poll asks the check (a test hook), and the check says stop at its
// first call once the watcher has seen the first step begin, so that the
// stop comes inside a step on any machine, not after a time.
struct CallerCheck {
    std::thread::id caller = std::this_thread::get_id();
    bool in_a_step = false;
    bool said_stop = false;
    int asked_after_stop = 0;
    bool elsewhere = false;

    static int stop(void *context)
    {
        CallerCheck *c = static_cast<CallerCheck *>(context);
        if (std::this_thread::get_id() != c->caller) c->elsewhere = true;
        if (c->said_stop) c->asked_after_stop++;
        c->said_stop = c->said_stop || c->in_a_step;
        return c->said_stop ? 1 : 0;
    }

    static int after_run(void *, int32_t, int32_t) { return 0; }

    static void on_step_start(void *context, int32_t, int32_t step, int32_t)
    {
        CallerCheck *c = static_cast<CallerCheck *>(context);
        if (std::this_thread::get_id() != c->caller) c->elsewhere = true;
        if (step >= 1) c->in_a_step = true;
    }
};

struct StopCase {
    const char *name;
    std::vector<Record> (*data)();
    int32_t backward;
};

// Steps of some hundreds of block-scan runs, large enough that they go
// side by side on the threads.
std::vector<Record> many_runs() { return random_records(75, 2500, 14, 3, false); }
// Steps of a few index searches, whose records the threads without a
// candidate left help to search.
std::vector<Record> helped_runs() { return random_records(77, 6000, 5, 3, true); }

class StoppedSearch : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedSearch, StopsInsideAStepOnTheCallersCheck)
{
    const std::vector<Record> data = GetParam().data();
    KnnvarCall c(data, data, {1, 3, 5}, 3);
    c.leave_one_out = 1;
    c.backward = GetParam().backward;
    CallerCheck check;
    const quorbel_search_observer observer{&check, CallerCheck::after_run, nullptr,
                                           CallerCheck::on_step_start};
    quorbel_set_search_observer(&observer);
    quorbel_set_threads(7);
    quorbel::default_engine.hooks.poll.on_every_call = true;
    quorbel_set_cancel_check(CallerCheck::stop, &check);
    c.call();
    quorbel_set_cancel_check(nullptr, nullptr);
    quorbel::default_engine.hooks.poll.on_every_call = false;
    quorbel_set_search_observer(nullptr);
    EXPECT_EQ(c.status, QUORBEL_RUN_CANCELLED);
    EXPECT_TRUE(check.said_stop);
    EXPECT_EQ(check.asked_after_stop, 0);
    EXPECT_FALSE(check.elsewhere);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);

    const SearchCase small{"forward", continuous, {1, 3, 5}, 3, 0, 0, -1, false};
    const Outcome again = select_on(small, 7);
    const Outcome one = select_on(small, 1);
    EXPECT_EQ(again.call.status, 0);
    EXPECT_EQ(again.call.weight_data, one.call.weight_data);
    EXPECT_EQ(again.call.error_rates, one.call.error_rates);
    quorbel_set_threads(1);
}

INSTANTIATE_TEST_SUITE_P(Searches, StoppedSearch,
                         testing::Values(StopCase{"block_scans", many_runs, 0},
                                         StopCase{"helped_index_searches", helped_runs, 1}),
                         [](const testing::TestParamInfo<StopCase> &info) { return info.param.name; });

// The watcher learns of a threaded step's runs while the step goes on (in
// column order), not all at its end: the progress of a long step moves,
// and a watcher that stops the search at the step's first run stops it
// long before the step's thousands of runs are all made.  Not certain by
// construction, as it counts what the other threads made meanwhile: a
// scheduler that held the search's own thread back for the whole step
// would fail it.  Hence a backward step, whose runs each use the 2,999
// other variables: the search's thread must then be held back for the
// others' 3,000 runs of a millisecond or more each, seconds in all, against
// the scheduler's turns of some milliseconds, however busy the machine.
TEST(ThreadedSearchStop, TheWatcherSeesAStepsRunsAsTheyFinish)
{
    const std::vector<Record> data = random_records(76, 30, 3000, 2, false);
    KnnvarCall c(data, data, {1, 3}, 2);
    c.leave_one_out = 1;
    c.backward = 1;
    struct Watch {
        std::vector<int32_t> columns;
        static int after_run(void *context, int32_t, int32_t column)
        {
            auto &w = *static_cast<Watch *>(context);
            w.columns.push_back(column);
            return column >= 0 ? 1 : 0;  // stop at the first step's first run
        }
    } watch;
    const quorbel_search_observer observer{&watch, Watch::after_run, nullptr, nullptr};
    quorbel_set_search_observer(&observer);
    quorbel_set_threads(3);
    const uint64_t before = quorbel::small_set_runs;
    c.call();
    const uint64_t made = quorbel::small_set_runs - before;
    quorbel_set_threads(1);
    quorbel_set_search_observer(nullptr);
    EXPECT_EQ(c.status, QUORBEL_RUN_CANCELLED);
    EXPECT_EQ(watch.columns, (std::vector<int32_t>{-1, 1}));
    EXPECT_LT(made, 3000u);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
}

// A forward search's first run is naive and holds no series, yet its steps
// start the pool: the search must end the pool's threads all the same (a
// process that forks worker processes afterwards must have none running).
TEST(ThreadedSearchStop, LeavesNoThreadOfThePoolRunning)
{
    std::thread([] {}).join();  // a sanitizer's own thread, started first
    const int before = process_threads();
    if (before < 0) GTEST_SKIP() << "no /proc/self/task to count the threads from";
    const SearchCase forward{"forward", continuous, {1, 3, 5}, 3, 0, 0, -1, false};
    ASSERT_EQ(select_on(forward, 7).call.status, 0);
    EXPECT_LE(thread_count_reaching(before), before);
}

}  // namespace
