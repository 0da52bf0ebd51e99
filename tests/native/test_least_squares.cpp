// Sums of squares, ordinary least squares with its retained work matrices,
// and weighted least squares.
#include "quorbel.h"
#include "support/linalg_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using quorbel_test::at;
using quorbel_test::OwnedMatrix;
using quorbel_test::packed_matrix;
using quorbel_test::regular_matrix;
using quorbel_test::rows_matrix;
using quorbel_test::stored_values;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Checks sum_of_squares on each storage kind, then fits regressions with regress_ls and
// regress_wls and compares them with hand-worked values, with fits on fresh work matrices and with
// a swept cross-product. The last argument of both fits decides whether work matrices outlive the
// call, so that state passes from one call to the next and from test to test. A call with retain 0
// drops them, which is why tests that end on a retaining fit finish with an all-null regress_ls
// call. SmallRegression and random_problem supply the inputs, and fit_weighted wraps the weighted
// call.
TEST(SumOfSquares, ByStorageKind)
{
    // Packed triangles count each stored value once: 1 + 4 + 9 = 14. A symmetric matrix stores
    // each off-diagonal value once but counts it twice: 1 + 9 + 2 * 4 = 18. Kinds that are neither
    // regular nor packed give 0, while a matrix without data, or none at all, gives -11.
    struct Case {
        OwnedMatrix m;
        double expected;
    } cases[] = {
        {rows_matrix({{1, 2}, {3, 4}}), 30},
        {regular_matrix(2, 3, {1, -1, 2, -2, 0, 3}), 19},
        {packed_matrix(2, STORAGE_UPPER, {1, 2, 3}), 14},
        {packed_matrix(2, STORAGE_LOWER, {1, 2, 3}), 14},
        // The matrix with rows (1, 2) and (2, 3).
        {packed_matrix(2, STORAGE_SYMMETRIC, {1, 2, 3}), 18},
        {packed_matrix(3, STORAGE_SYMMETRIC, {1, 2, 3, 4, 5, 6}), 1 + 9 + 36 + 2 * (4 + 16 + 25)},
        {packed_matrix(2, STORAGE_CHAR, {1, 2, 3}), 0},
        {packed_matrix(2, 7, {1, 2, 3}), 0},
        {regular_matrix(0, 0), 0},
        {OwnedMatrix(make_matrix(2, 2, "none", STORAGE_REGULAR, ALLOC_RECORD_ONLY)), -11},
        {nullptr, -11},
    };
    for (const Case &c : cases) EXPECT_EQ(sum_of_squares(c.m.get()), c.expected);
}

// X = [1 x] for x = 1, 2, 3, 5 and y = 1, 2, 2, 4: beta = (2/7, 5/7),
// (X'X)^-1 = [39 -11; -11 4] / 35.
struct SmallRegression {
    // Here X'X = [4 11; 11 39] with determinant 156 - 121 = 35, and X'y = (9, 31). So beta[0] =
    // (39 * 9 - 11 * 31) / 35 = 10/35 and beta[1] = (4 * 31 - 11 * 9) / 35 = 25/35.
    OwnedMatrix x = rows_matrix({{1, 1}, {1, 2}, {1, 3}, {1, 5}});
    OwnedMatrix y = regular_matrix(4, 1, {1, 2, 2, 4});
    // The 99s are marks: a test can tell an output that was never written from one that was set to
    // zero.
    OwnedMatrix beta = regular_matrix(2, 1, {99, 99});
    OwnedMatrix v = regular_matrix(2, 1, {99, 99});
};

TEST(RegressLs, FitsTheSmallExampleWithAndWithoutRetaining)
{
    // The order matters: fit with nothing kept, make and keep work matrices, reuse them, then drop
    // them.
    for (int32_t retain : {0, 1, 1, 0}) {
        SmallRegression r;
        EXPECT_EQ(regress_ls(r.x.get(), r.y.get(), r.beta.get(), r.v.get(), retain), 0);
        EXPECT_NEAR(r.beta->data[0], 2.0 / 7, 1e-15);
        EXPECT_NEAR(r.beta->data[1], 5.0 / 7, 1e-15);
        // The variances are the bare diagonal of (X'X)^-1, not multiplied by a residual variance.
        EXPECT_NEAR(r.v->data[0], 39.0 / 35, 1e-15);
        EXPECT_NEAR(r.v->data[1], 4.0 / 35, 1e-15);
        // The fit must work on its own copies, because callers keep using X and y afterwards.
        EXPECT_EQ(stored_values(r.x.get()), (std::vector<double>{1, 1, 1, 2, 1, 3, 1, 5}));
        EXPECT_EQ(stored_values(r.y.get()), (std::vector<double>{1, 2, 2, 4}));

        // Leaving out the variances must not change beta by a single bit, so the two are compared
        // exactly.
        OwnedMatrix beta_only = regular_matrix(2, 1);
        EXPECT_EQ(regress_ls(r.x.get(), r.y.get(), beta_only.get(), nullptr, retain), 0);
        EXPECT_EQ(stored_values(beta_only.get()), stored_values(r.beta.get()));
    }
}

