// Scaling in both jobs: the test-set job divides by the caller's spreads;
// the selection job runs a second search over scaled variables and keeps it
// only when it is strictly better.
#include "entry/search_parts.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/memory_limit.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <unistd.h>

namespace {

using namespace quorbel_test;

// Variable 1 separates the classes on a scale of 0.01; variable 2 is noise
// on a scale of 100.  Unscaled, the noise drowns every distance.
std::vector<Record> small_signal_large_noise()
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Record> records;
    for (int i = 0; i < 30; i++) {
        const double y = i % 2;
        records.push_back({y, {0.01 * (3 * y + u(gen)), 100 * u(gen)}});
    }
    return records;
}

// Variable 1 separates the classes on a scale of 10; variable 2 is noise on
// a scale of 0.001 that scaling would bring up to the signal's weight.
std::vector<Record> large_signal_small_noise()
{
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Record> records;
    for (int i = 0; i < 30; i++) {
        const double y = i % 2;
        records.push_back({y, {10 * (1.2 * y + u(gen)), 0.001 * u(gen)}});
    }
    return records;
}

KnnvarCall scaled_selection(const std::vector<Record> &data, int scaling, int backward, int max_steps,
                            int all_rates)
{
    KnnvarCall c(data, data, {1, 3, 5}, 2);
    c.leave_one_out = 1;
    c.scaling = scaling;
    c.backward = backward;
    c.max_steps = max_steps;
    c.all_rates = all_rates;
    c.scale_factors.assign(3, -4.0);
    return c;
}

// The selection alone, without scaling, on the given data.
KnnvarCall unscaled(const std::vector<Record> &data, int backward, int max_steps)
{
    KnnvarCall c = scaled_selection(data, 0, backward, max_steps, 1);
    c.call();
    return c;
}

std::vector<double> column(const std::vector<Record> &data, int v)
{
    std::vector<double> out;
    for (const Record &r : data) out.push_back(r.values[v]);
    return out;
}

TEST(ScaledSelection, ScaledSearchWinsWhenStrictlyBetter)
{
    const auto data = small_signal_large_noise();
    for (int code : {1, 2, 3, -1}) {
        for (int all_rates : {0, 1}) {
            KnnvarCall c = scaled_selection(data, code, 1, 0, all_rates);
            StreamCapture log;
            status_file = log.file();
            c.call();
            status_file = nullptr;
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(c.scaling, 1) << code;
            // Backward with no step: the scaled search's first run, with
            // every column on (the class column included).
            EXPECT_EQ(c.weight_data, (std::vector<double>{1, 1, 1}));
            const KnnvarCall plain = unscaled(data, 1, 0);
            if (all_rates) {
                EXPECT_LT(c.error_rates[c.best_k_index], plain.error_rates[plain.best_k_index]);
                std::string expected;
                for (int i = 0; i < 3; i++)
                    expected += "Copying error rate " + std::to_string(i) + "; it's " +
                                std::to_string(c.error_rates[i]) + "\n";  // %f, as printf
                EXPECT_EQ(log.text(), expected);
            } else {
                EXPECT_EQ(log.text(), "");
                EXPECT_EQ(c.error_rates[1], -5.0);
            }
        }
    }
}

TEST(ScaledSelection, FactorsAreTheSpreadsAndTheTrainingSetComesBackScaled)
{
    const auto data = small_signal_large_noise();
    for (int code : {1, 2}) {
        KnnvarCall c = scaled_selection(data, code, 0, -1, 1);
        c.call();
        for (int v = 1; v <= 2; v++) {
            std::vector<double> values = column(data, v - 1);
            double spread;
            if (code == 1) {
                OwnedMatrix row(make_matrix(1, values.size(), "Row", STORAGE_REGULAR, ALLOC_ELEMENTS));
                std::copy(values.begin(), values.end(), row->data);
                scale_matrix_rows(row.get(), 0, 0, nullptr, 0, nullptr, &spread);
            } else {
                int rc;
                spread = compute_mad(values.data(), values.size(), &rc);
            }
            EXPECT_EQ(c.scale_factors[v], spread) << code << " " << v;
            for (size_t j = 0; j < values.size(); j++)
                EXPECT_EQ(c.train_data[v * values.size() + j], values[j] / spread);
        }
        EXPECT_EQ(c.scale_factors[0], -4.0);  // the class column's entry is not written
        for (size_t j = 0; j < data.size(); j++) EXPECT_EQ(c.train_data[j], data[j].class_code);
    }
}

