// The printers: exact bytes of the plain and block layouts for every option
// bit and storage kind, the name lines, string matrices and print_columns.
#include "quorbel.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quorbel_test::captured_stdout_of;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Runs the printers with stdout captured and compares the bytes with text spelled out or assembled
// in the tests. The callbacks given to captured_stdout_of receive a single void pointer, so small
// structs such as this one carry the arguments in and, where needed, the result back out. Guard
// structs own the records that tests print, and helpers build expected rows from whole numbers.
// Messages about a null record go to stderr, so those tests start a second capture around the
// call.
struct PrintCall {
    const Matrix *m;
    uint8_t options;
    int result;
};

// Prints one record and returns what reached stdout. The return value of print_matrix is handed
// over only when the caller passes a place for it.
std::string printed(const Matrix *m, uint8_t options, int *result = nullptr)
{
    // The result starts at -99 so that a 0 seen afterwards must have come from print_matrix.
    PrintCall call{m, options, -99};
    std::string out = captured_stdout_of(
        [](void *c) {
            auto *p = static_cast<PrintCall *>(c);
            p->result = print_matrix(p->m, p->options);
        },
        &call);
    if (result) *result = call.result;
    return out;
}

// A matrix owning its element array, filled with the given stored values.
struct Owned {
    // The destructor frees this pointer, so an Owned must not be copied: both copies would free
    // the same record.
    Matrix *m;
    Owned(uint32_t nrow, uint32_t ncol, int32_t storage, const std::vector<double> &values,
          const char *name = "")
        : m(make_matrix(nrow, ncol, name, storage, ALLOC_ELEMENTS))
    {
        // The list must not be longer than the stored count of the kind, which for packed kinds is
        // less than nrow * ncol. Elements beyond a shorter list keep the zeros from make_matrix.
        for (size_t p = 0; p < values.size(); p++) m->data[p] = values[p];
    }
    ~Owned() { free_matrix(m); }
};

// 1..n as the stored values.
std::vector<double> counting(size_t n)
{
    std::vector<double> v(n);
    // Starting at 1 keeps a stored value distinct from the zeros the printer puts in place of
    // elements that are not stored.
    for (size_t p = 0; p < n; p++) v[p] = static_cast<double>(p + 1);
    return v;
}

// One-digit whole numbers in the default number format, written out by hand.
std::string five(int v)
{
    // five(3) gives " 3.00000e+00 " and five(-3) gives "-3.00000e+00 ", each with the blank that
    // follows a value. The exponent is fixed text, so 10 would come out wrongly as 10.00000e+00.
    return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v) + ".00000e+00 ";
}

// The line break is added even for an empty list, and no wrapping is done: a row of more than five
// values needs PRINT_NO_WRAP or one call for each printed line.
std::string plain_row(const std::vector<int> &values)
{
    std::string line;
    for (int v : values) line += five(v);
    return line + "\n";
}

TEST(PrintMatrix, NullRecordIsReportedOnStderrOnly)
{
    CaptureStderr();
    int result = -99;
    // A null record is not a failure to the caller: stdout stays empty and the result is 0, the
    // same as for a printed matrix.
    EXPECT_EQ(printed(nullptr, 0, &result), "");
    EXPECT_EQ(GetCapturedStderr(), "Can't print null matrix\n");
    EXPECT_EQ(result, 0);
}

