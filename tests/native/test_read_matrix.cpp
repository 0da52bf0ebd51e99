// Reading numeric matrices: the comment and intercept lines, the plain
// layout's counting rules, the S print layout (round trips through the
// block printer, blocks that omit rows, the backward dimension scan) and
// count_lines.
#include "quorbel.h"
#include "support/stream_capture.h"
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quorbel_test::captured_stdout_of;
using quorbel_test::TextFile;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Rows = std::vector<std::vector<double>>;

// Checks read_matrix on text built in memory, in the plain layout and in the S print layout,
// together with get_S_format_dimension and count_lines, which are also called directly. For most
// tests read_text does the work: it reads the bytes into an empty record, copies the outcome into
// a ReadResult and frees the matrix, so that the checks hold no library memory. Tables of FileCase
// values cover the layouts, and the round trips print a matrix, capture stdout and read that text
// back. Refusals are checked by return code, some also by the message on stderr.
struct ReadResult {
    int code;
    uint32_t nrow, ncol;
    int32_t storage;
    Rows rows;
};

// Copies the row-major elements into nested vectors, so that whole matrices compare with == and
// the copy outlives free_matrix.
Rows rows_of(const Matrix *m)
{
    Rows rows(m->nrow, std::vector<double>(m->ncol));
    for (uint32_t i = 0; i < m->nrow; i++)
        for (uint32_t j = 0; j < m->ncol; j++) rows[i][j] = m->data[size_t{i} * m->ncol + j];
    return rows;
}

ReadResult read_text(const std::string &bytes)
{
    TextFile text(bytes);
    // The record starts with storage 7, while ReadsAs expects STORAGE_REGULAR afterwards, so the
    // reader has to set that field itself.
    Matrix *m = make_matrix(0, 0, "M", 7, ALLOC_RECORD_ONLY);
    // Braced initializers are evaluated from left to right, so read_matrix has filled m before its
    // dimensions and storage are copied. Keep code as the first member and the braces, or the old
    // zeros may be copied.
    ReadResult r{read_matrix(m, text.file()), m->nrow, m->ncol, m->storage, {}};
    // A failed read can leave the claimed dimensions without elements behind them, as with the
    // 4000000000 rows further down, so the rows are copied only on success.
    if (r.code == 0) r.rows = rows_of(m);
    free_matrix(m);
    return r;
}

struct FileCase {
    const char *what;
    std::string bytes;
    Rows expected;
};

void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.what;
}

class ReadsAs : public testing::TestWithParam<FileCase> {};

TEST_P(ReadsAs, ExpectedMatrix)
{
    const FileCase &c = GetParam();
    const ReadResult r = read_text(c.bytes);
    // After a failure rows is empty and the dimensions mean little, so the remaining checks are
    // skipped.
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.storage, STORAGE_REGULAR);
    EXPECT_EQ(r.nrow, c.expected.size());
    if (!c.expected.empty()) {
        EXPECT_EQ(r.ncol, c.expected[0].size());
    }
    EXPECT_EQ(r.rows, c.expected);
}

// "Add intercept" is 13 characters long, so "Add interceptor" matches too and puts a 1 before the
// 2. On a later line the same words are plain data: they add a row but no column, and since they
// are no number the row stays 0.
INSTANTIATE_TEST_SUITE_P(
    CommentAndInterceptLines, ReadsAs,
    testing::Values(
        FileCase{"comment, intercept, plain", "# made by hand\nAdd intercept\n1 2\n3 4\n",
                 {{1, 1, 2}, {1, 3, 4}}},
        FileCase{"several comments", "#a\n# b [,1]\n5 6 7\n", {{5, 6, 7}}},
        FileCase{"rest of the intercept line ignored", "Add intercept, please\n8\n", {{1, 8}}},
        // After the intercept line a '#' line is the first data line: its
        // four fields set the columns, and '#' is not a number.
        FileCase{"comment after intercept", "Add intercept\n# x y z\n1 2 3 4\n",
                 {{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}}},
        FileCase{"intercept only in the first 13 characters", "Add interceptor\n2\n", {{1, 2}}},
        FileCase{"no intercept further down", "1 2\nAdd intercept\n", {{1, 2}, {0, 0}}}));

