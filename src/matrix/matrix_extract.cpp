// Extraction of a row, a column or the diagonal of a matrix into a vector,
// with the column flags that mark the columns in use.
#include "matrix/matrix_ops.h"
#include "matrix/storage_layout.h"

#include <cstdio>

namespace {

// The output's array is known only by its record: it must hold the values
// about to be written.
int check_room(const Matrix *out, uint64_t count)
{
    const uint64_t room = quorbel::stored_count(out);
    if (room >= count) return 0;
    snprintf(error_text, sizeof error_text, "Can't extract %llu values into a vector of %llu\n",
             static_cast<unsigned long long>(count), static_cast<unsigned long long>(room));
    matrix_error(error_text);
    return -2;
}

// Row extraction takes only the columns in use when the matrix has flags;
// consume plays no part.
int extract_row(const Matrix *m, uint32_t index, Matrix *out)
{
    if (index >= m->nrow) {
        snprintf(error_text, sizeof error_text, "Can't get row %ld; matrix has only %ld\n",
                 static_cast<long>(index), static_cast<long>(m->nrow));
        matrix_error(error_text);
        return -7;
    }
    if (m->storage != STORAGE_REGULAR) {
        matrix_error("Can't extract from non-regular matrices\n");
        return -6;
    }
    uint64_t count = m->ncol;
    if (m->column_flags != nullptr) {
        count = 0;
        for (uint32_t j = 0; j < m->ncol; j++) count += m->column_flags[j] != 0;
    }
    if (int code = check_room(out, count)) return code;

    const double *row = m->data + static_cast<uint64_t>(index) * m->ncol;
    uint64_t written = 0;
    for (uint32_t j = 0; j < m->ncol; j++)
        if (m->column_flags == nullptr || m->column_flags[j] != 0) out->data[written++] = row[j];
    return 0;
}

// Only the regular and upper-triangular kinds give their diagonal.  A
// regular matrix with fewer rows than columns has only nrow diagonal
// elements, so the diagonal is cut there rather than read past the array;
// likewise a packed record holds nrow of them.
int extract_diagonal(const Matrix *m, Matrix *out)
{
    const uint64_t count = m->nrow < m->ncol ? m->nrow : m->ncol;
    if (m->storage != STORAGE_REGULAR && m->storage != STORAGE_UPPER) {
        matrix_error("Can't extract from non-regular matrices II\n");
        return -6;
    }
    if (int code = check_room(out, count)) return code;
    for (uint64_t i = 0; i < count; i++)
        out->data[i] = m->storage == STORAGE_REGULAR ? m->data[i * m->ncol + i]
                                                     : m->data[i * (i + 1) / 2 + i];
    return 0;
}

// With flags, index counts the columns in use.  When fewer than index + 1
// columns are in use, the refusal names the number in use.
int extract_column(Matrix *m, uint32_t index, Matrix *out, int32_t consume)
{
    if (m->storage != STORAGE_REGULAR) {
        matrix_error("Can't extract from non-regular matrices III\n");
        return -6;
    }
    uint64_t column = index;
    uint64_t available = m->ncol;
    if (m->column_flags != nullptr && index < m->ncol) {
        uint64_t in_use = 0;
        column = m->ncol;
        for (uint32_t j = 0; j < m->ncol; j++) {
            if (m->column_flags[j] == 0) continue;
            if (in_use == index) column = j;
            in_use++;
        }
        available = in_use;
    }
    if (index >= m->ncol || column >= m->ncol) {
        snprintf(error_text, sizeof error_text, "Can't get column %ld; matrix has only %ld\n",
                 static_cast<long>(index), static_cast<long>(available));
        matrix_error(error_text);
        return -7;
    }
    if (int code = check_room(out, m->nrow)) return code;

    for (uint64_t i = 0; i < m->nrow; i++) out->data[i] = m->data[i * m->ncol + column];
    // A consumed column drops out of later row extractions, and the next
    // column extraction with the same index yields the following column.
    if (consume != 0 && m->column_flags != nullptr) m->column_flags[column] = 0;
    return 0;
}

}  // namespace

extern "C" {

int matrix_extract(Matrix *m, int32_t direction, uint32_t index, Matrix *out, int32_t consume)
{
    if (quorbel::lacks_data(m)) {
        matrix_error("Can't extract from null matrix or one with no data\n");
        return -11;
    }
    if (quorbel::lacks_data(out)) {
        matrix_error("Can't extract into null matrix or one with no data\n");
        return -11;
    }
    if (direction == VECTOR_ROW) return extract_row(m, index, out);
    if (direction == VECTOR_DIAGONAL) return extract_diagonal(m, out);
    return extract_column(m, index, out, consume);
}

}  // extern "C"