TEST(PrintMatrix, RecordWithoutDataPrintsTheNameLinesAndTheNotice)
{
    Matrix *named = make_matrix(2, 2, "A", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    Matrix *unnamed = make_matrix(2, 2, "", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    int result = -99;
    // The notice goes to stdout and replaces the values in either layout. The name lines come
    // before it unless the name is empty or PRINT_NO_NAME is set.
    EXPECT_EQ(printed(named, 0, &result), "\nA:\n-- Matrix has no data\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed(named, PRINT_NO_NAME), "-- Matrix has no data\n");
    EXPECT_EQ(printed(named, PRINT_S_FORMAT), "\nA:\n-- Matrix has no data\n");
    EXPECT_EQ(printed(unnamed, 0), "-- Matrix has no data\n");
    free_matrix(named);
    free_matrix(unnamed);
}

TEST(PrintMatrix, NumberFormatIsLeftJustifiedExponentWithBlankSign)
{
    // A positive value has a blank where a negative one has its minus, and one more blank follows
    // each value. The three values are exact in binary, so the wide form adds nothing but zeros.
    Owned m(1, 3, STORAGE_REGULAR, {1.5, -2.25, 123456.0});
    EXPECT_EQ(printed(m.m, PRINT_NO_NAME), " 1.50000e+00 -2.25000e+00  1.23456e+05 \n");
    EXPECT_EQ(printed(m.m, PRINT_NO_NAME | PRINT_WIDE),
              " 1.50000000000000000000e+00 -2.25000000000000000000e+00 "
              " 1.23456000000000000000e+05 \n");
}

// Values whose text C libraries spell differently (the sign of a NaN,
// infinities, three-digit exponents): the same bytes on every platform, in
// both widths and both layouts.  The wide fields hold the exact decimal
// value of the double, correctly rounded.
struct SpelledValue {
    double value;
    const char *narrow;  // the field of width and precision 5
    const char *wide;    // of width and precision 20
};

// Field width shows only in the short spellings: " nan " is padded on the right to 5 characters
// and the wide one to 20, while finite numbers are already longer than their field.
class SpecialValues : public testing::TestWithParam<SpelledValue> {};

TEST_P(SpecialValues, PrintAsGlibcSpellsThem)
{
    const SpelledValue &v = GetParam();
    Owned m(1, 1, STORAGE_REGULAR, {v.value});
    EXPECT_EQ(printed(m.m, PRINT_NO_NAME), std::string(v.narrow) + " \n");
    EXPECT_EQ(printed(m.m, PRINT_NO_NAME | PRINT_WIDE), std::string(v.wide) + " \n");
    // In the block layout the row label is followed directly by the field, with no blank of its
    // own between them.
    EXPECT_EQ(printed(m.m, PRINT_S_FORMAT | PRINT_NO_NAME),
              "\n             [,1]\n[1,]" + std::string(v.narrow) + " \n");
}

// -2.5e100 has no exact double, so the wide form shows the nearest one,
// -2.49999999999999994262e+100, while the narrow form rounds back to -2.50000e+100. Negative zero
// keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SpecialValues,
    testing::Values(SpelledValue{__builtin_nan(""), " nan ", " nan                "},
                    SpelledValue{-__builtin_nan(""), "-nan ", "-nan                "},
                    SpelledValue{__builtin_inf(), " inf ", " inf                "},
                    SpelledValue{-__builtin_inf(), "-inf ", "-inf                "},
                    SpelledValue{1e-300, " 1.00000e-300", " 1.00000000000000002506e-300"},
                    SpelledValue{-2.5e100, "-2.50000e+100", "-2.49999999999999994262e+100"},
                    SpelledValue{-0.0, "-0.00000e+00", "-0.00000000000000000000e+00"}));

TEST(PrintMatrix, PlainLayoutBreaksAfterEveryFifthValueUnlessAsked)
{
    // Seven values make a line of five and a line of two. Exactly five make one line: the break
    // after the fifth value and the one at the end of the row must not add up to an empty line.
    Owned seven(1, 7, STORAGE_REGULAR, counting(7), "R");
    Owned five_wide(1, 5, STORAGE_REGULAR, counting(5));
    EXPECT_EQ(printed(seven.m, 0), "\nR:\n" + plain_row({1, 2, 3, 4, 5}) + plain_row({6, 7}));
    EXPECT_EQ(printed(seven.m, PRINT_NO_WRAP), "\nR:\n" + plain_row({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(printed(five_wide.m, 0), plain_row({1, 2, 3, 4, 5}));
    // Bits the printer does not know change nothing.
    EXPECT_EQ(printed(seven.m, 0x86), printed(seven.m, 0));
}

TEST(PrintMatrix, EmptyDimensionsPrintOnlyTheirLineStructure)
{
    Owned no_rows(0, 3, STORAGE_REGULAR, {}, "E");
    Owned no_cols(2, 0, STORAGE_REGULAR, {}, "E");
    EXPECT_EQ(printed(no_rows.m, 0), "\nE:\n");
    EXPECT_EQ(printed(no_rows.m, PRINT_S_FORMAT), "\nE:\n");
    EXPECT_EQ(printed(no_cols.m, PRINT_S_FORMAT), "\nE:\n");
    // In the plain layout each of the two rows still ends its line, though it holds no value. The
    // block layout has no columns to head and so prints no block.
    EXPECT_EQ(printed(no_cols.m, 0), "\nE:\n\n\n");
}

// One record shape with its options and the rows expected on paper. A row here may have at most
// five values unless the options include PRINT_NO_WRAP, because each one becomes a single line.
struct KindCase {
    const char *what;
    uint32_t nrow, ncol;
    int32_t storage;
    uint8_t options;
    std::vector<std::vector<int>> rows;
};

class PlainKinds : public testing::TestWithParam<KindCase> {};

// Stored values are 1, 2, 3, ... in the kind's packed order.
TEST_P(PlainKinds, ShowTheStoredTriangleAndItsZeros)
{
    const KindCase c = GetParam();
    // Packed kinds are counted from the rows alone, so the 2 by 4 cases store 2 * 3 / 2 = 3
    // values. The factor is widened to size_t before the product is formed.
    const size_t stored = c.storage == STORAGE_REGULAR ? size_t{c.nrow} * c.ncol
                                                       : size_t{c.nrow} * (c.nrow + 1) / 2;
    Owned m(c.nrow, c.ncol, c.storage, counting(stored));
    std::string expected;
    for (const auto &row : c.rows) expected += plain_row(row);
    EXPECT_EQ(printed(m.m, PRINT_NO_NAME | c.options), expected) << c.what;
}

// An upper element (r, c) with r <= c sits at c * (c + 1) / 2 + r: (1, 2) is at 3 + 1 = 4 and
// holds 5. A lower one with r >= c sits at r * (r + 1) / 2 + c, so the same array read as lower
// looks like the upper one transposed. Symmetric records mirror the stored half, which makes
// transposing them change nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PlainKinds,
    testing::Values(
        KindCase{"regular", 2, 3, STORAGE_REGULAR, 0, {{1, 2, 3}, {4, 5, 6}}},
        KindCase{"regular transposed", 2, 3, STORAGE_REGULAR, PRINT_TRANSPOSE,
                 {{1, 4}, {2, 5}, {3, 6}}},
        KindCase{"upper", 3, 3, STORAGE_UPPER, 0, {{1, 2, 4}, {0, 3, 5}, {0, 0, 6}}},
        KindCase{"upper transposed", 3, 3, STORAGE_UPPER, PRINT_TRANSPOSE,
                 {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}}},
        KindCase{"lower", 3, 3, STORAGE_LOWER, 0, {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}}},
        KindCase{"lower transposed", 3, 3, STORAGE_LOWER, PRINT_TRANSPOSE,
                 {{1, 2, 4}, {0, 3, 5}, {0, 0, 6}}},
        KindCase{"symmetric", 3, 3, STORAGE_SYMMETRIC, 0, {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}}},
        KindCase{"symmetric transposed", 3, 3, STORAGE_SYMMETRIC, PRINT_TRANSPOSE,
                 {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}}},
        // A packed record wider than it is tall: the positions beyond the
        // stored triangle show 0 instead of reading past the array.
        KindCase{"upper, wider than tall", 2, 4, STORAGE_UPPER, PRINT_NO_WRAP,
                 {{1, 2, 0, 0}, {0, 3, 0, 0}}},
        KindCase{"symmetric, wider than tall", 2, 4, STORAGE_SYMMETRIC, PRINT_NO_WRAP,
                 {{1, 2, 0, 0}, {2, 3, 0, 0}}}));