TEST(RegressLs, RankDeficiencyEndsSilentlyWithBetaUnwritten)
{
    for (int32_t retain : {0, 1}) {
        SmallRegression r;
        // The second column repeats the first, so X has rank 1 and no unique beta exists.
        OwnedMatrix twice = rows_matrix({{1, 1}, {2, 2}, {3, 3}, {5, 5}});
        CaptureStderr();
        EXPECT_EQ(regress_ls(twice.get(), r.y.get(), r.beta.get(), r.v.get(), retain), -1);
        EXPECT_EQ(GetCapturedStderr(), "");
        // On -1 both outputs still hold their 99s, so a caller must look at the return code before
        // reading them.
        EXPECT_EQ(stored_values(r.beta.get()), (std::vector<double>{99, 99}));
        EXPECT_EQ(stored_values(r.v.get()), (std::vector<double>{99, 99}));
    }
    regress_ls(nullptr, nullptr, nullptr, nullptr, 0);  // release what was retained
}

TEST(RegressLs, PassesOnTheRefusalsOfTheProducts)
{
    SmallRegression r;
    // Three responses against four rows of X: the product of X with y refuses, and regress_ls
    // returns that -2 with the product's own message.
    OwnedMatrix short_y = regular_matrix(3, 1, {1, 2, 2});
    CaptureStderr();
    EXPECT_EQ(regress_ls(r.x.get(), short_y.get(), r.beta.get(), nullptr, 0), -2);
    EXPECT_EQ(GetCapturedStderr(), "Mult/Reg: Transpose first, non-conformable\n");

    // X has two columns, so a beta of three rows does not conform. The refusal comes from a
    // different product than the one above, as its message shows.
    OwnedMatrix long_beta = regular_matrix(3, 1);
    CaptureStderr();
    EXPECT_EQ(regress_ls(r.x.get(), r.y.get(), long_beta.get(), nullptr, 0), -2);
    EXPECT_EQ(GetCapturedStderr(), "Mult, No tranposes, non-conformable matrices\n");

    EXPECT_EQ(regress_ls(nullptr, r.y.get(), r.beta.get(), nullptr, 0), -11);
}

// A full-rank problem of n rows and p columns (an intercept and p - 1
// random variables) with a random response.
struct Problem {
    OwnedMatrix x, y;
};

// Elements are drawn row by row, the variables before the response, so a seed fixes the whole
// problem. The standard leaves the algorithm of normal_distribution to the library, so tests
// should compare two fits of one problem rather than pin numbers drawn here. With p = 1 only the
// intercept column is filled.
Problem random_problem(unsigned seed, uint32_t n, uint32_t p)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Problem problem{regular_matrix(n, p), regular_matrix(n, 1)};
    for (uint32_t i = 0; i < n; i++) {
        problem.x->data[i * p] = 1.0;
        for (uint32_t j = 1; j < p; j++) problem.x->data[i * p + j] = normal(engine);
        problem.y->data[i] = normal(engine);
    }
    return problem;
}

