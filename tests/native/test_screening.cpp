// The screen's score of each variable, against F statistics worked out by
// hand.
#include "entry/screening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Screening, FStatisticOfEachVariable)
{
    // Five records as R stores them, column by column: the class codes
    // (the last one outside the classes, so left out), then four variables.
    const std::vector<double> data = {
        0, 0, 1, 1, 7,      // classes
        1, 3, 5, 7, 100,    // means 2 and 6 around 4: between 16, within 4, F = 16 / (4 / 2)
        2, 2, 2, 2, -5,     // constant: 0
        1, 1, 5, 5, 0,      // constant within each class: +Inf
        1, 2, 2, 1, 9};     // equal class means: 0
    const int32_t dim[2] = {5, 5};
    double scores[4] = {-1, -1, -1, -1};
    ASSERT_EQ(variable_screen_scores(data.data(), dim, 2, scores), 0);
    EXPECT_EQ(scores[0], 8.0);
    EXPECT_EQ(scores[1], 0.0);
    EXPECT_EQ(scores[2], INFINITY);
    EXPECT_EQ(scores[3], 0.0);
}

TEST(Screening, NothingToSeparateScoresZero)
{
    // One class only; and two classes of one record each, no record left
    // for the spread within them.
    const std::vector<double> one_class = {0, 0, 0, 1, 2, 4};
    const std::vector<double> no_spread = {0, 1, 3, 8};
    const int32_t dim_one[2] = {3, 2};
    const int32_t dim_spread[2] = {2, 2};
    double score = -1;
    ASSERT_EQ(variable_screen_scores(one_class.data(), dim_one, 2, &score), 0);
    EXPECT_EQ(score, 0.0);
    score = -1;
    ASSERT_EQ(variable_screen_scores(no_spread.data(), dim_spread, 2, &score), 0);
    EXPECT_EQ(score, 0.0);
}

}  // namespace
