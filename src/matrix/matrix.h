/* The matrix record, its storage kinds, allocation and the message channel. */
#ifndef QUORBEL_MATRIX_MATRIX_H
#define QUORBEL_MATRIX_MATRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Storage kinds.  The three packed kinds share one order: element (i, j)
   with a = max(i, j), b = min(i, j) sits at a(a+1)/2 + b. */
#define STORAGE_REGULAR 0   /* row by row: i * ncol + j */
#define STORAGE_UPPER 1     /* upper triangle packed column by column */
#define STORAGE_LOWER 2     /* lower triangle packed row by row */
#define STORAGE_SYMMETRIC 3 /* lower triangle of a symmetric matrix */
#define STORAGE_CHAR 4      /* marks a CharMatrix */
#define STORAGE_LONG 5      /* set on every LongMatrix */

/* Allocation codes of make_matrix and make_long_matrix; every value other
   than 0 and 2 acts as ALLOC_ELEMENTS. */
#define ALLOC_RECORD_ONLY 0
#define ALLOC_ELEMENTS 1
#define ALLOC_ZEROED 2

#define MATRIX_NAME_SIZE 40

typedef struct Matrix {
    double *data;
    uint32_t nrow;
    uint32_t ncol;
    int32_t storage;
    int32_t *column_flags;
    char name[MATRIX_NAME_SIZE];
} Matrix;

typedef struct LongMatrix {
    int32_t *data;
    uint32_t nrow;
    uint32_t ncol;
    int32_t storage;
    int32_t *column_flags;
    char name[MATRIX_NAME_SIZE];
} LongMatrix;

typedef struct CharMatrix {
    char **data;
    uint32_t nrow;
    uint32_t ncol;
    int32_t storage;
    int32_t width;
    char name[MATRIX_NAME_SIZE];
} CharMatrix;

/* Message buffer of 112 bytes and the debug level (only the regular matrix
   product reads it). */
#define ERROR_TEXT_SIZE 112
extern char error_text[ERROR_TEXT_SIZE];
extern int32_t bose;

/* Constructors return the new record, or null after reporting.  A name
   longer than 39 characters is cut to 39.  An element count that does not
   fit the signed 32-bit counts of the allocation family is refused as a
   failed allocation. */
Matrix *make_matrix(uint32_t nrow, uint32_t ncol, const char *name,
                    int32_t storage, int32_t alloc);
LongMatrix *make_long_matrix(uint32_t nrow, uint32_t ncol, const char *name,
                             int32_t packed, int32_t alloc);
CharMatrix *make_char_matrix(int32_t nrow, int32_t ncol, const char *name,
                             int32_t storage, int32_t alloc, int32_t width);

/* Releases data (when not null) and the record; returns 0. */
int free_matrix(Matrix *m);
/* Clears the stored elements (nrow * ncol for regular storage, the packed
   count for the packed kinds); returns 1. */
int zero_matrix(Matrix *m);
/* Regular-storage element access; nothing is tested. */
double gimme(const Matrix *m, int32_t row, int32_t col);
int32_t g2(const Matrix *m, int32_t row, int32_t col);

/* Writes the text unchanged to stderr and flushes; returns 0. */
int matrix_error(const char *text);

/* The allocation family: one zero-filled array into *out and 0, or null in
   *out, one line on stderr and -1.  A negative count is refused. */
int alloc_some_doubles(double **out, int32_t count);
int alloc_some_floats(float **out, int32_t count);
int alloc_some_ints(int32_t **out, int32_t count);
int alloc_some_longs(int32_t **out, int32_t count);
int alloc_some_u_longs(uint32_t **out, int32_t count);
int alloc_some_chars(char **out, int32_t count);
int alloc_some_char_ptrs(char ***out, int32_t count);
int alloc_some_long_ptrs(int32_t ***out, int32_t count);
int alloc_some_double_pointers(double ***out, int32_t count);
int alloc_some_matrices(Matrix ***out, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
