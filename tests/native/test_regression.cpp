// Regression runs: hand-worked means with ties at the k-th distance, and
// the engine's runs of every path (record by record, small sets, block
// scan, distance filter, index search, long buffered lists) on 1, 2, 3
// and 7 threads against the reference's plain regression, bit for bit:
// its predictions at the first k and its mean squared errors.
#include "nn/block_scan/distance_filter.h"
#include "nn/engine_state.h"
#include "nn/fitted_run.h"
#include "nn/index_search/index_search.h"
#include "nn/shares/vote_shares.h"
#include "nn/small_sets/small_set_scan.h"
#include "entry/run_job.h"
#include "quorbel.h"
#include "support/matrix_fixture.h"
#include "support/records.h"
#include "support/reference_engine.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace quorbel_test;

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN matches a NaN of the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An instance of the regression kind with the default instance's threads.
struct RegressionEngine {
    quorbel::Engine engine;
    RegressionEngine()
    {
        // The settings are taken before the kind is set, so nothing they write can undo the
        // regression flag.
        quorbel::take_settings(engine, quorbel::default_engine);
        engine.regression = true;
    }
    // Releasing in the destructor also covers a test that an ASSERT ends early, since that only
    // returns from the test's body.
    ~RegressionEngine() { quorbel::release_engine_series(engine); }
};

// x = 0, 1, 2, 3 with outcomes 1, 2, 4, 8, each record left out of its
// own list.  Record 1's neighbours at distance 1 are records 0 and 2, tied
// at the first distance; record 2's are 1 and 3.
TEST(RegressionRun, MeansCountEveryNeighbourAtTheKthDistance)
{
    const std::vector<Record> records{{1, {0}}, {2, {1}}, {4, {2}}, {8, {3}}};
    OwnedMatrix train = record_matrix(records);
    // Weight 0 belongs to the outcome column and weight 1 to x, so distances come from x alone.
    OwnedMatrix weights = weight_matrix({0, 1});
    int32_t k_list[] = {1, 2, 3};
    double rates[3], fitted_1[4], fitted_3[4];
    RegressionEngine e;
    ASSERT_EQ(quorbel::do_nn_fitted(e.engine, 1, train.get(), train.get(), weights.get(), k_list, 3, 1,
                                    rates, fitted_1, 0, nullptr),
              0);
    // At k = 1, record 0 sees only record 1 (2), record 1 the tied pair (1 + 4) / 2 = 2.5, record
    // 2 (2 + 8) / 2 = 5, and record 3 only record 2 (4). These values are exact in binary, so
    // plain equality is enough.
    EXPECT_EQ(std::vector<double>(fitted_1, fitted_1 + 4), (std::vector<double>{2, 2.5, 5, 4}));
    // k = 1: errors 1, 0.5, 1, -4; k = 2: 2, 0.5, 1, -5 (records 0 and 3
    // take their two nearest, records 1 and 2 the same tied pair).
    EXPECT_EQ(rates[0], 18.25 / 4);
    // The squares add up to 4 + 0.25 + 1 + 25 = 30.25. Record 0, for example, predicts (2 + 4) / 2
    // = 3 against its outcome 1.
    EXPECT_EQ(rates[1], 30.25 / 4);
    // With k = 3 each record averages the three others. The sums are small whole numbers and
    // therefore exact, so the single division is the only rounding and the order of the terms does
    // not matter.
    const double at_3[] = {(2.0 + 4.0 + 8.0) / 3, (1.0 + 4.0 + 8.0) / 3, (2.0 + 8.0 + 1.0) / 3,
                           (4.0 + 2.0 + 1.0) / 3};
    // These squares are rounded, so the order of adding them can change the last bit; the check
    // below needs the engine's sum to round as this one does, in record order.
    double squares = 0.0;
    for (int j = 0; j < 4; j++) squares += (at_3[j] - records[j].class_code) * (at_3[j] - records[j].class_code);
    EXPECT_TRUE(same_bits(rates[2], squares / 4));
    // The same run with k = 3 first: its predictions are those means, in
    // list order whatever the k list's order.
    int32_t reversed[] = {3, 1};
    ASSERT_EQ(quorbel::do_nn_fitted(e.engine, 3, train.get(), train.get(), weights.get(), reversed, 2, 1,
                                    rates, fitted_3, 0, nullptr),
              0);
    for (int j = 0; j < 4; j++) EXPECT_TRUE(same_bits(fitted_3[j], at_3[j])) << "record " << j;
    // Rates follow the k list's order, so the rate of k = 1, at index 0 in the run before, is now
    // at index 1.
    EXPECT_EQ(rates[1], 18.25 / 4);
}

