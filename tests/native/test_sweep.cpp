// The sweep operator, inversion and the diagonal operations.
#include "quorbel.h"
#include "support/linalg_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using quorbel_test::at;
using quorbel_test::OwnedMatrix;
using quorbel_test::packed_matrix;
using quorbel_test::random_well_conditioned;
using quorbel_test::regular_matrix;
using quorbel_test::rows_matrix;
using quorbel_test::stored_values;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Compares in storage order, so a packed matrix is checked against its stored triangle and a
// regular one row by row. For a 2 x 2 regular matrix, position 2 is element (1,0).
void expect_near_matrix(const Matrix *m, const std::vector<double> &expected, double tol)
{
    // A failed ASSERT returns from this helper only, before the loop could index past the shorter
    // array; the calling test goes on.
    ASSERT_EQ(stored_values(m).size(), expected.size());
    for (size_t p = 0; p < expected.size(); p++)
        EXPECT_NEAR(m->data[p], expected[p], tol) << "at position " << p;
}

// Largest |(A B - I)(i, j)| for two regular n x n matrices.
double distance_from_identity(const Matrix *a, const Matrix *b)
{
    // The product takes its shape from both operands, so the arguments are left unchanged and can
    // be compared again afterwards.
    OwnedMatrix product = regular_matrix(a->nrow, b->ncol);
    EXPECT_EQ(matrix_multiply(a, b, product.get(), TRANSPOSE_NONE), 0);
    double worst = 0.0;
    for (uint32_t i = 0; i < a->nrow; i++)
        for (uint32_t j = 0; j < b->ncol; j++)
            worst = std::fmax(worst, std::fabs(at(product.get(), i, j) - (i == j ? 1.0 : 0.0)));
    return worst;
}

// The cross-product matrix of [1 x y] for x = 1, 2, 3, 5 and y = 1, 2, 2, 4.
OwnedMatrix regression_cross_product()
{
    // The column of ones comes first and y last, the order sweep_all_but_last needs to treat y as
    // the response. The entries are sums over the four points: 4 is the count, 11 and 9 the sums
    // of x and y, 39 = 1 + 4 + 9 + 25, 31 the sum of xy and 25 the sum of y squared.
    return rows_matrix({{4, 11, 9}, {11, 39, 31}, {9, 31, 25}});
}

TEST(Sweep, EveryColumnOfASymmetricMatrixLeavesItsInverse)
{
    // The determinant is 4(30 - 9) - 2(12 - 3) + 1(6 - 5) = 67, which is why the integer cofactors
    // below are divided by 67.
    OwnedMatrix a = rows_matrix({{4, 2, 1}, {2, 5, 3}, {1, 3, 6}});
    // A null mask means that every column is swept; success is 0 here, whereas sweep_all_but_last
    // reports success as 1.
    EXPECT_EQ(sweep(a.get(), nullptr), 0);
    std::vector<double> expected = {21, -9, 1, -9, 23, -10, 1, -10, 16};
    for (double &e : expected) e /= 67.0;
    expect_near_matrix(a.get(), expected, 1e-15);
}

TEST(Sweep, InvertsNonSymmetricMatrices)
{
    for (uint32_t n : {2u, 5u, 9u}) {
        OwnedMatrix original = random_well_conditioned(n, n);
        // The sweep overwrites its operand, so it gets a copy and the original stays available for
        // the product check.
        OwnedMatrix a = regular_matrix(n, n, stored_values(original.get()));
        EXPECT_EQ(sweep(a.get(), nullptr), 0);
        EXPECT_LT(distance_from_identity(original.get(), a.get()), 1e-14) << n;
    }
}

