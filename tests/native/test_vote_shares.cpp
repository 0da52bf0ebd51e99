// One record's vote shares at one k from its neighbour list, against
// hand-counted tallies: the tie extension at the k-th distance, equal
// tallies going to the lowest class, class weights, empty slots and classes
// outside the range; and the class pollx predicts for the same list.
#include "nn/shares/vote_shares.h"
#include "quorbel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One neighbour list with the answer expected from it. Slot i of classes and distances describes
// the same neighbour, nearest first; an empty slot holds -1 in both. The lists may run past k,
// since the tie extension reads slots beyond it, or stop short of it.
struct ShareCase {
    const char *what;
    std::vector<int32_t> classes;
    std::vector<double> distances;
    int k;
    int class_count;
    // A vote for class y counts 1 / entry y: with {0.5, 4.0}, one vote for class 0 gives 2 and two
    // votes for class 1 give 0.5.
    std::vector<double> class_weight_diagonal;  // empty: one vote each
    std::vector<double> tallies;                // hand-counted
    int32_t predicted;
};

// In the second case k = 2 puts the k-th distance at 2. Slots three and four are also at 2, so
// four votes count: three for class 0 and one for class 1. The slot at 5 stays out.
const ShareCase share_cases[] = {
    {"the k nearest only", {0, 1, 1, 0, 2}, {1, 2, 3, 4, 5}, 3, 3, {}, {1, 2, 0}, 1},
    {"two more at the k-th distance", {0, 1, 0, 0, 2}, {1, 2, 2, 2, 5}, 2, 3, {}, {3, 1, 0}, 0},
    {"a tie that ends at the k-th slot adds nothing", {1, 1, 0, 0, 0}, {1, 1, 2, 3, 4}, 2, 2, {}, {0, 2}, 1},
    {"a tie through the k-th slot adds the rest", {1, 0, 0, 1, 1}, {1, 1, 1, 3, 4}, 1, 2, {}, {2, 1}, 0},
    {"equal tallies go to the lowest class", {2, 1, 0, 1}, {1, 2, 3, 4}, 2, 3, {}, {0, 1, 1}, 1},
    {"a three-way tie after the extension", {2, 0, 1, 1, 0}, {1, 2, 2, 3, 3}, 3, 3, {}, {1, 1, 1}, 0},
    {"every slot at one distance", {1, 0, 1, 0, 1}, {4, 4, 4, 4, 4}, 1, 2, {}, {2, 3}, 1},
    {"class weights divide the votes", {0, 1, 1}, {1, 2, 3}, 3, 2, {0.5, 4.0}, {2, 0.5}, 0},
    {"empty slots cast no vote", {1, -1, -1}, {0.5, -1, -1}, 3, 2, {}, {0, 1}, 1},
    {"classes out of range cast no vote", {7, 0, -3, 1, 1}, {1, 2, 3, 4, 5}, 5, 2, {}, {1, 2}, 1},
    {"k beyond the list", {0, 1}, {1, 2}, 9, 2, {}, {1, 1}, 0},
    {"no vote at all", {-1, -1}, {-1, -1}, 2, 2, {}, {0, 0}, 0},
};

class VoteShares : public testing::TestWithParam<ShareCase> {};

TEST_P(VoteShares, CountTheListLikeTheVote)
{
    const ShareCase &c = GetParam();
    const int length = static_cast<int>(c.classes.size());
    // Stays null when the case has no class weights, which stands for one vote each.
    Matrix *weights = nullptr;
    if (!c.class_weight_diagonal.empty()) {
        weights = make_matrix(c.class_count, c.class_count, "Class weights", STORAGE_REGULAR,
                              ALLOC_ELEMENTS);
        for (int y = 0; y < c.class_count; y++)
            weights->data[y * c.class_count + y] = c.class_weight_diagonal[y];
    }
    // No tally or share can be -1, so an entry left unwritten fails the comparison.
    std::vector<double> tallies(c.class_count, -1.0), shares(c.class_count, -1.0);
    EXPECT_EQ(quorbel::tally_votes_at_k(c.k, c.classes.data(), c.distances.data(), length,
                                        c.class_count, weights, tallies.data()),
              c.predicted);
    EXPECT_EQ(tallies, c.tallies);
    EXPECT_EQ(quorbel::vote_shares_at_k(c.k, c.classes.data(), c.distances.data(), length,
                                        c.class_count, weights, shares.data()),
              c.predicted);
    // Shares are the tallies over their sum, 2 and 0.5 giving 0.8 and 0.2. With no vote at all the
    // sum is 0 and every share must be 0, not NaN.
    double total = 0.0;
    for (double t : c.tallies) total += t;
    for (int y = 0; y < c.class_count; y++)
        EXPECT_EQ(shares[y], total > 0.0 ? c.tallies[y] / total : 0.0) << "class " << y;

    // pollx predicts the same class from the same list.
    std::vector<int32_t> classes = c.classes, k_list{c.k};
    std::vector<double> distances = c.distances;
    // No case expects -9, so a prediction never written cannot pass.
    int32_t predicted = -9;
    ASSERT_EQ(pollx(classes.data(), distances.data(), k_list.data(), 1, c.class_count, c.k, length,
                    weights, &predicted, 0, nullptr, 0),
              0);
    pollx(nullptr, nullptr, nullptr, 0, c.class_count, 0, length, nullptr, nullptr, 1, nullptr, 0);
    EXPECT_EQ(predicted, c.predicted);
    free_matrix(weights);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoteShares, testing::ValuesIn(share_cases),
                         [](const testing::TestParamInfo<ShareCase> &info) {
                             // Test names allow no spaces, so the index is used instead of the
                             // case's description.
                             return "case_" + std::to_string(info.index);
                         });

}  // namespace
