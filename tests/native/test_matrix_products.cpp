// Matrix products: dot and matdot, set_up_vector for every kind, the
// regular and packed paths against a literal reference, the transpose
// codes as a signed byte, the bose trace, and every refusal.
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

// A dense matrix, row by row, as the reference product sees it.
struct Dense {
    size_t rows, cols;
    V values;
    double at(size_t i, size_t j) const { return values[i * cols + j]; }
};

// op(A) . op(B), each element summed in increasing index order from 0.0.
Dense reference_product(const Dense &a, const Dense &b, int t)
{
    const bool ta = t == TRANSPOSE_FIRST || t == TRANSPOSE_BOTH;
    const bool tb = t == TRANSPOSE_SECOND || t == TRANSPOSE_BOTH;
    const size_t rows = ta ? a.cols : a.rows;
    const size_t inner = ta ? a.rows : a.cols;
    const size_t cols = tb ? b.rows : b.cols;
    Dense p{rows, cols, V(rows * cols)};
    for (size_t i = 0; i < rows; i++) {
        for (size_t j = 0; j < cols; j++) {
            double sum = 0.0;
            for (size_t k = 0; k < inner; k++)
                sum += (ta ? a.at(k, i) : a.at(i, k)) * (tb ? b.at(j, k) : b.at(k, j));
            p.values[i * cols + j] = sum;
        }
    }
    return p;
}

OwnedMatrix regular_of(const Dense &d)
{
    return matrix_of(static_cast<uint32_t>(d.rows), static_cast<uint32_t>(d.cols),
                     STORAGE_REGULAR, d.values);
}

// The full n x n matrix that a packed array of the given kind holds.
Dense unpacked(int32_t kind, size_t n, const V &stored)
{
    Dense d{n, n, V(n * n)};
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            const size_t a = i > j ? i : j, b = i > j ? j : i;
            const bool zero = (kind == STORAGE_UPPER && i > j) || (kind == STORAGE_LOWER && j > i);
            d.values[i * n + j] = zero ? 0.0 : stored[a * (a + 1) / 2 + b];
        }
    }
    return d;
}

TEST(Dot, StridedSumInOrder)
{
    const double x[] = {1, 9, 2, 9, 3};
    const double y[] = {4, 5, 6};
    EXPECT_EQ(dot(x, y, 2, 1, 3), 32.0);
    EXPECT_EQ(dot(x, y, 2, 1, 0), 0.0);
    // A negative step walks backwards from the given start.
    EXPECT_EQ(dot(x + 4, y, -2, 1, 3), 3 * 4 + 2 * 5 + 1 * 6.0);
    // The terms are added in index order: 1e16 + 1 - 1e16 is 0, not 1.
    const double big[] = {1e16, 1, -1e16};
    const double ones[] = {1, 1, 1};
    EXPECT_EQ(dot(big, ones, 1, 1, 3), 0.0);
}

TEST(Matdot, RowsAndColumnsInPlace)
{
    auto a = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 2, STORAGE_REGULAR, {7, 8, 9, 10, 11, 12});
    EXPECT_EQ(matdot(a.get(), VECTOR_ROW, 1, b.get(), VECTOR_COLUMN, 0), 4 * 7 + 5 * 9 + 6 * 11.0);
    EXPECT_EQ(matdot(a.get(), VECTOR_COLUMN, 2, b.get(), VECTOR_ROW, 1), 3 * 9 + 6 * 10.0);
    // B's longer vector is read for A's length only.
    EXPECT_EQ(matdot(a.get(), VECTOR_COLUMN, 0, b.get(), VECTOR_COLUMN, 1), 1 * 8 + 4 * 10.0);
}

TEST(Matdot, Refusals)
{
    auto a = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto upper = matrix_of(2, 2, STORAGE_UPPER, {1, 2, 3});
    auto no_data = record_only(2, 3);
    expect_refusals({
        {"packed operand", [&] { return matdot(a.get(), 1, 0, upper.get(), 1, 0); }, -6.0,
         "Matdot: matrices don't have regular storage\n", {}},
        {"weird first direction", [&] { return matdot(a.get(), 7, 0, a.get(), 1, 0); }, -7.0,
         "Madtot: weird dim_1 (7) supplied\n", {}},
        {"weird second direction", [&] { return matdot(a.get(), 2, 0, a.get(), 5, 0); }, -7.0,
         "Madtot: weird dim_2 (5) supplied\n", {}},
        {"row index past A", [&] { return matdot(a.get(), 1, 2, a.get(), 1, 0); }, -7.0,
         "Matdot: index 2 out of range for a\n", {}},
        // Column 6 of a 2 x 3 would start past the end of its six elements.
        {"column index past B", [&] { return matdot(a.get(), 2, 0, a.get(), 2, 6); }, -7.0,
         "Matdot: index 6 out of range for b\n", {}},
        {"negative index", [&] { return matdot(a.get(), 2, -1, a.get(), 2, 0); }, -7.0,
         "Matdot: index -1 out of range for a\n", {}},
        // A's rows have three elements; B's column 0 read for three runs
        // to position 6 of six.
        {"B's vector shorter", [&] { return matdot(a.get(), 1, 0, a.get(), 2, 0); }, -2.0,
         "Matdot: b's vector is shorter than a's\n", {}},
        {"no data", [&] { return matdot(a.get(), 1, 0, no_data.get(), 1, 0); }, -11.0,
         "Matdot: matrices empty or have no data\n", {}},
    });
}