// With both weights 0 no variable tells records apart. The expected prediction is the mean of all
// three outcomes, 0.625 / 3, each record's own outcome included even though the run is a
// leave-one-out one.
TEST(RegressionRun, NaiveModelPredictsTheMeanOutcome)
{
    OwnedMatrix train = record_matrix({{0.5, {0}}, {0.25, {1}}, {-0.125, {2}}});
    OwnedMatrix weights = weight_matrix({0, 0});
    int32_t k = 1;
    double rate = 0.0, fitted[3];
    RegressionEngine e;
    ASSERT_EQ(quorbel::do_nn_fitted(e.engine, 1, train.get(), train.get(), weights.get(), &k, 1, 1,
                                    &rate, fitted, 0, nullptr),
              0);
    const double mean = (0.5 + 0.25 + -0.125) / 3;
    for (double f : fitted) EXPECT_TRUE(same_bits(f, mean));
    EXPECT_TRUE(same_bits(rate, ((0.5 - mean) * (0.5 - mean) + (0.25 - mean) * (0.25 - mean) +
                                 (-0.125 - mean) * (-0.125 - mean)) / 3));
}

// The engine's regression flag decides which entry it accepts: a default engine answers -1 to a
// fitted run, and a regression engine answers -1 to a run asking for shares.
TEST(RegressionRun, InstanceOfClassesRefusesAFittedRunAndRegressionRefusesShares)
{
    OwnedMatrix train = record_matrix({{0.5, {0}}, {0.25, {1}}, {-0.125, {2}}});
    OwnedMatrix weights = weight_matrix({0, 1});
    int32_t k = 1;
    double rate = 0.0, fitted[3], shares[3];
    quorbel::Engine classes;
    EXPECT_EQ(quorbel::do_nn_fitted(classes, 1, train.get(), train.get(), weights.get(), &k, 1, 1, &rate,
                                    fitted, 0, nullptr),
              -1);
    RegressionEngine e;
    EXPECT_EQ(quorbel::do_nn_with_shares(e.engine, 1, train.get(), train.get(), weights.get(), &k, 1, 1, 1,
                                         nullptr, nullptr, &rate, nullptr, 0, nullptr, 0, nullptr, 0,
                                         shares),
              -1);
}

enum class Values { continuous, small_integers };
// Only separate_test_set builds a second matrix. The other two pass the training matrix as the
// test set too; same_set_kept leaves loo at 0, so a record can be its own neighbour at distance 0.
enum class Sets { leave_one_out, separate_test_set, same_set_kept };

struct Shape {
    // Training records are drawn from seed, a separate test set from seed + 1 and the weights from
    // seed + 7.
    unsigned seed;
    // n_test sizes a separate test set only; with the other kinds of sets it appears just in the
    // trace message.
    int n_train, n_test, variables;
    Values values;
    Sets sets;
    // Predictions are compared for the first entry only, errors for every entry. That is why some
    // lists start with a large k or are out of order.
    std::vector<int32_t> k_list;
    bool outcome_levels;  // outcomes on a few levels, so that means of ties repeat
};

// Outcomes in [-0.5, 0.5], as the package's entry takes them.
std::vector<Record> regression_records(const Shape &s, unsigned seed, int count)
{
    // The two classes asked for here are placeholders: every class code is overwritten with an
    // outcome below.
    std::vector<Record> records = random_records(seed, count, s.variables, 2, s.values == Values::small_integers);
    std::mt19937 gen(seed * 13 + 5);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    std::uniform_int_distribution<int> level(-4, 4);
    // Levels -4 to 4 over 8 give nine outcomes from -0.5 to 0.5 in steps of 0.125, all exact in
    // binary.
    for (Record &r : records) r.class_code = s.outcome_levels ? level(gen) / 8.0 : unit(gen);
    return records;
}

