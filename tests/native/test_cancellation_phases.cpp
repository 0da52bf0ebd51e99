// The cancellation check in every phase of a run, not only in its scan:
// the record index's build, the entry bounds, the difference cache's fill
// and the closing accounting of held votes, on one thread and on several.
// With every poll asking the check (a test hook), the check looks at what
// the engine has done so far, so that it shows which phase it was called
// in; it is always called on the caller's thread, and a stop asked there
// ends the run as stopped.
#include "entry/search_parts.h"
#include "nn/engine_state.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// The named options of a batch whose every poll asks the check.
quorbel_run_options polling_every_call()
{
    quorbel_run_options o = QUORBEL_RUN_OPTIONS_DEFAULTS;
    o.poll_on_every_call = 1;
    return o;
}

using namespace quorbel_test;

// What a check can see of the phase it was called in.
enum class Sign {
    before_any_vote,      // no list voted yet: checked twice or more in the set-up
    cache_being_filled,   // the cache made, the series not yet set up
    rates_being_summed,   // misclassifications counted, rates not yet reported
};

struct PhaseCase {
    const char *name;
    const char *phase;
    int records;
    int variables;
    int mode;  // 2 fills the difference cache
    int threads;
    Sign sign;
};

struct Watch {
    const double *rates;
    int k_count;
    Sign sign;
    std::thread::id caller;
    int checks = 0;
    int signs_seen = 0;
    bool off_the_caller = false;
    int stop_at_sign = 0;  // > 0: ask for a stop at that sighting
    bool stopped = false;

    bool sees_sign() const
    {
        switch (sign) {
        case Sign::before_any_vote:
            return quorbel::default_engine.vote_ready == 0;
        case Sign::cache_being_filled:
            // The series is marked set up once its cache is filled; both
            // are written on this thread, so the pool's writes of the
            // cache's cells are never read here.
            return quorbel::default_engine.difference_cache.on != 0 &&
                   quorbel::default_engine.engine_initialized == 0;
        case Sign::rates_being_summed:
            for (int i = 0; i < k_count; i++)
                if (rates[i] >= 1.0) return true;
            return false;
        }
        return false;
    }

    static int check(void *context)
    {
        Watch &w = *static_cast<Watch *>(context);
        if (std::this_thread::get_id() != w.caller) w.off_the_caller = true;
        if (w.stopped) return 1;
        w.checks++;
        if (!w.sees_sign()) return 0;
        w.signs_seen++;
        w.stopped = w.signs_seen == w.stop_at_sign;
        return w.stopped ? 1 : 0;
    }
};

class PhaseChecked : public testing::TestWithParam<PhaseCase> {
protected:
    void TearDown() override
    {
        quorbel_set_cancel_check(nullptr, nullptr);
        quorbel_set_threads(1);
        quorbel::default_engine.hooks.threads_on_every_run = false;
        quorbel::default_engine.hooks.poll.on_every_call = false;
    }
};