TEST(ScaledSelection, UnscaledSearchWinsWhenScalingHurts)
{
    const auto data = large_signal_small_noise();
    for (int all_rates : {0, 1}) {
        KnnvarCall c = scaled_selection(data, 2, 1, 0, all_rates);
        c.call();
        const KnnvarCall plain = unscaled(data, 1, 0);
        EXPECT_EQ(c.scaling, 0);
        EXPECT_EQ(c.weight_data, plain.weight_data);
        EXPECT_EQ(c.best_k_index, plain.best_k_index);
        if (all_rates)
            EXPECT_EQ(c.error_rates, plain.error_rates);
        else
            EXPECT_EQ(c.error_rates[0], plain.error_rates[plain.best_k_index]);
        // The data stays scaled even so.
        EXPECT_NE(c.train_data[30], data[0].values[0]);
    }
}

TEST(ScaledSelection, EqualRatesKeepTheUnscaledSearch)
{
    // Forward with no step: both searches end with their naive first runs.
    const auto data = small_signal_large_noise();
    for (int all_rates : {0, 1}) {
        KnnvarCall c = scaled_selection(data, 1, 0, 0, all_rates);
        c.call();
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.scaling, 0);
        EXPECT_EQ(c.weight_data, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(c.error_rates[0], 0.5);
        EXPECT_EQ(c.best_k_index, 0);
        EXPECT_EQ(c.train_data[30], data[0].values[0] / c.scale_factors[1]);
    }
}

TEST(ScaledTestSet, DividesBothSetsForPositiveWeightsOnly)
{
    const std::vector<Record> train = {{0, {2, 30}}, {1, {4, 60}}};
    const std::vector<Record> test = {{1, {8, 90}}};
    for (int code : {1, 2, 3, -1, 0}) {
        KnnvarCall c(train, test, {1}, 2);
        c.weight_data = {1, 1, 0};
        c.scaling = code;
        c.scale_factors = {5, 2, 3};
        c.call();
        const bool scales = code == 1 || code == 2;
        EXPECT_EQ(c.weight_data[0], scales ? 0.0 : 1.0);
        EXPECT_EQ(c.train_data, (std::vector<double>{0, 1, scales ? 1.0 : 2.0, scales ? 2.0 : 4.0, 30, 60}));
        EXPECT_EQ(c.test_data, (std::vector<double>{1, scales ? 4.0 : 8.0, 90}));
        EXPECT_EQ(c.predictions[0], 1);
    }
}

// Every road to the median absolute deviation, on 4,000,000 records of one
// variable whose work buffer (32 MB) does not fit in the memory left: the
// failure is reported, and neither the data nor the spreads change.
TEST(ScaledSelection, AMedianAbsoluteDeviationWithoutItsBufferFailsAndChangesNothing)
{
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << why;
    const int32_t records = 4000000;
    KnnvarCall c = scaled_selection(small_signal_large_noise(), 2, 0, 0, 1);
    c.train_dim[0] = records;
    c.train_dim[1] = 2;
    c.train_data.assign(2 * static_cast<size_t>(records), 0.0);
    for (int32_t j = 0; j < records; j++) {
        c.train_data[j] = j % 2;
        c.train_data[records + j] = 0.5 * (j % 1000);
    }
    c.test_data.assign(c.train_data.begin(), c.train_data.begin() + 2 * 30);
    c.test_dim[0] = 30;
    c.test_dim[1] = 2;
    c.weight_data.assign(2, 0.5);
    c.scale_factors.assign(2, -4.0);
    const std::vector<double> data = c.train_data;

    struct Road {
        const char *what;
        std::function<bool(KnnvarCall &)> fails;  // true when the road reported its failure
    };
    const Road roads[] = {
        {"scale_matrix_rows_with_mad",
         [](KnnvarCall &call) {
             Matrix *view = make_matrix(2, static_cast<uint32_t>(call.train_dim[0]), "Training set",
                                        STORAGE_REGULAR, ALLOC_RECORD_ONLY);
             view->data = call.train_data.data();
             const int status = scale_matrix_rows_with_mad(view, nullptr, call.scale_factors.data());
             free(view);
             return status == -1;
         }},
        {"the scaling before a second search driven from outside",
         [](KnnvarCall &call) {
             return scale_for_second_search(call.train_data.data(), call.train_dim, 2,
                                            call.scale_factors.data()) == -1;
         }},
        {"the selection job's scaled search",
         [](KnnvarCall &call) {
             call.call();
             // Forward selection without steps: the first search's weights.
             return call.status == -1 && call.weight_data == std::vector<double>(2, 0.0);
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        EXPECT_EXIT(
            {
                limit_address_space_growth(16u << 20);
                const bool failed = road.fails(c);
                const bool unchanged = c.train_data == data &&
                                       c.scale_factors == std::vector<double>(2, -4.0);
                _exit(failed && unchanged ? 0 : 1);
            },
            testing::ExitedWithCode(0), "Unable to alloc 4000000 doubles");
    }
}

}  // namespace
