// QR by modified Gram-Schmidt and the Cholesky factor.
#include "quorbel.h"
#include "support/linalg_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Sizes are compared first because the loop indexes both vectors by the expected length. A failed
// ASSERT here leaves only this helper, so the calling test carries on with its later checks.
void expect_near_values(const std::vector<double> &actual, const std::vector<double> &expected,
                        double tol)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t p = 0; p < expected.size(); p++)
        EXPECT_NEAR(actual[p], expected[p], tol) << "at position " << p;
}

// Column i of a regular matrix dotted with column j.
double column_dot(const Matrix *m, uint32_t i, uint32_t j)
{
    // Elements are read through at() by row and column. With i equal to j the sum is the squared
    // length, so a normalised column gives 1; for two orthogonal columns it gives 0.
    double sum = 0.0;
    for (uint32_t r = 0; r < m->nrow; r++) sum += at(m, r, i) * at(m, r, j);
    return sum;
}

// Worked by hand: column 0 is (3, 4) with length 5, so q0 = (0.6, 0.8). Its dot product with
// column 1, (1, 2), is 0.6 + 1.6 = 2.2. Taking 2.2 * q0 away leaves (-0.32, 0.24) with length 0.4,
// so q1 = (-0.8, 0.6).
TEST(GramSchmidt, FactorsTheTwoByTwoExample)
{
    // R may be regular or packed upper. The packed form has no slot for (1, 0), which is why its
    // expected values are three instead of four.
    for (int32_t storage : {STORAGE_REGULAR, STORAGE_UPPER}) {
        OwnedMatrix x = rows_matrix({{3, 1}, {4, 2}});
        OwnedMatrix q = regular_matrix(2, 2);
        OwnedMatrix r(make_matrix(2, 2, "R", storage, ALLOC_ELEMENTS));
        if (storage == STORAGE_REGULAR) r->data[2] = 99;  // (1, 0) is cleared
        // The result is the index of the first dependent column, counted from 0, so -1 is what
        // says that every column was independent.
        EXPECT_EQ(gs(x.get(), q.get(), r.get(), 0), -1);
        EXPECT_EQ(stored_values(x.get()), (std::vector<double>{3, 1, 4, 2}));
        expect_near_values(stored_values(q.get()), {0.6, -0.8, 0.8, 0.6}, 1e-15);
        if (storage == STORAGE_REGULAR)
            expect_near_values(stored_values(r.get()), {5, 2.2, 0, 0.4}, 1e-15);
        else
            expect_near_values(stored_values(r.get()), {5, 2.2, 0.4}, 1e-15);
    }
    // Without Q the factor replaces X.
    OwnedMatrix x = rows_matrix({{3, 1}, {4, 2}});
    OwnedMatrix r = regular_matrix(2, 2);
    EXPECT_EQ(gs(x.get(), nullptr, r.get(), 0), -1);
    expect_near_values(stored_values(x.get()), {0.6, -0.8, 0.8, 0.6}, 1e-15);
}

// A column counts as dependent when the length left after removing the earlier columns is below
// 1e-10. The last two cases sit on either side of that limit: 1e-11 stops at column 1, while 1e-10
// itself still passes.
TEST(GramSchmidt, ReportsTheFirstDependentColumn)
{
    struct Case {
        std::vector<std::vector<double>> rows;
        int result;
    } cases[] = {
        {{{0, 1}, {0, 2}, {0, 3}}, 0},
        {{{1, 1}, {2, 2}, {3, 3}}, 1},
        {{{1, 2, 3}, {0, 1, 1}, {1, 0, 1}}, 2},  // column 2 = column 0 + column 1
        {{{1, 0}, {0, 1e-11}}, 1},
        {{{1, 0}, {0, 1e-10}}, -1},
    };
    for (const Case &c : cases) {
        OwnedMatrix x = rows_matrix(c.rows);
        OwnedMatrix q = regular_matrix(x->nrow, x->ncol);
        OwnedMatrix r = regular_matrix(x->ncol, x->ncol);
        CaptureStderr();
        EXPECT_EQ(gs(x.get(), q.get(), r.get(), 0), c.result);
        // Dependence is reported through the result alone; nothing may be printed for it.
        EXPECT_EQ(GetCapturedStderr(), "");
        // The columns before the failing one are finished.
        const uint32_t finished = c.result < 0 ? x->ncol : static_cast<uint32_t>(c.result);
        // With result 2, columns 0 and 1 must have unit length; with result 0 there is no finished
        // column to check.
        for (uint32_t i = 0; i < finished; i++) EXPECT_NEAR(column_dot(q.get(), i, i), 1.0, 1e-15);
        // The length that failed the limit is left on the diagonal of R, where a caller can read
        // it.
        if (c.result >= 0) {
            EXPECT_LT(at(r.get(), c.result, c.result), 1e-10);
        }
    }
}

