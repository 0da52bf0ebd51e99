// Whole-matrix copies, the change to the identity and the S-array
// conversions: stored element counts per kind, the storage a copy hands
// on, and every refusal with its message, code and untouched operands.
#include "support/matrix_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using quorbel_test::expect_refusals;
using quorbel_test::matrix_of;
using quorbel_test::OwnedMatrix;
using quorbel_test::record_only;
using quorbel_test::stderr_of;
using quorbel_test::stored_elements;
using V = std::vector<double>;

TEST(MatrixCopy, CopiesTheSourcesStoredCountAndKind)
{
    auto src = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto dest = matrix_of(2, 3, STORAGE_REGULAR, {0, 0, 0, 0, 0, 0});
    auto [code, text] = stderr_of([&] { return matrix_copy(dest.get(), src.get()); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(stored_elements(dest.get()), (V{1, 2, 3, 4, 5, 6}));

    // Six stored values of an upper triangle land at the start of a regular
    // 3 x 3 array; the last three slots keep what they held.
    auto upper = matrix_of(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    auto wide = matrix_of(3, 3, STORAGE_REGULAR, V(9, 9.0));
    EXPECT_EQ(matrix_copy(wide.get(), upper.get()), 0);
    EXPECT_EQ(V(wide->data, wide->data + 9), (V{1, 2, 3, 4, 5, 6, 9, 9, 9}));
    EXPECT_EQ(wide->storage, STORAGE_UPPER);
    EXPECT_EQ(upper->storage, STORAGE_UPPER);
    EXPECT_EQ(stored_elements(upper.get()), (V{1, 2, 3, 4, 5, 6}));
}

TEST(MatrixCopy, Refusals)
{
    auto sym = matrix_of(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    auto src = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto dest = matrix_of(2, 3, STORAGE_REGULAR, V(6, 7.0));
    auto tall = matrix_of(3, 2, STORAGE_REGULAR, V(6, 7.0));
    auto square = matrix_of(3, 3, STORAGE_REGULAR, V(9, 1.0));
    auto packed_dest = matrix_of(3, 3, STORAGE_UPPER, V(6, 7.0));
    auto no_data = record_only(2, 3);
    expect_refusals({
        {"symmetric source, null destination",
         [&] { return matrix_copy(nullptr, sym.get()); }, -6,
         "Can't copy from a symmetric matrix (yet).\n", {sym.get()}},
        {"symmetric source", [&] { return matrix_copy(dest.get(), sym.get()); }, -6,
         "Can't copy from a symmetric matrix (yet).\n", {dest.get(), sym.get()}},
        {"destination without data", [&] { return matrix_copy(no_data.get(), src.get()); }, -5,
         "Can't copy to null matrix or one with no data\n", {no_data.get(), src.get()}},
        {"null destination", [&] { return matrix_copy(nullptr, src.get()); }, -5,
         "Can't copy to null matrix or one with no data\n", {src.get()}},
        {"same count, other shape", [&] { return matrix_copy(tall.get(), src.get()); }, -2,
         "Can't copy matrices of different sizes\n", {tall.get(), src.get()}},
        // A packed destination has room for 6 of the 9 values.
        {"regular into packed", [&] { return matrix_copy(packed_dest.get(), square.get()); },
         -6, "Can't copy into a matrix that stores fewer elements\n",
         {packed_dest.get(), square.get()}},
        {"source without data", [&] { return matrix_copy(dest.get(), no_data.get()); }, -11,
         "Can't copy from null matrix or one with no data\n", {dest.get()}},
        {"null source", [&] { return matrix_copy(dest.get(), nullptr); }, -11,
         "Can't copy from null matrix or one with no data\n", {dest.get()}},
    });
}

TEST(MatrixDuplicate, GivesTheRecordDimensionsAndACopy)
{
    auto src = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto dest = record_only(0, 0);
    EXPECT_EQ(matrix_duplicate(dest.get(), src.get()), 0);
    EXPECT_EQ(dest->nrow, 2u);
    EXPECT_EQ(dest->ncol, 3u);
    EXPECT_EQ(stored_elements(dest.get()), (V{1, 2, 3, 4, 5, 6}));

    // A packed source fills the first 6 of the 9 fresh zero-filled slots.
    auto lower = matrix_of(3, 3, STORAGE_LOWER, {1, 2, 3, 4, 5, 6});
    auto copy = record_only(1, 1);
    EXPECT_EQ(matrix_duplicate(copy.get(), lower.get()), 0);
    EXPECT_EQ(copy->storage, STORAGE_LOWER);
    EXPECT_EQ(V(copy->data, copy->data + 9), (V{1, 2, 3, 4, 5, 6, 0, 0, 0}));

    // A packed record with one column stores more than nrow x ncol values;
    // the fresh array is made large enough for all of them.
    auto narrow = matrix_of(3, 1, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    auto narrow_copy = record_only(0, 0);
    EXPECT_EQ(matrix_duplicate(narrow_copy.get(), narrow.get()), 0);
    EXPECT_EQ(stored_elements(narrow_copy.get()), (V{1, 2, 3, 4, 5, 6}));
}

TEST(MatrixDuplicate, SymmetricSourceLeavesTheFreshZeroArray)
{
    auto sym = matrix_of(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    auto dest = record_only(0, 0);
    auto [code, text] = stderr_of([&] { return matrix_duplicate(dest.get(), sym.get()); });
    EXPECT_EQ(code, -6);
    EXPECT_EQ(text, "Can't copy from a symmetric matrix (yet).\n");
    EXPECT_EQ(dest->nrow, 2u);
    EXPECT_EQ(dest->ncol, 2u);
    EXPECT_EQ(V(dest->data, dest->data + 4), (V{0, 0, 0, 0}));
}

TEST(MatrixDuplicate, ArrayNotObtained)
{
    // 65536 x 65536 elements exceed what the allocation family hands out;
    // the source's (absent) data is never reached.
    auto huge = record_only(65536, 65536);
    auto dest = record_only(0, 0);
    auto [code, text] = stderr_of([&] { return matrix_duplicate(dest.get(), huge.get()); });
    EXPECT_EQ(code, -5);
    EXPECT_EQ(text, "Unable to alloc 4294967296 doubles, error " + std::to_string(ENOMEM) +
                        "\nCan't allocate for duplication");
    EXPECT_EQ(dest->data, nullptr);
}

TEST(MatrixCopyPortion, SelectsRowsAndColumnsInListOrder)
{
    auto src = matrix_of(3, 2, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto dest = matrix_of(3, 2, STORAGE_REGULAR, V(6, 9.0));
    const int32_t rows[] = {2, 0};
    auto [code, text] =
        stderr_of([&] { return matrix_copy_portion(dest.get(), src.get(), 2, rows, 0, nullptr); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(stored_elements(dest.get()), (V{5, 6, 1, 2, 0, 0}));

    // Repeated columns, into the corner of a larger destination.
    auto wide = matrix_of(2, 4, STORAGE_REGULAR, V(8, 9.0));
    const int32_t cols[] = {1, 1, 0};
    EXPECT_EQ(matrix_copy_portion(wide.get(), src.get(), 2, nullptr, 3, cols), 1);
    EXPECT_EQ(stored_elements(wide.get()), (V{2, 2, 1, 0, 4, 4, 3, 0}));
}

TEST(MatrixCopyPortion, ReadsTriangularSourcesByTheirLayout)
{
    struct Case {
        int32_t storage;
        V full;
    };
    // Stored 1 .. 6: the upper triangle column by column, the lower row by row.
    for (const Case &c : {Case{STORAGE_UPPER, {1, 2, 4, 0, 3, 5, 0, 0, 6}},
                          Case{STORAGE_LOWER, {1, 0, 0, 2, 3, 0, 4, 5, 6}}}) {
        auto src = matrix_of(3, 3, c.storage, {1, 2, 3, 4, 5, 6});
        auto dest = matrix_of(3, 3, STORAGE_REGULAR, V(9, 9.0));
        EXPECT_EQ(matrix_copy_portion(dest.get(), src.get(), 0, nullptr, 0, nullptr), 1);
        EXPECT_EQ(stored_elements(dest.get()), c.full) << c.storage;
        EXPECT_EQ(dest->storage, STORAGE_REGULAR);
    }
}

struct PortionCase {
    const char *what;
    uint32_t src_rows, src_cols;
    int32_t src_kind;
    V src;
    uint32_t dest_rows, dest_cols;
    int32_t dest_kind;
    int32_t rows;
    std::vector<int32_t> row_list;  // empty: no list
    int32_t cols;
    std::vector<int32_t> col_list;
    V expected;  // the destination's stored elements
};

// Positions and counts are held to the arrays, not to the dimensions: the
// source is read at r * ncol + k (a column past ncol reads on into the next
// row), the destination written at i * its ncol + j, whatever its kind.
TEST(MatrixCopyPortion, HeldToTheArraysNotTheDimensions)
{
    const V one_to_six{1, 2, 3, 4, 5, 6};
    const PortionCase cases[] = {
        // Source rows 1 and 0 of three columns, the third being the next
        // row's first: (3 4 5) and (1 2 3), written two to a row, so that
        // the second row starts on the first row's third value.
        {"selection wider than both", 3, 2, STORAGE_REGULAR, one_to_six, 3, 2, STORAGE_REGULAR,
         2, {1, 0}, 3, {}, {3, 4, 1, 2, 3, 0}},
        // Rows 0 and 1 into a lower 3 x 3 at positions 0, 1, 3, 4 of six;
        // the kind stays.
        {"packed destination", 3, 2, STORAGE_REGULAR, one_to_six, 3, 3, STORAGE_LOWER, 2, {}, 0,
         {}, {1, 2, 0, 3, 4, 0}},
        // A kind without a layout of its own is read in regular layout.
        {"source of another kind", 2, 2, 7, {1, 2, 3}, 1, 3, STORAGE_REGULAR, 1, {}, 3, {},
         {1, 2, 3}},
        // An upper triangle of order 3 holds column 2 whatever ncol says:
        // (0,2), (1,2), (2,2) at positions 3, 4, 5.
        {"triangle with fewer columns than rows", 3, 1, STORAGE_UPPER, one_to_six, 3, 1,
         STORAGE_REGULAR, 0, {}, 1, {2}, {4, 5, 6}},
    };
    for (const PortionCase &c : cases) {
        auto src = matrix_of(c.src_rows, c.src_cols, c.src_kind, c.src);
        const size_t dest_count = c.dest_kind == STORAGE_REGULAR
                                      ? size_t{c.dest_rows} * c.dest_cols
                                      : size_t{c.dest_rows} * (c.dest_rows + 1) / 2;
        auto dest = matrix_of(c.dest_rows, c.dest_cols, c.dest_kind, V(dest_count, 9.0));
        const int32_t *row_list = c.row_list.empty() ? nullptr : c.row_list.data();
        const int32_t *col_list = c.col_list.empty() ? nullptr : c.col_list.data();
        auto [code, text] = stderr_of([&] {
            return matrix_copy_portion(dest.get(), src.get(), c.rows, row_list, c.cols, col_list);
        });
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_EQ(text, "") << c.what;
        EXPECT_EQ(stored_elements(dest.get()), c.expected) << c.what;
        EXPECT_EQ(dest->storage, c.dest_kind) << c.what;
    }
}

TEST(MatrixCopyPortion, Refusals)
{
    auto src = matrix_of(3, 2, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto sym = matrix_of(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    auto odd_kind = matrix_of(2, 2, 7, {1, 2, 3});
    auto dest = matrix_of(3, 2, STORAGE_REGULAR, V(6, 9.0));
    auto small = matrix_of(2, 2, STORAGE_REGULAR, V(4, 9.0));
    auto packed_dest = matrix_of(3, 3, STORAGE_LOWER, V(6, 9.0));
    auto upper = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto no_data = record_only(3, 2);
    const int32_t past_end[] = {0, 3};
    const int32_t negative[] = {-1};
    const int32_t beyond[] = {3};
    expect_refusals({
        {"symmetric source",
         [&] { return matrix_copy_portion(dest.get(), sym.get(), 0, nullptr, 0, nullptr); }, -6,
         "Can't copy portion from symmetric matrix\n", {dest.get(), sym.get()}},
        {"destination without data",
         [&] { return matrix_copy_portion(no_data.get(), src.get(), 0, nullptr, 0, nullptr); },
         -5, "Can't copy portion to null matrix or one with no data\n", {src.get()}},
        {"null destination",
         [&] { return matrix_copy_portion(nullptr, src.get(), 0, nullptr, 0, nullptr); }, -5,
         "Can't copy portion to null matrix or one with no data\n", {src.get()}},
        // Three rows of two need positions up to 7 of the lower 3 x 3's six.
        {"packed destination too small",
         [&] { return matrix_copy_portion(packed_dest.get(), src.get(), 0, nullptr, 0, nullptr); },
         -2, "Can't copy portion: 3 x 2 won't fit in the destination's 6 elements\n",
         {packed_dest.get()}},
        {"source without data",
         [&] { return matrix_copy_portion(dest.get(), no_data.get(), 0, nullptr, 0, nullptr); },
         -11, "Can't copy portion from null matrix or one with no data\n", {dest.get()}},
        // Element (1, 1) of a 2 x 2 of kind 7 is position 3 of three.
        {"source of another kind",
         [&] { return matrix_copy_portion(dest.get(), odd_kind.get(), 0, nullptr, 0, nullptr); },
         -7, "Can't copy portion: source element (1, 1) is outside its array\n", {dest.get()}},
        {"row past the source",
         [&] { return matrix_copy_portion(dest.get(), src.get(), 2, past_end, 0, nullptr); }, -7,
         "Can't copy portion: source element (3, 1) is outside its array\n",
         {dest.get(), src.get()}},
        {"negative column",
         [&] { return matrix_copy_portion(dest.get(), src.get(), 0, nullptr, 1, negative); }, -7,
         "Can't copy portion: source element (0, -1) is outside its array\n", {dest.get()}},
        // Column 2 of row 2 would be position 6 of six.
        {"count past the source",
         [&] { return matrix_copy_portion(dest.get(), src.get(), 0, nullptr, 3, nullptr); }, -7,
         "Can't copy portion: source element (2, 2) is outside its array\n", {dest.get()}},
        {"triangle read past its order",
         [&] { return matrix_copy_portion(dest.get(), upper.get(), 1, nullptr, 1, beyond); }, -7,
         "Can't copy portion: source element (0, 3) is outside its array\n", {dest.get()}},
        {"selection larger than the destination",
         [&] { return matrix_copy_portion(small.get(), src.get(), 0, nullptr, 0, nullptr); }, -2,
         "Can't copy portion: 3 x 2 won't fit in the destination's 4 elements\n",
         {small.get(), src.get()}},
    });
}

TEST(MatrixCopyTranspose, WritesTheTranspose)
{
    auto src = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto dest = matrix_of(3, 2, STORAGE_REGULAR, V(6, 0.0));
    EXPECT_EQ(matrix_copy_transpose(dest.get(), src.get()), 1);
    EXPECT_EQ(stored_elements(dest.get()), (V{1, 4, 2, 5, 3, 6}));

    // A destination of another kind is written in regular layout when its
    // array holds the transpose: three of an upper 3 x 1's six.
    auto row = matrix_of(1, 3, STORAGE_REGULAR, {1, 2, 3});
    auto packed = matrix_of(3, 1, STORAGE_UPPER, V(6, 9.0));
    EXPECT_EQ(matrix_copy_transpose(packed.get(), row.get()), 1);
    EXPECT_EQ(stored_elements(packed.get()), (V{1, 2, 3, 9, 9, 9}));
    EXPECT_EQ(packed->storage, STORAGE_UPPER);
}

TEST(MatrixCopyTranspose, Refusals)
{
    auto src = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto same_shape = matrix_of(2, 3, STORAGE_REGULAR, V(6, 9.0));
    auto dest = matrix_of(3, 2, STORAGE_REGULAR, V(6, 9.0));
    auto sym = matrix_of(3, 3, STORAGE_SYMMETRIC, V(6, 1.0));
    auto upper = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto square = matrix_of(3, 3, STORAGE_REGULAR, V(9, 1.0));
    auto packed_dest = matrix_of(3, 3, STORAGE_UPPER, V(6, 9.0));
    auto no_data = record_only(3, 2);
    expect_refusals({
        {"source without data", [&] { return matrix_copy_transpose(dest.get(), no_data.get()); },
         -11, "Can't transpose null matrix or one with no data\n", {dest.get()}},
        {"destination without data",
         [&] { return matrix_copy_transpose(no_data.get(), src.get()); }, -11,
         "Can't transpose to a null matrix or one with no data\n", {src.get()}},
        {"symmetric source", [&] { return matrix_copy_transpose(square.get(), sym.get()); }, -6,
         "Can't copy from a symmetric matrix (yet).\n", {square.get(), sym.get()}},
        {"triangular source", [&] { return matrix_copy_transpose(square.get(), upper.get()); },
         -6, "Can't copy/transpose matrix w/o regular storage\n", {square.get()}},
        // Nine elements of the transpose, six stored.
        {"packed destination too small",
         [&] { return matrix_copy_transpose(packed_dest.get(), square.get()); }, -6,
         "Can't copy/transpose into a matrix that stores fewer elements\n", {packed_dest.get()}},
        {"sizes don't agree", [&] { return matrix_copy_transpose(same_shape.get(), src.get()); },
         -6, "Can't copy/transpose: sizes don't agree\n", {same_shape.get(), src.get()}},
    });
}

TEST(ChangeToTheIdentity, RegularAndPackedLayouts)
{
    auto regular = matrix_of(3, 3, STORAGE_REGULAR, V(9, 7.0));
    EXPECT_EQ(change_to_the_identity(regular.get()), 1);
    EXPECT_EQ(stored_elements(regular.get()), (V{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The diagonal of a packed 3 x 3 sits at positions 0, 2 and 5.
    for (int32_t kind : {STORAGE_UPPER, STORAGE_LOWER, STORAGE_SYMMETRIC}) {
        auto packed = matrix_of(3, 3, kind, V(6, 7.0));
        EXPECT_EQ(change_to_the_identity(packed.get()), 1);
        EXPECT_EQ(stored_elements(packed.get()), (V{1, 0, 1, 0, 0, 1})) << kind;
        EXPECT_EQ(packed->storage, kind);
    }
    // A kind without a layout of its own is written in regular layout when
    // its array holds n x n elements, as for order 1.
    auto odd_kind = matrix_of(1, 1, 7, {7});
    EXPECT_EQ(change_to_the_identity(odd_kind.get()), 1);
    EXPECT_EQ(stored_elements(odd_kind.get()), (V{1}));
}

TEST(ChangeToTheIdentity, Refusals)
{
    auto no_data = record_only(3, 3);
    auto wide = matrix_of(2, 3, STORAGE_REGULAR, V(6, 7.0));
    auto odd_kind = matrix_of(2, 2, 7, V(3, 7.0));
    expect_refusals({
        {"null record", [&] { return change_to_the_identity(nullptr); }, -11,
         "Can't change null matrix to identity", {}},
        {"no data", [&] { return change_to_the_identity(no_data.get()); }, -11,
         "Can't make matrix with no data into identity", {}},
        {"not square", [&] { return change_to_the_identity(wide.get()); }, -2,
         "Can't make non-square matrix into identity", {wide.get()}},
        {"another kind", [&] { return change_to_the_identity(odd_kind.get()); }, -6,
         "Can't make matrix w/o regular or packed storage into identity", {odd_kind.get()}},
    });
}

TEST(SArrays, ConvertColumnByColumnAndBack)
{
    const double s[] = {1, 2, 3, 4, 5, 6};
    auto m = matrix_of(2, 3, STORAGE_REGULAR, V(6, 0.0));
    EXPECT_EQ(transpose_S_matrix(m.get(), s), 0);
    EXPECT_EQ(stored_elements(m.get()), (V{1, 3, 5, 2, 4, 6}));
    double back[6] = {};
    EXPECT_EQ(untranspose_S_matrix(back, m.get()), 0);
    EXPECT_EQ(V(back, back + 6), V(s, s + 6));

    // Any kind whose array holds nrow x ncol elements is filled in regular
    // layout: an upper 3 x 1 stores six.
    auto packed = matrix_of(3, 1, STORAGE_UPPER, V(6, 9.0));
    EXPECT_EQ(transpose_S_matrix(packed.get(), s), 0);
    EXPECT_EQ(stored_elements(packed.get()), (V{1, 2, 3, 9, 9, 9}));
    double column[3] = {};
    EXPECT_EQ(untranspose_S_matrix(column, packed.get()), 0);
    EXPECT_EQ(V(column, column + 3), (V{1, 2, 3}));
}

TEST(SArrays, Refusals)
{
    const double s[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double out[9] = {};
    auto packed = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto no_data = record_only(3, 3);
    auto m = matrix_of(3, 3, STORAGE_REGULAR, V(9, 1.0));
    expect_refusals({
        // Nine elements, six stored.
        {"packed record filled", [&] { return transpose_S_matrix(packed.get(), s); }, -6,
         "Can't fill matrix that stores fewer elements from S array\n", {packed.get()}},
        {"record without data filled", [&] { return transpose_S_matrix(no_data.get(), s); }, -11,
         "Can't fill matrix from S array: matrix or array has no data\n", {}},
        {"null array read", [&] { return transpose_S_matrix(m.get(), nullptr); }, -11,
         "Can't fill matrix from S array: matrix or array has no data\n", {m.get()}},
        {"packed record unloaded", [&] { return untranspose_S_matrix(out, packed.get()); }, -6,
         "Can't unload matrix that stores fewer elements into S array\n", {packed.get()}},
        {"null array written", [&] { return untranspose_S_matrix(nullptr, m.get()); }, -11,
         "Can't unload matrix into S array: matrix or array has no data\n", {m.get()}},
    });
    EXPECT_EQ(V(out, out + 9), V(9, 0.0));
}

}  // namespace