TEST(PrintMatrix, KindsWithoutNumberFormatPrintOnlyTheLineBreaks)
{
    LongMatrix *l = make_long_matrix(2, 7, "L", 0, ALLOC_ELEMENTS);
    const Matrix *as_matrix = reinterpret_cast<const Matrix *>(l);
    // No value is printed for long elements, but the line structure stays. Each of the two rows of
    // 7 breaks after the fifth position and at its end, giving four breaks; without wrapping there
    // are two.
    EXPECT_EQ(printed(as_matrix, PRINT_NO_NAME), "\n\n\n\n");
    EXPECT_EQ(printed(as_matrix, PRINT_NO_NAME | PRINT_NO_WRAP), "\n\n");
    // Transposed, the 2 by 7 record shows 7 rows and 2 columns: headings and labels appear, with
    // nothing after the labels.
    EXPECT_EQ(printed(as_matrix, PRINT_NO_NAME | PRINT_S_FORMAT | PRINT_TRANSPOSE),
              "\n             [,1]        [,2]\n[1,]\n[2,]\n[3,]\n[4,]\n[5,]\n[6,]\n[7,]\n");
    free(l->data);
    free(l);
}

TEST(PrintMatrix, BlockLayoutOfATransposedMatrix)
{
    Owned m(2, 3, STORAGE_REGULAR, counting(6), "B");
    // The stored rows are 1 2 3 and 4 5 6, so the first printed row pairs 1 with 4. A block opens
    // with an empty line, which also separates it from the name lines.
    const std::string rows = "\n             [,1]        [,2]\n"
                             "[1,] 1.00000e+00  4.00000e+00 \n"
                             "[2,] 2.00000e+00  5.00000e+00 \n"
                             "[3,] 3.00000e+00  6.00000e+00 \n";
    EXPECT_EQ(printed(m.m, PRINT_S_FORMAT | PRINT_TRANSPOSE), "\nB:\n" + rows);
    EXPECT_EQ(printed(m.m, PRINT_S_FORMAT | PRINT_TRANSPOSE | PRINT_NO_NAME), rows);
    // The headings keep their narrow spacing under PRINT_WIDE, so they do not line up with the
    // longer values.
    EXPECT_EQ(printed(m.m, PRINT_S_FORMAT | PRINT_NO_NAME | PRINT_WIDE),
              "\n             [,1]        [,2]        [,3]\n"
              "[1,] 1.00000000000000000000e+00  2.00000000000000000000e+00 "
              " 3.00000000000000000000e+00 \n"
              "[2,] 4.00000000000000000000e+00  5.00000000000000000000e+00 "
              " 6.00000000000000000000e+00 \n");
}

