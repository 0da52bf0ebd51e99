// Reading string matrices: rows by line breaks, columns by the first line,
// fields cut to the cell width.
#include "quorbel.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quorbel_test::TextFile;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Cells = std::vector<std::vector<std::string>>;

// Writes byte strings to a TextFile, has read_char_matrix fill an empty STORAGE_CHAR record from
// it, and compares the return code, dimensions and cells with what is expected. Ordinary layouts
// run through one table of CharCase values, while overlong lines and a failed allocation have
// tests of their own. The reader sets the dimensions, so the checks compare them before indexing
// cells. The cells, the pointer array and the record are separate heap blocks, which each test
// hands to release_cells at its end.
struct CharCase {
    const char *what;
    std::string bytes;
    int32_t width;
    int result;
    Cells expected;
};

void PrintTo(const CharCase &c, std::ostream *os)
{
    *os << c.what;
}

// Frees from the inside out, since the cell pointers can only be reached through the array and the
// array through the record. Each entry must be null or a malloc block; free accepts null.
void release_cells(CharMatrix *m)
{
    if (m->data)
        for (size_t p = 0; p < size_t{m->nrow} * m->ncol; p++) free(m->data[p]);
    free(m->data);
    free(m);
}

class ReadCharMatrix : public testing::TestWithParam<CharCase> {};

TEST_P(ReadCharMatrix, CellsAndResult)
{
    const CharCase &c = GetParam();
    TextFile text(c.bytes);
    CharMatrix *m = make_char_matrix(0, 0, "S", STORAGE_CHAR, 0, c.width);
    EXPECT_EQ(read_char_matrix(m, text.file()), c.result);
    // Stops the test on a mismatch, because the loops below index c.expected by the dimensions in
    // m.
    ASSERT_EQ(m->nrow, c.expected.size());
    // With no expected rows there is no first row to take a width from, so ncol is not checked.
    if (!c.expected.empty()) {
        ASSERT_EQ(m->ncol, c.expected[0].size());
    }
    for (uint32_t i = 0; i < m->nrow; i++)
        for (uint32_t j = 0; j < m->ncol; j++) {
            const char *cell = m->data[i * m->ncol + j];
            EXPECT_EQ(cell, c.expected[i][j]) << "cell " << i << "," << j;
            // Every cell has width + 1 bytes and ends within them.
            EXPECT_EQ(cell[c.width], '\0');
        }
    release_cells(m);
}

// A result of 1 means that some field was cut: "abcd" at width 3 gives "abc" and 1, while "abc"
// just fits and gives 0. In "a\n\nb" two line breaks make two rows, so the "b" after the last
// break is not read.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadCharMatrix,
    testing::Values(
        CharCase{"a field longer than the cell is cut", "abcd\n", 3, 1, {{"abc"}}},
        CharCase{"a field that fills the cell is whole", "abc\n", 3, 0, {{"abc"}}},
        CharCase{"spaces and tabs separate fields", "ab c\t d\nx\ty  z\n", 3, 0,
                 {{"ab", "c", "d"}, {"x", "y", "z"}}},
        CharCase{"the rest of a cut field is skipped", "abcdef gh\nij klmn\n", 3, 1,
                 {{"abc", "gh"}, {"ij", "klm"}}},
        CharCase{"a short line leaves empty cells", "a b c\nd\n", 2, 0, {{"a", "b", "c"}, {"d", "", ""}}},
        // The first line counts space-separated fields only.
        CharCase{"a tab on the first line does not add a column", "a\tb\nc d\n", 2, 0,
                 {{"a"}, {"c"}}},
        CharCase{"rows are the line breaks of the file", "a\n\nb", 2, 0, {{"a"}, {""}}},
        CharCase{"comment and intercept lines are cells", "# x\nAdd y\n", 5, 0,
                 {{"#", "x"}, {"Add", "y"}}},
        CharCase{"empty file", "", 4, 0, {}}));

TEST(ReadCharMatrixLongLine, KeepsItsStartAndSkipsItsRest)
{
    std::string line;
    for (int k = 0; k < 700; k++) line += "ab ";
    TextFile text(line + "\nlast\n");
    CharMatrix *m = make_char_matrix(0, 0, "S", STORAGE_CHAR, 0, 4);
    EXPECT_EQ(read_char_matrix(m, text.file()), 0);
    EXPECT_EQ(m->nrow, 2u);
    // Each field takes 3 characters, so 432 of them end at 1296 and the remaining 2 characters
    // hold one more "ab".
    EXPECT_EQ(m->ncol, 433u);  // fields within the first 1298 characters
    EXPECT_STREQ(m->data[432], "ab");
    // Index 433 is the first cell of row 1, so the unread part of the long line has not become a
    // row.
    EXPECT_STREQ(m->data[433], "last");
    release_cells(m);
}

TEST(ReadCharMatrixMemory, ACellTooLargeForMemoryIsRefused)
{
    // A cell width that no allocation can give fails on the first cell,
    // and the record keeps the pointer array.
    TextFile text("a b\n");
    // The width plus its terminator is 2147483648, one more than int32_t can hold, so the size
    // must be computed in a wider type.
    CharMatrix *m = make_char_matrix(0, 0, "S", STORAGE_CHAR, 0, INT32_MAX);
    CaptureStderr();
    EXPECT_EQ(read_char_matrix(m, text.file()), -1);
    EXPECT_EQ(GetCapturedStderr(), "Couldn't alloc. 2147483648 chars for S (0): abort\n");
    EXPECT_NE(m->data, nullptr);
    release_cells(m);
}

}  // namespace
