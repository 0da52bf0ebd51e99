// The neighbours entry: hand-worked lists with ties at the k-th distance,
// the limits it refuses, and lists that must be the same bits as the
// reference engine's (its first k slots) through every path of a run (the
// record-by-record scan, the scan of small sets, the index search, the
// block scan) on 1, 2, 3 and 7 threads, for k within and far beyond the
// vote's window.
#include "nn/engine_state.h"
#include "nn/index_search/index_search.h"
#include "nn/lists/run_lists.h"
#include "nn/pool/cancellation.h"
#include "nn/small_sets/small_set_scan.h"
#include "quorbel.h"
#include "support/records.h"
#include "support/reference_engine.h"
#include "support/thread_counts.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace quorbel_test;

// The answers of one call, and its status.
struct Lists {
    int status = 0;
    std::vector<int32_t> indices;
    std::vector<double> distances;
    std::vector<double> factors;
};

// The entry on sets stored column by column (test empty: the training set
// against itself).
Lists neighbours(const std::vector<double> &train, int32_t n_train, const std::vector<double> &test,
                 int32_t n_test, int32_t variables, int32_t k, const std::vector<double> *weights = nullptr,
                 int32_t roots = 0, int32_t scaling = 0)
{
    const int32_t records = test.empty() ? n_train : n_test;
    Lists out;
    out.indices.assign(size_t(records) * (k > 0 ? k : 0), -7);
    out.distances.assign(out.indices.size(), -7.0);
    out.factors.assign(size_t(variables), -7.0);
    quorbel_neighbours_query q{};
    q.train = train.data();
    q.train_records = n_train;
    q.test = test.empty() ? nullptr : test.data();
    q.test_records = n_test;
    q.variables = variables;
    q.weights = weights != nullptr ? weights->data() : nullptr;
    q.scaling = scaling;
    q.k = k;
    q.roots = roots;
    q.indices = out.indices.data();
    q.distances = out.distances.data();
    q.scale_factors = out.factors.data();
    out.status = quorbel_nearest_neighbours(&q);
    return out;
}

// The variables of records as the entry takes them: column by column,
// without the class column.
std::vector<double> variable_columns(const std::vector<Record> &records)
{
    int dim[2];
    const std::vector<double> data = r_matrix(records, dim);
    return std::vector<double>(data.begin() + dim[0], data.end());
}

TEST(Neighbours, TiesAtTheKthDistanceGoToTheLowerTrainingIndex)
{
    // One variable.  From 2: records 0, 1, 3 and 4 at 1, records 2 and 5 at 9.
    const std::vector<double> train{1, 3, -1, 3, 1, 5};
    const struct {
        int32_t k;
        std::vector<int32_t> indices;
        std::vector<double> distances;
    } cases[] = {
        {2, {0, 1}, {1, 1}},
        {5, {0, 1, 3, 4, 2}, {1, 1, 1, 1, 9}},
        {6, {0, 1, 3, 4, 2, 5}, {1, 1, 1, 1, 9, 9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.k);
        const Lists got = neighbours(train, 6, {2.0}, 1, 1, c.k);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.indices, c.indices);
        EXPECT_EQ(got.distances, c.distances);
    }
    // Against itself, record 1 (at 3) is left out: record 3 at 0, then
    // records 0, 4 and 5 at 4, then record 2 at 16.  Roots on request.
    const Lists self = neighbours(train, 6, {}, 0, 1, 5, nullptr, 1);
    ASSERT_EQ(self.status, 0);
    for (int r = 0; r < 5; r++) {
        const int32_t expected[] = {3, 0, 4, 5, 2};
        const double roots[] = {0, 2, 2, 2, 4};
        EXPECT_EQ(self.indices[size_t(r) * 6 + 1], expected[r]);
        EXPECT_EQ(self.distances[size_t(r) * 6 + 1], roots[r]);
    }
}