TEST(Sweep, AllButLastLeavesTheRegressionFit)
{
    // The leading block has determinant 4 * 39 - 11 * 11 = 35. The intercept is (39 * 9 - 11 * 31)
    // / 35 = 2/7, the slope (4 * 31 - 11 * 9) / 35 = 5/7, and the residual sum of squares 25 - 9 *
    // 2/7 - 31 * 5/7 = 2/7.
    OwnedMatrix a = regression_cross_product();
    EXPECT_EQ(sweep_all_but_last(a.get()), 1);
    // (X'X)^-1 in the leading block, the coefficients in the last column,
    // their negatives in the last row, the residual sum of squares last.
    expect_near_matrix(a.get(),
                       {39.0 / 35, -11.0 / 35, 2.0 / 7, -11.0 / 35, 4.0 / 35, 5.0 / 7, -2.0 / 7,
                        -5.0 / 7, 2.0 / 7},
                       1e-14);
}

TEST(Sweep, AMaskedColumnStaysAndASecondSweepRestores)
{
    const std::vector<double> values = stored_values(regression_cross_product().get());
    OwnedMatrix a = regression_cross_product();
    // A nonzero entry selects the column to sweep; a zero leaves that column out as a pivot,
    // though its elements are still updated.
    const int32_t only_column_1[] = {0, 1, 0};
    EXPECT_EQ(sweep(a.get(), only_column_1), 0);
    // Column 1 alone: the pivot row divided by 39, the others reduced.
    EXPECT_DOUBLE_EQ(at(a.get(), 1, 1), 1.0 / 39);
    EXPECT_DOUBLE_EQ(at(a.get(), 0, 0), 4.0 - 11.0 * 11.0 / 39);
    // The pivot column is divided by the pivot and changes sign, while the pivot row keeps its
    // sign. This asymmetry is what lets a repeated sweep undo the first.
    EXPECT_DOUBLE_EQ(at(a.get(), 0, 1), -11.0 / 39);
    EXPECT_DOUBLE_EQ(at(a.get(), 1, 2), 31.0 / 39);
    // The pivot is now 1/39, so the row element 31/39 becomes 31 again, -11/39 becomes 11, and
    // (0,0) gets back the 121/39 it lost. Rounding on the way is why the comparison has a
    // tolerance.
    EXPECT_EQ(sweep(a.get(), only_column_1), 0);
    expect_near_matrix(a.get(), values, 1e-13);
}

// One pivot value near the tolerance and the code sweep must return for it.
struct PivotCase {
    double pivot;
    int result;
};

class SweepPivot : public testing::TestWithParam<PivotCase> {};

// The pivot tolerance is 1e-10 on the absolute value, strictly below.
TEST_P(SweepPivot, RefusesOnlyPivotsStrictlyBelowTheTolerance)
{
    const PivotCase c = GetParam();
    // With zeros off the diagonal, sweeping column 0 leaves the second pivot exactly as given, so
    // the boundary value reaches the check without rounding.
    OwnedMatrix a = rows_matrix({{2, 0}, {0, c.pivot}});
    CaptureStderr();
    EXPECT_EQ(sweep(a.get(), nullptr), c.result);
    const std::string message = GetCapturedStderr();
    // Column 0 was swept before column 1 was looked at.
    EXPECT_EQ(at(a.get(), 0, 0), 0.5);
    if (c.result == -8) {
        // A refused pivot keeps its value, but the columns swept before it are not put back: after
        // -8 the matrix is partly swept and no longer holds the input.
        EXPECT_EQ(message, "Sweep too small at column 1\n");
        EXPECT_EQ(at(a.get(), 1, 1), c.pivot);
    } else {
        EXPECT_EQ(message, "");
        EXPECT_EQ(at(a.get(), 1, 1), 1.0 / c.pivot);
    }
}

// The values lie on both sides of the tolerance and of zero. A magnitude of exactly 1e-10 is
// accepted with either sign, which a "less than or equal" comparison would break.
INSTANTIATE_TEST_SUITE_P(Boundaries, SweepPivot,
                         testing::Values(PivotCase{1e-11, -8}, PivotCase{-1e-11, -8},
                                         PivotCase{0.0, -8}, PivotCase{1e-10, 0},
                                         PivotCase{-1e-10, 0}));