// Splits printed text into its lines (without the line breaks).
std::vector<std::string> lines_of(const std::string &text)
{
    // A break closes the current line, and start then moves just past it: "a\n\nb\n" gives "a", ""
    // and "b".
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p = 0; p < text.size(); p++)
        if (text[p] == '\n') {
            lines.push_back(text.substr(start, p - start));
            start = p + 1;
        }
    // Text after the last break would otherwise be dropped without notice. Empty text passes and
    // gives no lines.
    EXPECT_EQ(start, text.size()) << "printed text ends inside a line";
    return lines;
}

TEST(PrintMatrix, BlockLayoutCutsRowsIntoFifteensAndColumnsIntoFives)
{
    Owned m(20, 7, STORAGE_REGULAR, counting(140));
    const std::vector<std::string> lines = lines_of(printed(m.m, PRINT_S_FORMAT));
    const std::string first_header = "             [,1]        [,2]        [,3]        [,4]        [,5]";
    const std::string second_header = "             [,6]        [,7]";
    struct Block {
        const std::string *header;
        int first_row, last_row;
    };
    // The columns run through their groups of five inside one group of rows before the next
    // fifteen rows begin. The second header therefore appears for rows 1 to 15 before row 16 is
    // shown at all.
    const Block blocks[] = {{&first_header, 1, 15},
                            {&second_header, 1, 15},
                            {&first_header, 16, 20},
                            {&second_header, 16, 20}};
    size_t at = 0;
    for (const Block &b : blocks) {
        // Two lines are read next, so both must exist; the fatal ASSERT leaves the test before an
        // index runs past the vector.
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at++], "");
        EXPECT_EQ(lines[at++], *b.header);
        for (int r = b.first_row; r <= b.last_row; r++, at++) {
            ASSERT_LT(at, lines.size());
            // Labels are not padded, so "[10,]" is one character longer than "[9,]" and the
            // compared prefix follows its length.
            const std::string label = "[" + std::to_string(r) + ",]";
            EXPECT_EQ(lines[at].substr(0, label.size()), label);
        }
    }
    // The four blocks take 17 + 17 + 7 + 7 = 48 lines, and nothing may follow them.
    EXPECT_EQ(at, lines.size());
    // Row 16 of the second block holds elements (15, 5) and (15, 6).
    EXPECT_EQ(lines[2 + 15 + 2 + 15 + 2 + 5 + 2], "[16,] 1.11000e+02  1.12000e+02 ");
}

