// The rules a search may be asked for beyond knnvar's: strict steps and the
// finer ranking of candidates of equal score, against hand-made standings.
#include "entry/search_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double unknown = std::nan("");

struct RankCase {
    const char *what;
    search_choice choice;
    candidate_standing candidate;
    candidate_standing best;
    int outranks;
};

class CandidateRanking : public ::testing::TestWithParam<RankCase> {};

TEST_P(CandidateRanking, RanksAsTheChoiceSays)
{
    const RankCase &c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(candidate_outranks(&c.choice, &c.candidate, &c.best), c.outranks);
}

const search_choice knnvar_rules = SEARCH_CHOICE_KNNVAR;
const search_choice finer = {0, 1};

INSTANTIATE_TEST_SUITE_P(
    Rules, CandidateRanking,
    ::testing::Values(
        RankCase{"a lower score wins", knnvar_rules, {0.2, 9.0, unknown, 3}, {0.25, 1.0, unknown, 5}, 1},
        RankCase{"the later of equal scores", knnvar_rules, {0.2, 9.0, unknown, 5}, {0.2, 1.0, unknown, 3}, 1},
        RankCase{"not the earlier of equal scores", knnvar_rules, {0.2, 1.0, unknown, 3}, {0.2, 9.0, unknown, 5}, 0},
        RankCase{"any candidate beats none", knnvar_rules, {1.0, 1.0, unknown, 0}, {ABOVE_ANY_RATE, 0.0, unknown, -1}, 1},
        RankCase{"finer: the score first", finer, {0.25, 0.3, 0.9, 7}, {0.2, 2.0, 0.1, 3}, 0},
        RankCase{"finer: the lower rate sum", finer, {0.2, 1.0, unknown, 3}, {0.2, 1.5, unknown, 5}, 1},
        RankCase{"finer: not a higher rate sum", finer, {0.2, 1.5, unknown, 7}, {0.2, 1.0, unknown, 5}, 0},
        RankCase{"finer: shares needed", finer, {0.2, 1.0, unknown, 7}, {0.2, 1.0, 0.8, 5}, -1},
        RankCase{"finer: the best's share needed", finer, {0.2, 1.0, 0.8, 7}, {0.2, 1.0, unknown, 5}, -1},
        RankCase{"finer: the higher share", finer, {0.2, 1.0, 0.81, 3}, {0.2, 1.0, 0.8, 5}, 1},
        RankCase{"finer: not a lower share", finer, {0.2, 1.0, 0.79, 7}, {0.2, 1.0, 0.8, 5}, 0},
        RankCase{"finer: the later column last", finer, {0.2, 1.0, 0.8, 7}, {0.2, 1.0, 0.8, 5}, 1}));

TEST(SearchRules, StrictStepsNeedALowerRate)
{
    const search_choice strict = {1, 0};
    EXPECT_TRUE(step_is_taken_under(&knnvar_rules, 0.3, 0.3));
    EXPECT_FALSE(step_is_taken_under(&strict, 0.3, 0.3));
    EXPECT_TRUE(step_is_taken_under(&strict, 0.3, 0.29));
    EXPECT_FALSE(step_is_taken_under(&knnvar_rules, 0.3, 0.31));
    EXPECT_FALSE(step_is_taken_under(&strict, 0.3, ABOVE_ANY_RATE));
}

TEST(SearchRules, RateSumAndOwnClassShare)
{
    const double rates[] = {0.25, 0.5, 0.125};
    EXPECT_EQ(rate_sum(rates, 3), 0.875);
    EXPECT_EQ(rate_sum(rates, 0), 0.0);
    // Three records of classes 0, 1, 1 (and one of an unknown class, which
    // adds nothing): shares column by column.
    const double shares[] = {0.5, 0.25, 1.0, 0.0, /* class 1: */ 0.5, 0.75, 0.0, 1.0};
    const double classes[] = {0.0, 1.0, 1.0, 2.0};
    EXPECT_EQ(mean_own_class_share(shares, 4, 2, classes), (0.5 + 0.75 + 0.0) / 4);
}

}  // namespace

namespace {

// A step gathered from runs answered in any order (as worker processes
// answer them): the same choice as the ranking of candidate_outranks.
TEST(SearchRules, GatheredStepRanksWhateverTheOrder)
{
    // Candidates of columns 7, 2 and 5, two k each: 7 and 5 tie on the
    // score (0.2), 5 and 7 on the rate sum too (0.5).
    const double rates[] = {0.3, 0.2, /* 2: */ 0.25, 0.3, /* 5: */ 0.2, 0.3};
    const int32_t columns[] = {7, 2, 5};
    int32_t k_positions[3], needs[3];
    double score = 0.0;
    int32_t k = -1;
    const search_choice strict = {1, 0};
    EXPECT_EQ(choose_gathered_step(&knnvar_rules, rates, 2, 3, columns, nullptr, 0.3, &score, &k,
                                   k_positions, needs),
              0);
    EXPECT_EQ(score, 0.2);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(choose_gathered_step(&strict, rates, 2, 3, columns, nullptr, 0.2, &score, &k,
                                   k_positions, needs),
              -1);
    // The finer ranking needs the shares of both 7 and 5 ...
    double shares[] = {unknown, unknown, unknown};
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 0.3, &score, &k,
                                   k_positions, needs),
              -2);
    EXPECT_EQ(needs[0], 1);
    EXPECT_EQ(needs[1], 0);
    EXPECT_EQ(needs[2], 1);
    EXPECT_EQ(k_positions[2], 0);
    // ... and takes the higher, or on equal shares the later column.
    shares[0] = 0.7;
    shares[2] = 0.75;
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 0.3, &score, &k,
                                   k_positions, needs),
              2);
    EXPECT_EQ(k, 0);
    shares[2] = 0.7;
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 0.3, &score, &k,
                                   k_positions, needs),
              0);
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 0, columns, shares, 0.3, &score, &k,
                                   k_positions, needs),
              -1);
}

}  // namespace