TEST_P(PhaseChecked, ThePhaseAsksTheCheckAndAStopThereEndsTheRun)
{
    const PhaseCase c = GetParam();
    SCOPED_TRACE(c.phase);
    OwnedMatrix train = record_matrix(random_records(51, c.records, c.variables, 3, false));
    OwnedMatrix weights = weight_matrix(std::vector<double>(c.variables + 1, 1.0));
    std::vector<int32_t> k_list{1, 3, 5};
    std::vector<double> rates(3);
    quorbel_set_threads(c.threads);
    quorbel::default_engine.hooks.threads_on_every_run = c.threads > 1;
    quorbel::default_engine.hooks.poll.on_every_call = true;

    for (int stop_at : {0, 1}) {
        Watch watch{rates.data(), 3, c.sign, std::this_thread::get_id()};
        watch.stop_at_sign = stop_at;
        quorbel_set_cancel_check(Watch::check, &watch);
        const int status = do_nn(c.mode, 0, train.get(), train.get(), weights.get(), k_list.data(),
                                 3, 1, 3, nullptr, nullptr, rates.data(), nullptr, 0, nullptr, 0,
                                 nullptr);
        do_nn(0, 0, train.get(), train.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr,
              nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        quorbel_set_cancel_check(nullptr, nullptr);
        EXPECT_FALSE(watch.off_the_caller);
        if (stop_at == 0) {
            EXPECT_EQ(status, 0);
            EXPECT_GE(watch.signs_seen, c.sign == Sign::before_any_vote ? 2 : 1);
        } else {
            EXPECT_EQ(status, QUORBEL_RUN_CANCELLED);
        }
    }
}

const PhaseCase phase_cases[] = {
    {"index_build", "the record index's build", 60000, 3, 1, 1, Sign::before_any_vote},
    {"entry_bounds", "the entry bounds of a set against itself", 9000, 16, 1, 1, Sign::before_any_vote},
    {"cache_fill", "the difference cache's fill", 1500, 4, 2, 1, Sign::cache_being_filled},
    {"cache_fill_threads", "the difference cache's fill on threads", 1500, 4, 2, 3, Sign::cache_being_filled},
    {"accounting", "the accounting of the index search's votes", 60000, 3, 1, 1, Sign::rates_being_summed},
    {"accounting_threads", "the accounting of votes found on threads", 60000, 3, 1, 3, Sign::rates_being_summed},
};

INSTANTIATE_TEST_SUITE_P(Phases, PhaseChecked, testing::ValuesIn(phase_cases),
                         [](const testing::TestParamInfo<PhaseCase> &info) { return std::string(info.param.name); });

int stop_at_once(void *) { return 1; }

// A stopped run is reported with the cancellation's own status through
// every entry, never as a failure of memory (-1).
TEST(StoppedEntries, ReportTheCancellationsStatus)
{
    const std::vector<Record> data = random_records(52, 400, 3, 3, false);
    struct Entry {
        const char *name;
        std::function<int()> call;  // the entry's status
    };
    const quorbel_run_options polling = polling_every_call();
    const Entry entries[] = {
        {"knnvar's test-set job",
         [&] {
             KnnvarCall c(data, data, {1, 3}, 3);
             c.call();
             return static_cast<int>(c.status);
         }},
        {"knnvar's selection job",
         [&] {
             KnnvarCall c(data, data, {1, 3}, 3);
             c.leave_one_out = 1;
             c.backward = 1;
             c.call();
             return static_cast<int>(c.status);
         }},
        {"leave_one_out_rates",
         [&] {
             KnnvarCall c(data, data, {1, 3}, 3);
             return leave_one_out_rates(c.train_data.data(), c.train_dim, 3, c.k_list.data(), 2,
                                        c.weight_data.data(), c.error_rates.data());
         }},
        {"candidate_rates",
         [&] {
             KnnvarCall c(data, data, {1, 3}, 3);
             const int32_t columns[] = {-1, 1};
             std::vector<double> rates(4);
             return candidate_rates(c.train_data.data(), c.train_dim, 3, c.k_list.data(), 2,
                                    c.weight_data.data(), columns, 2, 0.0, &polling, rates.data());
         }},
    };
    quorbel::default_engine.hooks.poll.on_every_call = true;
    quorbel_set_cancel_check(stop_at_once, nullptr);
    for (const Entry &entry : entries) EXPECT_EQ(entry.call(), QUORBEL_RUN_CANCELLED) << entry.name;
    quorbel_set_cancel_check(nullptr, nullptr);
    quorbel::default_engine.hooks.poll.on_every_call = false;
}

// A search of many runs, each far shorter than the first poll, still asks
// the check: the schedule runs on from one run to the next, so Ctrl-C
// reaches a selection on wide data however small its runs.  The schedule's
// clock moves a millisecond at each reading, so that the first poll is due
// after a count of readings, not after a time, on any machine; a schedule
// begun again with each run would never reach it.
std::chrono::steady_clock::time_point a_millisecond_a_reading()
{
    static std::chrono::steady_clock::time_point now{};
    now += std::chrono::milliseconds(1);
    return now;
}

TEST(StoppedEntries, ASearchOfShortRunsStillAsksTheCheck)
{
    // 30 records, 3,000 variables: a forward step is 3,000 runs, each
    // polling fewer times than the first poll's readings.
    const std::vector<Record> data = random_records(53, 30, 3000, 3, false);
    int checks = 0;
    const auto count_and_stop = [](void *context) {
        ++*static_cast<int *>(context);
        return 1;
    };
    quorbel::default_engine.hooks.poll.clock = a_millisecond_a_reading;
    quorbel_set_cancel_check(count_and_stop, &checks);
    KnnvarCall c(data, data, {1, 3}, 3);
    c.leave_one_out = 1;
    c.call();
    quorbel_set_cancel_check(nullptr, nullptr);
    quorbel::default_engine.hooks.poll.clock = nullptr;
    EXPECT_EQ(c.status, QUORBEL_RUN_CANCELLED);
    EXPECT_EQ(checks, 1);
}

// A record whose list is long asks the check within its own scan, not
// only between records: here the record-by-record scan (a value that is
// not finite keeps the run from the scans of whole lists) of one test
// record, whose list of 6,015 slots is still filling when the check comes.
TEST(StoppedEntries, ALongRecordAsksTheCheckWithinItsScan)
{
    std::vector<Record> data = random_records(54, 10000, 2, 3, false);
    data[5].values[1] = std::numeric_limits<double>::infinity();
    OwnedMatrix train = record_matrix(data);
    OwnedMatrix test = record_matrix(random_records(55, 1, 2, 3, false));
    OwnedMatrix weights = weight_matrix({1.0, 1.0, 1.0});
    std::vector<int32_t> k_list{6000};
    double rate = 0.0;
    struct Watch {
        int within_record = 0;
        int stop_at = 0;
        static int check(void *context)
        {
            Watch &w = *static_cast<Watch *>(context);
            const quorbel::Engine &e = quorbel::default_engine;
            if (e.engine_initialized == 0 || !(e.nearest_distances[0] >= 0.0) ||
                e.nearest_distances[e.list_length - 1] != -1.0)
                return 0;
            return ++w.within_record == w.stop_at ? 1 : 0;
        }
    };
    quorbel::default_engine.hooks.poll.on_every_call = true;
    for (int stop_at : {0, 1}) {
        Watch watch;
        watch.stop_at = stop_at;
        quorbel_set_cancel_check(Watch::check, &watch);
        const int status = do_nn(1, 0, train.get(), test.get(), weights.get(), k_list.data(), 1, 0, 3,
                                 nullptr, nullptr, &rate, nullptr, 0, nullptr, 0, nullptr);
        do_nn(0, 0, train.get(), test.get(), weights.get(), k_list.data(), 1, 0, 3, nullptr, nullptr,
              nullptr, nullptr, 0, nullptr, 0, nullptr);
        quorbel_set_cancel_check(nullptr, nullptr);
        EXPECT_GE(watch.within_record, 1);
        EXPECT_EQ(status, stop_at == 0 ? 0 : QUORBEL_RUN_CANCELLED);
    }
    quorbel::default_engine.hooks.poll.on_every_call = false;
}

}  // namespace