// Repeated fits of changing shapes, with and without retaining and with and
// without variances: each must match a fit with fresh work matrices bit for
// bit, and none may step outside the work matrices' arrays (the sanitizer
// build checks that).
TEST(RegressLs, RetainedWorkMatricesFollowTheShapeOfEachFit)
{
    // Neighbouring steps differ in what the kept matrices must adapt to: the same shape again,
    // more rows (20 to 60), more columns (3 to 5), variances dropped and asked for again, a
    // smaller shape, and steps that keep nothing. Reordering them changes which transitions are
    // covered.
    struct Step {
        uint32_t n, p;
        bool variances;
        int32_t retain;
    } steps[] = {
        {20, 3, true, 1},  {20, 3, true, 1},  {60, 3, true, 1},  {60, 5, true, 1},
        {60, 5, false, 1}, {60, 5, true, 1},  {8, 2, true, 0},   {8, 2, true, 1},
        {200, 7, false, 1}, {200, 7, false, 1}, {5, 4, true, 1}, {30, 1, true, 0},
        {30, 1, true, 1},  {90, 6, true, 0},
    };
    unsigned seed = 1;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.n << " x " << s.p << " retain " << s.retain);
        Problem problem = random_problem(seed++, s.n, s.p);
        OwnedMatrix beta = regular_matrix(s.p, 1);
        OwnedMatrix v = regular_matrix(s.p, 1);
        Matrix *variances = s.variances ? v.get() : nullptr;
        // This fit meets whatever the previous step left: work matrices of that step's shape if it
        // retained, otherwise none.
        ASSERT_EQ(regress_ls(problem.x.get(), problem.y.get(), beta.get(), variances, s.retain), 0);

        // A rank-deficient fit of another shape, between fits of this one.
        OwnedMatrix twice = regular_matrix(s.n, 2);
        // Both columns hold 1, 2, 3, ..., so the fit must stop with -1. With retain set it also
        // leaves work matrices in a state that later fits have to cope with.
        for (uint32_t i = 0; i < s.n; i++) twice->data[2 * i] = twice->data[2 * i + 1] = i + 1.0;
        OwnedMatrix beta2 = regular_matrix(2, 1);
        EXPECT_EQ(regress_ls(twice.get(), problem.y.get(), beta2.get(), nullptr, s.retain), -1);

        // The reference, with fresh work matrices (this releases whatever is
        // retained).
        OwnedMatrix fresh_beta = regular_matrix(s.p, 1);
        OwnedMatrix fresh_v = regular_matrix(s.p, 1);
        ASSERT_EQ(regress_ls(problem.x.get(), problem.y.get(), fresh_beta.get(), fresh_v.get(), 0),
                  0);
        EXPECT_EQ(stored_values(beta.get()), stored_values(fresh_beta.get()));
        // Without variances v was never handed to the fit and still holds its initial zeros, so
        // comparing it would fail.
        if (s.variances) {
            EXPECT_EQ(stored_values(v.get()), stored_values(fresh_v.get()));
        }

        // Retain this step's shape again, so that the next step meets it.
        if (s.retain) {
            ASSERT_EQ(regress_ls(problem.x.get(), problem.y.get(), beta.get(), variances, 1), 0);
            EXPECT_EQ(stored_values(beta.get()), stored_values(fresh_beta.get()));
        }
    }
    regress_ls(nullptr, nullptr, nullptr, nullptr, 0);
}

