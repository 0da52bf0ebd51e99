/* Linear algebra and regression on Matrix records of doubles: the sweep
   operator, inversion, diagonal scalings, QR by modified Gram-Schmidt,
   Cholesky, sums of squares, ordinary and weighted least squares.

   Operations that report refuse through matrix_error before they change
   anything; gs, Cholesky and invert_upper_triangle report nothing, their
   results are the only sign.  Besides the refusals their callers rely on,
   every operation refuses a null record (or one without data where it has
   elements to touch) with -11 and operands of a shape that would take it
   outside their arrays with -2. */
#ifndef QUORBEL_LINALG_LINALG_H
#define QUORBEL_LINALG_LINALG_H

#include "matrix/matrix.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sweeps a square regular matrix in place on every column whose mask entry
   is nonzero (every column when mask is null), in column order.  0; -6 for
   non-regular storage, -8 for a pivot whose absolute value is below 1e-10
   (the columns before it stay swept), -2 when not square. */
int sweep(Matrix *a, const int32_t *mask);

/* Sweeps every column but the last: with the cross-product matrix of
   [X y] this leaves the least-squares fit.  1; -5 when the mask cannot be
   allocated; otherwise the refusal of sweep.  A matrix without columns has
   nothing to sweep and gives 1 (or sweep's storage refusal). */
int sweep_all_but_last(Matrix *a);

/* Inverts a packed upper triangle through invert_upper_triangle (flag
   passed on), any other matrix by sweeping every column of b (a copy of
   a) or of a itself when b is null.  The result of the inversion, of the
   copy or of the sweep. */
int matrix_invert(Matrix *a, Matrix *b, int32_t flag);

/* Inverts a packed upper triangle of order ncol from its last column to
   its first, into b or into a itself when b is null; flag 1 leaves the
   last row and column out.  0; -2 for a diagonal element whose absolute
   value is below 1e-10 (no message), or when a is not square or b not of
   a's order. */
int invert_upper_triangle(Matrix *a, Matrix *b, int32_t flag);

/* Replaces each diagonal element of a square matrix by its reciprocal,
   after checking all of them.  1; -2 when not square, -8 when some
   diagonal element's absolute value is below 1e-8 (nothing changed).
   Packed kinds are read by their layout. */
int invert_diagonal(Matrix *a);

/* Divides element (i, j) of a by sqrt(d(i, i) * d(j, j)); with d a copy of
   a covariance matrix a, a becomes the correlation matrix.  a and d must
   be different records.  1; -11 for a null d (or a) or one without data,
   -2 when d's diagonal is shorter than a's rows or columns.  The diagonal
   is not checked: a product that is zero or negative gives infinite or
   not-a-number elements. */
int divide_by_root_before_and_after(Matrix *a, const Matrix *d);

/* Adds lambda to a(i, i) for i below min(nrow, ncol).  1. */
int matrix_ridge(Matrix *a, double lambda);

/* QR by modified Gram-Schmidt of a regular n x p x, in q (an n x p regular
   copy) or in x itself when q is null; r is p x p, regular (its strictly
   lower part is set to 0) or packed upper.  Orthonormalises the first k
   columns (all of them when k is 0 or at least p).  -1 when done;
   otherwise the index of the first column whose length is below 1e-10;
   -11 for a record without data, -6 for a non-regular x or q, -2 for a q
   or r of another shape. */
int gs(Matrix *x, Matrix *q, Matrix *r, int32_t k);

/* Upper-triangular Cholesky factor u of a symmetric positive definite
   p x p matrix a (only its diagonal and upper triangle are read), with
   a = u'u, row by row; u null overwrites a.  a may be regular, packed
   upper or packed symmetric; u regular (its strictly lower part is set to
   0) or packed upper.  0; -1 for a diagonal element of a not positive, -2
   for a pivot of 1e-10 or less (left in u(i, i)) or operands of another
   shape, -6 for another storage kind, -11 for a record without data. */
int Cholesky(Matrix *a, Matrix *u);

/* Sum of the squared elements: all of a regular matrix, the stored
   triangle of the triangular kinds, and the whole of a packed symmetric
   matrix (off-diagonal elements counted twice); 0 for any other kind,
   -11.0 for a null record or one without data. */
double sum_of_squares(const Matrix *a);

/* Ordinary least squares of y (n x 1) on x (n x p) through the QR
   factorisation: coefficients into beta (p x 1), and the diagonal of
   (x'x)^-1 into v when v is not null.  With retain nonzero the work
   matrices stay for the next retaining call of the same shape and the same
   choice about v; with retain 0 they are released.  0; -1 when x does not
   have full column rank; -5 when a work matrix cannot be made; otherwise
   the refusal of gs, the inversion, a product or the extraction. */
int regress_ls(const Matrix *x, const Matrix *y, Matrix *beta, Matrix *v, int32_t retain);

/* Weighted least squares: copies x and y into xw and yw, divides row i of
   both by w's element i (the scale of observation i) and fits with
   regress_ls.  0; the refusal of a copy or of regress_ls; -11 for a weight
   record without data, -2 for fewer weights than rows. */
int regress_wls(const Matrix *x, const Matrix *y, const Matrix *w, Matrix *v, Matrix *beta,
                Matrix *xw, Matrix *yw, int32_t retain);

#ifdef __cplusplus
}
#endif

#endif
