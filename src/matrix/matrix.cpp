// Constructors, release, clearing and direct element access of the records.
#include "matrix/alloc_wide.h"
#include "matrix/matrix.h"
#include "matrix/storage_layout.h"

#include "console_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies the caller's name into the record's field, cut to 39 characters.
void set_name(char *field, const char *name)
{
    // A null name is stored as an empty string, and the "%s" keeps percent signs in a name from
    // being read as a format. The field is terminated even when the name is cut.
    snprintf(field, MATRIX_NAME_SIZE, "%s", name ? name : "");
}

}  // namespace

extern "C" {

// Returns a record the caller releases with free_matrix, or null after reporting, with nothing
// left allocated.
Matrix *make_matrix(uint32_t nrow, uint32_t ncol, const char *name, int32_t storage,
                    int32_t alloc)
{
    Matrix *m = static_cast<Matrix *>(calloc(1, sizeof(Matrix)));
    if (m == nullptr) {
        snprintf(error_text, sizeof error_text, "Alloc. for matrix body failed on %s\n",
                 name ? name : "");
        matrix_error(error_text);
        return nullptr;
    }
    m->nrow = nrow;
    m->ncol = ncol;
    set_name(m->name, name);
    m->storage = storage;
    // The record came zeroed from calloc, so its data is null here, which is what lacks_elements
    // tests for.
    if (alloc == ALLOC_RECORD_ONLY) return m;

    // Any nonzero storage kind is sized as a packed triangle: order 4 takes 4 * 5 / 2 = 10
    // doubles, where a regular 4 x 4 takes 16.
    const uint64_t count = quorbel::stored_count(nrow, ncol, storage != STORAGE_REGULAR);
    if (quorbel::alloc_doubles_wide(&m->data, count) != 0) {
        // The message reads the name out of the record, so it must be built before the record is
        // freed.
        snprintf(error_text, sizeof error_text, "Allocation for %llu doubles failed on %s\n",
                 static_cast<unsigned long long>(count), m->name);
        matrix_error(error_text);
        free(m);
        return nullptr;
    }
    if (alloc == ALLOC_ZEROED)
        for (uint64_t p = 0; p < count; p++) m->data[p] = 0.0;
    return m;
}

// The packed argument only sets the size of the array. The storage field is STORAGE_LONG either
// way, so the caller has to remember which layout was asked for.
LongMatrix *make_long_matrix(uint32_t nrow, uint32_t ncol, const char *name, int32_t packed,
                             int32_t alloc)
{
    LongMatrix *m = static_cast<LongMatrix *>(calloc(1, sizeof(LongMatrix)));
    if (m == nullptr) {
        error_printf("Allocation for matrix body failed on %s\n", name ? name : "");
        return nullptr;
    }
    m->nrow = nrow;
    m->ncol = ncol;
    set_name(m->name, name);
    m->storage = STORAGE_LONG;
    if (alloc == ALLOC_RECORD_ONLY) return m;

    const uint64_t count = quorbel::stored_count(nrow, ncol, packed != 0);
    if (quorbel::alloc_longs_wide(&m->data, count) != 0) {
        snprintf(error_text, sizeof error_text, "Allocation for %llu longs failed on %s\n",
                 static_cast<unsigned long long>(count), m->name);
        matrix_error(error_text);
        free(m);
        return nullptr;
    }
    if (alloc == ALLOC_ZEROED)
        for (uint64_t p = 0; p < count; p++) m->data[p] = 0;
    return m;
}

// The data is an array of nrow * ncol pointers, each to its own buffer of width chars. Releasing
// one therefore means freeing the cells, then the pointer array, then the record.
CharMatrix *make_char_matrix(int32_t nrow, int32_t ncol, const char *name, int32_t storage,
                             int32_t alloc, int32_t width)
{
    CharMatrix *m = static_cast<CharMatrix *>(calloc(1, sizeof(CharMatrix)));
    if (m == nullptr) {
        snprintf(error_text, sizeof error_text, "Allocation for char matrix body failed on %s\n",
                 name ? name : "");
        matrix_error(error_text);
        return nullptr;
    }
    m->nrow = static_cast<uint32_t>(nrow);
    m->ncol = static_cast<uint32_t>(ncol);
    set_name(m->name, name);
    m->storage = storage;
    m->width = width;
    if (alloc == 0) return m;

    // Negative dimensions count as no cells; a count beyond 32 bits is
    // refused by the allocation family like any failed request.
    const uint64_t count = (nrow < 0 || ncol < 0)
                               ? 0
                               : static_cast<uint64_t>(nrow) * static_cast<uint64_t>(ncol);
    // The -1 forces a refusal: 65536 x 32768 gives 2147483648 cells, one above the limit, and the
    // allocator reads -1 as 4294967295 and fails without calling calloc.
    const int32_t cells = count > quorbel::max_element_count ? -1 : static_cast<int32_t>(count);
    if (alloc_some_char_ptrs(&m->data, cells) != 0) {
        snprintf(error_text, sizeof error_text, "Allocation for %llu pointers failed on %s\n",
                 static_cast<unsigned long long>(count), m->name);
        matrix_error(error_text);
        free(m);
        return nullptr;
    }
    for (int32_t p = 0; p < cells; p++) {
        if (alloc_some_chars(&m->data[p], width) != 0) {
            snprintf(error_text, sizeof error_text, "Alloc. for %i chars failed on %s (%li)\n",
                     width, m->name, static_cast<long>(p));
            matrix_error(error_text);
            // Only the cells before p were obtained; a failure at p = 3 frees cells 0, 1 and 2.
            for (int32_t q = 0; q < p; q++) free(m->data[q]);
            free(m->data);
            free(m);
            return nullptr;
        }
    }
    return m;
}

// Null is accepted because release_regression_work passes whatever a partly failed setup left
// behind.
int free_matrix(Matrix *m)
{
    if (m == nullptr) return 0;
    free(m->data);
    free(m);
    return 0;
}

// A packed matrix is cleared by its stored element count, so that no
// element beyond its array is written.
int zero_matrix(Matrix *m)
{
    const uint64_t count = quorbel::stored_count(m);
    // A record made without elements has null data but may have a nonzero count, so memset must be
    // skipped.
    if (m->data != nullptr) memset(m->data, 0, count * sizeof(double));
    return 1;
}

double gimme(const Matrix *m, int32_t row, int32_t col)
{
    // Row-major position, valid for regular storage only: with 5 columns, (2, 3) is element 13.
    // Bounds are left to the caller.
    return m->data[row * m->ncol + col];
}

// Gives the position gimme reads, without touching the data.
int32_t g2(const Matrix *m, int32_t row, int32_t col)
{
    return static_cast<int32_t>(row * m->ncol + col);
}

}  // extern "C"