TEST(Sweep, RefusesWhatItCannotWorkOn)
{
    struct Case {
        OwnedMatrix a;
        int result;
        const char *message;
    };
    // Each row pairs an operand with the code and the exact message that both entry points must
    // give, so the same table serves sweep and sweep_all_but_last.
    Case cases[] = {
        {packed_matrix(2, STORAGE_SYMMETRIC, {1, 0, 1}), -6, "Can't sweep non-regular matrix\n"},
        {packed_matrix(2, STORAGE_UPPER, {1, 0, 1}), -6, "Can't sweep non-regular matrix\n"},
        // Three columns of two rows would be swept past the array.
        {regular_matrix(2, 3, {1, 0, 0, 0, 1, 0}), -2, "Can't sweep non-square matrix\n"},
        {OwnedMatrix(make_matrix(2, 2, "none", STORAGE_REGULAR, ALLOC_RECORD_ONLY)), -11,
         "Can't sweep null matrix or one with no data\n"},
        {nullptr, -11, "Can't sweep null matrix or one with no data\n"},
    };
    for (Case &c : cases) {
        // Operands that are null or have no data leave this empty, which also tells the last check
        // of the loop to skip them.
        const std::vector<double> before = c.a && c.a->data ? stored_values(c.a.get())
                                                            : std::vector<double>{};
        CaptureStderr();
        EXPECT_EQ(sweep(c.a.get(), nullptr), c.result);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        CaptureStderr();
        // This works on the same operand right after sweep refused it, and the values are compared
        // after both calls, so neither refusal may write to the matrix.
        EXPECT_EQ(sweep_all_but_last(c.a.get()), c.result);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        if (!before.empty()) {
            EXPECT_EQ(stored_values(c.a.get()), before);
        }
    }
}

TEST(SweepAllButLast, PassesOnAPivotFailureAndHandlesEdgeSizes)
{
    // Sweeping column 0 turns (1,1) into 1 - 1 * 1 / 1 = 0, below the tolerance. The -8 has to
    // come through in place of the usual 1.
    OwnedMatrix singular = rows_matrix({{1, 1, 0}, {1, 1, 0}, {0, 0, 1}});
    CaptureStderr();
    EXPECT_EQ(sweep_all_but_last(singular.get()), -8);
    EXPECT_EQ(GetCapturedStderr(), "Sweep too small at column 1\n");

    // One column: nothing but the last, so nothing changes.
    OwnedMatrix one = rows_matrix({{5}});
    EXPECT_EQ(sweep_all_but_last(one.get()), 1);
    EXPECT_EQ(at(one.get(), 0, 0), 5.0);
    // No columns: nothing to sweep.
    OwnedMatrix none = regular_matrix(0, 0);
    EXPECT_EQ(sweep_all_but_last(none.get()), 1);
}

TEST(MatrixInvert, SweepsACopyOrTheMatrixItself)
{
    OwnedMatrix original = random_well_conditioned(7, 4);
    OwnedMatrix a = regular_matrix(4, 4, stored_values(original.get()));
    OwnedMatrix b = regular_matrix(4, 4);
    // The last argument is 1, yet the whole regular matrix is inverted: leaving out the last row
    // and column applies to upper triangles.
    EXPECT_EQ(matrix_invert(a.get(), b.get(), 1), 0);
    EXPECT_EQ(stored_values(a.get()), stored_values(original.get()));
    EXPECT_LT(distance_from_identity(original.get(), b.get()), 1e-14);

    // Without a target the operand itself is replaced. Exact equality with b holds because both
    // calls start from the same values and do the same arithmetic.
    EXPECT_EQ(matrix_invert(a.get(), nullptr, 0), 0);
    EXPECT_EQ(stored_values(a.get()), stored_values(b.get()));
}