// The first line sets the columns and the line breaks set the rows; the numbers then fill the
// cells in order, wherever their lines end. With "1 2\n3 4 5 6\n7\n" that is 2 columns and 3 rows,
// so 5 and 6 land in row 3 and 7 has no cell. With "1\t2\n3\t4\n" there is one column and two
// rows, which take 1 and 2. A non-number ends the reading, so the cells after it keep 0.
INSTANTIATE_TEST_SUITE_P(
    PlainLayout, ReadsAs,
    testing::Values(
        FileCase{"rows and columns", "1 2 3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}},
        FileCase{"a trailing empty line is a row of zeros", "1 2\n3 4\n\n",
                 {{1, 2}, {3, 4}, {0, 0}}},
        FileCase{"a last line without a line break is not a row", "1 2\n3 4", {{1, 2}}},
        FileCase{"runs of spaces, leading spaces", "   1    2  \n3 4\n", {{1, 2}, {3, 4}}},
        FileCase{"a tab does not separate columns", "1\t2\n3\t4\n", {{1}, {2}}},
        FileCase{"values run across line breaks", "1 2\n3 4 5 6\n7\n",
                 {{1, 2}, {3, 4}, {5, 6}}},
        FileCase{"number forms", "-1.5 +2e3 .25 7.\n", {{-1.5, 2000, 0.25, 7}}},
        FileCase{"reading stops at the first non-number", "1 2\nx 4\n5 6\n",
                 {{1, 2}, {0, 0}, {0, 0}}},
        FileCase{"intercept column survives a stop", "Add intercept\n1 2\nNA 4\n",
                 {{1, 1, 2}, {1, 0, 0}}},
        FileCase{"empty file", "", {}},
        FileCase{"file that ends in its comments", "# nothing\n", {}}));

// The last label of the last header gives the columns and the last row label gives the rows. In
// the case with blocks in any order, the first block puts 9 and 8 in column 3; the second then
// writes 3 4 7 to row 2, so 7 replaces 8, and row 1 keeps zeros in columns 1 and 2. The intercept
// shifts all of this one column to the right. Unlike in the plain layout, NA costs only its own
// cell and the values after it are still read.
INSTANTIATE_TEST_SUITE_P(
    SLayout, ReadsAs,
    testing::Values(
        FileCase{"a block that omits a row",
                 "     [,1] [,2]\n[1,] 1 2\n[3,] 5 6\n", {{1, 2}, {0, 0}, {5, 6}}},
        FileCase{"blocks in any order, with an intercept",
                 "Add intercept\n  [,3]\n[1,] 9\n[2,] 8\n  [,1] [,2] [,3]\n[2,] 3 4 7\n",
                 {{1, 0, 0, 9}, {1, 3, 4, 7}}},
        FileCase{"a value that cannot be read stays 0", "   [,1] [,2] [,3]\n[1,] NA -2  3\n",
                 {{0, -2, 3}}},
        FileCase{"lines without a bracket are skipped",
                 "  [,1] [,2]\nsome text\n\n[1,] 1 2\n-- end\n", {{1, 2}}},
        // Outside the layout: what has no place in the matrix is dropped.
        FileCase{"a row line before any header gives nothing",
                 "[1,] 7 8\n  [,1] [,2]\n[2,] 1 2\n", {{0, 0}, {1, 2}}},
        FileCase{"rows outside the dimensions found", "  [,1] [,2]\n[9,] 1 2\n[0,] 3 3\n[2,] 3 4\n",
                 {{0, 0}, {3, 4}}},
        FileCase{"more values than labels", "  [,1] [,2]\n[1,] 1 2 3 4\n", {{1, 2}}},
        FileCase{"fewer values than labels", "  [,1] [,2] [,3]\n[1,] 1\n", {{1, 0, 0}}},
        FileCase{"columns beyond the last header's last label",
                 "     [,2] [,3]\n[1,] 1 2\n[2,] 3 4\n     [,1]\n[1,] 5\n[2,] 6\n", {{5}, {6}}},
        FileCase{"a header label without a number",
                 "  [,x] [,y]\n[1,] 1 2\n  [,1] [,2]\n[2,] 3 4\n", {{0, 0}, {3, 4}}}));

TEST(ReadMatrix, LongLinesKeepTheirStartAndSkipTheRest)
{
    // 700 fields on the first plain line: the line buffer holds the first
    // 1298 characters, which count 649 of them.
    std::string plain;
    for (int k = 0; k < 700; k++) plain += "1 ";
    const ReadResult p = read_text(plain + "\n");
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.nrow, 1u);
    // Each field is a digit and a space, so 1298 characters hold 1298 / 2 = 649 fields.
    EXPECT_EQ(p.ncol, 649u);
    EXPECT_EQ(p.rows[0][648], 1.0);

    // A line of 1298 characters is whole; of 1299 it loses its last one.
    for (size_t length : {size_t{1298}, size_t{1299}}) {
        std::string row = "[1,] ";
        // The label takes 5 characters and the number 5, so the padding of length - 10 spaces
        // makes the line exactly length characters before its break. At 1299 the character lost is
        // the final 5, which leaves 1234.
        row += std::string(length - row.size() - 5, ' ') + "12345\n";
        const ReadResult b = read_text("  [,1]\n" + row);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(b.rows, (Rows{{length == 1298 ? 12345.0 : 1234.0}})) << length;
    }

    // In the S layout the rest of an overlong row line is not a line of its
    // own: the label of row 2 inside it gives nothing.
    const std::string s = "  [,1] [,2]\n[1,] 1 2" + std::string(1400, ' ') + "[2,] 7 7\n";
    const ReadResult r = read_text(s);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, (Rows{{1, 2}, {0, 0}}));
}

