// The difference cache: what it holds, which call builds it, and the
// fallback to plain distances when memory is short.
#include "nn/distances/difference_cache.h"
#include "nn/engine_state.h"
#include "quorbel.h"
#include "support/records.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace quorbel_test;

struct CacheSeries : testing::Test {
    OwnedMatrix train = record_matrix(random_records(2, 9, 3, 2, true));
    OwnedMatrix test = record_matrix(random_records(3, 7, 3, 2, false));
    OwnedMatrix weights = weight_matrix({0, 1, 1, 1});
    OwnedMatrix naive = weight_matrix({0, 0, 0, 0});
    std::vector<int32_t> k_list{1, 3};
    std::vector<double> rates = std::vector<double>(2);

    int call(int mode, Matrix *w, int verbosity = 0, FILE *stream = nullptr)
    {
        return do_nn(mode, 0, train.get(), test.get(), w, k_list.data(), 2, 0, 2, nullptr, nullptr,
                     rates.data(), nullptr, 0, nullptr, verbosity, stream);
    }

    void TearDown() override
    {
        call(0, weights.get());
        quorbel::difference_cache_memory_limit = 0;
        EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
        EXPECT_EQ(quorbel::default_engine.difference_cache.matrices, nullptr);
    }
};

TEST_F(CacheSeries, HoldsEverySquaredDifferenceAndGivesTheSameRates)
{
    ASSERT_EQ(call(1, weights.get()), 0);
    const std::vector<double> plain = rates;
    call(0, weights.get());

    ASSERT_EQ(call(2, weights.get()), 0);
    ASSERT_EQ(quorbel::default_engine.difference_cache.on, 1);
    EXPECT_EQ(quorbel::default_engine.difference_cache.matrices[0], nullptr);
    for (uint32_t v = 1; v < 4; v++) {
        const Matrix *m = quorbel::default_engine.difference_cache.matrices[v];
        EXPECT_STREQ(m->name, "Dist");
        ASSERT_EQ(m->nrow, 9u);
        ASSERT_EQ(m->ncol, 7u);
        for (uint32_t l = 0; l < 9; l++)
            for (uint32_t j = 0; j < 7; j++) {
                const double d = train->data[v * 9 + l] - test->data[v * 7 + j];
                EXPECT_EQ(m->data[l * 7 + j], d * d);
            }
    }
    EXPECT_EQ(rates, plain);
}

TEST_F(CacheSeries, OnlyTheInitializingCallLooksAtModeTwo)
{
    call(1, weights.get());
    call(2, weights.get());
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
    call(0, weights.get());

    // A naive first call with mode 2 initializes nothing; the series then
    // starts with a mode-3 call and runs on the plain kernel.
    call(2, naive.get());
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
    call(3, weights.get());
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 1);
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
}

TEST_F(CacheSeries, AMatrixThatCannotBeMadeFallsBackWithWarnings)
{
    call(1, weights.get());
    const std::vector<double> plain = rates;
    call(0, weights.get());

    // Room for two of the three matrices.
    quorbel::difference_cache_memory_limit = 2 * 9 * 7 * sizeof(double);
    StreamCapture log;
    ASSERT_EQ(call(2, weights.get(), 1, log.file()), 0);
    EXPECT_EQ(log.text(),
              "Dist alloc failed, j = 3\n"
              "free, another_j = 1, j = 3\n"
              "free, another_j = 2, j = 3\n"
              "Warning: unable to do big and fast allocation!\n");
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
    EXPECT_EQ(quorbel::default_engine.difference_cache.matrices, nullptr);
    EXPECT_EQ(rates, plain);
}

TEST_F(CacheSeries, AnOversizedRequestIsRefusedWithoutTouchingTheMemory)
{
    // The physical memory available is far below 3 x 9 x 7 doubles only when
    // the limit says so; a request for more than the machine has takes the
    // same road, and at verbosity 0 it is silent.
    quorbel::difference_cache_memory_limit = 1;
    StreamCapture log;
    ASSERT_EQ(call(2, weights.get(), 0, log.file()), 0);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
    call(0, weights.get());
    ASSERT_EQ(call(2, weights.get(), 1, log.file()), 0);
    EXPECT_EQ(log.text(), "Dist alloc failed, j = 1\nWarning: unable to do big and fast allocation!\n");
}

}  // namespace

namespace {

TEST(CacheMemory, ARequestBeyondThePhysicalMemoryFallsBack)
{
    // 200000 x 200000 doubles (320 GB) for one variable.  A single-class
    // training set keeps the run itself short: only the first test record
    // computes distances.
    const uint32_t n = 200000;
    std::vector<quorbel_test::Record> records(n, quorbel_test::Record{0, {1.0}});
    auto data = quorbel_test::record_matrix(records);
    auto weights = quorbel_test::weight_matrix({0, 1});
    int32_t k = 1;
    double rate = -1;
    quorbel_test::StreamCapture log;
    ASSERT_EQ(do_nn(2, 0, data.get(), data.get(), weights.get(), &k, 1, 1, 1, nullptr, nullptr,
                    &rate, nullptr, 0, nullptr, 1, log.file()),
              0);
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
    EXPECT_EQ(log.text(), "Dist alloc failed, j = 1\nWarning: unable to do big and fast allocation!\n");
    EXPECT_EQ(rate, 0.0);
    do_nn(0, 0, data.get(), data.get(), weights.get(), &k, 1, 1, 1, nullptr, nullptr, nullptr,
          nullptr, 0, nullptr, 0, nullptr);
}

}  // namespace
