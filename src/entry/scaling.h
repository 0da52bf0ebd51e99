/* Scaling of variables: each row of a matrix in the record-column layout is
   one variable, divided by its standard deviation (computed in one pass by
   provisional means) or by its median absolute deviation. */
#ifndef QUORBEL_ENTRY_SCALING_H
#define QUORBEL_ENTRY_SCALING_H

#include <stdint.h>

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A row is divided by 1 instead of a spread below this floor. */
#define SPREAD_FLOOR 1e-10

/* Centres and/or scales every row that the selector lets through (element
   greater than 0, or NaN; a null selector lets every row through), with the
   means and spreads given (use_given) or computed and stored into means and
   scales when they are not null.  A computed spread of a row with fewer than
   two values is not a number; it is stored, and the row is left unscaled.
   Returns 0.  Rows that cannot be reached are refused through matrix_error
   before anything is written: -11 for a null matrix, one without data, a
   selector without data or missing means or spreads that use_given asks
   for; -6 for a matrix that is not regular; -2 for a selector with fewer
   entries than the matrix has rows. */
int scale_matrix_rows(Matrix *m, int center, int scale, const Matrix *selector, int use_given,
                      double *means, double *scales);

/* The provisional-means accumulator.  code -3 adds one observation of count
   values; -2 turns the sums of squared deviations into sample variances;
   -1 does that and ends the series; any other code folds the values in
   without counting them.  Returns 0, or -1 when the first call of a series
   has a count below 1.  A fold or add without values reads nothing. */
int provisional_means(const double *values, int count, int code, double *means, double *sums);

/* Divides every selected row by its median absolute deviation, stored into
   scales, with the spread floor.  Returns 0, or the refusals of
   scale_matrix_rows (-11 also for a null scales), or -1 when the work
   buffer of one row's values cannot be had; a refused or failed call
   changes neither the rows nor scales. */
int scale_matrix_rows_with_mad(Matrix *m, const Matrix *selector, double *scales);

/* The median absolute deviation of count values (no consistency factor);
   the values are not changed.  On failure (the copy cannot be had, or count
   is below 1) *result_code is -1 and the result 0.0; otherwise 0. */
double compute_mad(const double *values, int count, int *result_code);

#ifdef __cplusplus
}
#endif

#endif