// Packs the arguments of print_matrix behind the single void pointer that the capture callback
// receives.
struct PrintCall {
    const Matrix *m;
    uint8_t options;
};

std::string printed(const Matrix *m, uint8_t options)
{
    PrintCall call{m, options};
    return captured_stdout_of(
        [](void *c) {
            auto *p = static_cast<PrintCall *>(c);
            print_matrix(p->m, p->options);
        },
        &call);
}

// The S print of a matrix: the block layout without its leading empty line.
std::string S_print_of(const Matrix *m, uint8_t options)
{
    const std::string text = printed(m, PRINT_S_FORMAT | PRINT_NO_NAME | options);
    EXPECT_EQ(text.substr(0, 1), "\n");
    return text.substr(1);
}

// Gives each round trip a fresh 20 by 7 matrix. TearDown frees it even when an ASSERT leaves the
// test early.
class SRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        m = make_matrix(20, 7, "X", STORAGE_REGULAR, ALLOC_ELEMENTS);
        // Mixes signs and magnitudes, with factors from 1 to 1e8, and gives values with long
        // fractions, so that lost digits or a misplaced column would show. Starting the sine at 1
        // avoids an exact 0 in the first cell, which would look like a cell never read.
        for (uint32_t p = 0; p < 140; p++) m->data[p] = std::sin(p + 1.0) * std::pow(10.0, p % 9);
    }
    void TearDown() override { free_matrix(m); }
    Matrix *m = nullptr;
};

TEST_F(SRoundTrip, BlocksOfFiveAndTwoColumnsReadBackWhole)
{
    const std::string file = S_print_of(m, PRINT_WIDE);
    // Four blocks: [,1]..[,5] and [,6] [,7], for rows 1-15 and 16-20.
    EXPECT_NE(file.find("[,5]\n[1,]"), std::string::npos);
    EXPECT_NE(file.rfind("[,6]        [,7]\n[16,]"), std::string::npos);
    const ReadResult r = read_text(file);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.nrow, 20u);
    EXPECT_EQ(r.ncol, 7u);
    // Exact comparison is sound here because 17 significant digits already identify a double.
    EXPECT_EQ(r.rows, rows_of(m));  // bit for bit: 21 significant digits
}

TEST_F(SRoundTrip, WithInterceptLineGainsAColumnOfOnes)
{
    const ReadResult r = read_text("# fitted by hand\nAdd intercept\n" + S_print_of(m, PRINT_WIDE));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.ncol, 8u);
    Rows expected = rows_of(m);
    // The intercept becomes column 0 and moves the seven printed columns one to the right.
    for (auto &row : expected) row.insert(row.begin(), 1.0);
    EXPECT_EQ(r.rows, expected);
}

TEST_F(SRoundTrip, TransposedPrintReadsAsTheTranspose)
{
    const ReadResult r = read_text(S_print_of(m, PRINT_TRANSPOSE));
    ASSERT_EQ(r.code, 0);
    // The loops below index r.rows with fixed bounds, so a wrong shape must end the test here.
    ASSERT_EQ(r.nrow, 7u);
    ASSERT_EQ(r.ncol, 20u);
    // Six significant digits in the default format.
    for (uint32_t i = 0; i < 7; i++)
        for (uint32_t j = 0; j < 20; j++) {
            // Element (i, j) of the transpose is element (j, i) of m, whose rows are 7 long.
            const double v = m->data[j * 7 + i];
            // Rounding to six significant digits changes a value by at most 5e-6 of its size, so a
            // relative tolerance of 1e-5 leaves a factor of two.
            EXPECT_NEAR(r.rows[i][j], v, std::fabs(v) * 1e-5);
        }
}

