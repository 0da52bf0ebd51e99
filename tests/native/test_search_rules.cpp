// The rules a search may be asked for beyond knnvar's: strict steps and the
// finer ranking of candidates of equal score, against hand-made standings.
#include "entry/search_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Own-class share sums as pairs (denominator, numerator): 4/5 held twice
// over, as 4/5 and as 8/10, and the shares beside it.
const double four_fifths[] = {5.0, 4.0};
const double eight_tenths[] = {10.0, 8.0};
const double higher[] = {100.0, 81.0};
const double lower[] = {100.0, 79.0};
const exact_share unknown = {nullptr, 0};
const exact_share share_80 = {four_fifths, 1}, same_80 = {eight_tenths, 1};
const exact_share share_81 = {higher, 1}, share_79 = {lower, 1};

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
        RankCase{"a lower score wins", knnvar_rules, {0.2, 9, unknown, 3}, {0.25, 1, unknown, 5}, 1},
        RankCase{"the later of equal scores", knnvar_rules, {0.2, 9, unknown, 5}, {0.2, 1, unknown, 3}, 1},
        RankCase{"not the earlier of equal scores", knnvar_rules, {0.2, 1, unknown, 3}, {0.2, 9, unknown, 5}, 0},
        RankCase{"any candidate beats none", knnvar_rules, {1.0, 1, unknown, 0}, {ABOVE_ANY_RATE, 0, unknown, -1}, 1},
        RankCase{"finer: the score first", finer, {0.25, 3, share_81, 7}, {0.2, 20, share_79, 3}, 0},
        RankCase{"finer: fewer errors", finer, {0.2, 10, unknown, 3}, {0.2, 15, unknown, 5}, 1},
        RankCase{"finer: not more errors", finer, {0.2, 15, unknown, 7}, {0.2, 10, unknown, 5}, 0},
        RankCase{"finer: shares needed", finer, {0.2, 10, unknown, 7}, {0.2, 10, share_80, 5}, -1},
        RankCase{"finer: the best's share needed", finer, {0.2, 10, share_80, 7}, {0.2, 10, unknown, 5}, -1},
        RankCase{"finer: the higher share", finer, {0.2, 10, share_81, 3}, {0.2, 10, share_80, 5}, 1},
        RankCase{"finer: not a lower share", finer, {0.2, 10, share_79, 7}, {0.2, 10, share_80, 5}, 0},
        RankCase{"finer: equal shares, the later column", finer, {0.2, 10, same_80, 7}, {0.2, 10, share_80, 5}, 1},
        RankCase{"finer: equal shares, not the earlier", finer, {0.2, 10, share_80, 3}, {0.2, 10, same_80, 5}, 0}));

TEST(SearchRules, StrictStepsNeedALowerRate)
{
    const search_choice strict = {1, 0};
    EXPECT_TRUE(step_is_taken_under(&knnvar_rules, 0.3, 0.3));
    EXPECT_FALSE(step_is_taken_under(&strict, 0.3, 0.3));
    EXPECT_TRUE(step_is_taken_under(&strict, 0.3, 0.29));
    EXPECT_FALSE(step_is_taken_under(&knnvar_rules, 0.3, 0.31));
    EXPECT_FALSE(step_is_taken_under(&strict, 0.3, ABOVE_ANY_RATE));
}

// The errors behind rates whose sums differ in the last bit: 11, 14, 12,
// 13, 12 and 12, 13, 11, 12, 14 errors of 160 records, whose rates added in
// order make the second sum one ulp lower.
TEST(SearchRules, ErrorCountsAreExactWhereRateSumsRound)
{
    const double first[] = {11 / 160.0, 14 / 160.0, 12 / 160.0, 13 / 160.0, 12 / 160.0};
    const double second[] = {12 / 160.0, 13 / 160.0, 11 / 160.0, 12 / 160.0, 14 / 160.0};
    double first_sum = 0.0, second_sum = 0.0;
    for (int i = 0; i < 5; i++) {
        first_sum += first[i];
        second_sum += second[i];
    }
    ASSERT_LT(second_sum, first_sum) << "the fixture's rate sums no longer round apart";
    EXPECT_EQ(error_count_sum(first, 5, 160), 62);
    EXPECT_EQ(error_count_sum(second, 5, 160), 62);
    EXPECT_EQ(error_count_sum(first, 0, 160), 0);
}

