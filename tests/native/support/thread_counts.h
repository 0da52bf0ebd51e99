// The thread counts that the differential suites run their tables on: a
// fixture that gives the default instance's runs GetParam() threads (and,
// above one, threads even on runs too small to pay for them), and the
// counts themselves with their names.
#ifndef QUORBEL_TESTS_THREAD_COUNTS_H
#define QUORBEL_TESTS_THREAD_COUNTS_H

#include "nn/engine_state.h"
#include "quorbel.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel_test {

class OnThreadCounts : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        quorbel_set_threads(GetParam());
        quorbel::default_engine.hooks.threads_on_every_run = GetParam() > 1;
    }
    void TearDown() override
    {
        quorbel_set_threads(1);
        quorbel::default_engine.hooks.threads_on_every_run = false;
    }
};

inline std::string thread_count_name(const testing::TestParamInfo<int> &info)
{
    return std::to_string(info.param) + "_threads";
}

}  // namespace quorbel_test

// Runs suite's TEST_Ps on 1, 2, 3 and 7 threads.
#define QUORBEL_ON_THREAD_COUNTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Threads, suite, testing::Values(1, 2, 3, 7), quorbel_test::thread_count_name)

#endif