TEST(PrintMatrix, PackedKindsInBlockLayoutShowThePlainValues)
{
    // The stored 1, 2, 3 are (0, 0), (0, 1) and (1, 1); the position below the diagonal shows 0
    // here as in the plain layout.
    Owned m(2, 2, STORAGE_UPPER, {1, 2, 3});
    EXPECT_EQ(printed(m.m, PRINT_S_FORMAT | PRINT_NO_NAME),
              "\n             [,1]        [,2]\n[1,]" + five(1) + five(2) + "\n[2,]" + five(0) +
                  five(3) + "\n");
}

struct CharCells {
    // Owns the record, its array and its cells; as with Owned, a copy would release them twice.
    CharMatrix *m;
    CharCells(int32_t nrow, int32_t ncol, int32_t width, const std::vector<const char *> &cells)
        : m(make_char_matrix(nrow, ncol, "S", STORAGE_CHAR, 1, width + 1))
    {
        // The cells were made with one extra byte for the terminator. The width is then set back
        // to the number of visible characters, since the printer derives its column width from it.
        m->width = width;
        // Text longer than width is cut here, so a cell stays terminated inside its width + 1
        // bytes.
        for (size_t p = 0; p < cells.size(); p++) snprintf(m->data[p], width + 1, "%s", cells[p]);
    }
    ~CharCells()
    {
        // The loop covers nrow * ncol cells, not the length of the list, because cells that were
        // given no text were allocated too. They must go before the array that holds their
        // pointers.
        for (uint32_t p = 0; p < m->nrow * m->ncol; p++) free(m->data[p]);
        free(m->data);
        free(m);
    }
};

TEST(PrintCharMatrix, CellsAreRightJustifiedInWidthPlusOne)
{
    // With width 3 a column is 4 characters wide: "d" gets three blanks before it, and the empty
    // cell becomes four blanks in front of "  xy".
    CharCells s(2, 2, 3, {"abc", "d", "", "xy"});
    const Matrix *as_matrix = reinterpret_cast<const Matrix *>(s.m);
    // Through print_matrix: no name lines, whatever the options.
    EXPECT_EQ(printed(as_matrix, 0), " abc   d\n      xy\n");
    // Transposing would put the empty cell beside "abc", so the unchanged text shows that the
    // option has no effect here.
    EXPECT_EQ(printed(as_matrix, PRINT_S_FORMAT | PRINT_TRANSPOSE), " abc   d\n      xy\n");
}