TEST(GramSchmidt, LeadingColumnsOnlyLeaveTheRestOrthogonalButUnnormalised)
{
    OwnedMatrix x = rows_matrix({{1, 2, 0}, {1, 0, 3}, {1, 1, 1}, {1, 5, 2}});
    OwnedMatrix q = regular_matrix(4, 3);
    // The markers tell two effects apart: each 5 lies below the diagonal and must become 0, each
    // -7 lies in a row the call does not reach and must survive.
    OwnedMatrix r = regular_matrix(3, 3, {0, 0, 0, 5, -7, -7, 5, 5, -7});
    EXPECT_EQ(gs(x.get(), q.get(), r.get(), 1), -1);
    EXPECT_NEAR(column_dot(q.get(), 0, 0), 1.0, 1e-15);
    EXPECT_NEAR(column_dot(q.get(), 0, 1), 0.0, 1e-15);
    EXPECT_NEAR(column_dot(q.get(), 0, 2), 0.0, 1e-15);
    // Column 1 minus its mean (column 0 is constant): 2, 0, 1, 5 -> 0, -2, -1, 3.
    expect_near_values({at(q.get(), 0, 1), at(q.get(), 1, 1), at(q.get(), 2, 1), at(q.get(), 3, 1)},
                       {0, -2, -1, 3}, 1e-15);
    // Row 0 of R filled, later rows' upper parts untouched, lower part cleared.
    expect_near_values(stored_values(r.get()), {2, 4, 3, 0, -7, -7, 0, 0, -7}, 1e-15);
}

// The codes separate the causes: -2 for dimensions that do not fit, -6 for a storage kind that is
// not accepted, -11 for a missing R.
TEST(GramSchmidt, RefusesOperandsOfAnotherShapeOrKind)
{
    OwnedMatrix x = regular_matrix(3, 2, {1, 0, 0, 1, 1, 1});
    OwnedMatrix q = regular_matrix(3, 2);
    OwnedMatrix r = regular_matrix(2, 2);
    OwnedMatrix short_q = regular_matrix(2, 2);
    OwnedMatrix small_r = regular_matrix(1, 1);
    OwnedMatrix packed_x = packed_matrix(2, STORAGE_UPPER, {1, 0, 1});
    EXPECT_EQ(gs(x.get(), short_q.get(), r.get(), 0), -2);
    EXPECT_EQ(gs(x.get(), q.get(), small_r.get(), 0), -2);
    EXPECT_EQ(gs(packed_x.get(), nullptr, r.get(), 0), -6);
    EXPECT_EQ(gs(x.get(), q.get(), nullptr, 0), -11);
    // Each refusal has to come before the first write, so X still holds its input.
    EXPECT_EQ(stored_values(x.get()), (std::vector<double>{1, 0, 0, 1, 1, 1}));
}

// A result of 0 means the factor is complete; otherwise it is -(row + 1) for the row whose pivot
// failed, so -1 is row 0 and -2 is row 1.
struct CholeskyCase {
    std::vector<std::vector<double>> rows;
    int result;
    std::vector<double> factor;  // regular layout, as far as it was computed
};

class CholeskyExamples : public testing::TestWithParam<CholeskyCase> {};

TEST_P(CholeskyExamples, FactorsOrStopsAtTheFailingRow)
{
    const CholeskyCase c = GetParam();
    OwnedMatrix a = rows_matrix(c.rows);
    // Copied before the first call, to show that A is left alone when a separate U is given.
    const std::vector<double> input = stored_values(a.get());
    OwnedMatrix u = regular_matrix(a->nrow, a->ncol);
    CaptureStderr();
    EXPECT_EQ(Cholesky(a.get(), u.get()), c.result);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(stored_values(a.get()), input);
    expect_near_values(stored_values(u.get()), c.factor, 1e-15);

    // In place, the factor replaces A.
    EXPECT_EQ(Cholesky(a.get(), nullptr), c.result);
    // After a failure A is partly overwritten, and its contents are not checked. After success the
    // whole regular layout is compared, so the part below the diagonal must have been cleared too.
    if (c.result == 0) expect_near_values(stored_values(a.get()), c.factor, 1e-15);
}