// A run's own-class share as terms: each record's own tally over its
// tallies' sum, numerators summed per denominator; a record of a class
// outside the range, or without votes, adds nothing.
TEST(SearchRules, OwnClassShareTerms)
{
    // Five records of classes 0, 1, 1, 2 (outside two classes) and 0;
    // tallies column by column.
    const double tallies[] = {2, 1, 3, 1, 0, /* class 1: */ 1, 2, 0, 1, 0};
    const double classes[] = {0.0, 1.0, 1.0, 2.0, 0.0};
    double terms[10];
    ASSERT_EQ(own_class_share_terms(tallies, 5, 2, classes, terms), 1);
    // 2/3 + 2/3 + 0/3: one denominator.
    EXPECT_EQ(terms[0], 3.0);
    EXPECT_EQ(terms[1], 4.0);
}

// Sums of fractions compared exactly, also where the common denominator
// needs more than 64 bits and where rounded sums would tell them apart.
TEST(SearchRules, ExactSharesCompareExactly)
{
    const double thirds[] = {3.0, 3.0};                             // 3/3
    const double one[] = {1.0, 1.0};                                // 1
    const double parts[] = {2.0, 1.0, 3.0, 1.0, 7.0, 1.0, 43.0, 1.0};  // 1 - 1/1806
    const double almost[] = {1806.0, 1805.0};                       // the same
    const double closer[] = {1807.0, 1806.0};                       // 1 - 1/1807
    const exact_share a{thirds, 1}, b{one, 1}, c{parts, 4}, d{almost, 1}, e{closer, 1};
    EXPECT_EQ(compare_exact_shares(a, b), 0);
    EXPECT_EQ(compare_exact_shares(c, d), 0);
    EXPECT_EQ(compare_exact_shares(c, e), -1);
    EXPECT_EQ(compare_exact_shares(e, d), 1);
    EXPECT_EQ(compare_exact_shares(b, e), 1);
    // Ten primes near 2^16: their product is some 160 bits.
    const double primes[] = {65449, 65479, 65497, 65519, 65521, 65537, 65539, 65543, 65551, 65557};
    std::vector<double> spread, raised;
    for (const double p : primes) {
        spread.insert(spread.end(), {p, 1.0});
        raised.insert(raised.end(), {p, p == 65537 ? 2.0 : 1.0});
    }
    const exact_share f{spread.data(), 10}, g{raised.data(), 10};
    EXPECT_EQ(compare_exact_shares(f, f), 0);
    EXPECT_EQ(compare_exact_shares(f, g), -1);
    EXPECT_EQ(compare_exact_shares(g, f), 1);
}

}  // namespace

namespace {

// A step gathered from runs answered in any order (as worker processes
// answer them): the same choice as the ranking of candidate_outranks.
TEST(SearchRules, GatheredStepRanksWhateverTheOrder)
{
    // Candidates of columns 7, 2 and 5, two k each, over 20 records: 7 and
    // 5 tie on the score (0.2), 5 and 7 on the errors too (10).
    const double rates[] = {0.3, 0.2, /* 2: */ 0.25, 0.3, /* 5: */ 0.2, 0.3};
    const int32_t columns[] = {7, 2, 5};
    int32_t k_positions[3], needs[3];
    double score = 0.0;
    int32_t k = -1;
    const search_choice strict = {1, 0};
    EXPECT_EQ(choose_gathered_step(&knnvar_rules, rates, 2, 3, columns, nullptr, 20, 0.3, &score, &k,
                                   k_positions, needs),
              0);
    EXPECT_EQ(score, 0.2);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(choose_gathered_step(&strict, rates, 2, 3, columns, nullptr, 20, 0.2, &score, &k,
                                   k_positions, needs),
              -1);
    // The finer ranking needs the shares of both 7 and 5 ...
    exact_share shares[] = {unknown, unknown, unknown};
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 20, 0.3, &score, &k,
                                   k_positions, needs),
              STEP_NEEDS_SHARES);
    EXPECT_EQ(needs[0], 1);
    EXPECT_EQ(needs[1], 0);
    EXPECT_EQ(needs[2], 1);
    EXPECT_EQ(k_positions[2], 0);
    // ... and takes the higher, or on equal shares the later column.
    shares[0] = share_79;
    shares[2] = share_80;
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 20, 0.3, &score, &k,
                                   k_positions, needs),
              2);
    EXPECT_EQ(k, 0);
    shares[0] = same_80;
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 3, columns, shares, 20, 0.3, &score, &k,
                                   k_positions, needs),
              0);
    EXPECT_EQ(choose_gathered_step(&finer, rates, 2, 0, columns, shares, 20, 0.3, &score, &k,
                                   k_positions, needs),
              -1);
}

}  // namespace