TEST(PrintCharMatrix, WithoutDataPrintsTheNotice)
{
    CharMatrix *s = make_char_matrix(2, 2, "S", STORAGE_CHAR, 0, 3);
    // PrintCall holds a Matrix pointer, so the record is cast on the way in and cast back inside
    // the callback, which calls print_char_matrix directly.
    PrintCall call{reinterpret_cast<const Matrix *>(s), 0, -99};
    const std::string out = captured_stdout_of(
        [](void *c) {
            auto *p = static_cast<PrintCall *>(c);
            p->result = print_char_matrix(reinterpret_cast<const CharMatrix *>(p->m), 0);
        },
        &call);
    EXPECT_EQ(out, "-- Matrix has no data\n");
    EXPECT_EQ(call.result, 0);
    free(s);
}

struct ColumnsCall {
    const Matrix *a, *b;
};

std::string columns_printed(const Matrix *a, const Matrix *b)
{
    ColumnsCall call{a, b};
    return captured_stdout_of(
        [](void *c) {
            auto *p = static_cast<ColumnsCall *>(c);
            // The return value is checked inside the callback, which is why ColumnsCall needs no
            // result field.
            EXPECT_EQ(print_columns(p->a, p->b), 0);
        },
        &call);
}

TEST(PrintColumns, TwoVectorsSideBySideUnderTheirNames)
{
    Owned a(2, 1, STORAGE_REGULAR, {1.0, -0.5}, "fitted");
    Owned b(2, 1, STORAGE_REGULAR, {2.0, 1234.5}, "y");
    // Values have six digits after the point here, not five as in print_matrix, and three tabs
    // stand between the two columns.
    EXPECT_EQ(columns_printed(a.m, b.m),
              "\n\tfitted\t\ty\n"
              "\t 1.000000e+00\t\t\t 2.000000e+00\n"
              "\t-5.000000e-01\t\t\t 1.234500e+03\n");
}

TEST(PrintColumns, StopsWhereEitherElementArrayEnds)
{
    Owned a(3, 1, STORAGE_REGULAR, {1, 2, 3}, "a");
    Owned b(2, 1, STORAGE_REGULAR, {4, 5}, "b");
    Matrix *empty = make_matrix(3, 1, "e", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    // The shorter array decides: 3 and 2 values give two lines, and the third value of a is left
    // out.
    EXPECT_EQ(columns_printed(a.m, b.m),
              "\n\ta\t\tb\n\t 1.000000e+00\t\t\t 4.000000e+00\n\t 2.000000e+00\t\t\t 5.000000e+00\n");
    // A record without data counts as having no elements, so the line with the names is printed
    // alone, without the notice that print_matrix gives.
    EXPECT_EQ(columns_printed(a.m, empty), "\n\ta\t\te\n");
    CaptureStderr();
    // A null record stops the call before the names: stdout stays empty and the message goes to
    // stderr.
    EXPECT_EQ(columns_printed(nullptr, b.m), "");
    EXPECT_EQ(GetCapturedStderr(), "Can't print null matrix\n");
    free_matrix(empty);
}

TEST(PrintColumns, SpecialValuesAsGlibcSpellsThem)
{
    Owned a(2, 1, STORAGE_REGULAR, {-__builtin_nan(""), 1e-300}, "a");
    Owned b(2, 1, STORAGE_REGULAR, {__builtin_inf(), __builtin_nan("")}, "b");
    // Finite numbers get no blank after them in this layout, so the one after nan and inf is
    // padding to a field of 5 characters.
    EXPECT_EQ(columns_printed(a.m, b.m),
              "\n\ta\t\tb\n"
              "\t-nan \t\t\t inf \n"
              "\t 1.000000e-300\t\t\t nan \n");
}

}  // namespace
