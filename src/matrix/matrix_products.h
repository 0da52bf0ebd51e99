/* Matrix products P = op(A) . op(B) over every double storage kind, and the
   dot products and vector unpacking they are built from. */
#ifndef QUORBEL_MATRIX_MATRIX_PRODUCTS_H
#define QUORBEL_MATRIX_MATRIX_PRODUCTS_H

#include "matrix/matrix.h"
#include "matrix/matrix_ops.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transpose codes: one signed byte, so a wider value counts by its low
   8 bits (256 acts as TRANSPOSE_NONE). */
#define TRANSPOSE_NONE 0   /* A . B */
#define TRANSPOSE_FIRST 1  /* A' . B */
#define TRANSPOSE_SECOND 2 /* A . B' */
#define TRANSPOSE_BOTH 3   /* A' . B' */

/* Sum of x[i*sx] * y[i*sy] for i = 0 .. n-1, added in order from 0.0. */
double dot(const double *x, const double *y, int32_t sx, int32_t sy, uint32_t n);

/* Dot product of row or column ia of A (direction VECTOR_ROW or
   VECTOR_COLUMN) with row or column ib of B, over A's vector length.  B's
   vector is read for that length on through B's array (a row with step 1,
   a column with step B's ncol), whatever B's own dimensions say; neither
   index is held to the dimensions, only the elements read to the arrays.
   -6.0 for a non-regular operand, -7.0 for a weird direction, for A's
   vector outside A's array or B's first element outside B's, -11.0 for an
   operand without data, -2.0 when B's vector runs past the end of B's
   array. */
double matdot(const Matrix *a, int32_t da, int32_t ia, const Matrix *b, int32_t db, int32_t ib);

/* Unpacks row k (d == VECTOR_ROW, ncol values) or column k (any other d,
   nrow values) of a matrix of kind 0 to 3 into out, zeros included.
   0; -7 for another kind or a vector that would read outside the array,
   -11 for a matrix without data. */
int set_up_vector(const Matrix *m, int32_t d, uint32_t k, double *out);

/* P = op(A) . op(B) into a regular P.  0; -11 for a P (or operand) without
   data, -6 for a packed P, -2 not conformable, -4 weird transpose code
   (regular operands), -5 a temporary could not be had, -7 an operand of a
   kind other than 0 to 3 or a packed vector that would read outside its
   array.  A refused product leaves P untouched. */
int matrix_multiply(const Matrix *a, const Matrix *b, Matrix *p, int8_t t);

/* The product of three regular matrices, read in place.  0; -4 weird
   transpose code, -2 not conformable; -11 for a matrix without data, -6
   for a non-regular one.  With bose == 4 and no transposes, each element
   is traced on stdout. */
int matrix_multiply_all_regular(const Matrix *a, const Matrix *b, Matrix *p, int8_t t);

#ifdef __cplusplus
}
#endif

#endif