struct MatdotCase {
    const char *what;
    int32_t da, ia, db, ib;
    double result;
    const char *message;
};

// B's vector is read for A's length on through B's array: a row runs on
// into the rows below it, a column (step 3 here) may start past B's ncol.
// Only an element outside the array is refused.  A is 4 x 2 holding
// 1 .. 8 (columns (1 3 5 7) and (2 4 6 8), rows of two), B is 3 x 3
// holding 1 .. 9.
TEST(Matdot, ReadsBsVectorOnThroughItsArray)
{
    auto a = matrix_of(4, 2, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7, 8});
    auto b = matrix_of(3, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const char *const shorter = "Matdot: b's vector is shorter than a's\n";
    const MatdotCase cases[] = {
        // Four terms against B's rows of three: B's elements 3 to 6, 0 to 3.
        {"column 1 . row 1", VECTOR_COLUMN, 1, VECTOR_ROW, 1, 2 * 4 + 4 * 5 + 6 * 6 + 8 * 7.0, ""},
        {"column 0 . row 0", VECTOR_COLUMN, 0, VECTOR_ROW, 0, 1 * 1 + 3 * 2 + 5 * 3 + 7 * 4.0, ""},
        // Two terms against columns past B's three: elements 4, 7 and 5, 8
        // (the last element of the array).
        {"row 0 . column 4", VECTOR_ROW, 0, VECTOR_COLUMN, 4, 1 * 5 + 2 * 8.0, ""},
        {"row 3 . column 5", VECTOR_ROW, 3, VECTOR_COLUMN, 5, 7 * 6 + 8 * 9.0, ""},
        // Elements 6 to 9: the last lies past the nine.
        {"column 1 . row 2", VECTOR_COLUMN, 1, VECTOR_ROW, 2, -2.0, shorter},
        {"column 1 . row 3", VECTOR_COLUMN, 1, VECTOR_ROW, 3, -7.0,
         "Matdot: index 3 out of range for b\n"},
        {"column 1 . row -1", VECTOR_COLUMN, 1, VECTOR_ROW, -1, -7.0,
         "Matdot: index -1 out of range for b\n"},
        // A column of B shorter than A's vector always runs past the end,
        // its step being B's ncol: elements 0, 3, 6, 9.
        {"column 1 . column 0", VECTOR_COLUMN, 1, VECTOR_COLUMN, 0, -2.0, shorter},
        {"row 0 . column 7", VECTOR_ROW, 0, VECTOR_COLUMN, 7, -2.0, shorter},
        {"row 0 . column 9", VECTOR_ROW, 0, VECTOR_COLUMN, 9, -7.0,
         "Matdot: index 9 out of range for b\n"},
        {"row 0 . column -1", VECTOR_ROW, 0, VECTOR_COLUMN, -1, -7.0,
         "Matdot: index -1 out of range for b\n"},
        // A's own vector is held to A's array: column 2 would read 2, 4,
        // 6, 8 of eight.
        {"column 2 of A", VECTOR_COLUMN, 2, VECTOR_ROW, 0, -7.0,
         "Matdot: index 2 out of range for a\n"},
        {"row 4 of A", VECTOR_ROW, 4, VECTOR_ROW, 0, -7.0, "Matdot: index 4 out of range for a\n"},
    };
    for (const MatdotCase &c : cases) {
        auto [result, text] =
            stderr_of([&] { return matdot(a.get(), c.da, c.ia, b.get(), c.db, c.ib); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(text, c.message) << c.what;
    }
    // Six terms reach B's last element exactly; the next row would pass it.
    auto six = matrix_of(6, 1, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(matdot(six.get(), VECTOR_COLUMN, 0, b.get(), VECTOR_ROW, 1),
              1 * 4 + 2 * 5 + 3 * 6 + 4 * 7 + 5 * 8 + 6 * 9.0);
    // A vector of A without elements reads nothing and sums to 0.0.
    auto no_columns = matrix_of(2, 0, STORAGE_REGULAR, {});
    auto [empty, text] =
        stderr_of([&] { return matdot(no_columns.get(), VECTOR_ROW, 5, b.get(), VECTOR_ROW, -8); });
    EXPECT_EQ(empty, 0.0);
    EXPECT_EQ(text, "");
}

// A matrix of the given shape and kind whose array holds 1, 2, 3, ...
OwnedMatrix counting(uint32_t nrow, uint32_t ncol, int32_t storage = STORAGE_REGULAR)
{
    const size_t count =
        storage == STORAGE_REGULAR ? size_t{nrow} * ncol : size_t{nrow} * (nrow + 1) / 2;
    V values(count);
    for (size_t p = 0; p < count; p++) values[p] = static_cast<double>(p + 1);
    return matrix_of(nrow, ncol, storage, values);
}

// One matdot call against the layout read literally: A's vector starts at
// ia * ncol (row) or ia (column) with step 1 or ncol, B's likewise, both
// for A's length.  The call is answered exactly when every position read
// lies in its array, and then with the sum in order; otherwise refused.
testing::AssertionResult matdot_reads_literally(const Matrix *a, int32_t da, int32_t ia,
                                                const Matrix *b, int32_t db, int32_t ib)
{
    const bool a_row = da == VECTOR_ROW, b_row = db == VECTOR_ROW;
    const int64_t n = a_row ? a->ncol : a->nrow;
    const int64_t a_start = a_row ? ia * int64_t{a->ncol} : ia, a_step = a_row ? 1 : a->ncol;
    const int64_t b_start = b_row ? ib * int64_t{b->ncol} : ib, b_step = b_row ? 1 : b->ncol;
    const int64_t a_count = int64_t{a->nrow} * a->ncol, b_count = int64_t{b->nrow} * b->ncol;
    bool inside = true;
    double sum = 0.0;
    for (int64_t i = 0; i < n && inside; i++) {
        const int64_t pa = a_start + i * a_step, pb = b_start + i * b_step;
        inside = pa >= 0 && pa < a_count && pb >= 0 && pb < b_count;
        if (inside) sum += a->data[pa] * b->data[pb];
    }
    const double result = matdot(a, da, ia, b, db, ib);
    // The elements are positive, so no sum is a refusal code.
    if (inside ? result == sum : result == -7.0 || result == -2.0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << a->nrow << "x" << a->ncol << " direction " << da << " index " << ia << " . "
           << b->nrow << "x" << b->ncol << " direction " << db << " index " << ib << " gave "
           << result << "; read literally: "
           << (inside ? std::to_string(sum) : std::string("refused"));
}

// Every call on shapes up to 3 x 3, indexes -1 to 9 and both directions.
TEST(Matdot, SmallCallsAgainstTheLayoutReadLiterally)
{
    testing::internal::CaptureStderr();
    for (uint32_t shape_a = 0; shape_a < 16; shape_a++) {
        for (uint32_t shape_b = 0; shape_b < 16; shape_b++) {
            auto a = counting(shape_a / 4, shape_a % 4);
            auto b = counting(shape_b / 4, shape_b % 4);
            for (int32_t da : {VECTOR_ROW, VECTOR_COLUMN})
                for (int32_t db : {VECTOR_ROW, VECTOR_COLUMN})
                    for (int32_t ia = -1; ia <= 9; ia++)
                        for (int32_t ib = -1; ib <= 9; ib++)
                            ASSERT_TRUE(matdot_reads_literally(a.get(), da, ia, b.get(), db, ib));
        }
    }
    testing::internal::GetCapturedStderr();
}

// Positions are computed in 64 bits: in 32-bit arithmetic both calls below
// would land inside B's array (at 2^31 and at 3).  B's records claim more
// elements than memory holds and are refused before any is read.
TEST(Matdot, PositionsDoNotWrap)
{
    double dummy[1] = {};
    auto one = matrix_of(1, 1, STORAGE_REGULAR, {1});
    auto three = matrix_of(3, 1, STORAGE_REGULAR, {1, 1, 1});
    auto rows = record_only(3, 0x80000000u);
    auto columns = record_only(2, UINT32_MAX);
    rows->data = columns->data = dummy;
    expect_refusals({
        {"row 3 starts at 3 * 2^31, the count",
         [&] { return matdot(one.get(), VECTOR_ROW, 0, rows.get(), VECTOR_ROW, 3); }, -7.0,
         "Matdot: index 3 out of range for b\n", {}},
        {"column 5 ends at 5 + 2 * (2^32 - 1), past the count",
         [&] { return matdot(three.get(), VECTOR_COLUMN, 0, columns.get(), VECTOR_COLUMN, 5); },
         -2.0, "Matdot: b's vector is shorter than a's\n", {}},
    });
    rows->data = columns->data = nullptr;
}

struct VectorCase {
    const char *what;
    int32_t storage;
    int32_t direction;
    uint32_t k;
    V expected;
};

// Stored 1 .. 6 for the packed kinds (3 x 3), 1 .. 9 for the regular one.
TEST(SetUpVector, EveryKindRowsAndColumns)
{
    const VectorCase cases[] = {
        {"regular row 1", STORAGE_REGULAR, VECTOR_ROW, 1, {4, 5, 6}},
        {"regular column 1", STORAGE_REGULAR, VECTOR_COLUMN, 1, {2, 5, 8}},
        {"upper row 1", STORAGE_UPPER, VECTOR_ROW, 1, {0, 3, 5}},
        {"upper column 1", STORAGE_UPPER, VECTOR_COLUMN, 1, {2, 3, 0}},
        {"upper row 2", STORAGE_UPPER, VECTOR_ROW, 2, {0, 0, 6}},
        {"lower row 1", STORAGE_LOWER, VECTOR_ROW, 1, {2, 3, 0}},
        {"lower column 0", STORAGE_LOWER, VECTOR_COLUMN, 0, {1, 2, 4}},
        {"symmetric row 0", STORAGE_SYMMETRIC, VECTOR_ROW, 0, {1, 2, 4}},
        {"symmetric row 1", STORAGE_SYMMETRIC, VECTOR_ROW, 1, {2, 3, 5}},
        {"symmetric row 2", STORAGE_SYMMETRIC, VECTOR_ROW, 2, {4, 5, 6}},
        // Every direction other than 1 takes a column.
        {"symmetric column 1, direction 0", STORAGE_SYMMETRIC, 0, 1, {2, 3, 5}},
        {"upper column 2, direction 9", STORAGE_UPPER, 9, 2, {4, 5, 6}},
    };
    for (const VectorCase &c : cases) {
        auto m = c.storage == STORAGE_REGULAR
                     ? matrix_of(3, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7, 8, 9})
                     : matrix_of(3, 3, c.storage, {1, 2, 3, 4, 5, 6});
        V out(4, -1.0);  // the zeros are written, the fourth slot untouched
        EXPECT_EQ(set_up_vector(m.get(), c.direction, c.k, out.data()), 0) << c.what;
        V expected = c.expected;
        expected.push_back(-1.0);
        EXPECT_EQ(out, expected) << c.what;
    }
}

TEST(SetUpVector, RowAndColumnLengthsOfARegularMatrix)
{
    auto m = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    V out(4, -1.0);
    EXPECT_EQ(set_up_vector(m.get(), VECTOR_ROW, 1, out.data()), 0);
    EXPECT_EQ(out, (V{4, 5, 6, -1}));
    out.assign(4, -1.0);
    EXPECT_EQ(set_up_vector(m.get(), VECTOR_COLUMN, 2, out.data()), 0);
    EXPECT_EQ(out, (V{3, 6, -1, -1}));
}

struct UnevenCase {
    const char *what;
    uint32_t nrow, ncol;
    int32_t storage;
    int32_t direction;
    uint32_t k;
    V expected;  // empty when refused
};

// A packed record whose ncol differs from its nrow stores nrow(nrow+1)/2
// elements; a row gives ncol values and a column nrow, read by the layout
// as far as the array holds them.  Stored 1, 2, 3, ... in every case.
TEST(SetUpVector, PackedRecordsThatAreNotSquare)
{
    const UnevenCase cases[] = {
        // Upper 3 x 2: row 0 is (0,0), (0,1) at 0, 1; column 1 is (0,1),
        // (1,1) at 1, 2 and a zero.
        {"upper 3 x 2, row 0", 3, 2, STORAGE_UPPER, VECTOR_ROW, 0, {1, 2}},
        {"upper 3 x 2, column 1", 3, 2, STORAGE_UPPER, VECTOR_COLUMN, 1, {2, 3, 0}},
        // Lower 2 x 3 (three stored): row 1 is (1,0), (1,1) and a zero;
        // row 2 would read (2,0) at position 3.
        {"lower 2 x 3, row 1", 2, 3, STORAGE_LOWER, VECTOR_ROW, 1, {2, 3, 0}},
        {"lower 2 x 3, row 2", 2, 3, STORAGE_LOWER, VECTOR_ROW, 2, {}},
        // Upper 2 x 3: row 0 would read (0,2) at position 3.
        {"upper 2 x 3, row 0", 2, 3, STORAGE_UPPER, VECTOR_ROW, 0, {}},
        {"symmetric 2 x 3, row 0", 2, 3, STORAGE_SYMMETRIC, VECTOR_ROW, 0, {}},
        // Lower 2 x 3, column 2 of two rows is zeros only: nothing is read.
        {"lower 2 x 3, column 2", 2, 3, STORAGE_LOWER, VECTOR_COLUMN, 2, {0, 0}},
        // A vector without elements reads nothing, whatever its index.
        {"regular 0 x 3, column 7", 0, 3, STORAGE_REGULAR, VECTOR_COLUMN, 7, {}},
    };
    for (const UnevenCase &c : cases) {
        const bool packed = c.storage != STORAGE_REGULAR;
        const size_t count = packed ? size_t{c.nrow} * (c.nrow + 1) / 2 : size_t{c.nrow} * c.ncol;
        V stored(count);
        for (size_t p = 0; p < count; p++) stored[p] = static_cast<double>(p + 1);
        auto m = matrix_of(c.nrow, c.ncol, c.storage, stored);
        const size_t n = c.direction == VECTOR_ROW ? c.ncol : c.nrow;
        const bool refused = c.expected.empty() && n > 0;
        V out(n + 1, -1.0);
        auto [code, text] =
            stderr_of([&] { return set_up_vector(m.get(), c.direction, c.k, out.data()); });
        if (refused) {
            EXPECT_EQ(code, -7) << c.what;
            EXPECT_EQ(text, "Setup: index " + std::to_string(c.k) + " out of range\n") << c.what;
            EXPECT_EQ(out, V(n + 1, -1.0)) << c.what;
        } else {
            EXPECT_EQ(code, 0) << c.what;
            EXPECT_EQ(text, "") << c.what;
            V expected = c.expected;
            expected.push_back(-1.0);
            EXPECT_EQ(out, expected) << c.what;
        }
    }
}

// One set_up_vector call against the kinds' table read literally
// (T = k(k+1)/2): the vector is unpacked exactly when every position the
// table reads lies among the stored elements, whatever the record's shape,
// and otherwise refused with nothing written.
testing::AssertionResult unpacks_literally(const Matrix *m, int32_t d, uint32_t k)
{
    const bool row = d == VECTOR_ROW;
    const int64_t n = row ? m->ncol : m->nrow;
    const int64_t ncol = m->ncol, t = int64_t{k} * (k + 1) / 2;
    const int64_t count = m->storage == STORAGE_REGULAR ? int64_t{m->nrow} * ncol
                                                        : int64_t{m->nrow} * (m->nrow + 1) / 2;
    bool inside = true;
    V expected(n + 1, -1.0);
    for (int64_t i = 0; i < n && inside; i++) {
        // The position read for out[i], or -1 for a written zero.
        const int64_t tri = i * (i + 1) / 2 + k;
        int64_t position = -1;
        if (m->storage == STORAGE_REGULAR)
            position = row ? k * ncol + i : k + i * ncol;
        else if (m->storage == STORAGE_SYMMETRIC)
            position = i <= k ? t + i : tri;
        else if ((m->storage == STORAGE_UPPER) != row)  // upper column, lower row
            position = i <= k ? t + i : -1;
        else  // upper row, lower column
            position = i >= k ? tri : -1;
        inside = position < count;
        expected[i] = position < 0 ? 0.0 : inside ? m->data[position] : -1.0;
    }
    if (!inside) expected.assign(n + 1, -1.0);
    V out(n + 1, -1.0);
    const int code = set_up_vector(m, d, k, out.data());
    if (code == (inside ? 0 : -7) && out == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "kind " << m->storage << " " << m->nrow << "x"
                                       << m->ncol << " direction " << d << " k " << k
                                       << " gave " << code;
}

// Every vector of every kind on shapes up to 4 x 4, k from 0 to 9.
TEST(SetUpVector, SmallVectorsAgainstTheTableReadLiterally)
{
    testing::internal::CaptureStderr();
    for (int32_t kind : {STORAGE_REGULAR, STORAGE_UPPER, STORAGE_LOWER, STORAGE_SYMMETRIC}) {
        for (uint32_t shape = 0; shape < 25; shape++) {
            auto m = counting(shape / 5, shape % 5, kind);
            for (int32_t d : {VECTOR_ROW, VECTOR_COLUMN})
                for (uint32_t k = 0; k <= 9; k++) ASSERT_TRUE(unpacks_literally(m.get(), d, k));
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST(SetUpVector, Refusals)
{
    auto odd_kind = matrix_of(2, 2, 7, {1, 2, 3});
    auto m = matrix_of(2, 3, STORAGE_REGULAR, V(6, 1.0));
    auto no_data = record_only(2, 2);
    V out(4, -1.0);
    expect_refusals({
        {"weird storage", [&] { return set_up_vector(odd_kind.get(), 1, 0, out.data()); }, -7,
         "Setup: weird storage (7) supplied\n", {}},
        {"row past the end", [&] { return set_up_vector(m.get(), 1, 2, out.data()); }, -7,
         "Setup: index 2 out of range\n", {}},
        {"column past the end", [&] { return set_up_vector(m.get(), 2, 3, out.data()); }, -7,
         "Setup: index 3 out of range\n", {}},
        {"no data", [&] { return set_up_vector(no_data.get(), 1, 0, out.data()); }, -11,
         "Setup: matrix empty or has no data\n", {}},
    });
    EXPECT_EQ(out, V(4, -1.0));
}

struct ProductCase {
    const char *what;
    Dense a, b;
    int t;
};

TEST(MatrixMultiply, RegularOperandsAgainstTheReference)
{
    const ProductCase cases[] = {
        {"2x3 . 3x2", {2, 3, {1, 2, 3, 4, 5, 6}}, {3, 2, {7, 8, 9, 10, 11, 12}}, 0},
        {"(3x2)' . 3x4", {3, 2, {1, 2, 3, 4, 5, 6}}, {3, 4, {1, 0, 2, 1, 3, 1, 0, 2, 1, 1, 1, 1}},
         1},
        {"2x3 . (4x3)'", {2, 3, {1, 2, 3, 4, 5, 6}}, {4, 3, {1, 0, 2, 1, 3, 1, 0, 2, 1, 1, 1, 1}},
         2},
        {"(3x2)' . (4x3)'", {3, 2, {0.1, 0.2, 0.3, 0.7, 1.1, 1.3}},
         {4, 3, {0.5, 0.25, 3, 1, 3, 1.5, 0.1, 2, 1, 1, 1, 1}}, 3},
    };
    for (const ProductCase &c : cases) {
        const Dense expected = reference_product(c.a, c.b, c.t);
        auto a = regular_of(c.a);
        auto b = regular_of(c.b);
        auto p = matrix_of(static_cast<uint32_t>(expected.rows),
                           static_cast<uint32_t>(expected.cols), STORAGE_REGULAR,
                           V(expected.values.size(), -1.0));
        auto [code, text] = stderr_of(
            [&] { return matrix_multiply(a.get(), b.get(), p.get(), static_cast<int8_t>(c.t)); });
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(text, "") << c.what;
        EXPECT_EQ(stored_elements(p.get()), expected.values) << c.what;
    }
    // A hand-worked value: (1 2 3; 4 5 6) . (7 8; 9 10; 11 12).
    auto a = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 2, STORAGE_REGULAR, {7, 8, 9, 10, 11, 12});
    auto p = matrix_of(2, 2, STORAGE_REGULAR, V(4, 0.0));
    EXPECT_EQ(matrix_multiply(a.get(), b.get(), p.get(), TRANSPOSE_NONE), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{58, 64, 139, 154}));
}

// The packed path unpacks each vector; on the same values it gives the
// regular path's result bit for bit, and the reference's.
TEST(MatrixMultiply, PackedAndRegularPathsAgree)
{
    const V stored{0.1, -1.7, 2.3, 0.37, 5.9, -0.61};
    const Dense general{3, 3, {0.3, 1.1, -2.9, 4.7, 0.13, 7.1, -0.7, 3.3, 1.9}};
    for (int32_t kind : {STORAGE_UPPER, STORAGE_LOWER, STORAGE_SYMMETRIC}) {
        const Dense full = unpacked(kind, 3, stored);
        for (int t = 0; t <= 3; t++) {
            for (int packed_side = 0; packed_side < 3; packed_side++) {
                // Packed A, packed B, or both packed.
                const bool a_packed = packed_side != 1, b_packed = packed_side != 0;
                const Dense &a_dense = a_packed ? full : general;
                const Dense &b_dense = b_packed ? full : general;
                auto a = a_packed ? matrix_of(3, 3, kind, stored) : regular_of(general);
                auto b = b_packed ? matrix_of(3, 3, kind, stored) : regular_of(general);
                auto a_regular = regular_of(a_dense);
                auto b_regular = regular_of(b_dense);
                auto p = matrix_of(3, 3, STORAGE_REGULAR, V(9, -1.0));
                auto p_regular = matrix_of(3, 3, STORAGE_REGULAR, V(9, -1.0));
                const int8_t code = static_cast<int8_t>(t);
                EXPECT_EQ(matrix_multiply(a.get(), b.get(), p.get(), code), 0);
                EXPECT_EQ(matrix_multiply(a_regular.get(), b_regular.get(), p_regular.get(), code),
                          0);
                EXPECT_EQ(stored_elements(p.get()), stored_elements(p_regular.get()))
                    << "kind " << kind << " code " << t << " side " << packed_side;
                EXPECT_EQ(stored_elements(p.get()), reference_product(a_dense, b_dense, t).values)
                    << "kind " << kind << " code " << t << " side " << packed_side;
            }
        }
    }
}

// A lower 3 x 2 record holds the first two columns of a lower triangle,
// (1 0; 2 3; 4 5), and multiplies as that matrix.
TEST(MatrixMultiply, PackedRecordThatIsNotSquare)
{
    auto narrow = matrix_of(3, 2, STORAGE_LOWER, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 2, STORAGE_REGULAR, {7, 8, 9, 10, 11, 12});
    auto p = matrix_of(3, 3, STORAGE_REGULAR, V(9, -1.0));
    EXPECT_EQ(matrix_multiply(narrow.get(), b.get(), p.get(), TRANSPOSE_SECOND), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{7, 9, 11, 38, 48, 58, 68, 86, 104}));
}

TEST(MatrixMultiply, UpperTriangleTimesAColumn)
{
    // Upper 3 x 3 stored 1 .. 6 is (1 2 4; 0 3 5; 0 0 6).
    auto upper = matrix_of(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    auto x = matrix_of(3, 1, STORAGE_REGULAR, {1, 10, 100});
    auto p = matrix_of(3, 1, STORAGE_REGULAR, V(3, -1.0));
    EXPECT_EQ(matrix_multiply(upper.get(), x.get(), p.get(), TRANSPOSE_NONE), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{421, 530, 600}));
    EXPECT_EQ(matrix_multiply(upper.get(), x.get(), p.get(), TRANSPOSE_FIRST), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{1, 32, 654}));
}

// The code is one signed byte: 256 is 0, 257 is 1, 260 is 4 and 132 is
// -124, whatever a caller passes in a wider integer.
TEST(MatrixMultiply, TransposeCodeCountsByItsLowByte)
{
    auto a = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 2, STORAGE_REGULAR, {7, 8, 9, 10, 11, 12});
    auto square = matrix_of(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    auto p = matrix_of(2, 2, STORAGE_REGULAR, V(4, -1.0));
    int wide_zero = 256, wide_one = 257;
    EXPECT_EQ(matrix_multiply(a.get(), b.get(), p.get(), wide_zero), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{58, 64, 139, 154}));
    EXPECT_EQ(matrix_multiply(square.get(), square.get(), p.get(), wide_one), 0);
    EXPECT_EQ(stored_elements(p.get()), (V{10, 14, 14, 20}));

    int wide_four = 260, wide_negative = 132;
    auto upper = matrix_of(2, 2, STORAGE_UPPER, {1, 2, 3});
    expect_refusals({
        {"code 4, regular", [&] { return matrix_multiply(a.get(), b.get(), p.get(), 4); }, -4,
         "Mult/reg, weird transpose (4) found\n", {p.get()}},
        {"code 260, regular",
         [&] { return matrix_multiply(a.get(), b.get(), p.get(), wide_four); }, -4,
         "Mult/reg, weird transpose (4) found\n", {p.get()}},
        {"code 132, regular",
         [&] { return matrix_multiply(a.get(), b.get(), p.get(), wide_negative); }, -4,
         "Mult/reg, weird transpose (-124) found\n", {p.get()}},
        // With a packed operand an unknown code computes nothing and gives 0.
        {"code 4, packed", [&] { return matrix_multiply(upper.get(), square.get(), p.get(), 4); },
         0, "", {p.get()}},
    });
}

TEST(MatrixMultiply, Refusals)
{
    auto a = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    auto b = matrix_of(3, 2, STORAGE_REGULAR, {7, 8, 9, 10, 11, 12});
    auto upper = matrix_of(3, 3, STORAGE_UPPER, V(6, 1.0));
    auto odd_kind = matrix_of(3, 3, 7, V(6, 1.0));
    // Upper 2 x 3, three stored: columns 0 and 1 lie in the array, column
    // 2 would read (2,1) at position 4.
    auto wide = matrix_of(2, 3, STORAGE_UPPER, {1, 2, 3});
    auto column = matrix_of(2, 1, STORAGE_REGULAR, {1, 1});
    auto p = matrix_of(2, 2, STORAGE_REGULAR, V(4, -1.0));
    auto p31 = matrix_of(3, 1, STORAGE_REGULAR, V(3, -1.0));
    auto p32 = matrix_of(3, 2, STORAGE_REGULAR, V(6, -1.0));
    auto packed_p = matrix_of(2, 2, STORAGE_SYMMETRIC, V(3, -1.0));
    auto no_data = record_only(2, 2);
    const char *const regular_messages[] = {
        "Mult/Reg: No transposes, non-conformable\n", "Mult/Reg: Transpose first, non-conformable\n",
        "Mult/Reg: Transpose second, non-conformable\n",
        "Mult/Reg: Transpose both, non-conformable\n"};
    const char *const packed_messages[] = {
        "Mult, No tranposes, non-conformable matrices\n",
        "Mult, tranpose first, non-conformable matrices\n",
        "Mult, tranpose second, non-conformable matrices\n",
        "Mult, tranpose both, non-conformable matrices\n"};
    std::vector<quorbel_test::Refusal> cases{
        // The result is tested before anything else.
        {"result without data",
         [&] { return matrix_multiply(odd_kind.get(), nullptr, no_data.get(), 9); }, -11,
         "Matrix_multiply; result empty or has no data\n", {}},
        {"null result", [&] { return matrix_multiply(a.get(), b.get(), nullptr, 0); }, -11,
         "Matrix_multiply; result empty or has no data\n", {}},
        {"packed result, regular operands",
         [&] { return matrix_multiply(a.get(), b.get(), packed_p.get(), 0); }, -6,
         "Matrix_multiply; result should have regular storage\n", {packed_p.get()}},
        {"operand without data",
         [&] { return matrix_multiply(a.get(), no_data.get(), p.get(), 0); }, -11,
         "Matrix_multiply; operand empty or has no data\n", {p.get()}},
        // The packed path stops at the first vector it cannot unpack.
        {"operand of another kind",
         [&] { return matrix_multiply(odd_kind.get(), b.get(), p32.get(), 0); }, -7,
         "Setup: weird storage (7) supplied\n", {p32.get()}},
        // Every vector is tested before the first element is written.
        {"packed vector outside its array",
         [&] { return matrix_multiply(wide.get(), column.get(), p31.get(), 1); }, -7,
         "Setup: index 2 out of range\n", {p31.get()}},
    };
    // 2 x 3 with 3 x 2 conforms only without transposes (into 2 x 2) and
    // with both (into 3 x 3); into a 2 x 2 result every code but 0 fails.
    for (int t = 1; t <= 3; t++)
        cases.push_back({"regular, code " + std::to_string(t),
                         [&, t] { return matrix_multiply(a.get(), b.get(), p.get(), t); }, -2,
                         regular_messages[t], {p.get()}});
    // An upper 3 x 3 with a 2 x 3 conforms for none of the codes into 2 x 2.
    for (int t = 0; t <= 3; t++)
        cases.push_back({"packed, code " + std::to_string(t),
                         [&, t] { return matrix_multiply(upper.get(), a.get(), p.get(), t); }, -2,
                         packed_messages[t], {p.get()}});
    expect_refusals(cases);
}

// The temporaries of the packed path: a 3e9-element vector is beyond what
// the allocation family hands out, so the first one is refused before any
// element is read.
TEST(MatrixMultiply, PackedPathTemporaryNotObtained)
{
    const uint32_t huge = 3000000000u;
    const char *const messages[] = {"Mult, no tranposes, couldn't allocate a\n",
                                    "Mult, tranpose first, couldn't allocate a\n",
                                    "Mult, tranpose second, couldn't allocate a\n",
                                    "Mult, tranpose both, couldn't allocate a\n"};
    double dummy[4] = {};
    for (int t = 0; t <= 3; t++) {
        const bool b_column = t <= 1;
        auto a = record_only(huge, huge, STORAGE_UPPER);
        auto b = record_only(b_column ? huge : 1, b_column ? 1 : huge);
        auto p = record_only(huge, 1);
        a->data = b->data = p->data = dummy;
        auto [code, text] = stderr_of(
            [&] { return matrix_multiply(a.get(), b.get(), p.get(), static_cast<int8_t>(t)); });
        EXPECT_EQ(code, -5) << t;
        EXPECT_EQ(text, "Unable to alloc 3000000000 doubles, error " + std::to_string(ENOMEM) +
                            "\n" + messages[t])
            << t;
        a->data = b->data = p->data = nullptr;
    }
}

TEST(MatrixMultiplyAllRegular, RefusesWhatItCannotReadInPlace)
{
    auto a = matrix_of(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    auto upper = matrix_of(2, 2, STORAGE_UPPER, {1, 2, 3});
    auto no_data = record_only(2, 2);
    auto p = matrix_of(2, 2, STORAGE_REGULAR, V(4, -1.0));
    expect_refusals({
        {"packed result", [&] { return matrix_multiply_all_regular(a.get(), a.get(), upper.get(), 0); },
         -6, "Mult/Reg: matrices don't have regular storage\n", {upper.get()}},
        {"packed operand", [&] { return matrix_multiply_all_regular(upper.get(), a.get(), p.get(), 0); },
         -6, "Mult/Reg: matrices don't have regular storage\n", {p.get()}},
        {"result without data",
         [&] { return matrix_multiply_all_regular(a.get(), a.get(), no_data.get(), 0); }, -11,
         "Mult/Reg: result empty or has no data\n", {}},
        {"operand without data",
         [&] { return matrix_multiply_all_regular(no_data.get(), a.get(), p.get(), 0); }, -11,
         "Mult/Reg: operand empty or has no data\n", {p.get()}},
    });
}

// With bose 4 the product without transposes traces each element on
// stdout, in row order; any other code or level is silent.
TEST(MatrixMultiply, BoseFourTracesTheProductWithoutTransposes)
{
    auto a = matrix_of(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    auto p = matrix_of(2, 2, STORAGE_REGULAR, V(4, -1.0));
    auto traced = [&](int32_t level, int8_t t) {
        bose = level;
        testing::internal::CaptureStdout();
        EXPECT_EQ(matrix_multiply(a.get(), a.get(), p.get(), t), 0);
        fflush(stdout);
        bose = 0;
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(traced(4, TRANSPOSE_NONE),
              "Filling result row 0 col 0\nFilling result row 0 col 1\n"
              "Filling result row 1 col 0\nFilling result row 1 col 1\n");
    EXPECT_EQ(stored_elements(p.get()), (V{7, 10, 15, 22}));
    EXPECT_EQ(traced(4, TRANSPOSE_FIRST), "");
    EXPECT_EQ(traced(4, TRANSPOSE_BOTH), "");
    EXPECT_EQ(traced(3, TRANSPOSE_NONE), "");
    EXPECT_EQ(traced(0, TRANSPOSE_NONE), "");
}

}  // namespace