TEST(ReadMatrix, PlainPrintReadsBack)
{
    Matrix *m = make_matrix(3, 7, "P", STORAGE_REGULAR, ALLOC_ELEMENTS);
    // The values run from -3 to 7 in steps of one half, which short decimals represent exactly, so
    // this print can be compared without a tolerance.
    for (uint32_t p = 0; p < 21; p++) m->data[p] = p * 0.5 - 3;
    // PRINT_NO_WRAP matters because the plain layout counts line breaks as rows: a matrix row
    // spread over two lines would be read as two.
    const ReadResult r = read_text(printed(m, PRINT_NO_NAME | PRINT_NO_WRAP));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rows, rows_of(m));
    free_matrix(m);
}

// An S file with n rows of three columns, "[r,] r 2r 3r", after one header.
std::string S_rows(int n)
{
    std::string text = "      [,1]  [,2]  [,3]\n";
    for (int r = 1; r <= n; r++)
        text += "[" + std::to_string(r) + ",] " + std::to_string(r) + " " +
                std::to_string(2 * r) + " " + std::to_string(3 * r) + "\n";
    return text;
}

struct Dimensions {
    int code;
    uint32_t nrow, ncol;
};

Dimensions dimensions_of(const std::string &bytes)
{
    TextFile text(bytes);
    Dimensions d{-99, 0, 0};
    // Calls the scan on its own, so its results can be checked without reading any values.
    d.code = get_S_format_dimension(text.file(), &d.nrow, &d.ncol);
    return d;
}

TEST(SFormatDimension, BackwardScanStepsBackOverLongFiles)
{
    // 300 rows: the only header lies more than two blocks before the end.
    const std::string rows = S_rows(300);
    // Guards the premise of the test: if the block size grew or the rows got shorter, the header
    // could fall within the last blocks and no long step back would be tested.
    ASSERT_GT(rows.size(), 3u * MATRIX_IO_LINE_SIZE);
    const Dimensions d = dimensions_of(rows);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.nrow, 300u);
    EXPECT_EQ(d.ncol, 3u);

    const ReadResult r = read_text(rows);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.nrow, 300u);
    EXPECT_EQ(r.rows[299], (std::vector<double>{300, 600, 900}));

    // A tail without any '[' longer than a block: the row count steps back.
    const Dimensions tail = dimensions_of(S_rows(4) + std::string(2000, '-') + "\n");
    EXPECT_EQ(tail.code, 0);
    // The 2000 dashes fill the end of the file, so the row count has to come from the label [4,]
    // in front of them.
    EXPECT_EQ(tail.nrow, 4u);
    EXPECT_EQ(tail.ncol, 3u);
}

TEST(SFormatDimension, LabelsCutByABlockBoundaryAreReadWhole)
{
    // The bytes after the last '[' of the wanted kind fill exactly the last
    // block, so the '[' is the last byte of the block before it.
    const auto with_tail = [](const std::string &head, const std::string &after) {
        std::string tail = after;
        // Pads the tail to exactly MATRIX_IO_LINE_SIZE bytes, line break included. The text in
        // after must be shorter than that, since the subtraction is unsigned and would wrap.
        tail += std::string(MATRIX_IO_LINE_SIZE - 1 - tail.size(), 'x') + "\n";
        return head + tail;
    };
    const std::string header_cut =
        with_tail("    [,1] [,2] [,11] [", ",12]\n[1,] 1 2 3 4 5 6 7 8 9 10 11 12\n");
    const Dimensions h = dimensions_of(header_cut);
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.nrow, 1u);
    // A scan that missed the split label would settle for the whole one before it and report 11
    // columns.
    EXPECT_EQ(h.ncol, 12u);

    const std::string row_cut = with_tail("    [,1]\n[1,] 1\n[", "20,] 1\n");
    const Dimensions r = dimensions_of(row_cut);
    EXPECT_EQ(r.code, 0);
    // Here the whole label before the split one is [1,], so missing the split one would give 1 row
    // instead of 20.
    EXPECT_EQ(r.nrow, 20u);
    EXPECT_EQ(r.ncol, 1u);
}

