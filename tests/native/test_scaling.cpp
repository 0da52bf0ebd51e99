// Scaling of rows by standard deviation and median absolute deviation, and
// the accumulator of provisional means.
#include "quorbel.h"
#include "entry/scaling.h"
#include "support/linalg_matrices.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace quorbel_test;

// Checks the two ways of scaling matrix rows, by standard deviation and by median absolute
// deviation, and the running accumulator provisional_means. Each matrix row is one variable and
// each column one observation; scaling changes the matrix in place, so the tests copy rows out to
// compare them. Expected values come from small hand-computed rows or from welford, a reference
// that repeats the arithmetic step by step. Arrays often start with marker values, which show
// whether a function wrote to an entry or left it alone.
std::vector<double> row(const Matrix *m, uint32_t v)
{
    return std::vector<double>(m->data + v * m->ncol, m->data + (v + 1) * m->ncol);
}

// The same one-pass computation written out, in the same order of operations.
void welford(const std::vector<double> &x, double *mean, double *variance)
{
    double m = 0.0, s = 0.0;
    // Holds the number of the value being added, so it ends at the size plus 1 and n - 2 below is
    // the usual size - 1. A single value therefore gives 0 / 0, which is NaN.
    int n = 1;
    for (double value : x) {
        const double next = m + (value - m) / n;
        // Needs both the old and the new mean, so m may change only afterwards. For 1, 2, 6 the
        // means are 1, 1.5 and 3, and s grows from 0 to 0.5 to 0.5 + 4.5 * 3 = 14, giving the
        // variance 14 / 2 = 7.
        s += (value - m) * (value - next);
        m = next;
        n++;
    }
    *mean = m;
    *variance = s / (n - 2);
}

TEST(StandardDeviation, SampleSpreadInOnePassBitForBit)
{
    const std::vector<double> values{2, 4, 4, 4, 5, 5, 7, 9};
    auto m = rows_matrix({values});
    double mean = -1, spread = -1;
    scale_matrix_rows(m.get(), 0, 1, nullptr, 0, &mean, &spread);
    EXPECT_EQ(mean, 5.0);
    // The squared distances from 5 add up to 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32, divided by 8 -
    // 1.
    EXPECT_NEAR(spread * spread, 32.0 / 7.0, 1e-12);
    double ref_mean, ref_variance;
    welford(values, &ref_mean, &ref_variance);
    EXPECT_EQ(spread, std::sqrt(ref_variance));
    for (size_t j = 0; j < values.size(); j++) EXPECT_EQ(m->data[j], values[j] / spread);

    std::mt19937 gen(4);
    std::normal_distribution<double> normal(3.0, 7.0);
    std::vector<double> many(997);
    for (double &x : many) x = normal(gen);
    auto big = rows_matrix({many});
    double means[1], scales[1];
    scale_matrix_rows(big.get(), 1, 1, nullptr, 0, means, scales);
    welford(many, &ref_mean, &ref_variance);
    EXPECT_EQ(means[0], ref_mean);
    // Exact equality holds only while both sides do the same operations in the same order, because
    // floating-point sums depend on it. A reordered or vectorised loop in the library could fail
    // here with a result that is just as accurate.
    EXPECT_EQ(scales[0], std::sqrt(ref_variance));
    for (size_t j = 0; j < many.size(); j++)
        EXPECT_EQ(big->data[j], (many[j] - ref_mean) / std::sqrt(ref_variance));
}

