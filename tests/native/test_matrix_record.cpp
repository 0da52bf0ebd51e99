// The matrix record, its constructors, the allocation family and the
// message channel.
#include "quorbel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Checks how matrix records are built, zero-filled, indexed, cleared and freed, and what reaches
// stderr when an allocation fails. A test builds its own records and shares none with the next.
// Records of doubles and longs go back through free_matrix, while char records are released by
// hand. A test of a failure starts capturing stderr before the call and takes the text afterwards,
// which also ends the capture.
struct StoredCountCase {
    uint32_t nrow, ncol;
    int32_t storage;
    size_t expected;
};

class MakeMatrixCount : public testing::TestWithParam<StoredCountCase> {};

TEST_P(MakeMatrixCount, AllocatesTheStoredElementCountZeroed)
{
    const StoredCountCase c = GetParam();
    // The array must come back zeroed for ALLOC_ELEMENTS as much as for ALLOC_ZEROED, and for a
    // bare 7 too.
    for (int32_t alloc : {ALLOC_ELEMENTS, ALLOC_ZEROED, 7}) {
        Matrix *m = make_matrix(c.nrow, c.ncol, "M", c.storage, alloc);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->storage, c.storage);
        EXPECT_EQ(m->nrow, c.nrow);
        EXPECT_EQ(m->ncol, c.ncol);
        EXPECT_EQ(m->column_flags, nullptr);
        ASSERT_NE(m->data, nullptr);
        for (size_t p = 0; p < c.expected; p++) EXPECT_EQ(m->data[p], 0.0);
        // The array holds exactly the stored count (a sanitizer build would
        // catch a write past it).
        m->data[c.expected - 1] = 1.0;
        EXPECT_EQ(free_matrix(m), 0);
    }
}

// A regular record stores nrow * ncol elements, here 3 * 4 = 12. The other kinds, the bare 7
// included, store nrow * (nrow + 1) / 2 whatever ncol is: 3 rows give 3 * 4 / 2 = 6 with 4 columns
// and with 9.
INSTANTIATE_TEST_SUITE_P(Kinds, MakeMatrixCount,
                         testing::Values(StoredCountCase{3, 4, STORAGE_REGULAR, 12},
                                         StoredCountCase{3, 4, STORAGE_UPPER, 6},
                                         StoredCountCase{3, 4, STORAGE_SYMMETRIC, 6},
                                         StoredCountCase{3, 9, 7, 6},
                                         StoredCountCase{1, 1, STORAGE_LOWER, 1}));

TEST(MakeMatrix, RecordOnlyHasNoDataAndKeepsDimensions)
{
    Matrix *m = make_matrix(5, 6, "Record", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(m->column_flags, nullptr);
    EXPECT_EQ(m->nrow, 5u);
    EXPECT_EQ(m->ncol, 6u);
    EXPECT_STREQ(m->name, "Record");
    EXPECT_EQ(free_matrix(m), 0);
}

TEST(MakeMatrix, NamesAreKeptUpTo39Characters)
{
    // 39 characters and the terminator at index 39 take 40 bytes. A longer name is not an error:
    // it is cut to its first 39 characters and still terminated.
    const std::string name39(39, 'n');
    Matrix *m = make_matrix(1, 1, name39.c_str(), 0, 0);
    EXPECT_EQ(std::string(m->name), name39);
    EXPECT_EQ(m->name[39], '\0');
    free_matrix(m);
    const std::string longer(60, 'x');
    m = make_matrix(1, 1, longer.c_str(), 0, 0);
    EXPECT_EQ(std::string(m->name), std::string(39, 'x'));
    free_matrix(m);
}

TEST(MakeMatrix, CountBeyond32BitsIsAFailedAllocationWithBothLines)
{
    CaptureStderr();
    // 100000 * 100000 is 10000000000, more than 32 bits hold. A product cut to 32 bits would be
    // 1410065408, so the full count in the message shows that the product was formed in a wider
    // type.
    Matrix *m = make_matrix(100000, 100000, "Huge", STORAGE_REGULAR, ALLOC_ELEMENTS);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(m, nullptr);
    // The first line has the wording of alloc_some_doubles, with errno at its end; the second adds
    // the name of the record. Both are expected, in this order.
    EXPECT_EQ(err, "Unable to alloc 10000000000 doubles, error " + std::to_string(ENOMEM) +
                       "\nAllocation for 10000000000 doubles failed on Huge\n");
}

TEST(MakeLongMatrix, AlwaysLongStorageWithPackedOrRegularCount)
{
    // The fourth argument chooses just the element count here, as the record is marked
    // STORAGE_LONG either way. With 1 the count is packed, 4 * 5 / 2 = 10; with 0 it is 4 * 2 = 8,
    // so index 7 below is the last element.
    LongMatrix *m = make_long_matrix(4, 2, "L", 1, ALLOC_ZEROED);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->storage, STORAGE_LONG);
    for (int p = 0; p < 10; p++) EXPECT_EQ(m->data[p], 0);
    free_matrix(reinterpret_cast<Matrix *>(m));
    m = make_long_matrix(4, 2, "L", 0, ALLOC_ELEMENTS);
    EXPECT_EQ(m->storage, STORAGE_LONG);
    m->data[7] = 3;
    free_matrix(reinterpret_cast<Matrix *>(m));
    CaptureStderr();
    // 70000 * 70000 = 4900000000 is again beyond 32 bits. The line for longs carries no error
    // number, unlike the one for doubles.
    EXPECT_EQ(make_long_matrix(70000, 70000, "Big", 0, ALLOC_ELEMENTS), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Unable to alloc 4900000000 longs\n"
                                   "Allocation for 4900000000 longs failed on Big\n");
}

