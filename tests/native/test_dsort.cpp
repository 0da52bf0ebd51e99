// The sort of doubles: agreement with std::sort on many arrays, the order
// and count error codes, and that only the first count values are touched.
#include "quorbel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs dsort_ on a copy of the values followed by guard values, and checks
// the guards and the order code.
std::vector<double> sorted_by_dsort(const std::vector<double> &values, int32_t order)
{
    const double guard = 12345.5;
    std::vector<double> work(values);
    work.insert(work.end(), 3, guard);
    int32_t count = static_cast<int32_t>(values.size());
    int32_t asked = order;
    dsort_(work.data(), &count, &asked);
    EXPECT_EQ(asked, order);
    EXPECT_EQ(count, static_cast<int32_t>(values.size()));
    for (size_t p = values.size(); p < work.size(); p++) EXPECT_EQ(work[p], guard);
    work.resize(values.size());
    return work;
}

// Input shapes that stress a quicksort: random, many equal values, already
// in order or reversed, organ pipe, all equal.
enum class Shape { random, few_distinct, sorted, reversed, organ_pipe, constant };

std::vector<double> make_values(Shape shape, size_t n, std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<double> v(n);
    for (size_t p = 0; p < n; p++) {
        switch (shape) {
        case Shape::random: v[p] = real(rng); break;
        case Shape::few_distinct: v[p] = small(rng) * 0.5; break;
        case Shape::sorted: v[p] = static_cast<double>(p) - 7.0; break;
        case Shape::reversed: v[p] = static_cast<double>(n - p) * 1.5; break;
        case Shape::organ_pipe: v[p] = static_cast<double>(p < n / 2 ? p : n - p); break;
        case Shape::constant: v[p] = 4.25; break;
        }
    }
    return v;
}

class DsortAgreesWithStdSort : public testing::TestWithParam<Shape> {};

// Every length from 1 to 64, then a spread up to a few thousand.  In debug
// builds the sort asserts that no more than log2(count) + 1 segments are
// pending, so these shapes also show that the smaller part is sorted first.
TEST_P(DsortAgreesWithStdSort, AscendingAndDescending)
{
    std::mt19937_64 rng(20240611u + static_cast<unsigned>(GetParam()));
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 64; n++) lengths.push_back(n);
    for (size_t n : {100u, 127u, 128u, 129u, 255u, 1000u, 1023u, 1024u, 2049u, 4000u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        const std::vector<double> values = make_values(GetParam(), n, rng);
        std::vector<double> ascending(values);
        std::sort(ascending.begin(), ascending.end());
        std::vector<double> descending(values);
        std::sort(descending.begin(), descending.end(), std::greater<double>());
        for (int32_t order : {1, 2}) EXPECT_EQ(sorted_by_dsort(values, order), ascending) << n;
        for (int32_t order : {-1, -2})
            EXPECT_EQ(sorted_by_dsort(values, order), descending) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DsortAgreesWithStdSort,
                         testing::Values(Shape::random, Shape::few_distinct, Shape::sorted,
                                         Shape::reversed, Shape::organ_pipe, Shape::constant));

TEST(Dsort, SmallHandWorkedCases)
{
    EXPECT_EQ(sorted_by_dsort({3, 1, 2}, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(sorted_by_dsort({3, 1, 2}, 2), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(sorted_by_dsort({3, 1, 2}, -1), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(sorted_by_dsort({-0.5, 7, -3, 7, 0}, -2), (std::vector<double>{7, 7, 0, -0.5, -3}));
    EXPECT_EQ(sorted_by_dsort({9.5}, 1), (std::vector<double>{9.5}));
}

struct BadArguments {
    int32_t count, order, expected_order;
};

class DsortRefuses : public testing::TestWithParam<BadArguments> {};

TEST_P(DsortRefuses, WritesTheCodeAndLeavesTheValues)
{
    const BadArguments c = GetParam();
    std::vector<double> values{3, 1, 2};
    int32_t count = c.count;
    int32_t order = c.order;
    dsort_(values.data(), &count, &order);
    EXPECT_EQ(order, c.expected_order);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(values, (std::vector<double>{3, 1, 2}));
}

// The count is tested before the order.
INSTANTIATE_TEST_SUITE_P(Codes, DsortRefuses,
                         testing::Values(BadArguments{0, 1, 1}, BadArguments{-3, -1, 1},
                                         BadArguments{0, 3, 1}, BadArguments{3, 3, 2},
                                         BadArguments{3, 0, 2}, BadArguments{3, -3, 2}));

TEST(Dsort, NullCountOrValuesCountAsNoValues)
{
    std::vector<double> values{2, 1};
    int32_t order = -1;
    dsort_(values.data(), nullptr, &order);
    EXPECT_EQ(order, 1);
    int32_t count = 2;
    order = 1;
    dsort_(nullptr, &count, &order);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(values, (std::vector<double>{2, 1}));
}

}  // namespace
