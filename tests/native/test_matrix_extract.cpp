// Extraction of rows, columns and diagonals, with and without column flags.
#include "support/matrix_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorbel_test::expect_refusals;
using quorbel_test::matrix_of;
using quorbel_test::OwnedMatrix;
using quorbel_test::record_only;
using quorbel_test::stored_elements;
using V = std::vector<double>;

// None of the test matrices holds this value, so a slot that still shows it was not written.
const double guard = -99.0;

// A 3 x 4 matrix whose element (i, j) is 10 i + j.
OwnedMatrix three_by_four()
{
    // The digits of each value spell its position, 12 being row 1, column 2, so a wrong row,
    // column or stride can be read off the failing output.
    return matrix_of(3, 4, STORAGE_REGULAR, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
}

// An output vector of n slots, all holding the guard value.
OwnedMatrix output(uint32_t n)
{
    // Made longer than the extracted vector, it also shows whether the call writes past the last
    // value.
    return matrix_of(n, 1, STORAGE_REGULAR, V(n, guard));
}

// One extraction from the 3 x 4 matrix. The index counts from 0 and plays no part for a diagonal,
// which is why that case can pass 77.
struct ExtractCase {
    const char *what;
    int32_t direction;
    uint32_t index;
    V expected;  // the output's five slots afterwards
};

TEST(MatrixExtract, RowsColumnsAndDiagonalWithoutFlags)
{
    // A row fills four slots and a column three. The diagonal has min(3, 4) = 3 elements: 0, 11
    // and 22.
    const ExtractCase cases[] = {
        {"row 1", VECTOR_ROW, 1, {10, 11, 12, 13, guard}},
        {"column 2", VECTOR_COLUMN, 2, {2, 12, 22, guard, guard}},
        // Every code other than 1 and 3 selects a column.
        {"direction 0 is a column", 0, 3, {3, 13, 23, guard, guard}},
        {"direction 9 is a column", 9, 0, {0, 10, 20, guard, guard}},
        // Three rows hold only three diagonal elements.
        {"diagonal, cut at nrow", VECTOR_DIAGONAL, 77, {0, 11, 22, guard, guard}},
    };
    for (const ExtractCase &c : cases) {
        auto m = three_by_four();
        auto out = output(5);
        // Consume is set although the matrix has no column flags; it must then have no effect.
        EXPECT_EQ(matrix_extract(m.get(), c.direction, c.index, out.get(), 1), 0) << c.what;
        EXPECT_EQ(stored_elements(out.get()), c.expected) << c.what;
        // Extraction only reads the source, so it must still equal a newly built matrix.
        EXPECT_EQ(stored_elements(m.get()), stored_elements(three_by_four().get())) << c.what;
    }
}

TEST(MatrixExtract, DiagonalOfUpperTriangleAndTallMatrix)
{
    // Stored positions 0, 2 and 5.
    auto upper = matrix_of(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    // The upper triangle is packed by columns, so diagonal element i lies at i * (i + 3) / 2,
    // which gives 0, 2 and 5. The fourth slot must keep the guard.
    auto out = output(4);
    EXPECT_EQ(matrix_extract(upper.get(), VECTOR_DIAGONAL, 0, out.get(), 0), 0);
    EXPECT_EQ(stored_elements(out.get()), (V{1, 3, 6, guard}));

    auto tall = matrix_of(3, 2, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    // Two columns cut the diagonal at two elements. In regular layout they are ncol + 1 = 3
    // positions apart: 1 at position 0 and 4 at position 3.
    auto out2 = output(3);
    EXPECT_EQ(matrix_extract(tall.get(), VECTOR_DIAGONAL, 0, out2.get(), 0), 0);
    EXPECT_EQ(stored_elements(out2.get()), (V{1, 4, guard}));
}

// The calls share one matrix, one flag array and one output, so their order matters: each
// expectation builds on the flags and slots left by the calls before it.
TEST(MatrixExtract, ColumnFlagsSelectAndConsume)
{
    auto m = three_by_four();
    // One entry for each column: columns 0, 2 and 3 are in use, column 1 is not.
    int32_t flags[] = {1, 0, 1, 1};
    m->column_flags = flags;
    auto out = output(4);

    // A row takes the columns in use, packed from position 0.
    EXPECT_EQ(matrix_extract(m.get(), VECTOR_ROW, 1, out.get(), 1), 0);
    // Row 1 is 10, 11, 12, 13; the 11 of the unused column is dropped and the values after it move
    // up, leaving the last slot alone.
    EXPECT_EQ(stored_elements(out.get()), (V{10, 12, 13, guard}));
    EXPECT_EQ(flags[2], 1);  // consume plays no part in a row

    // Index 1 counts the columns in use: column 2.  Without consume the
    // same column comes again.
    EXPECT_EQ(matrix_extract(m.get(), VECTOR_COLUMN, 1, out.get(), 0), 0);
    EXPECT_EQ(stored_elements(out.get()), (V{2, 12, 22, guard}));
    EXPECT_EQ(flags[2], 1);

    // With consume, column 2 drops out: the next index 1 yields column 3,
    // and rows skip column 2.
    EXPECT_EQ(matrix_extract(m.get(), VECTOR_COLUMN, 1, out.get(), 1), 0);
    EXPECT_EQ(stored_elements(out.get()), (V{2, 12, 22, guard}));
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(matrix_extract(m.get(), VECTOR_COLUMN, 1, out.get(), 1), 0);
    // With column 2 consumed, the columns in use are 0 and 3, so index 1 now means column 3.
    EXPECT_EQ(stored_elements(out.get()), (V{3, 13, 23, guard}));
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(matrix_extract(m.get(), VECTOR_ROW, 2, out.get(), 0), 0);
    // Only column 0 is still in use, so the row writes the single value 20. The 13 and 23 are left
    // over from the column extracted just before, as the call does not clear the slots it doesn't
    // fill.
    EXPECT_EQ(stored_elements(out.get()), (V{20, 13, 23, guard}));
    EXPECT_EQ((std::vector<int32_t>(flags, flags + 4)), (std::vector<int32_t>{1, 0, 0, 0}));
    // The flag array is a local of this test, so the matrix drops its pointer to it before they go
    // out of scope.
    m->column_flags = nullptr;
}

TEST(MatrixExtract, Refusals)
{
    auto m = three_by_four();
    auto flagged = three_by_four();
    int32_t flags[] = {1, 0, 1, 1};
    flagged->column_flags = flags;
    auto upper = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto lower = matrix_of(3, 3, STORAGE_LOWER, V(6, 1.0));
    auto sym = matrix_of(3, 3, STORAGE_SYMMETRIC, V(6, 1.0));
    // Four slots are enough for even a full row, so the refusals that use this output are never
    // about room.
    auto out = output(4);
    auto small = output(2);
    // Its four rows would be enough for a row of m, which leaves the missing data as the ground
    // for refusal.
    auto no_data = record_only(4, 1);
    // Index 3 equals the row count and is thus the first one out of range.
    const std::string row_text = "Can't get row 3; matrix has only 3\n";
    // The order of the checks depends on the direction. For a row the index comes first, so row 3
    // of a packed matrix gives -7. For a column the kind comes first: column 9 of a 3 x 3 triangle
    // gives -6, not -7. With flags set, both the column limit and the room needed follow the
    // columns in use, so row 0 of the flagged matrix needs 3 slots, not 4.
    expect_refusals({
        {"row index too large",
         [&] { return matrix_extract(m.get(), VECTOR_ROW, 3, out.get(), 0); }, -7, row_text,
         {m.get(), out.get()}},
        // The row index is tested before the storage kind.
        {"row index of a packed matrix",
         [&] { return matrix_extract(upper.get(), VECTOR_ROW, 3, out.get(), 0); }, -7, row_text,
         {out.get()}},
        {"row of a packed matrix",
         [&] { return matrix_extract(upper.get(), VECTOR_ROW, 0, out.get(), 0); }, -6,
         "Can't extract from non-regular matrices\n", {upper.get(), out.get()}},
        {"column index too large",
         [&] { return matrix_extract(m.get(), VECTOR_COLUMN, 4, out.get(), 1); }, -7,
         "Can't get column 4; matrix has only 4\n", {m.get(), out.get()}},
        {"column of a packed matrix",
         [&] { return matrix_extract(upper.get(), VECTOR_COLUMN, 9, out.get(), 0); }, -6,
         "Can't extract from non-regular matrices III\n", {out.get()}},
        {"diagonal of a lower triangle",
         [&] { return matrix_extract(lower.get(), VECTOR_DIAGONAL, 0, out.get(), 0); }, -6,
         "Can't extract from non-regular matrices II\n", {out.get()}},
        {"diagonal of a symmetric matrix",
         [&] { return matrix_extract(sym.get(), VECTOR_DIAGONAL, 0, out.get(), 0); }, -6,
         "Can't extract from non-regular matrices II\n", {out.get()}},
        // Three columns in use: index 3 is beyond them, though below ncol.
        {"flagged column beyond those in use",
         [&] { return matrix_extract(flagged.get(), VECTOR_COLUMN, 3, out.get(), 1); }, -7,
         "Can't get column 3; matrix has only 3\n", {flagged.get(), out.get()}},
        {"output too small for a column",
         [&] { return matrix_extract(m.get(), VECTOR_COLUMN, 0, small.get(), 0); }, -2,
         "Can't extract 3 values into a vector of 2\n", {small.get()}},
        {"output too small for flagged row",
         [&] { return matrix_extract(flagged.get(), VECTOR_ROW, 0, small.get(), 0); }, -2,
         "Can't extract 3 values into a vector of 2\n", {small.get()}},
        {"null matrix", [&] { return matrix_extract(nullptr, VECTOR_ROW, 0, out.get(), 0); },
         -11, "Can't extract from null matrix or one with no data\n", {out.get()}},
        {"output without data",
         [&] { return matrix_extract(m.get(), VECTOR_ROW, 0, no_data.get(), 0); }, -11,
         "Can't extract into null matrix or one with no data\n", {m.get()}},
    });
    // The refused column call had consume set, yet no flag may change: a column is used up only
    // when it is delivered.
    EXPECT_EQ((std::vector<int32_t>(flags, flags + 4)), (std::vector<int32_t>{1, 0, 1, 1}));
    flagged->column_flags = nullptr;
}

}  // namespace
