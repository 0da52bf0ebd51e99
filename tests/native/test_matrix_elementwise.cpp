// Element-wise operations: addition, scaling, comparison with its running
// maximum, sum, mean, minimum, the symmetry test and the squared distance.
#include "support/matrix_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using quorbel_test::expect_refusals;
using quorbel_test::matrix_of;
using quorbel_test::OwnedMatrix;
using quorbel_test::record_only;
using quorbel_test::stderr_of;
using quorbel_test::stored_elements;
using V = std::vector<double>;

// An op code other than 2 is expected to add, not to be refused: 1, 0, 7 and -2 all give the same
// sum.
TEST(MatrixAdd, OnlyCodeTwoSubtracts)
{
    for (int32_t op : {2, 1, 0, 7, -2}) {
        // The matrices are built anew for each code, so no pass can lean on values left by the one
        // before.
        auto a = matrix_of(2, 2, STORAGE_REGULAR, {10, 20, 30, 40});
        auto b = matrix_of(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
        // The result starts as zeros, and since no expected value is zero, an element the call
        // skipped would show up.
        auto result = matrix_of(2, 2, STORAGE_REGULAR, V(4, 0.0));
        EXPECT_EQ(matrix_add(a.get(), b.get(), result.get(), op), 0);
        // The first element tells the two operations apart: 10 - 1 = 9 for code 2, 10 + 1 = 11 for
        // the others.
        const V expected = op == 2 ? V{9, 18, 27, 36} : V{11, 22, 33, 44};
        EXPECT_EQ(stored_elements(result.get()), expected) << op;
        // With a separate result, the first operand must come through the call unchanged.
        EXPECT_EQ(stored_elements(a.get()), (V{10, 20, 30, 40}));
    }
}

TEST(MatrixAdd, NullResultIsTheFirstOperandAndPackedCount)
{
    // The upper triangles' arrays hold exactly six values.
    auto a = matrix_of(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    // The second operand runs backwards, so the differences go from 1 - 6 = -5 up to 6 - 1 = 5 and
    // each stored position has its own expected value.
    auto b = matrix_of(3, 3, STORAGE_UPPER, {6, 5, 4, 3, 2, 1});
    // The order of the two additions matters: this one overwrites a with a - b, and the next adds
    // that difference to the still unchanged b.
    EXPECT_EQ(matrix_add(a.get(), b.get(), nullptr, 2), 0);
    EXPECT_EQ(stored_elements(a.get()), (V{-5, -3, -1, 1, 3, 5}));
    // The result may be the second operand.
    EXPECT_EQ(matrix_add(a.get(), b.get(), b.get(), 1), 0);
    // Adding b to a - b brings back the values a began with: -5 + 6 = 1 at the front, 5 + 1 = 6 at
    // the end. It also shows that each element of b is read before it is overwritten.
    EXPECT_EQ(stored_elements(b.get()), (V{1, 2, 3, 4, 5, 6}));
}

// Three different refusals share the code -2, so the message has to tell them apart. A null
// operand and an operand without data share both the code -11 and the message.
TEST(MatrixAdd, Refusals)
{
    auto a = matrix_of(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    // Differs from a in its column count only, so a test of the rows alone would let it pass.
    auto wide = matrix_of(2, 3, STORAGE_REGULAR, V(6, 1.0));
    // Has the dimensions of a, which leaves the storage kind as the one ground for refusal.
    auto packed = matrix_of(2, 2, STORAGE_LOWER, {1, 2, 3});
    // Three slots for a sum of four elements. The refusal is about room, as the message says.
    auto small = matrix_of(1, 3, STORAGE_REGULAR, V(3, 9.0));
    // The dimensions match those of a, so the missing data is what the call must object to.
    auto no_data = record_only(2, 2);
    expect_refusals({
        {"dimensions differ", [&] { return matrix_add(a.get(), wide.get(), nullptr, 1); }, -2,
         "Matrix add, non-conformable matrices\n", {a.get(), wide.get()}},
        {"storage differs", [&] { return matrix_add(a.get(), packed.get(), nullptr, 1); }, -2,
         "Matrix add, unequal storage\n", {a.get(), packed.get()}},
        {"result too small", [&] { return matrix_add(a.get(), a.get(), small.get(), 1); }, -2,
         "Matrix add, result has room for fewer elements\n", {a.get(), small.get()}},
        {"operand without data", [&] { return matrix_add(a.get(), no_data.get(), nullptr, 1); },
         -11, "Matrix add, null matrix or one with no data\n", {a.get()}},
        {"null operand", [&] { return matrix_add(nullptr, a.get(), nullptr, 1); }, -11,
         "Matrix add, null matrix or one with no data\n", {a.get()}},
    });
}

TEST(ScalarMultiply, InPlaceOrIntoAResult)
{
    // A symmetric 2 x 2 matrix stores three elements, not four, so scaling must go by the stored
    // count.
    auto a = matrix_of(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    auto result = matrix_of(2, 2, STORAGE_SYMMETRIC, V(3, 0.0));
    EXPECT_EQ(scalar_multiply(a.get(), result.get(), -2.0), 0);
    EXPECT_EQ(stored_elements(result.get()), (V{-2, -4, -6}));
    // The operand must still hold its first values here, because the in-place call below starts
    // from them.
    EXPECT_EQ(stored_elements(a.get()), (V{1, 2, 3}));
    // A null result means the operand itself is scaled: {1, 2, 3} times 0.5 gives {0.5, 1, 1.5}.
    // These values are exact in binary, so comparing with == is sound.
    EXPECT_EQ(scalar_multiply(a.get(), nullptr, 0.5), 0);
    EXPECT_EQ(stored_elements(a.get()), (V{0.5, 1, 1.5}));

    auto regular = matrix_of(2, 2, STORAGE_REGULAR, V(4, 1.0));
    auto small = matrix_of(1, 3, STORAGE_REGULAR, V(3, 9.0));
    // Serves once as the operand and once as the result: missing data on either side gives the
    // same code and message.
    auto no_data = record_only(2, 2);
    expect_refusals({
        {"result too small", [&] { return scalar_multiply(regular.get(), small.get(), 2.0); },
         -2, "Scalar multiply, result has room for fewer elements\n",
         {regular.get(), small.get()}},
        {"operand without data", [&] { return scalar_multiply(no_data.get(), nullptr, 2.0); },
         -11, "Scalar multiply, null matrix or one with no data\n", {}},
        {"result without data",
         [&] { return scalar_multiply(regular.get(), no_data.get(), 2.0); }, -11,
         "Scalar multiply, null matrix or one with no data\n", {regular.get()}},
    });
}

// One comparison of two equally long vectors. The fields worst_before and worst_after count only
// when with_worst is set; otherwise a null pointer is passed and they are never looked at.
struct EqualCase {
    const char *what;
    V a, b;
    double tol;
    bool with_worst;
    // The maximum carried into the call. An element has to exceed it to be reported, so a start of
    // 1.0 hides differences of 0.9.
    double worst_before;
    // The position of the reported element, counted from 0, or -1 when no element qualifies.
    // Position 0 is therefore a real finding and must not be read as "equal".
    int expected;
    double worst_after;
};

TEST(MatricesEqual, FirstExceedingOrLargestDifference)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the running maximum case 0.6 is taken first, then 0.9 at position 1 replaces it. The
    // second 0.9 does not exceed the first, so the answer stays 1. Both limits are strict: 1.5 - 1
    // = 0.5 does not exceed a tolerance of 0.5. A comparison with a NaN is false, so such an
    // element is passed over and the scan goes on to the next.
    const EqualCase cases[] = {
        {"element 0 differs", {5, 2, 3}, {1, 2, 3}, 0.1, false, 0, 0, 0},
        {"element 0 differs, with worst", {5, 2, 3}, {1, 2, 3}, 0.1, true, 0, 0, 4},
        {"all equal", {1, 2, 3}, {1, 2, 3}, 0.0, false, 0, -1, 0},
        {"all equal, with worst", {1, 2, 3}, {1, 2, 3}, 0.0, true, 0, -1, 0},
        // Without worst the first exceeding element answers; with it the
        // first of the largest.
        {"first exceeding", {0.6, 0.9, 0.9}, {0, 0, 0}, 0.5, false, 0, 0, 0},
        {"running maximum", {0.6, 0.9, 0.9}, {0, 0, 0}, 0.5, true, 0, 1, 0.9},
        {"running maximum starts above all", {0.6, 0.9, 0.9}, {0, 0, 0}, 0.5, true, 1.0, -1, 1.0},
        {"a difference equal to tol", {1.5, 2}, {1, 2}, 0.5, false, 0, -1, 0},
        {"not a number never exceeds", {nan, 2}, {1, 2}, 0.5, false, 0, -1, 0},
        {"not a number, then a difference", {nan, 3}, {1, 2}, 0.5, true, 0, 1, 1.0},
    };
    for (const EqualCase &c : cases) {
        // The length of a sets the rows of both matrices, so a new case must give a and b the same
        // number of values.
        const uint32_t n = static_cast<uint32_t>(c.a.size());
        auto a = matrix_of(n, 1, STORAGE_REGULAR, c.a);
        auto b = matrix_of(n, 1, STORAGE_REGULAR, c.b);
        // The call may write through the pointer, so it gets a local copy and the case table stays
        // constant.
        double worst = c.worst_before;
        EXPECT_EQ(matrices_equal(a.get(), b.get(), c.tol, c.with_worst ? &worst : nullptr),
                  c.expected)
            << c.what;
        if (c.with_worst) {
            EXPECT_EQ(worst, c.worst_after) << c.what;
        }
    }
}

TEST(MatricesEqual, PackedStoredCountAndRefusals)
{
    // The two triangles differ only in the last of their six stored elements, by 1 against a
    // tolerance of 0.5. A scan that stopped early would return -1. The answer 5 is a position in
    // the packed array, not a row or column.
    auto a = matrix_of(3, 3, STORAGE_LOWER, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 3, STORAGE_LOWER, {1, 2, 3, 4, 5, 7});
    EXPECT_EQ(matrices_equal(a.get(), b.get(), 0.5, nullptr), 5);

    auto regular = matrix_of(3, 3, STORAGE_REGULAR, V(9, 1.0));
    auto tall = matrix_of(3, 2, STORAGE_REGULAR, V(6, 1.0));
    // Made with the kind and dimensions of a, so neither of those checks can answer before the one
    // for data.
    auto no_data = record_only(3, 3, STORAGE_LOWER);
    // A marker value that must survive all the refusals. Their codes are -2 and below, which keeps
    // them apart from -1, the answer for "no element exceeds".
    double worst = 0.25;
    expect_refusals({
        {"dimensions differ", [&] { return matrices_equal(regular.get(), tall.get(), 0, &worst); },
         -2, "Matrices equal, non-conformable matrices\n", {regular.get(), tall.get()}},
        {"storage differs", [&] { return matrices_equal(regular.get(), a.get(), 0, &worst); }, -6,
         "Matrices equal, unequal storage\n", {regular.get(), a.get()}},
        {"operand without data",
         [&] { return matrices_equal(a.get(), no_data.get(), 0, &worst); }, -11,
         "Matrices equal, null matrix or one with no data\n", {a.get()}},
    });
    EXPECT_EQ(worst, 0.25);
}

TEST(MatrixSumAndMean, StoredElements)
{
    // An upper triangle's mean is that of its stored triangle.
    auto upper = matrix_of(2, 2, STORAGE_UPPER, {1, 2, 3});
    // The sum takes each stored element once, 1 + 2 + 3 = 6, and the mean divides by the three
    // stored elements, not by the four of the full square.
    EXPECT_EQ(matrix_sum(upper.get()), 6.0);
    EXPECT_EQ(matrix_mean(upper.get()), 2.0);
    auto regular = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 9});
    EXPECT_EQ(matrix_sum(regular.get()), 24.0);
    EXPECT_EQ(matrix_mean(regular.get()), 4.0);
    // Without elements the sum is 0 and the mean is not a number rather than a refusal code. A NaN
    // is unequal even to itself, hence the isnan test.
    auto empty = matrix_of(0, 0, STORAGE_REGULAR, {});
    EXPECT_EQ(matrix_sum(empty.get()), 0.0);
    EXPECT_TRUE(std::isnan(matrix_mean(empty.get())));
    // The packed count is taken from ncol: an upper 3 x 2 stores six
    // elements and sums the first three.
    auto narrow = matrix_of(3, 2, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    // Two columns give a packed count of 2 * 3 / 2 = 3, so 1 + 2 + 3 = 6 is summed and the mean
    // divides by the same 3.
    EXPECT_EQ(matrix_sum(narrow.get()), 6.0);
    EXPECT_EQ(matrix_mean(narrow.get()), 2.0);
}

TEST(MatrixSumAndMean, Refusals)
{
    auto sym = matrix_of(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    auto no_data = record_only(2, 2);
    // Counted by ncol, an upper 2 x 3 would walk six of its three elements.
    auto wide = matrix_of(2, 3, STORAGE_UPPER, {1, 2, 3});
    // The codes are doubles here because these functions hand back their result and their refusal
    // through the same return value.
    expect_refusals({
        {"sum of a symmetric matrix", [&] { return matrix_sum(sym.get()); }, -6.0, "", {}},
        {"sum of a wide packed matrix", [&] { return matrix_sum(wide.get()); }, -2.0,
         "Can't sum packed matrix with more columns than rows\n", {}},
        {"mean of a wide packed matrix", [&] { return matrix_mean(wide.get()); }, -2.0,
         "Can't average packed matrix with more columns than rows\n", {}},
        {"mean of a symmetric matrix", [&] { return matrix_mean(sym.get()); }, -6.0, "", {}},
        {"sum without data", [&] { return matrix_sum(no_data.get()); }, -11.0,
         "Can't sum null matrix or one with no data\n", {}},
        {"mean without data", [&] { return matrix_mean(no_data.get()); }, -11.0,
         "Can't average null matrix or one with no data\n", {}},
    });
}

// One scan for the smallest element. For packed kinds stored holds fewer than nrow * ncol values,
// which limits how many rows can be scanned.
struct MinCase {
    const char *what;
    uint32_t nrow, ncol;
    int32_t storage;
    V stored;
    // A limit of -1 scans all rows, 0 scans none, and a limit above nrow is cut to nrow.
    int32_t max_rows;
    double value;
    // Position in regular layout, counted from 0: the array index divided by ncol gives the row,
    // the remainder the column.
    int32_t row, col;
};

TEST(MatrixMin, SmallestOfTheScannedRowsFirstAmongEquals)
{
    // With equal minima the earliest stays: -2 stands at array positions 1, 3 and 5, and position
    // 1 is row 0, column 1. When nothing is scanned, through a limit of 0 or a lack of columns,
    // the value is 0 at (0, 0). In the upper 3 x 3 case two rows cover all six elements; the
    // smallest, 1, is at index 3, hence row 1, column 0.
    const MinCase cases[] = {
        {"row 0 is an ordinary row", 3, 2, STORAGE_REGULAR, {1, 5, 6, 2, 3, 4}, -1, 1, 0, 0},
        {"all positive", 2, 2, STORAGE_REGULAR, {7, 8, 9, 3}, -1, 3, 1, 1},
        {"first of equal minima", 2, 3, STORAGE_REGULAR, {4, -2, 5, -2, 6, -2}, -1, -2, 0, 1},
        {"row limit 1 scans row 0 only", 3, 2, STORAGE_REGULAR, {8, 7, -5, 0, -9, 1}, 1, 7, 0, 1},
        {"row limit 2", 3, 2, STORAGE_REGULAR, {8, 7, -5, 0, -9, 1}, 2, -5, 1, 0},
        {"row limit above nrow", 2, 1, STORAGE_REGULAR, {3, 2}, 50, 2, 1, 0},
        {"row limit 0", 2, 2, STORAGE_REGULAR, {-1, -2, -3, -4}, 0, 0, 0, 0},
        {"no columns", 3, 0, STORAGE_REGULAR, {}, -1, 0, 0, 0},
        // Every kind is scanned as its array in regular layout, as far as
        // the array holds the rows: two rows of three of an upper 3 x 3's
        // six elements, not the triangle's rows (4 2 1) and (0 3 5).
        {"upper triangle, two rows", 3, 3, STORAGE_UPPER, {4, 2, 3, 1, 5, 6}, 2, 1, 1, 0},
        {"symmetric, one row", 3, 3, STORAGE_SYMMETRIC, {1, 2, 3, -4, 5, 6}, 1, 1, 0, 0},
        {"kind 7, two rows of one", 2, 1, 7, {5, -1, 9}, -1, -1, 1, 0},
    };
    for (const MinCase &c : cases) {
        auto m = matrix_of(c.nrow, c.ncol, c.storage, c.stored);
        // No case expects -7, so a position the call failed to write is noticed, even where the
        // answer is (0, 0).
        int32_t row = -7, col = -7;
        EXPECT_EQ(matrix_min(m.get(), &row, &col, c.max_rows), c.value) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(col, c.col) << c.what;
        // Both position pointers may be null, and the value must not depend on them.
        EXPECT_EQ(matrix_min(m.get(), nullptr, nullptr, c.max_rows), c.value) << c.what;
    }
}

TEST(MatrixMin, Refusals)
{
    // Two rows of two would read four elements of three, three rows of
    // three nine of six.
    auto odd_kind = matrix_of(2, 2, 7, {1, 2, 3});
    // The same shape is accepted with a limit of 2 in the cases above, since 2 * 3 = 6 elements
    // fit. Here the limit -1 asks for all three rows.
    auto upper = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto no_data = record_only(2, 2);
    int32_t row = -7, col = -7;
    const char *const too_many =
        "Can't find minimum: the rows scanned pass the matrix's stored elements\n";
    expect_refusals({
        {"another kind", [&] { return matrix_min(odd_kind.get(), &row, &col, -1); }, -6.0,
         too_many, {}},
        {"packed, every row", [&] { return matrix_min(upper.get(), &row, &col, -1); }, -6.0,
         too_many, {}},
        {"no data", [&] { return matrix_min(no_data.get(), &row, &col, -1); }, -11.0,
         "Can't find minimum of null matrix or one with no data\n", {}},
    });
    // The positions still hold their markers: a refused call must not write them.
    EXPECT_EQ(row, -7);
    EXPECT_EQ(col, -7);
}

// One matrix and the answer 1 or 0. Unequal dimensions are an ordinary 0, even for the symmetric
// kind.
struct SymmetryCase {
    const char *what;
    uint32_t nrow, ncol;
    int32_t storage;
    V stored;
    int expected;
};

TEST(IsSymmetric, AbsoluteToleranceAndLayouts)
{
    // In a regular 2 x 2 array positions 1 and 2 are the mirrored pair: they differ by 5e-9 in the
    // first case and by 2e-8 in the second. A triangle's missing half counts as zero, so it passes
    // only if its stored off-diagonal elements are within the tolerance: 5e-9 is, 1e-7 is not. A
    // square matrix of the symmetric kind passes whatever it stores.
    const SymmetryCase cases[] = {
        {"within 1e-8", 2, 2, STORAGE_REGULAR, {0, 1.0, 1.0 + 5e-9, 0}, 1},
        {"beyond 1e-8", 2, 2, STORAGE_REGULAR, {0, 1.0, 1.00000002, 0}, 0},
        // The tolerance is absolute: a tiny relative difference fails.
        {"large values", 2, 2, STORAGE_REGULAR, {0, 1e10, 1e10 + 1, 0}, 0},
        {"not square", 2, 3, STORAGE_REGULAR, {1, 1, 1, 1, 1, 1}, 0},
        {"symmetric kind", 2, 2, STORAGE_SYMMETRIC, {1, 7, 3}, 1},
        {"symmetric kind, not square", 2, 3, STORAGE_SYMMETRIC, {1, 7, 3}, 0},
        {"diagonal upper triangle", 2, 2, STORAGE_UPPER, {1, 5e-9, 3}, 1},
        {"upper triangle", 2, 2, STORAGE_UPPER, {1, 2, 3}, 0},
        {"lower triangle", 3, 3, STORAGE_LOWER, {1, 0, 3, 0, 1e-7, 6}, 0},
        // Another kind is read in regular layout as far as its array goes.
        {"order 1 of kind 7", 1, 1, 7, {5}, 1},
    };
    for (const SymmetryCase &c : cases) {
        auto m = matrix_of(c.nrow, c.ncol, c.storage, c.stored);
        EXPECT_EQ(is_symmetric(m.get()), c.expected) << c.what;
    }
}

TEST(IsSymmetric, Refusals)
{
    // Order 2 in regular layout needs four elements and the array has three, while order 1 of the
    // same kind is accepted above.
    auto odd_kind = matrix_of(2, 2, 7, {1, 2, 3});
    auto no_data = record_only(2, 2);
    // The refusal code 0 is also the answer for "not symmetric", so only the message tells the two
    // apart.
    expect_refusals({
        {"another kind", [&] { return is_symmetric(odd_kind.get()); }, 0,
         "Can't test symmetry of matrix w/o regular or packed storage\n", {}},
        {"no data", [&] { return is_symmetric(no_data.get()); }, 0,
         "Can't test symmetry of null matrix or one with no data\n", {}},
    });
}

TEST(NormOfDifference, SquaredDistanceWithoutRoot)
{
    auto a = matrix_of(2, 1, STORAGE_REGULAR, {1, 2});
    auto b = matrix_of(2, 1, STORAGE_REGULAR, {4, 6});
    // (1 - 4)^2 + (2 - 6)^2 = 9 + 16 = 25; with a root taken it would be 5.
    EXPECT_EQ(norm_of_difference(a.get(), b.get()), 25.0);
    // Two vectors of no rows are at distance 0, although neither has data and the second has no
    // column either. The empty case must therefore be settled before the checks for data and for
    // one column.
    auto empty_a = record_only(0, 1);
    auto empty_b = record_only(0, 0);
    EXPECT_EQ(norm_of_difference(empty_a.get(), empty_b.get()), 0.0);

    // Holds two elements like a, but laid out as a row: an equal element count is not enough.
    auto wide = matrix_of(1, 2, STORAGE_REGULAR, {1, 2});
    auto longer = matrix_of(3, 1, STORAGE_REGULAR, {1, 2, 3});
    auto no_data = record_only(2, 1);
    auto no_columns = matrix_of(2, 0, STORAGE_REGULAR, {});
    expect_refusals({
        {"two columns", [&] { return norm_of_difference(a.get(), wide.get()); }, -6.0,
         "Norm only makes sense on two one-column vectors\n", {}},
        {"lengths differ", [&] { return norm_of_difference(a.get(), longer.get()); }, -2.0,
         "Norm called, but vectors have different lengths\n", {}},
        {"no data", [&] { return norm_of_difference(a.get(), no_data.get()); }, -11.0,
         "Norm called on null vector or one with no data\n", {}},
        // Two rows but no column: the array holds none of the two values.
        {"no columns", [&] { return norm_of_difference(no_columns.get(), a.get()); }, -11.0,
         "Norm called on null vector or one with no data\n", {}},
    });
}

}  // namespace
