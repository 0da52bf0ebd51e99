// Records that the fuzz targets found taking the library outside an array,
// reduced to the fault they show.  The sanitizer build of these suites sees
// the access itself; the plain build sees the refusal codes and the
// untouched operands.
#include "support/matrix_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorbel_test::expect_refusals;
using quorbel_test::matrix_of;
using quorbel_test::record_only;
using quorbel_test::Refusal;
using quorbel_test::stderr_of;
using quorbel_test::stored_elements;
using V = std::vector<double>;

// A refused copy leaves the destination its own kind at the source's
// dimensions: an upper triangle of order 4 claims 10 elements, while the
// source's regular count is 4.  The fresh array must hold all 10.
TEST(FuzzRegressions, DuplicateRefusedLeavesRoomForTheDestinationsOwnKind)
{
    auto src = record_only(4, 1);
    auto dest = record_only(0, 0, STORAGE_UPPER);
    auto [code, text] = stderr_of([&] { return matrix_duplicate(dest.get(), src.get()); });
    EXPECT_EQ(code, -11);
    EXPECT_EQ(text, "Can't copy from null matrix or one with no data\n");
    ASSERT_NE(dest->data, nullptr);
    EXPECT_EQ(dest->storage, STORAGE_UPPER);
    EXPECT_EQ(dest->nrow, 4u);
    EXPECT_EQ(stored_elements(dest.get()), V(10, 0.0));
    EXPECT_EQ(zero_matrix(dest.get()), 1);
    EXPECT_EQ(matrix_sum(dest.get()), 0.0);
}

// The scalings walk data[v * ncol + j] for every selected row and read the
// selector's entry v: a record that cannot supply them is refused before
// anything is written.
TEST(FuzzRegressions, ScalingRefusesRowsItCannotReach)
{
    auto m = matrix_of(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 6, 8});
    auto packed = matrix_of(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    auto no_data = record_only(2, 3);
    auto selector_without_data = record_only(1, 2);
    auto short_selector = matrix_of(1, 1, STORAGE_REGULAR, {1});
    auto selector = matrix_of(1, 2, STORAGE_REGULAR, {1, 1});
    V scales(3, -9.0), means(3, -9.0);

    const std::string no_data_line = "Can't scale rows of null matrix or one with no data\n";
    const std::string not_regular_line = "Can't scale rows of matrix w/o regular storage\n";
    const std::string selector_line = "Can't scale rows: selector has no data\n";
    const std::string short_line =
        "Can't scale rows: selector has fewer entries than the matrix has rows\n";
    const std::string missing_line = "Can't scale rows: the given means or spreads are missing\n";
    const std::string room_line = "Can't scale rows: no room for the spreads\n";
    // scale_matrix_rows dividing by spreads (computed, or given with
    // use_given), with or without centring.
    struct Sd {
        Matrix *m;
        int center, use_given;
        const Matrix *selector;
        double *means, *scales;
        double operator()() const
        {
            return scale_matrix_rows(m, center, 1, selector, use_given, means, scales);
        }
    };
    struct Mad {
        Matrix *m;
        const Matrix *selector;
        double *scales;
        double operator()() const { return scale_matrix_rows_with_mad(m, selector, scales); }
    };
    Matrix *const rows = m.get();
    double *const s = scales.data();
    double *const mu = means.data();
    const std::vector<Refusal> cases = {
        {"selector without data", Sd{rows, 0, 0, selector_without_data.get(), nullptr, s}, -11,
         selector_line, {rows}},
        {"selector shorter than the rows", Sd{rows, 1, 0, short_selector.get(), mu, s}, -2,
         short_line, {rows}},
        {"packed matrix", Sd{packed.get(), 0, 0, nullptr, nullptr, s}, -6, not_regular_line,
         {packed.get()}},
        {"matrix without data", Sd{no_data.get(), 0, 0, nullptr, nullptr, s}, -11, no_data_line,
         {}},
        {"given means missing", Sd{rows, 1, 1, selector.get(), nullptr, s}, -11, missing_line,
         {rows}},
        {"given spreads missing", Sd{rows, 0, 1, nullptr, mu, nullptr}, -11, missing_line, {rows}},
        {"MAD, selector without data", Mad{rows, selector_without_data.get(), s}, -11,
         selector_line, {rows}},
        {"MAD, selector shorter than the rows", Mad{rows, short_selector.get(), s}, -2, short_line,
         {rows}},
        {"MAD, packed matrix", Mad{packed.get(), nullptr, s}, -6, not_regular_line, {packed.get()}},
        {"MAD, matrix without data", Mad{no_data.get(), nullptr, s}, -11, no_data_line, {}},
        {"MAD, no room for the spreads", Mad{rows, selector.get(), nullptr}, -11, room_line, {rows}},
    };
    expect_refusals(cases);
    EXPECT_EQ(scales, V(3, -9.0));
    EXPECT_EQ(means, V(3, -9.0));

    // Within the limits nothing changes: the full selector scales both rows.
    EXPECT_EQ(scale_matrix_rows_with_mad(m.get(), selector.get(), scales.data()), 0);
    EXPECT_EQ(stored_elements(m.get()), (V{1, 2, 3, 2, 3, 4}));
    EXPECT_EQ(scales, (V{1, 2, -9.0}));
}

}  // namespace
