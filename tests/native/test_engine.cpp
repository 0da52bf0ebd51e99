// One classification run: the naive model, the neighbour list and its tie
// order, the vote with its tie extension, costs, class weights, confusion,
// predictions, the series state and the run's messages.
#include "nn/engine_state.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/linalg_matrices.h"
#include "support/memory_limit.h"
#include "support/records.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace quorbel_test;

// What one call to do_nn handed back. The rates hold one entry per k in the order of the k list;
// the predictions hold one class per test record and belong to the first k alone.
struct Outcome {
    int status;
    std::vector<double> rates;
    std::vector<int32_t> predictions;
};

// Runs one call of a series and releases it, as the entry point does.
struct RunArgs {
    // The matrices are borrowed: run() keeps no copy and frees none of them, so the owner in the
    // test must outlive the call. Records are columns and variables are rows, with the class in
    // row 0.
    Matrix *train;
    Matrix *test;
    // One weight per row, so entry 0 lines up with the class row. It takes no part in distances
    // and does not stop a run from being naive, which is why the tests put values such as 1 or 9
    // there.
    Matrix *weights;
    std::vector<int32_t> k_list;
    int class_count;
    int leave_one_out = 0;
    // With no cost matrix each misclassified record counts 1, so the rate is the plain fraction of
    // wrong records.
    Matrix *costs = nullptr;
    Matrix *class_weights = nullptr;
    Matrix *confusion = nullptr;
    // Compared with exactly 1 by the engine; other nonzero values do not ask for predictions.
    int want_predictions = 1;
    int verbosity = 0;
    FILE *stream = nullptr;
    int mode = 1;
    // Set to false when a test wants to look at the engine state the call itself left, before a
    // mode 0 call resets it.
    bool release = true;
};

