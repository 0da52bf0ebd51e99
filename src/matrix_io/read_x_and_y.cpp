// Reading a regression data set: a matrix from which one row or column is
// split off as the response vector.
#include "matrix/matrix_ops.h"
#include "matrix_io/matrix_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int allocation_failed(uint64_t count, const Matrix *X)
{
    snprintf(error_text, sizeof error_text, "Allocation for %llu data bytes failed on %.*s\n",
             static_cast<unsigned long long>(count), MATRIX_NAME_SIZE, X->name);
    matrix_error(error_text);
    return -1;
}

// A zero-filled array of count numbers, or null after reporting.
double *allocate_numbers(uint64_t count, const Matrix *X)
{
    double *data = nullptr;
    if (count > INT32_MAX || alloc_some_doubles(&data, static_cast<int32_t>(count)) != 0) {
        allocation_failed(count, X);
        return nullptr;
    }
    return data;
}

// Every element of X except those of the removed row or column, in row
// order.  A matrix without columns has no elements, however many rows the
// file claims.
void copy_without(const Matrix *X, bool row, uint64_t index, double *to)
{
    if (X->ncol == 0) return;
    uint64_t written = 0;
    for (uint64_t i = 0; i < X->nrow; i++)
        for (uint64_t j = 0; j < X->ncol; j++)
            if (row ? i != index : j != index) to[written++] = X->data[i * X->ncol + j];
}

}  // namespace

extern "C" {

// The response is a row (VECTOR_ROW) or a column (VECTOR_COLUMN); any other
// direction is refused before the file is read.  With an intercept line
// the column of ones is column 0 and the file's first column is index 1.
int read_X_and_y(Matrix *X, Matrix *y, FILE *f, int32_t direction, uint32_t index)
{
    if (direction != VECTOR_ROW && direction != VECTOR_COLUMN) {
        snprintf(error_text, sizeof error_text, "Can't split a response off in direction %i\n",
                 static_cast<int>(direction));
        matrix_error(error_text);
        return -7;
    }
    const bool row = direction == VECTOR_ROW;
    if (int code = read_matrix(X, f)) return code;

    const uint64_t count = row ? X->ncol : X->nrow;
    y->nrow = static_cast<uint32_t>(count);
    y->ncol = 1;
    y->storage = STORAGE_REGULAR;
    y->data = allocate_numbers(count, X);
    if (y->data == nullptr) return -1;
    if (int code = matrix_extract(X, direction, index, y, 0)) return code;

    const uint64_t kept = row ? static_cast<uint64_t>(X->nrow - 1) * X->ncol
                              : static_cast<uint64_t>(X->nrow) * (X->ncol - 1);
    double *rest = allocate_numbers(kept, X);
    if (rest == nullptr) return -1;
    copy_without(X, row, index, rest);
    if (row)
        X->nrow--;
    else
        X->ncol--;
    free(X->data);
    X->data = rest;
    return 0;
}

}  // extern "C"