TEST(StandardDeviation, CentreScaleAndGivenCombinations)
{
    const std::vector<double> values{1, 2, 6};  // mean 3, variance 7
    const double sd = std::sqrt(7.0);
    const struct {
        int center, scale, use_given;
        std::vector<double> expected;
    } cases[] = {
        {1, 1, 0, {(1 - 3) / sd, (2 - 3) / sd, (6 - 3) / sd}},
        {0, 1, 0, {1 / sd, 2 / sd, 6 / sd}},
        {1, 0, 0, {-2, -1, 3}},
        {0, 0, 0, {1, 2, 6}},
        {1, 1, 1, {(1 - 10) / 2.0, (2 - 10) / 2.0, (6 - 10) / 2.0}},
        {0, 1, 1, {0.5, 1, 3}},
        {1, 0, 1, {-9, -8, -4}},
    };
    for (const auto &c : cases) {
        auto m = rows_matrix({values});
        // These serve as the given mean and spread when use_given is set, and otherwise as markers
        // that the computed values must replace.
        double means[1] = {10}, scales[1] = {2};
        scale_matrix_rows(m.get(), c.center, c.scale, nullptr, c.use_given, means, scales);
        EXPECT_EQ(row(m.get(), 0), c.expected) << c.center << c.scale << c.use_given;
        if (!c.use_given) {
            // Computed values are stored even when nothing is changed.
            EXPECT_EQ(means[0], 3.0);
            EXPECT_EQ(scales[0], sd);
        } else {
            EXPECT_EQ(means[0], 10.0);
            EXPECT_EQ(scales[0], 2.0);
        }
    }
}