TEST(Neighbours, WeightsAndScalingShapeTheDistances)
{
    // Two variables; the second weighs 4, the first nothing.
    const std::vector<double> train{0, 10, 20, 5, 3, 4};
    const std::vector<double> weights{0.0, 4.0};
    const Lists got = neighbours(train, 3, {100.0, 4.5}, 1, 2, 3, &weights);
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.indices, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(got.distances, (std::vector<double>{1.0, 1.0, 9.0}));
    // Divided by their median absolute deviations (10 and 1) over the
    // training records, the test record's too.
    const Lists scaled = neighbours(train, 3, {10.0, 3.0}, 1, 2, 3, nullptr, 0, 2);
    ASSERT_EQ(scaled.status, 0);
    EXPECT_EQ(scaled.factors, (std::vector<double>{10.0, 1.0}));
    EXPECT_EQ(scaled.indices, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(scaled.distances, (std::vector<double>{0.0, 2.0, 5.0}));
}

TEST(Neighbours, RefusesWhatItCannotAnswerNamingTheArgument)
{
    const std::vector<double> train{1, 2, 3};
    const std::vector<double> bad_weight{-1.0};
    const std::vector<double> with_nan{1, NAN, 3};
    const std::vector<double> huge{1e308, -1e308, 0};
    const struct {
        std::function<Lists()> call;
        const char *message;
    } cases[] = {
        {[&] { return neighbours(train, 3, {}, 0, 1, 3); }, "k is 3; it must be from 1 to 2, the candidate neighbours"},
        {[&] { return neighbours(train, 3, {2.0}, 1, 1, 0); }, "k is 0; it must be from 1 to 3, the candidate neighbours"},
        {[&] { return neighbours(train, 3, {2.0}, 1, 1, 1, &bad_weight); },
         "weights[0] is -1; weights must be finite and at least 0"},
        {[&] { return neighbours(with_nan, 3, {2.0}, 1, 1, 1); },
         "train holds a value that is not finite, at record 1 of variable 0; values in use must be finite"},
        {[&] { return neighbours(train, 3, {2.0}, 1, 1, 1, nullptr, 0, 3); }, "scaling is 3; it must be 0, 1 or 2"},
        // The standard deviation overflows to no number.
        {[&] { return neighbours(huge, 3, {2.0}, 1, 1, 1, nullptr, 0, 1); },
         "train's record 0 is not finite once scaled, in its variable in use 0; the values are too large to scale"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        const Lists got = c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("quorbel_nearest_neighbours: ") + c.message + "\n");
        EXPECT_EQ(got.status, -2);
        EXPECT_EQ(got.indices, std::vector<int32_t>(got.indices.size(), -7)) << "nothing written";
    }
}

// A case of the differential tests.
struct Case {
    unsigned seed;
    int n_train, n_test;  // n_test 0: the training set against itself
    int variables;
    bool small_integers;
    bool general_weights;
    int32_t k;
};

// The reference engine's first k slots of every test record's list.
void expect_reference_lists(const Case &c, const std::vector<Record> &train_records,
                            const std::vector<Record> &test_records, const std::vector<double> &weights,
                            const Lists &got)
{
    OwnedMatrix train = record_matrix(train_records);
    OwnedMatrix test = record_matrix(test_records.empty() ? train_records : test_records);
    std::vector<double> with_class{1.0};
    with_class.insert(with_class.end(), weights.begin(), weights.end());
    OwnedMatrix w = weight_matrix(with_class);
    const int32_t k_list[] = {c.k};
    double rate = 0;
    ASSERT_EQ(quorbel_reference::reference_do_nn(1, train.get(), test.get(), w.get(), k_list, 1,
                                                 test_records.empty(), 3, nullptr, nullptr, &rate,
                                                 nullptr, 0, nullptr, 0, nullptr),
              0);
    const auto &lists = quorbel_reference::reference_records().lists;
    const uint32_t n = test->ncol;
    ASSERT_EQ(lists.size(), n);
    for (uint32_t j = 0; j < n && !testing::Test::HasFailure(); j++)
        for (int32_t r = 0; r < c.k; r++) {
            const size_t at = size_t(r) * n + j;
            EXPECT_EQ(got.indices[at], lists[j].records[r]) << "record " << j << " slot " << r;
            EXPECT_EQ(std::memcmp(&got.distances[at], &lists[j].distances[r], sizeof(double)), 0)
                << "record " << j << " slot " << r;
        }
    quorbel_reference::reference_do_nn(0, train.get(), test.get(), w.get(), k_list, 1, 0, 3, nullptr,
                                       nullptr, &rate, nullptr, 0, nullptr, 0, nullptr);
}

std::vector<double> case_weights(const Case &c)
{
    std::vector<double> w(size_t(c.variables), 1.0);
    if (c.general_weights)
        for (int v = 0; v < c.variables; v++) w[v] = v % 3 == 1 ? 0.0 : 0.25 + 0.5 * v;
    return w;
}

void check_case(const Case &c)
{
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", k " + std::to_string(c.k));
    const std::vector<Record> train = random_records(c.seed, c.n_train, c.variables, 3, c.small_integers);
    const std::vector<Record> test =
        c.n_test > 0 ? random_records(c.seed + 1, c.n_test, c.variables, 3, c.small_integers) : std::vector<Record>{};
    const std::vector<double> weights = case_weights(c);
    const Lists got = neighbours(variable_columns(train), c.n_train, test.empty() ? std::vector<double>{} : variable_columns(test),
                                 c.n_test, c.variables, c.k, &weights);
    ASSERT_EQ(got.status, 0);
    expect_reference_lists(c, train, test, weights, got);
}

