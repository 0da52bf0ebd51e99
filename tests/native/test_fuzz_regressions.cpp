// Records that the fuzz targets found taking the library outside an array,
// reduced to the fault they show.  The sanitizer build of these suites sees
// the access itself; the plain build sees the refusal codes and the
// untouched operands.
#include "support/matrix_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorbel_test::record_only;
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

}  // namespace
