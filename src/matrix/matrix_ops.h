/* Copying, extraction and element-wise operations on Matrix records.

   Every refusal is reported once through matrix_error before anything is
   written, and leaves every operand unchanged (matrix_duplicate keeps the
   dimensions and the fresh array it gave its destination). */
#ifndef QUORBEL_MATRIX_MATRIX_OPS_H
#define QUORBEL_MATRIX_MATRIX_OPS_H

#include "matrix/matrix.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Direction codes of matrix_extract (and of the products' vectors).  Every
   code other than VECTOR_ROW and VECTOR_DIAGONAL selects a column. */
#define VECTOR_ROW 1
#define VECTOR_COLUMN 2
#define VECTOR_DIAGONAL 3

/* Copies the source's stored elements to the start of the destination's
   array and gives the destination the source's storage kind.  0; -6 for a
   symmetric source, -5 for a destination without data, -2 for sizes that
   differ; -6 when the destination's kind stores fewer elements than the
   source's; -11 for a source without data. */
int matrix_copy(Matrix *dest, const Matrix *src);

/* Gives a record without an element array the source's dimensions and a
   fresh zero-filled array, then copies into it.  The array holds the
   regular count, the source's stored count and the count of the
   destination's own kind, whichever is largest, so that the record stays
   whole when the copy is refused.  0, -5 when the array cannot be had, or
   the copy's code. */
int matrix_duplicate(Matrix *dest, const Matrix *src);

/* Copies the selected rows and columns of the source into the top-left
   corner of the cleared destination, element (i, j) at i * its ncol + j.
   A count below 1 selects every row (column); a null list selects
   positions 0, 1, ... in order, and a list given holds that many source
   positions.  Triangular sources are read by their packed layout, every
   other kind at r * ncol + k; positions and counts are held to the arrays,
   not to the dimensions.  1; -6 for a symmetric source, -5 for a
   destination without data; -11 for a source without data, -7 for a
   selected element outside the source's array, -2 for a selection that
   would pass the end of the destination's array. */
int matrix_copy_portion(Matrix *dest, const Matrix *src, int32_t rows, const int32_t *row_list,
                        int32_t cols, const int32_t *col_list);

/* Writes the transpose of a regular source into the destination, in
   regular layout.  1; -11 for a source or destination without data, -6
   for a non-regular source (a symmetric one as matrix_copy refuses it),
   sizes that don't agree, or a destination whose kind stores fewer than
   nrow x ncol elements. */
int matrix_copy_transpose(Matrix *dest, const Matrix *src);

/* Overwrites a square matrix with the identity, in its own layout (regular
   or packed; any other kind in regular layout).  1; -11 for a null record
   or one without data, -2 when not square, -6 for a kind other than
   regular or packed whose array does not hold n x n elements. */
int change_to_the_identity(Matrix *m);

/* Copies a row, a column or the diagonal of a matrix into the data of out
   (whose dimensions are not changed).  With column_flags, a row takes the
   columns in use and a column index counts the columns in use; consume
   then clears the extracted column's flag.  0; -7 for an index out of
   range, -6 for a kind that cannot be extracted from; -11 for a matrix or
   output without data, -2 when out's array cannot hold the values. */
int matrix_extract(Matrix *m, int32_t direction, uint32_t index, Matrix *out, int32_t consume);

/* result = a - b when op is 2, a + b for every other op, over the stored
   elements; a null result means a itself.  0; -2 for operands of different
   dimensions or storage, or a result with room for fewer elements; -11 for
   an operand or result without data. */
int matrix_add(Matrix *a, const Matrix *b, Matrix *result, int32_t op);

/* result = a * x over the stored elements; a null result means a itself.
   0; -11 for an operand or result without data, -2 for a result with room
   for fewer elements. */
int scalar_multiply(Matrix *a, Matrix *result, double x);

/* Compares the stored elements: without worst, the first position whose
   absolute difference exceeds tol; with worst, a running maximum that the
   caller initialises, the position of the largest such difference.  -1 when
   no element is found; -2 for different dimensions, -6 for different
   storage, -11 for an operand without data. */
int matrices_equal(const Matrix *a, const Matrix *b, double tol, double *worst);

/* Sum and mean of the first nrow x ncol elements for regular storage, of
   the first ncol(ncol+1)/2 for every other kind; -6.0 for a symmetric
   matrix (no message), -11.0 for a matrix without data, -2.0 when that
   count passes the elements the kind stores. */
double matrix_sum(const Matrix *m);
double matrix_mean(const Matrix *m);

/* Smallest element of the first max_rows rows (all rows when max_rows is
   negative or larger), the first among equals; its row and column go to
   the out-pointers that are not null.  0.0 at (0, 0) for an empty scan.
   The array is scanned in regular layout whatever the kind; -6.0 when the
   rows scanned pass its stored elements and -11.0 for a matrix without
   data, out-pointers untouched. */
double matrix_min(const Matrix *m, int32_t *row_out, int32_t *col_out, int32_t max_rows);

/* 1 when the matrix is square and every (i, j), (j, i) pair differs by at
   most 1e-8 (absolute); 0 otherwise.  Triangular kinds are read by their
   packed layout, every other kind in regular layout; a kind whose array
   does not hold n x n elements, or no data, is reported and gives 0. */
int is_symmetric(const Matrix *m);

/* Sum of squared differences of two one-column vectors (no square root).
   -6.0 for more than one column, -2.0 for different lengths, -11.0 for a
   vector without data. */
double norm_of_difference(const Matrix *a, const Matrix *b);

/* Fills a record from an S array (column by column), and back, in
   regular layout whatever the record's kind.  0; -6 for a record whose
   kind stores fewer than nrow x ncol elements, -11 for a record or array
   without data. */
int transpose_S_matrix(Matrix *m, const double *s);
int untranspose_S_matrix(double *s, const Matrix *m);

#ifdef __cplusplus
}
#endif

#endif