TEST(RegressLs, WorkMatricesThatCannotBeMadeEndTheFitWithNoneRetained)
{
    // Q (and R) of this shape hold more elements than an allocation can
    // count; X is never read, so one element stands for its array.
    double element = 1.0;
    // 70000 x 70000 is 4,900,000,000 elements, more than the 4,294,967,295 a 32-bit count can
    // hold. The record is made without an array, so the test itself needs no such memory.
    OwnedMatrix x(make_matrix(70000, 70000, "X", STORAGE_REGULAR, ALLOC_RECORD_ONLY));
    // X needs a non-null array, or the fit would end with -11 for missing data before it tried to
    // allocate.
    x->data = &element;
    OwnedMatrix y = regular_matrix(70000, 1);
    OwnedMatrix beta = regular_matrix(70000, 1);
    CaptureStderr();
    EXPECT_EQ(regress_ls(x.get(), y.get(), beta.get(), nullptr, 1), -5);
    const std::string messages = GetCapturedStderr();
    // Only the tails of the messages are searched for. Finding both shows that R is still
    // attempted after Q has failed.
    EXPECT_NE(messages.find("failed on Q matrix\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("failed on R matrix\n"), std::string::npos) << messages;
    // Takes the borrowed address back before x is destroyed, since element is a local variable and
    // not an array x may release.
    x->data = nullptr;

    // A later retaining fit makes its own.
    SmallRegression r;
    EXPECT_EQ(regress_ls(r.x.get(), r.y.get(), r.beta.get(), r.v.get(), 1), 0);
    EXPECT_NEAR(r.beta->data[1], 5.0 / 7, 1e-15);
    regress_ls(nullptr, nullptr, nullptr, nullptr, 0);
}

struct WeightedFit {
    OwnedMatrix beta, v;
    int result;
};

// The scaled copies of X and y go into xw and yw, which must have the shapes of X and y; they and
// the weights die on return. Mind the argument order: regress_wls takes the variances before beta,
// regress_ls after it.
WeightedFit fit_weighted(const Problem &problem, const std::vector<double> &weights,
                         int32_t retain)
{
    const uint32_t n = problem.x->nrow, p = problem.x->ncol;
    OwnedMatrix w = regular_matrix(n, 1, weights);
    OwnedMatrix xw = regular_matrix(n, p), yw = regular_matrix(n, 1);
    WeightedFit fit{regular_matrix(p, 1), regular_matrix(p, 1), 0};
    fit.result = regress_wls(problem.x.get(), problem.y.get(), w.get(), fit.v.get(),
                             fit.beta.get(), xw.get(), yw.get(), retain);
    return fit;
}

TEST(RegressWls, EqualWeightsScaleOnlyTheVariances)
{
    Problem problem = random_problem(11, 40, 4);
    OwnedMatrix beta = regular_matrix(4, 1), v = regular_matrix(4, 1);
    ASSERT_EQ(regress_ls(problem.x.get(), problem.y.get(), beta.get(), v.get(), 0), 0);
    const std::vector<double> x_before = stored_values(problem.x.get());

    for (int32_t retain : {0, 1}) {
        // Dividing by 1.0 changes no bit, so this fit must equal the unweighted one exactly.
        WeightedFit ones = fit_weighted(problem, std::vector<double>(40, 1.0), retain);
        ASSERT_EQ(ones.result, 0);
        EXPECT_EQ(stored_values(ones.beta.get()), stored_values(beta.get()));
        EXPECT_EQ(stored_values(ones.v.get()), stored_values(v.get()));

        // Halving every row halves R exactly: the same beta, four times the
        // variances.
        WeightedFit twos = fit_weighted(problem, std::vector<double>(40, 2.0), retain);
        ASSERT_EQ(twos.result, 0);
        EXPECT_EQ(stored_values(twos.beta.get()), stored_values(beta.get()));
        for (uint32_t j = 0; j < 4; j++) EXPECT_EQ(twos.v->data[j], 4.0 * v->data[j]);
    }
    EXPECT_EQ(stored_values(problem.x.get()), x_before);
    regress_ls(nullptr, nullptr, nullptr, nullptr, 0);
}

// Unequal weights against the sweep of the weighted cross-product matrix,
// a different road to the same fit.
TEST(RegressWls, UnequalWeightsMatchTheSweptWeightedCrossProduct)
{
    const uint32_t n = 30, p = 3;
    Problem problem = random_problem(5, n, p);
    std::vector<double> weights(n);
    // Weights run 0.5, 1.25, ... up to 5.0 and start over at every seventh row. None is zero,
    // which matters because rows are divided by them.
    for (uint32_t i = 0; i < n; i++) weights[i] = 0.5 + (i % 7) * 0.75;
    WeightedFit fit = fit_weighted(problem, weights, 0);
    ASSERT_EQ(fit.result, 0);

    // Accumulates the 4 x 4 cross-product of the scaled [X y], relying on the zeros the matrix
    // starts with. Sweeping all but the last column leaves (X'X)^-1 in the leading 3 x 3 block and
    // beta in the last column.
    OwnedMatrix cross = regular_matrix(p + 1, p + 1);
    for (uint32_t i = 0; i < n; i++) {
        std::vector<double> row(p + 1);
        for (uint32_t j = 0; j < p; j++) row[j] = at(problem.x.get(), i, j) / weights[i];
        row[p] = problem.y->data[i] / weights[i];
        for (uint32_t a = 0; a <= p; a++)
            for (uint32_t b = 0; b <= p; b++) cross->data[a * (p + 1) + b] += row[a] * row[b];
    }
    // Success is 1 here, unlike the 0 of the regressions.
    ASSERT_EQ(sweep_all_but_last(cross.get()), 1);
    for (uint32_t j = 0; j < p; j++) {
        EXPECT_NEAR(fit.beta->data[j], at(cross.get(), j, p), 1e-12);
        EXPECT_NEAR(fit.v->data[j], at(cross.get(), j, j), 1e-12);
    }
}

TEST(RegressWls, RefusesWhatItCannotCopyOrScale)
{
    Problem problem = random_problem(3, 6, 2);
    OwnedMatrix beta = regular_matrix(2, 1);
    OwnedMatrix w = regular_matrix(6, 1, {1, 1, 1, 1, 1, 1});
    OwnedMatrix short_w = regular_matrix(5, 1, {1, 1, 1, 1, 1});
    OwnedMatrix no_w(make_matrix(6, 1, "none", STORAGE_REGULAR, ALLOC_RECORD_ONLY));
    OwnedMatrix xw = regular_matrix(6, 2), yw = regular_matrix(6, 1);
    // 2 x 6 holds the same 12 elements as 6 x 2, so it is the shape that gets refused, not the
    // size.
    OwnedMatrix wrong_xw = regular_matrix(2, 6);
    struct Case {
        const Matrix *w;
        Matrix *xw;
        int result;
        const char *message;
    } cases[] = {
        {w.get(), wrong_xw.get(), -2, "Can't copy matrices of different sizes\n"},
        {short_w.get(), xw.get(), -2, "Weighted regression: fewer weights or responses than rows\n"},
        {no_w.get(), xw.get(), -11, "Weighted regression: null weights or weights with no data\n"},
        {nullptr, xw.get(), -11, "Weighted regression: null weights or weights with no data\n"},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        EXPECT_EQ(regress_wls(problem.x.get(), problem.y.get(), c.w, nullptr, beta.get(), c.xw,
                              yw.get(), 0),
                  c.result);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        // beta starts at zero and must still be zero: a refused fit writes no coefficients.
        EXPECT_EQ(stored_values(beta.get()), (std::vector<double>{0, 0}));
    }
}

}  // namespace