TEST(SFormatDimension, TheLastHeaderLineEndsInABracketAndALineBreak)
{
    struct Case {
        const char *what;
        std::string bytes;
        // An expected code of 1 stands for any nonzero code, and the dimensions beside it are not
        // compared. In the first case the labels [,1] [,4] give 4 columns: the number in the last
        // label counts, not how many labels there are.
        Dimensions expected;
    } cases[] = {
        {"trailing spaces after the header", "  [,1] [,4]   \n[2,] 1 2\n", {0, 2, 4}},
        {"the last header line counts", "  [,1] [,2]\n[1,] 1 2\n  [,3]\n[1,] 3\n", {0, 1, 3}},
        {"a last line without a line break is not a header", "[1,] 1\n  [,1] [,2]", {1, 0, 0}},
        {"no header line", "[1,] 1 2\n[2,] 3 4\n", {1, 0, 0}},
        {"no bracket at all", "1 2\n", {1, 0, 0}},
        {"empty file", "", {1, 0, 0}},
    };
    for (const Case &c : cases) {
        const Dimensions d = dimensions_of(c.bytes);
        EXPECT_EQ(d.code != 0, c.expected.code != 0) << c.what;
        if (c.expected.code == 0) {
            EXPECT_EQ(d.nrow, c.expected.nrow) << c.what;
            EXPECT_EQ(d.ncol, c.expected.ncol) << c.what;
        }
    }
}

TEST(ReadMatrix, SFileWithoutDimensionsIsRefused)
{
    // Capturing has to start before the read, and GetCapturedStderr both ends it and returns the
    // text.
    CaptureStderr();
    const ReadResult r = read_text("[1,] 1 2\n[2,] 3 4\n");
    EXPECT_EQ(GetCapturedStderr(), "Print matrix: Weird error in get_S_format_dimension\n");
    EXPECT_EQ(r.code, -10);
}

TEST(ReadMatrix, ClaimTooLargeForMemoryIsRefused)
{
    CaptureStderr();
    // The row label fits uint32_t but not int32_t, and 4000000000 rows of 2 columns need
    // 8000000000 elements, which no longer fits 32 bits. The count in the message shows that the
    // product is not truncated.
    const ReadResult r = read_text("  [,1] [,2]\n[4000000000,] 1 2\n");
    EXPECT_EQ(GetCapturedStderr(), "Couldn't allocate 8000000000 doubles for M: abort\n");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.nrow, 4000000000u);
}

TEST(ReadMatrix, ColumnFlagsAreSetForTheColumnsRead)
{
    const struct {
        const char *file;
        uint32_t ncol;
    } cases[] = {{"Add intercept\n1 2 3\n", 4},
                 {"  [,1] [,2] [,3]\n[1,] 1 2 3\n[2,] 4 5 6\n", 3}};
    for (const auto &c : cases) {
        TextFile text(c.file);
        Matrix *m = make_matrix(0, 0, "F", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
        // There are more flags than columns in either case, so a write beyond ncol would replace
        // one of the -5 marks.
        std::vector<int32_t> flags(6, -5);
        m->column_flags = flags.data();
        ASSERT_EQ(read_matrix(m, text.file()), 0);
        EXPECT_EQ(m->ncol, c.ncol);
        for (uint32_t j = 0; j < 6; j++) EXPECT_EQ(flags[j], j < c.ncol ? 1 : -5) << c.file;
        free_matrix(m);
    }
}

TEST(CountLines, CountsFromThePositionAndLeavesTheStreamWhereItWas)
{
    TextFile text("ab\ncd\n\nef\ngh");
    FILE *f = text.file();
    // Offset 4 is the "d" of the second line, away from both the start and the offsets counted
    // from, so a lost position would show.
    ASSERT_EQ(fseek(f, 4, SEEK_SET), 0);
    uint32_t count = 99;
    EXPECT_EQ(count_lines(f, 0, &count), 0);
    // Counting starts at the offset passed in, not at the stream position: from 0 the breaks at
    // offsets 2, 5, 6 and 9 all count.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ftell(f), 4);
    EXPECT_EQ(getc(f), 'd');
    EXPECT_EQ(count_lines(f, 6, &count), 0);
    // From offset 6 only the breaks at 6 and 9 remain. The stream stands at 5 after the getc
    // above, so the next character is the break there.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(getc(f), '\n');
    // From the end, and at the end after reading everything.
    while (getc(f) != EOF) {
    }
    // The loop above has set the end-of-file state, so this call also shows that counting works
    // from there and returns to offset 12.
    EXPECT_EQ(count_lines(f, 12, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ftell(f), 12);
}

TEST(CountLines, CountsEveryBreakOfAFileLongerThanItsChunks)
{
    std::string bytes;
    for (int k = 0; k < 1000; k++) bytes += (k % 7 == 0) ? "\n" : "x";
    TextFile text(bytes);
    uint32_t count = 0;
    count_lines(text.file(), 0, &count);
    // Breaks stand at 0, 7, 14 and so on up to 994 = 142 * 7, which makes 143.
    EXPECT_EQ(count, 143u);
    EXPECT_EQ(ftell(text.file()), 0);
}

}  // namespace