// The outputs are filled with marker values before the call, so an entry the engine did not write
// stays recognizable. The releasing call comes last because default_engine is shared by the whole
// process: buffers left from one test would otherwise be taken up by the next, whose matrices have
// other sizes.
Outcome run(RunArgs a)
{
    Outcome o;
    // A rate is zero or more in these tests, so a remaining -7 means that k was not reported.
    o.rates.assign(a.k_list.size(), -7.0);
    // One entry per column of the test matrix. No test predicts class -9, so the marker cannot be
    // mistaken for a result.
    o.predictions.assign(a.test->ncol, -9);
    o.status = do_nn(a.mode, 1, a.train, a.test, a.weights, a.k_list.data(), a.k_list.size(),
                     a.leave_one_out, a.class_count, a.costs, a.class_weights, o.rates.data(),
                     a.confusion, a.want_predictions, o.predictions.data(), a.verbosity, a.stream);
    // Mode 0 takes the same matrices and k list but needs no outputs, so those pointers are null
    // here.
    if (a.release)
        do_nn(0, 0, a.train, a.test, a.weights, a.k_list.data(), a.k_list.size(), a.leave_one_out,
              a.class_count, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    return o;
}

// The training classes are 0, 1, 1, 2, so class 1 leads with two records. The test records are of
// classes 1, 0 and 2, which makes two of three wrong. No distances are involved, so k has no
// influence and both rates must be identical.
TEST(NaiveModel, PredictsTheMajorityClassForEveryK)
{
    auto train = record_matrix({{0, {1}}, {1, {2}}, {1, {3}}, {2, {4}}});
    auto test = record_matrix({{1, {0}}, {0, {0}}, {2, {0}}});
    // The weight of 1 sits on the class row; the one real variable has weight 0, and that is
    // enough to make the run naive.
    auto weights = weight_matrix({1, 0});
    const Outcome o = run({train.get(), test.get(), weights.get(), {1, 3}, 3});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.predictions, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(o.rates[0], 2.0 / 3.0);
    EXPECT_EQ(o.rates[0], o.rates[1]);
}

// Both classes have two records, so the tie gives class 0 and half the records are wrong. Were the
// record under test left out of the counts, its own class would always be one short, the other
// class would win 2 to 1, and the rate would be 1.0 instead of 0.5.
TEST(NaiveModel, EqualCountsGoToTheLowerClassAndLeaveOneOutCountsEveryRecord)
{
    auto data = record_matrix({{1, {5}}, {0, {5}}, {1, {5}}, {0, {5}}});
    auto weights = weight_matrix({1, 0});
    const Outcome o = run({data.get(), data.get(), weights.get(), {1}, 2, 1});
    EXPECT_EQ(o.predictions, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(o.rates[0], 0.5);
}

// Two edges of the naive test. NaN does not compare equal to zero, so a NaN weight sends the run
// down the distance path. A matrix with the class row alone has no variables to measure, so it is
// naive whatever its single weight says.
TEST(NaiveModel, NaNWeightIsNotZeroAndATestSetOfOneRowIsNaive)
{
    auto train = record_matrix({{0, {0}}, {1, {10}}, {1, {11}}});
    auto test = record_matrix({{0, {0.5}}});
    auto nan_weights = weight_matrix({0, NAN});
    // Distance path: NaN distances are kept in the list; the vote still
    // yields a class and nothing goes out of bounds.
    const Outcome o = run({train.get(), test.get(), nan_weights.get(), {1}, 2});
    EXPECT_EQ(o.status, 0);
    // No order is defined among NaN distances, so either class is acceptable; the check is that
    // the prediction is a valid class and not the marker.
    EXPECT_TRUE(o.predictions[0] == 0 || o.predictions[0] == 1);

    // Records with no variables: each matrix has the class row and nothing else. Class 1 leads 2
    // to 1.
    auto classes_only = record_matrix({{1, {}}, {1, {}}, {0, {}}});
    // The class row of this test matrix is not filled in here, so the check below looks at the
    // predictions and leaves the rate alone.
    auto one_row = make_matrix(1, 2, "Test", STORAGE_REGULAR, ALLOC_ELEMENTS);
    auto one_weight = weight_matrix({1});
    const Outcome n = run({classes_only.get(), one_row, one_weight.get(), {1}, 2});
    EXPECT_EQ(n.predictions, (std::vector<int32_t>{1, 1}));
    // make_matrix returns a plain pointer, unlike record_matrix, so it must be released by hand.
    free_matrix(one_row);
}

// The squared distances are 1, 4, 9, 16 and 25. The votes are 1 for k = 1, then 1, 0, 0 for k = 3,
// and 1, 0, 0, 1, 1 for k = 5, so the winner goes from class 1 to 0 and back to 1. The record is
// of class 0, hence the rates 1, 0, 1.
TEST(DistancePath, ClassifiesForSeveralKAtOnce)
{
    // One variable: test record at 0; neighbours at 1 (class 1), 2, 3
    // (class 0), 4, 5 (class 1).
    auto train = record_matrix({{1, {1}}, {0, {2}}, {0, {3}}, {1, {4}}, {1, {5}}});
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    const Outcome o = run({train.get(), test.get(), weights.get(), {1, 3, 5}, 2});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.rates, (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(o.predictions[0], 1);  // the first k's prediction
}

// With the second variable off, the distances are 1 and 4 and record 0 is nearer. With it on,
// record 0 gains 25 and stands at 26 against 4, so record 1 wins.
TEST(DistancePath, WeightsScaleSquaredDifferencesAndZeroWeightsAreSkipped)
{
    auto train = record_matrix({{0, {0, 5}}, {1, {3, 0}}});
    auto test = record_matrix({{1, {1, 0}}});
    // The 9 on the class row would add 9 to a distance between different classes if it were used;
    // the direct kernel check below gives exactly 1.0.
    auto first_only = weight_matrix({9, 1, 0});
    auto both = weight_matrix({9, 1, 1});
    EXPECT_EQ(run({train.get(), test.get(), first_only.get(), {1}, 2}).predictions[0], 0);
    EXPECT_EQ(run({train.get(), test.get(), both.get(), {1}, 2}).predictions[0], 1);
    EXPECT_EQ(c_transposed_euclidean(train.get(), 0, test.get(), 0, first_only->data, 0), 1.0);
    // The weight multiplies the squared difference and is not squared itself: 0.5 x 1 + 2 x 25 =
    // 50.5. A squared weight would give 100.25.
    auto scaled = weight_matrix({9, 0.5, 2});
    EXPECT_EQ(c_transposed_euclidean(train.get(), 0, test.get(), 0, scaled->data, 0), 0.5 + 50.0);
}

// The message names the holder of slot 0, while the prediction comes from the vote, so the two can
// disagree: the nearest record 0 is of class 1, yet class 0 is predicted. The printed distance is
// the squared one, 4 and not 2.
TEST(NeighbourList, EqualDistancesKeepTheFirstScannedNearer)
{
    auto train = record_matrix({{1, {-2}}, {0, {2}}, {0, {2}}});
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    StreamCapture log;
    const Outcome o = run({train.get(), test.get(), weights.get(), {1}, 2, 0, nullptr, nullptr,
                           nullptr, 1, 3, log.file()});
    // All three at distance 4: record 0 holds slot 0; the tie extension lets
    // every neighbour at the first distance vote, so class 0 wins 2 to 1.
    EXPECT_NE(log.text().find("(nearest: 0, dist. 4.000000)"), std::string::npos);
    EXPECT_EQ(o.predictions[0], 0);
}

// The counts are chosen so that each wrong way of counting gives a different class from the right
// one. They depend on the list length for k = 1, so a change to that length means choosing new
// counts.
TEST(Vote, TieExtensionCountsEveryNeighbourAtTheKthDistanceUpToTheLastSlot)
{
    // k = 1: the list has 16 slots.  Twenty records at the same distance:
    // 7 of class 1, then 9 of class 0, then 4 more of class 1 that find no
    // slot.  Counting the whole list gives class 0 (9 to 7); counting all
    // twenty would give class 1 (11 to 9); slot 0 alone would give class 1.
    std::vector<Record> records;
    for (int i = 0; i < 7; i++) records.push_back({1, {1}});
    for (int i = 0; i < 9; i++) records.push_back({0, {-1}});
    for (int i = 0; i < 4; i++) records.push_back({1, {1}});
    auto train = record_matrix(records);
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    EXPECT_EQ(run({train.get(), test.get(), weights.get(), {1}, 2}).predictions[0], 0);

    // A neighbour just beyond the k-th distance does not vote.
    auto near = record_matrix({{1, {1}}, {0, {1.5}}, {0, {-1.5}}});
    // The distances are 1, 2.25 and 2.25. Letting the two farther records vote would turn the
    // result to class 0 by 2 to 1.
    EXPECT_EQ(run({near.get(), test.get(), weights.get(), {1}, 2}).predictions[0], 1);
}

// For k = 2 classes 2 and 1 have one vote each. The lower class wins even though the class 2
// record is nearer, and class 0, at distance 81, has no vote and so is not part of the tie.
TEST(Vote, EqualTalliesGoToTheLowestClass)
{
    auto train = record_matrix({{2, {1}}, {1, {2}}, {0, {9}}});
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    EXPECT_EQ(run({train.get(), test.get(), weights.get(), {2}, 3}).predictions[0], 1);
}

// Each neighbour casts 1 divided by its class's diagonal entry. Without weights class 1 wins 2 to
// 1; with 4 on its diagonal it has 2 x 0.25 = 0.5 against 1.
TEST(Vote, ClassWeightsDivideVotes)
{
    // Two class-1 neighbours against one class-0 neighbour: with class 1's
    // diagonal at 4, class 1 casts 0.5 in all and class 0 wins.
    auto train = record_matrix({{1, {1}}, {1, {2}}, {0, {3}}});
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    auto class_weights = rows_matrix({{1, 0}, {0, 4}});
    EXPECT_EQ(run({train.get(), test.get(), weights.get(), {3}, 2}).predictions[0], 1);
    EXPECT_EQ(run({train.get(), test.get(), weights.get(), {3}, 2, 0, nullptr, class_weights.get()})
                  .predictions[0],
              0);
    // A diagonal of 2 makes two class-1 neighbours tie with one class-0
    // neighbour, and the tie goes to class 0.
    auto halves = rows_matrix({{1, 0}, {0, 2}});
    // 2 x 0.5 equals 1 exactly in binary floating point, so this is a true tie and not a matter of
    // rounding.
    EXPECT_EQ(run({train.get(), test.get(), weights.get(), {3}, 2, 0, nullptr, halves.get()})
                  .predictions[0],
              0);
}

// Costs and confusion are both indexed by actual class as row and predicted class as column. The
// costs are summed per k and divided by the number of test records, while the confusion table
// gathers the records of all k values together.
TEST(Accounting, CostsAndConfusionPerK)
{
    auto train = record_matrix({{0, {0}}, {1, {10}}, {1, {11}}});
    auto test = record_matrix({{0, {9}}, {1, {1}}, {1, {10}}});
    auto weights = weight_matrix({0, 1});
    // The 99s on the diagonal would show up at once if a correct classification were charged:
    // record 2 is right for k = 1 and must add nothing to the total of 8.
    auto costs = rows_matrix({{99, 3}, {5, 99}});
    // Starts from 7s so that the distance path must clear the table to reach the expected counts.
    auto confusion = rows_matrix({{7, 7}, {7, 7}});
    const Outcome o = run({train.get(), test.get(), weights.get(), {1, 3}, 2, 0, costs.get(),
                           nullptr, confusion.get()});
    // k = 1: record 0 (a 0) -> 1 costs 3, record 1 (a 1) -> 0 costs 5.
    // k = 3: every record -> 1; record 0 costs 3.
    EXPECT_DOUBLE_EQ(o.rates[0], 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(o.rates[1], 3.0 / 3.0);
    // Cleared first on the distance path, then k_count counts per record.
    EXPECT_EQ(std::vector<double>(confusion->data, confusion->data + 4),
              (std::vector<double>{0, 2, 1, 3}));

    // The naive path adds to what the table holds.
    auto zero = weight_matrix({0, 0});
    // Class 1 is the majority, so for each k one class 0 record and two class 1 records are put in
    // class 1. Two k values add 2 and 4, which takes 0, 2, 1, 3 to 0, 4, 1, 7.
    run({train.get(), test.get(), zero.get(), {1, 3}, 2, 0, nullptr, nullptr, confusion.get()});
    EXPECT_EQ(std::vector<double>(confusion->data, confusion->data + 4),
              (std::vector<double>{0, 4, 1, 7}));
}

TEST(Accounting, PredictionsOnlyWhenAskedWithExactlyOne)
{
    auto train = record_matrix({{0, {0}}, {1, {10}}});
    auto test = record_matrix({{1, {9}}});
    auto weights = weight_matrix({0, 1});
    for (int want : {0, 2, -1}) {
        RunArgs a{train.get(), test.get(), weights.get(), {1}, 2};
        // Each of these must leave the marker -9 in place, including the nonzero 2 and -1.
        a.want_predictions = want;
        EXPECT_EQ(run(a).predictions[0], -9) << want;
    }
}

// With one training class the outcome is known in advance, so the scan can stop after the first
// test record. Three distance lines are expected, one per training record; scanning all test
// records would print nine. The rate still covers all three records, two of which are not of class
// 2.
TEST(SingleClassTraining, PredictsThatClassAndScansOnlyTheFirstTestRecord)
{
    auto train = record_matrix({{2, {0}}, {2, {1}}, {2, {2}}});
    auto test = record_matrix({{0, {0}}, {2, {5}}, {1, {7}}});
    auto weights = weight_matrix({0, 1});
    StreamCapture log;
    const Outcome o = run({train.get(), test.get(), weights.get(), {1, 2}, 3, 0, nullptr, nullptr,
                           nullptr, 1, 7, log.file()});
    EXPECT_EQ(o.predictions, (std::vector<int32_t>{2, 2, 2}));
    EXPECT_DOUBLE_EQ(o.rates[1], 2.0 / 3.0);
    const std::string text = log.text();
    size_t distances = 0;
    // The search resumes one character past the last hit, so each line is counted once.
    for (size_t at = text.find("Dist from"); at != std::string::npos; at = text.find("Dist from", at + 1))
        distances++;
    EXPECT_EQ(distances, 3u);
    EXPECT_EQ(text.find("to (test) 1 was"), std::string::npos);
}

// Records 0 and 1 lie closest to each other but differ in class, so each is wrong once it may not
// match itself; records 2 and 3 support each other. That gives 0.5. In the second run each record
// finds itself at distance 0, and the rate drops to 0.
TEST(LeaveOneOut, ARecordIsNeverItsOwnNeighbour)
{
    auto data = record_matrix({{0, {0}}, {1, {0.1}}, {1, {5}}, {1, {5.2}}});
    auto weights = weight_matrix({0, 1});
    const Outcome loo = run({data.get(), data.get(), weights.get(), {1}, 2, 1});
    EXPECT_EQ(loo.predictions, (std::vector<int32_t>{1, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(loo.rates[0], 0.5);
    const Outcome resub = run({data.get(), data.get(), weights.get(), {1}, 2, 0});
    EXPECT_DOUBLE_EQ(resub.rates[0], 0.0);
}

// Walks through a whole series: the first call allocates, a later call with other weights reuses
// the buffers, and mode 0 releases them. It reads default_engine directly, so it needs the tests
// before it to have left the engine idle.
TEST(Series, BuffersAreKeptAcrossCallsAndReleasedByModeZero)
{
    auto data = record_matrix(random_records(3, 30, 3, 3, false));
    auto weights = weight_matrix({0, 1, 1, 0});
    std::vector<int32_t> k_list{1, 5, 9};
    std::vector<double> rates(3), again(3);
    ASSERT_EQ(quorbel::default_engine.engine_initialized, 0);
    ASSERT_EQ(do_nn(1, 1, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr,
                    nullptr, rates.data(), nullptr, 0, nullptr, 0, nullptr), 0);
    ASSERT_EQ(quorbel::default_engine.engine_initialized, 1);
    // Fifteen slots more than the largest k, 9 + 15 = 24, just as k = 1 gives 16. The extra slots
    // hold neighbours tied with the k-th.
    EXPECT_EQ(quorbel::default_engine.list_length, 24);
    // An unchanged address after the next call shows that the list was reused and not allocated
    // again.
    const double *held = quorbel::default_engine.nearest_distances;
    // Weights may change between the calls of a series; the matrices' sizes and the k list stay
    // the same, since the held buffers were sized for them.
    weights->data[3] = 1;
    do_nn(3, 0, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr, nullptr,
          again.data(), nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(quorbel::default_engine.nearest_distances, held);
    // The vote's state does not outlast a call, although the engine stays initialized.
    EXPECT_EQ(quorbel::default_engine.vote_ready, 0);
    EXPECT_EQ(do_nn(0, 0, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr,
                    nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
    EXPECT_EQ(quorbel::default_engine.nearest_distances, nullptr);
    // Releasing an idle engine does nothing.
    EXPECT_EQ(do_nn(0, 0, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr,
                    nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr), 0);

    // A fresh series with the same weights reproduces the first run.
    weights->data[3] = 0;
    std::vector<double> fresh(3);
    do_nn(1, 1, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr, nullptr,
          fresh.data(), nullptr, 0, nullptr, 0, nullptr);
    do_nn(0, 0, data.get(), data.get(), weights.get(), k_list.data(), 3, 1, 3, nullptr, nullptr,
          nullptr, nullptr, 0, nullptr, 0, nullptr);
    // Compared exactly, not within a tolerance: the same inputs must give the same bits, so
    // anything left over from the earlier series would show.
    EXPECT_EQ(fresh, rates);
}

// A naive call returns its result without setting up the neighbour buffers. The release is
// switched off, since a mode 0 call would set engine_initialized to 0 and hide a failure.
TEST(Series, NaiveCallsLeaveTheEngineIdle)
{
    auto data = record_matrix({{0, {1}}, {1, {2}}});
    auto weights = weight_matrix({1, 0});
    RunArgs a{data.get(), data.get(), weights.get(), {1}, 2, 1};
    a.release = false;
    run(a);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
}

// The text is compared whole, so wording, order and number format are all fixed. Lines about
// single records appear for the first k alone, while the summary line appears for each k.
TEST(Messages, NaivePathAtVerbosityTwo)
{
    auto train = record_matrix({{0, {1}}, {1, {2}}, {1, {3}}});
    auto test = record_matrix({{0, {0}}, {1, {0}}});
    auto weights = weight_matrix({0, 0});
    StreamCapture log;
    run({train.get(), test.get(), weights.get(), {1, 3}, 2, 0, nullptr, nullptr, nullptr, 1, 3,
         log.file()});
    EXPECT_EQ(log.text(),
              "All c's are zero! We're naive!\n"
              "Check: found 1 in class 0 (naive)\n"
              "Check: found 2 in class 1 (naive)\n"
              "Winner: found 2 in class 1\n"
              "k = 1: Classified test rec. 0 (a 0) as 1 (naive model)\n"
              "k = 1: Classified test rec. 1 (a 1) as 1 (naive model)\n"
              "k = 1: misclassed 1.000000 records out of 2, fraction 0.500000 (naive)\n"
              "k = 3: misclassed 1.000000 records out of 2, fraction 0.500000 (naive)\n");
}

TEST(Messages, DistancePathByLevel)
{
    auto train = record_matrix({{0, {1}}, {1, {3}}});
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    // The variable names run one behind the verbosity for the first two: level1 is expected at
    // verbosity 2 and level2 at 3.
    const std::string level1 = "Not naive, init. complete!\n"
                               "k = 1: misclassed 0.000000 records out of 1, fraction 0.000000\n";
    // Adds the line per classified record, which comes before the summary of its k.
    const std::string level2 = "Not naive, init. complete!\n"
                               "k = 1: Classified test rec. 0 (a 0) as 0 (nearest: 0, dist. 1.000000)\n"
                               "k = 1: misclassed 0.000000 records out of 1, fraction 0.000000\n";
    // Adds each computed distance. The squared values are 1 and 9, printed before the
    // classification that rests on them.
    const std::string level7 = "Not naive, init. complete!\n"
                               "Computing dists for test record 0\n"
                               "Dist from (train) 0 to (test) 0 was 1.000000!\n"
                               "Dist from (train) 1 to (test) 0 was 9.000000!\n"
                               "k = 1: Classified test rec. 0 (a 0) as 0 (nearest: 0, dist. 1.000000)\n"
                               "k = 1: misclassed 0.000000 records out of 1, fraction 0.000000\n";
    const struct {
        int verbosity;
        std::string expected;
    } cases[] = {{0, ""}, {1, ""}, {2, level1}, {3, level2}, {7, level7}};
    // A fresh capture per case, so that the text of one level does not run into the next.
    for (const auto &c : cases) {
        StreamCapture log;
        run({train.get(), test.get(), weights.get(), {1}, 2, 0, nullptr, nullptr, nullptr, 1,
             c.verbosity, log.file()});
        EXPECT_EQ(log.text(), c.expected) << c.verbosity;
    }
    // No stream: nothing is written, whatever the verbosity.
    run({train.get(), test.get(), weights.get(), {1}, 2, 0, nullptr, nullptr, nullptr, 1, 9, nullptr});
}

TEST(Messages, SmallestSoFarAndAbandonedDistancesAtVerbositySeven)
{
    // k = 1 needs 16 slots; 17 training records fill the list, so the last,
    // farther one is abandoned against the bound and reported as -1.
    std::vector<Record> records;
    // Squared distances from 1 to 256, in rising order. The full list then has 256 as its worst
    // entry, and the record at 100 exceeds it with 10000.
    for (int i = 0; i < 16; i++) records.push_back({0, {1.0 + i}});
    records.push_back({1, {100}});
    auto train = record_matrix(records);
    auto test = record_matrix({{0, {0}}});
    auto weights = weight_matrix({0, 1});
    StreamCapture log;
    run({train.get(), test.get(), weights.get(), {1}, 2, 0, nullptr, nullptr, nullptr, 1, 7,
         log.file()});
    const std::string text = log.text();
    EXPECT_NE(text.find("Dist from (train) 16 to (test) 0 was -1.000000!\n"), std::string::npos);
    // Only record 0 was ever the smallest (slot 0 empty before it: no line).
    EXPECT_EQ(text.find("Smallest so far"), std::string::npos);

    // The distances fall from 9 to 4 to 1, so records 1 and 2 each displace the holder of slot 0
    // and are reported. Verbosity 6 is enough for these lines.
    auto reversed = record_matrix({{0, {3}}, {0, {2}}, {1, {1}}});
    StreamCapture log2;
    run({reversed.get(), test.get(), weights.get(), {1}, 2, 0, nullptr, nullptr, nullptr, 1, 6,
         log2.file()});
    const std::string text2 = log2.text();
    EXPECT_NE(text2.find("Smallest so far for 0 is 1, distance 4.000000\n"), std::string::npos);
    EXPECT_NE(text2.find("Smallest so far for 0 is 2, distance 1.000000\n"), std::string::npos);
}

// The last argument of a kernel is a bound: once the sum is strictly above it the result is -1,
// and a bound of zero or below means no bound. Here the full sum is 1 x 1 + 0 x 4 + 2 x 9 = 19, so
// a bound of 5 gives -1 and a bound of 19 lets it through.
TEST(Kernels, FamilyRules)
{
    const double a[] = {1, 2, 3}, b[] = {2, 4, 0}, w[] = {1, 0, 2};
    EXPECT_EQ(c_euclidean(a, b, w, 3, 0), 1.0 + 18.0);
    EXPECT_EQ(c_euclidean(a, b, w, 3, 5), -1.0);
    EXPECT_EQ(c_euclidean(a, b, w, 3, 19), 19.0);  // not strictly above
    EXPECT_EQ(c_euclidean(a, b, w, 3, -3), 19.0);
    EXPECT_EQ(c_absolute(a, b, w, 3, 0), 1.0 + 0.0 + 6.0);
    const double nan_w[] = {NAN, 0, 0};
    // A NaN weight is not skipped as a zero weight is, so it spreads to the result.
    EXPECT_TRUE(std::isnan(c_absolute(a, b, nan_w, 3, 0)));

    auto cache = make_matrix(2, 2, "Dist", STORAGE_REGULAR, ALLOC_ELEMENTS);
    auto cache2 = make_matrix(2, 2, "Dist", STORAGE_REGULAR, ALLOC_ELEMENTS);
    cache->data[1] = 4;   // (0, 1) of variable 1
    cache2->data[1] = 9;  // (0, 1) of variable 2
    // Entry 0 stands for the class row and is null, as in the engine's own cache, so the kernel
    // must start at variable 1 even though its weight entry is 7.
    Matrix *matrices[] = {nullptr, cache, cache2};
    const double cw[] = {7, 2, 1};
    // 2 x 4 + 1 x 9 = 17. With the bound of 10 the sum passes after the first term, at 8, and is
    // cut off by the second.
    EXPECT_EQ(c_transposed_euclidean_big_and_fast(matrices, 0, 1, cw, 3, 0), 17.0);
    EXPECT_EQ(c_transposed_euclidean_big_and_fast(matrices, 0, 1, cw, 3, 10), -1.0);
    const double skip[] = {7, 0, 1};
    // Zero times NaN is NaN, so the result of 9 shows that a variable with weight 0 is left out
    // and not multiplied in.
    cache->data[1] = NAN;
    EXPECT_EQ(c_transposed_euclidean_big_and_fast(matrices, 0, 1, skip, 3, 0), 9.0);
    free_matrix(cache);
    free_matrix(cache2);
}

// Test classes 7 and -3 can match no prediction, so at least two of three records are wrong for
// each k. Record 0 may go either way, which is why the rates have a lower limit and no exact
// value.
TEST(OutsideTheLimits, ClassesAndKBeyondTheCandidatesStayInsideTheArrays)
{
    // Class codes 5, -1 and NaN with class_count 2; k of 0 and above the
    // candidates; the vote meets empty slots of class -1.  The run must
    // stay inside its arrays (the sanitizer build checks) and count every
    // test record of an unknown class as misclassified.
    auto train = record_matrix({{5, {0}}, {-1, {1}}, {1, {2}}, {NAN, {3}}});
    auto test = record_matrix({{0, {0}}, {7, {1}}, {-3, {2}}});
    auto weights = weight_matrix({0, 1});
    auto confusion = rows_matrix({{0, 0}, {0, 0}});
    auto costs = rows_matrix({{0, 2}, {2, 0}});
    const Outcome o = run({train.get(), test.get(), weights.get(), {0, 1, 40, -2}, 2, 0,
                           costs.get(), nullptr, confusion.get()});
    EXPECT_EQ(o.status, 0);
    for (double r : o.rates) EXPECT_GE(r, 2.0 / 3.0);
    auto naive = weight_matrix({0, 0});
    // With a class count of 0 no record has a known class, so all three count as wrong.
    const Outcome n = run({train.get(), test.get(), naive.get(), {1}, 0});
    EXPECT_EQ(n.status, 0);
    EXPECT_DOUBLE_EQ(n.rates[0], 1.0);
}

// Two rows but no records. The rate is a sum of 0 divided by 0 records, which is NaN in floating
// point, not 0 and not an error status.
TEST(EmptyTestSet, RatesAreNaN)
{
    auto train = record_matrix({{0, {0}}, {1, {1}}});
    OwnedMatrix test(make_matrix(2, 0, "Test", STORAGE_REGULAR, ALLOC_RECORD_ONLY));
    auto weights = weight_matrix({0, 1});
    const Outcome o = run({train.get(), test.get(), weights.get(), {1}, 2});
    EXPECT_TRUE(std::isnan(o.rates[0]));
}

}  // namespace

namespace {

using namespace quorbel_test;

// 2^24 classes: the vote's tallies need 128 MB each.
TEST(FailedVote, EndsTheRunWithMinusOneAndTheJobReportsIt)
{
    if (const char *why = memory_limits_unavailable()) GTEST_SKIP() << why;
    // 16777216 tallies of 8 bytes are 128 MB, twice the 64 MB of growth allowed below, so the
    // allocation has to fail while the small ones still fit.
    const int classes = 1 << 24;
    auto train = record_matrix({{0, {0}}, {1, {1}}, {1, {2}}});
    auto test = record_matrix({{0, {0.2}}, {1, {1.9}}});
    auto weights = weight_matrix({0, 1});
    // The block runs in a child process, so the memory limit ends with it and does not reach the
    // other tests. The child can report back by its exit code alone: 0 when the status, the
    // stream's message and vote_ready are all as expected, 1 otherwise. The pattern is matched
    // against the child's standard error, a separate place from the captured stream.
    EXPECT_EXIT(
        {
            limit_address_space_growth(64u << 20);
            StreamCapture log;
            const Outcome o = run({train.get(), test.get(), weights.get(), {1}, classes, 0, nullptr,
                                   nullptr, nullptr, 1, 0, log.file()});
            const bool said = log.text() == "Couldn't get 16777216 doubles for poll results; abort\n";
            _exit(o.status == -1 && said && quorbel::default_engine.vote_ready == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 16777216 doubles");

    const std::vector<Record> records = {{0, {0}}, {1, {1}}, {1, {2}}};
    KnnvarCall c(records, records, {1}, classes);
    // The same failure one layer up: the status of -1 must reach the caller through KnnvarCall. A
    // second child is needed because the first one's limit is gone with it.
    EXPECT_EXIT(
        {
            limit_address_space_growth(64u << 20);
            c.call();
            _exit(c.status == -1 && c.error_rates[0] == -5.0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to alloc 16777216 doubles");
}

}  // namespace