// The limit applies to the pivot before its square root: 1e-10 fails and stays in U as it is,
// 2e-10 passes and its root is stored. In the 3 by 3 case row 0 is 3, 3/3 = 1, 6/3 = 2; row 1 is
// sqrt(5 - 1) = 2 and (4 - 1*2)/2 = 1; the last pivot is sqrt(14 - 4 - 1) = 3.
INSTANTIATE_TEST_SUITE_P(
    Examples, CholeskyExamples,
    testing::Values(CholeskyCase{{{4, 2}, {2, 5}}, 0, {2, 1, 0, 2}},
                    CholeskyCase{{{0, 1}, {1, 1}}, -1, {0, 0, 0, 0}},
                    // A pivot of exactly 0 stays in U(1, 1).
                    CholeskyCase{{{1, 1}, {1, 1}}, -2, {1, 1, 0, 0}},
                    CholeskyCase{{{1, 0}, {0, 1e-10}}, -2, {1, 0, 0, 1e-10}},
                    CholeskyCase{{{1, 0}, {0, 2e-10}}, 0, {1, 0, 0, std::sqrt(2e-10)}},
                    // Only the upper triangle is read.
                    CholeskyCase{{{9, 3, 6}, {-100, 5, 4}, {-100, -100, 14}},
                                 0,
                                 {3, 1, 2, 0, 2, 1, 0, 0, 3}}));

TEST(Cholesky, PackedOperandsGiveTheRegularFactor)
{
    OwnedMatrix a = rows_matrix({{9, 3, 6}, {3, 5, 4}, {6, 4, 14}});
    OwnedMatrix regular_u = regular_matrix(3, 3);
    // The regular factor is the reference for the symmetric case below, so the test stops here if
    // it cannot be made.
    ASSERT_EQ(Cholesky(a.get(), regular_u.get()), 0);
    // The upper factor packed column by column.
    const std::vector<double> packed_factor = {3, 1, 2, 2, 1, 3};

    OwnedMatrix packed_u = packed_matrix(3, STORAGE_UPPER);
    EXPECT_EQ(Cholesky(a.get(), packed_u.get()), 0);
    EXPECT_EQ(stored_values(packed_u.get()), packed_factor);

    // A packed symmetric A stores (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
    OwnedMatrix symmetric = packed_matrix(3, STORAGE_SYMMETRIC, {9, 3, 5, 6, 4, 14});
    OwnedMatrix u = regular_matrix(3, 3);
    EXPECT_EQ(Cholesky(symmetric.get(), u.get()), 0);
    // Compared exactly, without a tolerance: the storage of A must not change the arithmetic
    // result.
    EXPECT_EQ(stored_values(u.get()), stored_values(regular_u.get()));

    // The upper triangle packed by columns lists the same six numbers as the symmetric matrix
    // packed by rows. Being of the factor's own kind, it can be overwritten in place.
    OwnedMatrix upper = packed_matrix(3, STORAGE_UPPER, {9, 3, 5, 6, 4, 14});
    EXPECT_EQ(Cholesky(upper.get(), nullptr), 0);
    EXPECT_EQ(stored_values(upper.get()), packed_factor);
}

// A may be regular, packed upper or packed symmetric, and the factor needs a regular or packed
// upper destination. Both must be square and of the same order.
TEST(Cholesky, RefusesOtherKindsAndShapes)
{
    OwnedMatrix lower = packed_matrix(2, STORAGE_LOWER, {4, 2, 5});
    OwnedMatrix symmetric = packed_matrix(2, STORAGE_SYMMETRIC, {4, 2, 5});
    OwnedMatrix a = rows_matrix({{4, 2}, {2, 5}});
    OwnedMatrix u = regular_matrix(2, 2);
    OwnedMatrix wide = regular_matrix(2, 3);
    EXPECT_EQ(Cholesky(lower.get(), u.get()), -6);
    EXPECT_EQ(Cholesky(symmetric.get(), nullptr), -6);  // no room for an upper factor
    EXPECT_EQ(Cholesky(a.get(), symmetric.get()), -6);
    EXPECT_EQ(Cholesky(wide.get(), nullptr), -2);
    EXPECT_EQ(Cholesky(a.get(), wide.get()), -2);
    EXPECT_EQ(Cholesky(nullptr, u.get()), -11);
    // U was the destination in the refused calls with the lower A and the null A, and neither may
    // have written to it.
    EXPECT_EQ(stored_values(u.get()), (std::vector<double>{0, 0, 0, 0}));
}

}  // namespace