class NeighbourPaths : public OnThreadCounts {};
QUORBEL_ON_THREAD_COUNTS(NeighbourPaths);

// Small sets (on one thread; threads leave them to the other scans), the
// block scan and the index search, on heavy ties and continuous data, with
// k up to every candidate.
TEST_P(NeighbourPaths, EveryPathGivesTheReferenceLists)
{
    const Case cases[] = {
        {11, 40, 0, 4, true, false, 39},
        {12, 40, 25, 3, false, true, 7},
        {13, 60, 0, 6, false, false, 1},
        {14, 1100, 0, 12, true, true, 40},
        {15, 900, 301, 14, false, false, 15},
        {16, 700, 0, 10, false, true, 699},
        {17, 5000, 0, 3, true, false, 20},
        {18, 8000, 2100, 2, false, true, 15},
        {19, 6100, 0, 4, false, false, 60},
    };
    const uint64_t small_before = quorbel::small_set_runs.load();
    for (const Case &c : cases) {
        check_case(c);
        if (testing::Test::HasFailure()) break;
    }
    // The first three took the scan of small sets on one thread, the next
    // three are the block scan's, and the last three runs the index search
    // takes by their counts.
    if (GetParam() == 1) {
        EXPECT_EQ(quorbel::small_set_runs.load() - small_before, 3u);
    }
    for (size_t i = 3; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        const std::vector<double> w = case_weights(c);
        const uint32_t used = static_cast<uint32_t>(std::count_if(w.begin(), w.end(), [](double x) { return x > 0; }));
        EXPECT_EQ(quorbel::index_search_pays(used, c.n_train, c.n_test > 0 ? c.n_test : c.n_train), i >= 6) << i;
    }
}

// The record-by-record scan, which a run takes when it writes the
// per-distance messages, and a run with no variable in use (every
// distance 0, the lists by index).
TEST(Neighbours, RecordScanGivesTheReferenceLists)
{
    const Case c{21, 300, 0, 3, true, false, 25};
    const std::vector<Record> train = random_records(c.seed, c.n_train, c.variables, 3, true);
    OwnedMatrix set = record_matrix(train);
    const std::vector<double> weights = case_weights(c);
    OwnedMatrix w = weight_matrix({0.0, 1.0, 1.0, 1.0});
    Lists got;
    got.indices.resize(size_t(c.n_train) * c.k);
    got.distances.resize(got.indices.size());
    const quorbel::RunLists lists{got.indices.data(), got.distances.data(), uint32_t(c.n_train), uint32_t(c.k)};
    StreamCapture messages;
    quorbel::Engine engine;
    ASSERT_EQ(quorbel::do_nn_neighbours(engine, set.get(), set.get(), w.get(), 1, lists, 6, messages.file()), 0);
    quorbel::release_engine_series(engine);
    EXPECT_NE(messages.text().find("Computing dists for test record 299"), std::string::npos);
    expect_reference_lists(c, train, {}, weights, got);

    const std::vector<double> none(3, 0.0);
    const Lists flat = neighbours(variable_columns(train), c.n_train, {}, 0, 3, 4, &none);
    ASSERT_EQ(flat.status, 0);
    for (int32_t r = 0; r < 4; r++) {
        EXPECT_EQ(flat.indices[size_t(r) * c.n_train], r + 1);
        EXPECT_EQ(flat.indices[size_t(r) * c.n_train + 5], r);
        EXPECT_EQ(flat.distances[size_t(r) * c.n_train + 5], 0.0);
    }
}

}  // namespace