TEST(MakeCharMatrix, CellsOfWidthBytesOrNone)
{
    // Without cells the record still keeps its width, and since there is nothing else to release,
    // a plain free of the record is enough.
    CharMatrix *none = make_char_matrix(2, 3, "C", STORAGE_CHAR, 0, 8);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->data, nullptr);
    EXPECT_EQ(none->width, 8);
    free(none);

    CharMatrix *m = make_char_matrix(2, 3, "C", STORAGE_CHAR, 1, 8);
    ASSERT_NE(m, nullptr);
    for (int p = 0; p < 6; p++)
        for (int c = 0; c < 8; c++) EXPECT_EQ(m->data[p][c], '\0');
    // Each cell is an allocation of its own, reached through m->data, so the cells go first, then
    // the array of pointers, then the record.
    for (int p = 0; p < 6; p++) free(m->data[p]);
    free(m->data);
    free(m);
}

TEST(MakeCharMatrix, FailedCellReleasesEverything)
{
    CaptureStderr();
    // A width of -1 makes the first cell fail. The allocator's line shows the count as unsigned,
    // 4294967295, and the constructor's line shows it signed.
    EXPECT_EQ(make_char_matrix(1, 2, "Cells", STORAGE_CHAR, 1, -1), nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "Unable to alloc 4294967295 chars\nAlloc. for -1 chars failed on Cells (0)\n");
}

