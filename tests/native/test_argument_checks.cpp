// The entry point's checks of the caller's limits: status -2, one line
// naming the argument, and nothing else written.
#include "quorbel.h"
#include "support/knnvar_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace quorbel_test;

// A call that keeps the limits, for the tests to change: four training and two test records of
// three columns, and two classes. The selection job leaves one record out, so it has 3 candidate
// neighbours instead of 4; the largest k, 3, fits both. Scaling 1 makes scale_factors a needed
// argument.
KnnvarCall base(bool selection)
{
    const std::vector<Record> train = {{0, {1, 2}}, {1, {3, 4}}, {1, {5, 6}}, {0, {7, 8}}};
    const std::vector<Record> test = {{1, {1, 1}}, {0, {2, 2}}};
    KnnvarCall c(train, test, {1, 3}, 2);
    c.leave_one_out = selection ? 1 : 0;
    c.scaling = 1;
    return c;
}

// Bit for bit, so that a NaN class code compares equal to itself.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    // The sizes are compared first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Status is left out, since a refusal is meant to change it.
bool same_vectors(const KnnvarCall &a, const KnnvarCall &b)
{
    return same_bits(a.train_data, b.train_data) && same_bits(a.test_data, b.test_data) &&
           a.error_rates == b.error_rates && a.best_k_index == b.best_k_index &&
           a.weight_data == b.weight_data && a.scaling == b.scaling &&
           a.scale_factors == b.scale_factors && a.predictions == b.predictions &&
           a.leave_one_out == b.leave_one_out;
}

// One way to break a valid call: breaks alters the arguments, and line is the exact text expected
// on standard error, newline included.
struct BrokenLimit {
    const char *what;
    bool selection;
    std::function<void(KnnvarCall &)> breaks;
    std::string line;
};

TEST(ArgumentChecks, EachBrokenLimitIsRefusedWithMinusTwoAndNothingElseChanges)
{
    // The data lie column by column with the class first, so train_data[2] is the class code of
    // record 2. For the null case the vector is swapped with a new one, because clear() would keep
    // its storage and a non-null pointer.
    const BrokenLimit cases[] = {
        {"no training records", false, [](KnnvarCall &c) { c.train_dim[0] = 0; },
         "knnvar: train_dim[0] (records) is 0; it must be at least 1\n"},
        {"no columns", true, [](KnnvarCall &c) { c.train_dim[1] = -1; },
         "knnvar: train_dim[1] (columns) is -1; it must be at least 1\n"},
        {"no test records", false, [](KnnvarCall &c) { c.test_dim[0] = 0; },
         "knnvar: test_dim[0] (records) is 0; it must be at least 1\n"},
        {"column counts differ", false, [](KnnvarCall &c) { c.test_dim[1] = 2; },
         "knnvar: test_dim[1] is 2; the test set must have the 3 columns of the training set\n"},
        {"no class", true, [](KnnvarCall &c) { c.class_count = 0; },
         "knnvar: class_count is 0; it must be at least 1\n"},
        {"no k", false, [](KnnvarCall &c) { c.k_count = 0; },
         "knnvar: k_count is 0; it must be at least 1\n"},
        {"k of 0", false, [](KnnvarCall &c) { c.k_list[1] = 0; },
         "knnvar: k_list[1] is 0; every k must be from 1 to 4, the candidate neighbours\n"},
        {"k above the records", false, [](KnnvarCall &c) { c.k_list[0] = 5; },
         "knnvar: k_list[0] is 5; every k must be from 1 to 4, the candidate neighbours\n"},
        {"k above the others under leave-one-out", true, [](KnnvarCall &c) { c.k_list[1] = 4; },
         "knnvar: k_list[1] is 4; every k must be from 1 to 3, the candidate neighbours\n"},
        {"training class too large", true, [](KnnvarCall &c) { c.train_data[2] = 2; },
         "knnvar: train_data holds class code 2 for record 2; codes must be from 0 to 1\n"},
        {"training class negative", false, [](KnnvarCall &c) { c.train_data[3] = -1; },
         "knnvar: train_data holds class code -1 for record 3; codes must be from 0 to 1\n"},
        {"training class not a number", false, [](KnnvarCall &c) { c.train_data[0] = NAN; },
         "knnvar: train_data holds class code nan for record 0; codes must be from 0 to 1\n"},
        {"test class too large", false, [](KnnvarCall &c) { c.test_data[1] = 7.5; },
         "knnvar: test_data holds class code 7.5 for record 1; codes must be from 0 to 1\n"},
        {"no spreads to scale the sets by", false,
         [](KnnvarCall &c) { std::vector<double>().swap(c.scale_factors); },
         "knnvar: scale_factors is null; scaling 1 divides both sets by the spreads it holds\n"},
    };
    for (const BrokenLimit &c : cases) {
        // Built anew for each case, so that one broken limit does not carry over into the next.
        KnnvarCall call = base(c.selection);
        c.breaks(call);
        // Copied after the break and before the call, so the comparison shows only what the call
        // itself changed.
        const KnnvarCall before = call;
        testing::internal::CaptureStderr();
        // The call returns 0 even when it is refused; the refusal shows in status alone.
        EXPECT_EQ(call.call(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(call.status, -2) << c.what;
        EXPECT_TRUE(same_vectors(call, before)) << c.what;
    }
}

TEST(ArgumentChecks, LimitsThatHoldPassAndTruncationDecidesTheClass)
{
    // Codes just below the next class truncate to a valid one; a k equal to
    // the candidates is allowed; the selection job does not read the test set.
    KnnvarCall test_job = base(false);
    // These truncate to classes 1 and 0, both in range, whereas the 7.5 in the table above becomes
    // 7 and is refused.
    test_job.train_data[1] = 1.9;
    test_job.test_data[0] = -0.5;
    // All four training records are candidates here, so 4 is the largest k allowed; the list need
    // not ascend.
    test_job.k_list = {4, 1};
    test_job.call();
    EXPECT_EQ(test_job.status, 0);

    KnnvarCall selection = base(true);
    // Leaving one of four records out makes 3 the limit, and a repeated k is accepted.
    selection.k_list = {3, 3};
    // In the test-set job no records, a differing column count or a class code of 99 would each
    // break a limit.
    selection.test_dim[0] = 0;
    selection.test_dim[1] = 9;
    selection.test_data[0] = 99;
    selection.call();
    EXPECT_EQ(selection.status, 0);
}

}  // namespace