TEST(MatrixInvert, PassesOnTheRefusalsOfTheCopyAndTheSweep)
{
    OwnedMatrix symmetric = packed_matrix(2, STORAGE_SYMMETRIC, {1, 0, 1});
    OwnedMatrix b = regular_matrix(2, 2);
    CaptureStderr();
    // With a target the copy comes first, so its refusal is the one reported; the same operand
    // without a target below gets as far as the sweep and fails there with another message.
    EXPECT_EQ(matrix_invert(symmetric.get(), b.get(), 0), -6);
    EXPECT_EQ(GetCapturedStderr(), "Can't copy from a symmetric matrix (yet).\n");
    CaptureStderr();
    EXPECT_EQ(matrix_invert(symmetric.get(), nullptr, 0), -6);
    EXPECT_EQ(GetCapturedStderr(), "Can't sweep non-regular matrix\n");

    OwnedMatrix small = regular_matrix(3, 3);
    CaptureStderr();
    EXPECT_EQ(matrix_invert(rows_matrix({{1, 2}, {3, 4}}).get(), small.get(), 0), -2);
    EXPECT_EQ(GetCapturedStderr(), "Can't copy matrices of different sizes\n");

    // The second row is twice the first, so the second pivot becomes 4 - 2 * 2 / 1 = 0.
    OwnedMatrix singular = rows_matrix({{1, 2}, {2, 4}});
    CaptureStderr();
    EXPECT_EQ(matrix_invert(singular.get(), nullptr, 0), -8);
    EXPECT_EQ(GetCapturedStderr(), "Sweep too small at column 1\n");
}

TEST(InvertUpperTriangle, InvertsInThePackedLayout)
{
    // Diagonal (2, 4), off-diagonal 1, stored as (0,0), (0,1), (1,1).
    OwnedMatrix a = packed_matrix(2, STORAGE_UPPER, {2, 1, 4});
    // Upper storage is sent to the triangle inversion, since sweep would refuse it with -6. The
    // off-diagonal result is -1 / (2 * 4) = -0.125; these values are exact in binary, so equality
    // is tested without a tolerance.
    EXPECT_EQ(matrix_invert(a.get(), nullptr, 0), 0);
    EXPECT_EQ(stored_values(a.get()), (std::vector<double>{0.5, -0.125, 0.25}));

    // Into a second triangle, the first left as it was.
    OwnedMatrix source = packed_matrix(2, STORAGE_UPPER, {2, 1, 4});
    OwnedMatrix target = packed_matrix(2, STORAGE_UPPER);
    EXPECT_EQ(invert_upper_triangle(source.get(), target.get(), 0), 0);
    EXPECT_EQ(stored_values(source.get()), (std::vector<double>{2, 1, 4}));
    EXPECT_EQ(stored_values(target.get()), (std::vector<double>{0.5, -0.125, 0.25}));
}

TEST(InvertUpperTriangle, FlagOneLeavesTheLastRowAndColumn)
{
    // Stored (0,0), (0,1), (1,1), (0,2), (1,2), (2,2).
    OwnedMatrix a = packed_matrix(3, STORAGE_UPPER, {2, 1, 4, 7, 8, 9});
    // Only the leading 2 x 2 triangle is inverted. The last column occupies stored positions 3 to
    // 5, so 7, 8 and 9 must come back untouched.
    EXPECT_EQ(matrix_invert(a.get(), nullptr, 1), 0);
    EXPECT_EQ(stored_values(a.get()), (std::vector<double>{0.5, -0.125, 0.25, 7, 8, 9}));
}

TEST(InvertUpperTriangle, AgreesWithTheProductOnLargerTriangles)
{
    const uint32_t n = 7;
    OwnedMatrix full = random_well_conditioned(3, n);
    OwnedMatrix triangle = packed_matrix(n, STORAGE_UPPER);
    // Column j starts at j(j+1)/2, so element (1,2) goes to position 3 + 1 = 4. Elements below the
    // diagonal of the full matrix are dropped.
    for (uint32_t j = 0; j < n; j++)
        for (uint32_t i = 0; i <= j; i++) triangle->data[j * (j + 1) / 2 + i] = at(full.get(), i, j);
    OwnedMatrix inverse = packed_matrix(n, STORAGE_UPPER);
    ASSERT_EQ(invert_upper_triangle(triangle.get(), inverse.get(), 0), 0);
    OwnedMatrix product = regular_matrix(n, n);
    ASSERT_EQ(matrix_multiply(triangle.get(), inverse.get(), product.get(), TRANSPOSE_NONE), 0);
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++)
            EXPECT_NEAR(at(product.get(), i, j), i == j ? 1.0 : 0.0, 1e-15);
}