// Runs with weights that switch one variable at a time, each against the
// reference; returns false on a failure.
bool regression_series_match(const Shape &s)
{
    SCOPED_TRACE(testing::Message() << "seed " << s.seed << ", " << s.n_train << " train, " << s.n_test
                                    << " test, " << s.variables << " variables");
    OwnedMatrix train = record_matrix(regression_records(s, s.seed, s.n_train));
    OwnedMatrix own_test;
    if (s.sets == Sets::separate_test_set) own_test = record_matrix(regression_records(s, s.seed + 1, s.n_test));
    Matrix *test = own_test ? own_test.get() : train.get();
    const int loo = s.sets == Sets::leave_one_out;
    std::mt19937 gen(s.seed + 7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The engine gets this copy through a mutable pointer, while the reference reads the shape's
    // own list.
    std::vector<int32_t> k_list = s.k_list;
    RegressionEngine e;
    // The three calls share one engine, so whatever it keeps from a call is still there when the
    // weights change in the next.
    for (int call = 0; call < 3; call++) {
        std::vector<double> w(s.variables + 1, 0.0);
        // The first call turns every variable on; later ones keep each with probability 0.7. A
        // weight in use lies from 0.25 up to 1.25, and w[0], the outcome column's, stays 0.
        for (int v = 1; v <= s.variables; v++) w[v] = call == 0 || unit(gen) < 0.7 ? 0.25 + unit(gen) : 0.0;
        OwnedMatrix weights = weight_matrix(w);
        std::vector<double> rates[2], fitted[2];
        for (int side = 0; side < 2; side++) {
            // Side 0 is the engine and side 1 the reference. A mean of squares cannot be -1, nor
            // can a mean of outcomes from -0.5 to 0.5, so an entry left unwritten on one side
            // shows up as a mismatch.
            rates[side].assign(k_list.size(), -1.0);
            fitted[side].assign(test->ncol, -1.0);
        }
        const int status = quorbel::do_nn_fitted(e.engine, call == 0 ? 1 : 3, train.get(), test, weights.get(),
                                                 k_list.data(), k_list.size(), loo, rates[0].data(),
                                                 fitted[0].data(), 0, nullptr);
        EXPECT_EQ(status, 0);
        quorbel_reference::reference_regression(train.get(), test, weights.get(), s.k_list.data(),
                                                s.k_list.size(), loo, rates[1].data(), fitted[1].data());
        for (size_t i = 0; i < k_list.size(); i++)
            EXPECT_TRUE(same_bits(rates[0][i], rates[1][i]))
                << "call " << call << ", k " << k_list[i] << ": " << rates[0][i] << " instead of " << rates[1][i];
        for (size_t j = 0; j < fitted[0].size(); j++)
            if (!same_bits(fitted[0][j], fitted[1][j])) {
                ADD_FAILURE() << "call " << call << ", record " << j << ": " << fitted[0][j] << " instead of "
                              << fitted[1][j];
                // One differing record is reported per call, so a broad mismatch does not flood
                // the log.
                break;
            }
        // HasFailure covers the whole running test, not just this call, so the series stops at the
        // first call that finds any failure recorded.
        if (testing::Test::HasFailure()) return false;
    }
    return true;
}

class RegressionDifferential : public OnThreadCounts {};
QUORBEL_ON_THREAD_COUNTS(RegressionDifferential);

TEST_P(RegressionDifferential, RunsOfEveryPathMatchTheReference)
{
    // The largest k of the first two shapes takes in every candidate: 12 of the 13 records when
    // one is left out, and all 40 training records for a separate test set.
    const Shape shapes[] = {
        // Small sets, ties of distances and of outcomes, k to the candidates.
        {100, 13, 13, 2, Values::small_integers, Sets::leave_one_out, {1, 3, 12}, true},
        {101, 40, 17, 3, Values::small_integers, Sets::separate_test_set, {2, 9, 40}, false},
        {102, 31, 31, 2, Values::continuous, Sets::same_set_kept, {1, 6}, false},
        // The block scan, and long lists kept buffered (k past 64).
        {103, 1203, 1203, 6, Values::small_integers, Sets::leave_one_out, {1, 3, 5, 7, 9}, true},
        {104, 830, 611, 7, Values::continuous, Sets::separate_test_set, {9, 1, 35}, false},
        {105, 900, 900, 4, Values::small_integers, Sets::leave_one_out, {70, 1, 150}, true},
        {106, 700, 700, 3, Values::small_integers, Sets::same_set_kept, {1, 80}, false},
        // The index search: few variables, many records.
        {107, 20000, 2100, 2, Values::continuous, Sets::separate_test_set, {3, 9, 30}, false},
        {108, 6100, 6100, 3, Values::small_integers, Sets::leave_one_out, {1, 5, 100}, true},
    };
    // Shape 107 has two variables and its later calls may switch one off, so both counts are
    // checked. Without this guard a change in the cost rule could send the shape down another path
    // while the test still passed.
    for (uint32_t used = 1; used <= 2; used++)
        ASSERT_TRUE(quorbel::index_search_pays(used, 20000, 2100)) << "no case takes the index search";
    for (const Shape &s : shapes)
        if (!regression_series_match(s)) break;
}

TEST_P(RegressionDifferential, FilteredRunsMatchTheReference)
{
    const Shape shapes[] = {
        {110, 1500, 310, 20, Values::continuous, Sets::separate_test_set, {1, 3, 5, 7, 9}, false},
        {111, 1300, 1300, 20, Values::continuous, Sets::leave_one_out, {1, 9, 100}, false},
        {112, 1203, 300, 12, Values::small_integers, Sets::separate_test_set, {1, 3, 40}, true},
    };
    // This setting outlives the test and must go back to by_cost at the end. The loop therefore
    // breaks on a failure, and the last check is an EXPECT, so that control reaches the reset.
    quorbel::distance_filter_choice = quorbel::FilterChoice::always;
    // The counter runs on across tests, so only its growth from here shows that these shapes went
    // through the filter.
    const uint64_t before = quorbel::distance_filter_runs;
    for (const Shape &s : shapes)
        if (!regression_series_match(s)) break;
    EXPECT_GT(quorbel::distance_filter_runs - before, 0u);
    quorbel::distance_filter_choice = quorbel::FilterChoice::by_cost;
}

}  // namespace