TEST(AllocationFamily, FailuresWriteTheirLineAndLeaveNull)
{
    // The lambdas capture nothing, so they convert to one plain function pointer type although the
    // allocators take different pointer types.
    struct Case {
        int (*call)(int32_t);
        const char *line;
    };
    // A pointer that is not null turns the result into -9, so the single comparison with -1 below
    // checks the return value and the null pointer together. The count -1 appears as 4294967295
    // except in the line for long ptrs, which prints it signed.
    const Case cases[] = {
        {[](int32_t n) { double *p = nullptr; int r = alloc_some_doubles(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 doubles, error 12\n"},
        {[](int32_t n) { float *p = nullptr; int r = alloc_some_floats(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 floats\n"},
        {[](int32_t n) { int32_t *p = nullptr; int r = alloc_some_ints(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 ints\n"},
        {[](int32_t n) { int32_t *p = nullptr; int r = alloc_some_longs(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 longs\n"},
        {[](int32_t n) { uint32_t *p = nullptr; int r = alloc_some_u_longs(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 u_longs\n"},
        {[](int32_t n) { char *p = nullptr; int r = alloc_some_chars(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 chars\n"},
        {[](int32_t n) { char **p = nullptr; int r = alloc_some_char_ptrs(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 char_ptrs\n"},
        {[](int32_t n) { int32_t **p = nullptr; int r = alloc_some_long_ptrs(&p, n); return p ? -9 : r; },
         "Unable to alloc -1 long ptrs\n"},
        {[](int32_t n) { double **p = nullptr; int r = alloc_some_double_pointers(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 pointers-to-double\n"},
        {[](int32_t n) { Matrix **p = nullptr; int r = alloc_some_matrices(&p, n); return p ? -9 : r; },
         "Unable to alloc 4294967295 matrix pointers\n"},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        EXPECT_EQ(c.call(-1), -1);
        EXPECT_EQ(GetCapturedStderr(), c.line);
    }
    // The expected line for doubles spells the error number as a literal 12, which holds just
    // where ENOMEM has that value.
    ASSERT_EQ(ENOMEM, 12);
}

TEST(AllocationFamily, SuccessIsZeroFilled)
{
    double *d = nullptr;
    ASSERT_EQ(alloc_some_doubles(&d, 5), 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(d[i], 0.0);
    free(d);
    int32_t *l = nullptr;
    ASSERT_EQ(alloc_some_longs(&l, 3), 0);
    // The OR of the three elements is 0 only if each of them is 0.
    EXPECT_EQ(l[0] | l[1] | l[2], 0);
    free(l);
}

TEST(Record, ZeroMatrixClearsStoredElementsAndReturnsOne)
{
    Matrix *m = make_matrix(2, 3, "Z", STORAGE_REGULAR, ALLOC_ELEMENTS);
    // Starting from 1.0, no element is zero beforehand, so an element that was skipped would show
    // up.
    for (int p = 0; p < 6; p++) m->data[p] = p + 1.0;
    EXPECT_EQ(zero_matrix(m), 1);
    for (int p = 0; p < 6; p++) EXPECT_EQ(m->data[p], 0.0);
    free_matrix(m);
    // A packed 3 by 3 record holds 6 elements, not 9; clearing nrow * ncol of them would write
    // past the array.
    Matrix *packed = make_matrix(3, 3, "P", STORAGE_UPPER, ALLOC_ELEMENTS);
    for (int p = 0; p < 6; p++) packed->data[p] = 1.0;
    EXPECT_EQ(zero_matrix(packed), 1);
    for (int p = 0; p < 6; p++) EXPECT_EQ(packed->data[p], 0.0);
    free_matrix(packed);
}

TEST(Record, GimmeAndG2IndexRowByRow)
{
    Matrix *m = make_matrix(2, 3, "G", STORAGE_REGULAR, ALLOC_ELEMENTS);
    for (int p = 0; p < 6; p++) m->data[p] = p * 10.0;
    // The index is row * ncol + column: 1 * 3 + 2 = 5, and element 5 was filled with 5 * 10 = 50.
    EXPECT_EQ(g2(m, 1, 2), 5);
    EXPECT_EQ(gimme(m, 1, 2), 50.0);
    EXPECT_EQ(gimme(m, 0, 1), 10.0);
    free_matrix(m);
}

TEST(Record, FreeMatrixWithoutDataReleasesTheRecord)
{
    // data is null in this record, and free_matrix must still succeed and return 0.
    Matrix *m = make_matrix(2, 2, "F", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    EXPECT_EQ(free_matrix(m), 0);
}

TEST(MessageChannel, WritesTextUnchangedAndReturnsZero)
{
    CaptureStderr();
    // The %s puts a literal %d into the buffer. If matrix_error used its argument as a format, it
    // would look for a number that was never passed.
    snprintf(error_text, sizeof error_text, "odd name %s\n", "100%d");
    EXPECT_EQ(matrix_error(error_text), 0);
    // This text has no line break at its end, and none may be added.
    EXPECT_EQ(matrix_error("Can't allocate for duplication"), 0);
    EXPECT_EQ(GetCapturedStderr(), "odd name 100%d\nCan't allocate for duplication");
    EXPECT_EQ(sizeof error_text, 112u);
    EXPECT_EQ(bose, 0);
}

}  // namespace
