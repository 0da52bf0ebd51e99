// Reading a regression data set and splitting the response off it.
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

using Rows = std::vector<std::vector<double>>;

// Reads small data sets with read_X_and_y and checks how one row or column, chosen by direction
// and zero-based index, moves out of X into y. The helper split does the whole cycle: it makes two
// empty records, runs the call, copies the results into vectors and frees both records, so the
// tests compare plain values. The failure cases check that the code and the message on stderr
// agree.
const char three_by_three[] = "1 2 3\n4 5 6\n7 8 9\n";

struct Split {
    int code;
    Rows X;
    std::vector<double> y;
    uint32_t y_nrow, y_ncol;
};

Split split(const std::string &bytes, int32_t direction, uint32_t index)
{
    TextFile text(bytes);
    Matrix *X = make_matrix(0, 0, "XY", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    Matrix *y = make_matrix(0, 0, "y", STORAGE_REGULAR, ALLOC_RECORD_ONLY);
    // The call comes first in the braces, and braced initializers run from left to right, so the
    // dimensions of y are copied after they have been set.
    Split s{read_X_and_y(X, y, text.file(), direction, index), {}, {}, y->nrow, y->ncol};
    // On failure X and y may have no elements, so only the code and the dimensions of y are handed
    // back.
    if (s.code == 0) {
        s.X.assign(X->nrow, std::vector<double>(X->ncol));
        for (uint32_t i = 0; i < X->nrow; i++)
            for (uint32_t j = 0; j < X->ncol; j++) s.X[i][j] = X->data[i * X->ncol + j];
        s.y.assign(y->data, y->data + y->nrow);
    }
    free_matrix(X);
    free_matrix(y);
    return s;
}

TEST(ReadXAndY, ColumnResponse)
{
    const Split s = split(three_by_three, VECTOR_COLUMN, 0);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.y, (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(s.y_nrow, 3u);
    EXPECT_EQ(s.y_ncol, 1u);
    EXPECT_EQ(s.X, (Rows{{2, 3}, {5, 6}, {8, 9}}));
}

TEST(ReadXAndY, RowResponse)
{
    const Split s = split(three_by_three, VECTOR_ROW, 2);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.y, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(s.y_nrow, 3u);
    // A response taken from a row is stored as a column too, so y is 3 by 1 in both directions.
    EXPECT_EQ(s.y_ncol, 1u);
    EXPECT_EQ(s.X, (Rows{{1, 2, 3}, {4, 5, 6}}));
}

TEST(ReadXAndY, InterceptColumnCountsInTheIndex)
{
    // With the intercept the matrix is {1, 1, 2}, {1, 3, 4}, so index 1 is the first column of the
    // file and the ones stay in X.
    const Split s = split(std::string("Add intercept\n") + "    [,1] [,2]\n[1,] 1 2\n[2,] 3 4\n",
                          VECTOR_COLUMN, 1);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.y, (std::vector<double>{1, 3}));
    EXPECT_EQ(s.X, (Rows{{1, 2}, {1, 4}}));
}

TEST(ReadXAndY, FailuresPassOnTheirCodes)
{
    CaptureStderr();
    // Index 3 is the first one past three columns, which is why the message shows 3 twice.
    EXPECT_EQ(split(three_by_three, VECTOR_COLUMN, 3).code, -7);
    EXPECT_EQ(GetCapturedStderr(), "Can't get column 3; matrix has only 3\n");

    CaptureStderr();
    EXPECT_EQ(split("[1,] 1\n", VECTOR_ROW, 0).code, -10);
    EXPECT_EQ(GetCapturedStderr(), "Print matrix: Weird error in get_S_format_dimension\n");

    // The diagonal, or any other direction, is no response.
    CaptureStderr();
    // The code is the same -7 as for a column out of range, so only the message tells the two
    // apart.
    EXPECT_EQ(split(three_by_three, VECTOR_DIAGONAL, 0).code, -7);
    EXPECT_EQ(GetCapturedStderr(), "Can't split a response off in direction 3\n");
}

}  // namespace