TEST(InvertUpperTriangle, StopsSilentlyAtASmallDiagonalElement)
{
    // (1,1) is 1e-11: column 2 is inverted first, then the walk stops.
    OwnedMatrix a = packed_matrix(3, STORAGE_UPPER, {2, 1, 1e-11, 0, 0, 4});
    CaptureStderr();
    // A small diagonal element gives -2 here and no message, unlike the -8 and the text of sweep.
    // The walk runs from the last column to the first, so on failure the later columns are already
    // inverted and the earlier ones still hold the input.
    EXPECT_EQ(matrix_invert(a.get(), nullptr, 0), -2);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(stored_values(a.get()), (std::vector<double>{2, 1, 1e-11, 0, 0, 0.25}));

    // The comparison is strict here as well: 1e-10 itself is inverted.
    OwnedMatrix boundary = packed_matrix(1, STORAGE_UPPER, {1e-10});
    EXPECT_EQ(invert_upper_triangle(boundary.get(), nullptr, 0), 0);
    EXPECT_EQ(boundary->data[0], 1e10);
}

TEST(InvertUpperTriangle, RefusesOperandsOfAnotherOrder)
{
    // A packed record holds nrow(nrow+1)/2 elements; a walk by a larger
    // ncol, or into a smaller target, would leave the arrays.
    OwnedMatrix wide(make_matrix(2, 3, "wide", STORAGE_UPPER, ALLOC_ELEMENTS));
    // The 2-row record holds 3 elements, while a walk over 3 columns would reach 6.
    EXPECT_EQ(invert_upper_triangle(wide.get(), nullptr, 0), -2);
    OwnedMatrix a = packed_matrix(3, STORAGE_UPPER, {1, 0, 1, 0, 0, 1});
    OwnedMatrix small = packed_matrix(2, STORAGE_UPPER);
    EXPECT_EQ(invert_upper_triangle(a.get(), small.get(), 0), -2);
    // The sizes are compared before anything is written, so the target keeps its zeros.
    EXPECT_EQ(stored_values(small.get()), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(invert_upper_triangle(nullptr, nullptr, 0), -11);
}

TEST(InvertDiagonal, ChecksEveryElementBeforeChangingAny)
{
    // The limit is coarser than that of sweep: 1e-8 passes here, but -1e-9, whose magnitude is
    // above 1e-10, is refused below.
    OwnedMatrix a = rows_matrix({{2, 3}, {5, 1e-8}});
    EXPECT_EQ(invert_diagonal(a.get()), 1);
    EXPECT_EQ(stored_values(a.get()), (std::vector<double>{0.5, 3, 5, 1e8}));

    // The bad element comes last on purpose: a function that inverted as it checked would already
    // have turned the 2 into 0.5.
    OwnedMatrix small = rows_matrix({{2, 3}, {5, -1e-9}});
    CaptureStderr();
    EXPECT_EQ(invert_diagonal(small.get()), -8);
    EXPECT_EQ(GetCapturedStderr(), "Invert-diagonal: some entry is too small\n");
    EXPECT_EQ(stored_values(small.get()), (std::vector<double>{2, 3, 5, -1e-9}));

    OwnedMatrix wide = regular_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    CaptureStderr();
    EXPECT_EQ(invert_diagonal(wide.get()), -2);
    EXPECT_EQ(GetCapturedStderr(), "Can't do invert-diagonal on non-square matrix\n");

    OwnedMatrix empty = regular_matrix(0, 0);
    EXPECT_EQ(invert_diagonal(empty.get()), 1);
    // A packed matrix keeps its diagonal at i(i+1)/2 + i.
    OwnedMatrix packed = packed_matrix(2, STORAGE_SYMMETRIC, {4, 7, 8});
    EXPECT_EQ(invert_diagonal(packed.get()), 1);
    EXPECT_EQ(stored_values(packed.get()), (std::vector<double>{0.25, 7, 0.125}));
}

TEST(DivideByRootBeforeAndAfter, TurnsACovarianceIntoACorrelation)
{
    OwnedMatrix a = rows_matrix({{4, 2, -3}, {2, 9, 1.5}, {-3, 1.5, 16}});
    // The divisors are a separate copy because the division overwrites the diagonal of a, which
    // later elements would still need.
    OwnedMatrix d = regular_matrix(3, 3, stored_values(a.get()));
    // Element (i,j) is divided by the roots of d(i,i) and d(j,j): 2 / (2 * 3) = 2/6, -3 / (2 * 4)
    // = -3/8 and 1.5 / (3 * 4) = 1.5/12.
    EXPECT_EQ(divide_by_root_before_and_after(a.get(), d.get()), 1);
    expect_near_matrix(a.get(), {1, 2.0 / 6, -3.0 / 8, 2.0 / 6, 1, 1.5 / 12, -3.0 / 8, 1.5 / 12, 1},
                       1e-16);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(at(a.get(), i, i), 1.0);

    // The stored triangle of a packed matrix, by its own rows and columns.
    OwnedMatrix packed = packed_matrix(2, STORAGE_SYMMETRIC, {4, 2, 9});
    OwnedMatrix divisors = rows_matrix({{4, 0}, {0, 9}});
    EXPECT_EQ(divide_by_root_before_and_after(packed.get(), divisors.get()), 1);
    expect_near_matrix(packed.get(), {1, 2.0 / 6, 1}, 1e-16);
}

TEST(DivideByRootBeforeAndAfter, RefusesMissingOrShortDivisors)
{
    OwnedMatrix a = rows_matrix({{4, 2}, {2, 9}});
    OwnedMatrix no_data(make_matrix(2, 2, "none", STORAGE_REGULAR, ALLOC_RECORD_ONLY));
    // One row gives a single diagonal element, too few for the two rows of a, even though the
    // column count agrees.
    OwnedMatrix short_diagonal = regular_matrix(1, 2, {1, 1});
    struct Case {
        const Matrix *d;
        int result;
        const char *message;
    } cases[] = {
        {nullptr, -11, "Can't <divide by root before and after>: null matrix\n"},
        {no_data.get(), -11, "Can't <divide by root before and after>: matrix has no data\n"},
        {short_diagonal.get(), -2, "Can't <divide by root before and after>: sizes don't agree\n"},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        EXPECT_EQ(divide_by_root_before_and_after(a.get(), c.d), c.result);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        // Each refusal leaves a as it was, so the same matrix can serve the next case.
        EXPECT_EQ(stored_values(a.get()), (std::vector<double>{4, 2, 2, 9}));
    }
}

TEST(MatrixRidge, AddsAlongTheDiagonalOnly)
{
    // Rows are stored one after another, so the diagonal of this 3 x 2 matrix is at positions 0
    // and 3; the third row has no diagonal element and stays 5, 6.
    OwnedMatrix a = regular_matrix(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(matrix_ridge(a.get(), 0.5), 1);
    EXPECT_EQ(stored_values(a.get()), (std::vector<double>{1.5, 2, 3, 4.5, 5, 6}));
    OwnedMatrix packed = packed_matrix(2, STORAGE_UPPER, {1, 2, 3});
    EXPECT_EQ(matrix_ridge(packed.get(), 1.0), 1);
    EXPECT_EQ(stored_values(packed.get()), (std::vector<double>{2, 2, 4}));
}

}  // namespace