TEST(StandardDeviation, SelectorAndFloor)
{
    auto m = rows_matrix({{1, 2, 3}, {4, 4, 4}, {5, 7, 9}, {0, 8, 16}});
    // Zero and negative elements leave their row out. Ordered comparisons with NaN are false,
    // which is why the last row needs a check of its own.
    auto selector = weight_matrix({0, 1, -1, NAN});
    double scales[4] = {-5, -5, -5, -5}, means[4] = {-5, -5, -5, -5};
    scale_matrix_rows(m.get(), 0, 1, selector.get(), 0, means, scales);
    EXPECT_EQ(row(m.get(), 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(row(m.get(), 1), (std::vector<double>{4, 4, 4}));  // spread 0: unchanged
    EXPECT_EQ(scales[1], 0.0);
    EXPECT_EQ(row(m.get(), 2), (std::vector<double>{5, 7, 9}));
    // Rows left out keep the marker -5, so their entries are not written at all.
    EXPECT_EQ(scales[0], -5.0);
    EXPECT_EQ(scales[2], -5.0);
    EXPECT_EQ(means[2], -5.0);
    // The row 0, 8, 16 has mean 8 and variance 128 / 2 = 64.
    EXPECT_EQ(scales[3], 8.0);  // a NaN selector element lets the row through
    EXPECT_EQ(row(m.get(), 3), (std::vector<double>{0, 1, 2}));

    // A given spread below the floor divides by 1; a NaN one is not below it.
    auto given = rows_matrix({{3, 6}, {3, 6}});
    double tiny[2] = {1e-11, NAN};
    scale_matrix_rows(given.get(), 0, 1, nullptr, 1, nullptr, tiny);
    EXPECT_EQ(row(given.get(), 0), (std::vector<double>{3, 6}));
    EXPECT_TRUE(std::isnan(given->data[2]));
    double exact[1] = {1e-10};
    auto at_floor = rows_matrix({{1e-10}});
    scale_matrix_rows(at_floor.get(), 0, 1, nullptr, 1, nullptr, exact);
    // A spread equal to the floor is still used, and 1e-10 divided by itself gives 1.
    EXPECT_EQ(at_floor->data[0], 1.0);
}

TEST(StandardDeviation, ARowOfOneValueHasNoSpreadAndStaysAsItIs)
{
    auto m = rows_matrix({{7}});
    double scale = 0;
    scale_matrix_rows(m.get(), 0, 1, nullptr, 0, nullptr, &scale);
    // A computed NaN is stored but leaves the row alone, whereas the given NaN in the test above
    // turns its row into NaN.
    EXPECT_TRUE(std::isnan(scale));
    EXPECT_EQ(m->data[0], 7.0);
}

TEST(ProvisionalMeans, SeriesLifecycle)
{
    // The count of observations is kept between calls and not passed in, so a series left open
    // would carry over into the next one. Each series here is therefore ended with code -1.
    double means[2] = {9, 9}, sums[2] = {9, 9};
    // A first call with a count below 1 starts nothing.
    EXPECT_EQ(provisional_means(nullptr, 0, -3, means, sums), -1);
    const double a[2] = {1, 10}, b[2] = {3, 20}, c[2] = {5, 60};
    EXPECT_EQ(provisional_means(a, 2, -3, means, sums), 0);  // starts and adds
    provisional_means(b, 2, -3, means, sums);
    EXPECT_EQ(means[0], 2.0);
    EXPECT_EQ(provisional_means(nullptr, 2, -2, means, sums), 0);  // keeps the series
    // The first variable, 1 and 3, has squared distances adding up to 2, the second, 10 and 20, up
    // to 50; dividing by 2 - 1 leaves both as they are.
    EXPECT_EQ(sums[0], 2.0);
    EXPECT_EQ(sums[1], 50.0);
    // Sums are variances now; the series goes on with the third observation.
    provisional_means(c, 2, -3, means, sums);
    // The third observation moves the means to 2 + (5 - 2) / 3 = 3 and 15 + (60 - 15) / 3 = 30,
    // which needs the count to have survived code -2.
    EXPECT_EQ(means[0], 3.0);
    EXPECT_EQ(means[1], 30.0);
    provisional_means(nullptr, 2, -1, means, sums);  // ends the series
    // A new series starts afresh, zeroing the accumulators; a code other
    // than -3 folds without counting.
    provisional_means(a, 2, 0, means, sums);
    EXPECT_EQ(means[0], 1.0);
    EXPECT_EQ(sums[0], 0.0);
    provisional_means(b, 2, 7, means, sums);  // n is still 1: the mean moves to 3
    // With the count still 1, the step is 1 + (3 - 1) / 1 = 3; a counted observation would have
    // given 2.
    EXPECT_EQ(means[0], 3.0);
    provisional_means(nullptr, 2, -1, means, sums);
    EXPECT_EQ(provisional_means(nullptr, 0, -3, means, nullptr), -1);
}

// An even number of values takes the mean of the middle two: the last row has median 4.5, five
// deviations of 0.5 and so a result of 0.5. The 100 in the first row hardly matters, since the
// deviations 2, 1, 0, 1, 97 have median 1. No scale factor is applied.
TEST(MedianAbsoluteDeviation, ListedRows)
{
    const struct {
        std::vector<double> values;
        double mad;
    } cases[] = {
        {{1, 2, 3, 4, 100}, 1.0},
        {{1, 2, 3, 4}, 1.0},
        {{4, 1, 3, 2, 2}, 1.0},
        {{5, 5, 5, 5}, 0.0},
        {{-3}, 0.0},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 0.5},
    };
    for (const auto &c : cases) {
        int code = 7;
        std::vector<double> values = c.values;
        EXPECT_EQ(compute_mad(values.data(), values.size(), &code), c.mad);
        EXPECT_EQ(code, 0);
        // Finding a median reorders values, so this checks that the caller's array is left in its
        // order.
        EXPECT_EQ(values, c.values);
    }
    int code = 0;
    EXPECT_EQ(compute_mad(nullptr, 0, &code), 0.0);
    // A constant row also gives 0.0, so only the code tells empty input from a real spread of
    // zero.
    EXPECT_EQ(code, -1);
}

TEST(MedianAbsoluteDeviation, ScalesSelectedRowsWithTheFloor)
{
    auto m = rows_matrix({{9, 9, 9, 9, 9}, {1, 2, 3, 4, 100}, {2, 4, 6, 8, 10}, {7, 7, 7, 7, 1}});
    auto selector = weight_matrix({0, 1, 1, 1});
    double scales[4] = {-1, -1, -1, -1};
    scale_matrix_rows_with_mad(m.get(), selector.get(), scales);
    EXPECT_EQ(scales[0], -1.0);
    EXPECT_EQ(row(m.get(), 0), (std::vector<double>{9, 9, 9, 9, 9}));
    EXPECT_EQ(scales[1], 1.0);
    EXPECT_EQ(row(m.get(), 1), (std::vector<double>{1, 2, 3, 4, 100}));
    // The median is 6 and the deviations are 4, 2, 0, 2, 4, so the row is divided by 2.
    EXPECT_EQ(scales[2], 2.0);
    EXPECT_EQ(row(m.get(), 2), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(scales[3], 0.0);  // more than half equal: unchanged
    EXPECT_EQ(row(m.get(), 3), (std::vector<double>{7, 7, 7, 7, 1}));
}

}  // namespace