namespace {

// A job of the package's entry on a regression: records x columns, column
// 0 the outcome, column 1 the variable it follows and column 2 noise.
struct RegressionJob {
    // Stored column after column: record j has its outcome at j, its signal at n + j and its noise
    // at 2 * n + j.
    std::vector<double> data;
    int32_t dim[2] = {0, 3};
    std::vector<int32_t> k_list{1, 3, 5};
    std::vector<double> rates, weights, factors, fitted;
    // Holds raw pointers into the vectors above. A copied job would still point at the first one's
    // storage, and a vector that reallocates needs its pointer set again.
    quorbel_run_data run{};
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;

    explicit RegressionJob(int n)
    {
        dim[0] = n;
        // The fixed seed gives two jobs of the same size identical data, which the comparison of a
        // selection with a separate run relies on.
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        data.resize(size_t(3) * n);
        for (int j = 0; j < n; j++) {
            data[n + j] = unit(gen);
            data[2 * n + j] = unit(gen);
            // The outcome stays between -0.4 and 0.42, inside the range the entry accepts. It
            // reads the signal, which must be drawn first.
            data[j] = 0.4 * std::sin(6.0 * data[n + j]) + 0.02 * unit(gen);
        }
        rates.assign(k_list.size(), -1.0);
        weights.assign(3, 0.0);
        factors.assign(3, 1.0);
        // The constructor does not hand this buffer to run; a test that wants predictions sets
        // run.fitted itself. No mean of these outcomes can be -7.
        fitted.assign(n, -7.0);
        run.train_data = run.test_data = data.data();
        run.train_dim[0] = run.test_dim[0] = dim[0];
        run.train_dim[1] = run.test_dim[1] = dim[1];
        run.class_count = 1;
        run.k_list = k_list.data();
        run.k_count = static_cast<int32_t>(k_list.size());
        run.weights = weights.data();
        run.scale_factors = factors.data();
        run.error_rates = rates.data();
        options.regression = 1;
    }

    int32_t status_of_run()
    {
        quorbel_run_job(&run, &options);
        return run.status;
    }
};

TEST(RegressionJob, SelectionChoosesTheVariableTheOutcomeFollows)
{
    for (int backward = 0; backward <= 1; backward++) {
        RegressionJob job(300);
        job.options.selection = 1;
        job.options.backward = backward;
        job.options.threads = 2;
        // Forward selection starts with all weights 0, backward elimination with all at 1.
        for (double &w : job.weights) w = backward;
        ASSERT_EQ(job.status_of_run(), 0);
        EXPECT_EQ(job.weights[1], 1.0) << "backward " << backward;
        EXPECT_EQ(job.weights[2], 0.0) << "backward " << backward;
        // The rates are those of a leave-one-out run of the chosen model.
        RegressionJob loo(300);
        loo.options.leave_one_out = 1;
        loo.weights = {0.0, 1.0, 0.0};
        // The assignment above may move the vector's storage, so the pointer is taken again.
        loo.run.weights = loo.weights.data();
        loo.run.fitted = loo.fitted.data();
        ASSERT_EQ(loo.status_of_run(), 0);
        for (size_t i = 0; i < job.rates.size(); i++) EXPECT_TRUE(same_bits(job.rates[i], loo.rates[i]));
        EXPECT_NE(loo.fitted[0], -7.0);
    }
}

TEST(RegressionJob, RefusesOutcomesOutsideTheirRangeSharesAndFinerTies)
{
    RegressionJob wide(20);
    // Index 4 falls in column 0, so this is the outcome of record 4, counted from 0 as in the
    // message.
    wide.data[4] = 0.75;
    const auto [status, message] = quorbel_test::stderr_of([&] { return wide.status_of_run(); });
    EXPECT_EQ(status, -2);
    EXPECT_EQ(message, "knnvar: train_data holds outcome 0.75 for record 4; a regression's outcomes must be finite and from "
                       "-0.5 to 0.5\n");
    RegressionJob finer(20);
    finer.options.selection = 1;
    finer.options.finer_ties = 1;
    EXPECT_EQ(finer.status_of_run(), -2);
    RegressionJob shares(20);
    std::vector<double> room(20);
    shares.options.shares = 1;
    // A buffer is supplied so that a null pointer cannot be the reason for the refusal.
    shares.run.shares = room.data();
    EXPECT_EQ(shares.status_of_run(), -2);
}

}  // namespace
