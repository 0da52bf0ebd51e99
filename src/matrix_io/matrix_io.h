/* Matrix text input and output: printing Matrix and CharMatrix records on
   the standard output stream, and reading them from text files, either in
   the layout in which S prints a matrix or as plain numbers. */
#ifndef QUORBEL_MATRIX_IO_MATRIX_IO_H
#define QUORBEL_MATRIX_IO_MATRIX_IO_H

#include <stdint.h>
#include <stdio.h>

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Option bits of print_matrix; other bits have no effect. */
#define PRINT_TRANSPOSE 0x01 /* output row i is matrix column i */
#define PRINT_S_FORMAT 0x08  /* block layout, as S prints a matrix */
#define PRINT_NO_WRAP 0x10   /* plain layout: no line break after every fifth value */
#define PRINT_NO_NAME 0x20   /* no name lines before the matrix */
#define PRINT_WIDE 0x40      /* field width and precision 20 instead of 5 */

/* Every line the readers examine one at a time goes through a buffer of
   this size: at most 1298 characters before the line break. */
#define MATRIX_IO_LINE_SIZE 1300

/* Prints a matrix of any storage kind on standard output, in the plain
   layout or (PRINT_S_FORMAT) in blocks of 15 rows by 5 columns labelled as
   S labels them.  A string matrix (STORAGE_CHAR) goes to print_char_matrix.
   A null record is reported on stderr; a record without data prints
   "-- Matrix has no data".  Returns 0 in every case. */
int print_matrix(const Matrix *m, uint8_t options);

/* Prints each cell right-justified in width + 1 characters, one line per
   row; the option byte is ignored.  Returns 0. */
int print_char_matrix(const CharMatrix *m, uint8_t options);

/* Prints two one-column matrices side by side under their names, one line
   per row of a (as far as both element arrays reach).  Returns 0. */
int print_columns(const Matrix *a, const Matrix *b);

/* Reads a numeric matrix from the stream's position: comment lines ('#'),
   an optional "Add intercept" line, then the S print layout (the first data
   line holds a '[') or plain whitespace-separated numbers.  Sets storage,
   nrow and ncol, gives the record a zero-filled element array and, when
   column_flags is not null, sets its first ncol entries to 1.  Returns 0;
   -1 when the element array cannot be had; -10 when the dimensions of an
   S-layout file cannot be found. */
int read_matrix(Matrix *m, FILE *f);

/* Finds the dimensions of an S-layout file from its end: nrow is the
   number after the last '[' of the file, ncol the number in the last label
   of the last line (ending in a line break) whose last non-blank character
   is ']'.  Leaves the stream anywhere.  Returns 0, or 1 when the file holds
   no such '[' or no such line, or cannot be positioned. */
int get_S_format_dimension(FILE *f, uint32_t *nrow, uint32_t *ncol);

/* Counts the line-break characters from the byte offset position (as ftell
   gives it) to the end of the file, and puts the stream back where it was.
   Returns 0. */
int count_lines(FILE *f, long position, uint32_t *count);

/* Reads a matrix of short strings from the start of the file: one row per
   line, fields separated by spaces or tabs, each cell a zero-filled buffer
   of width + 1 characters.  Returns 0; 1 when a field was longer than width
   and was cut; -1 when memory cannot be had. */
int read_char_matrix(CharMatrix *m, FILE *f);

/* Reads X as read_matrix does and splits row (direction 1, VECTOR_ROW) or
   column (2, VECTOR_COLUMN) number index off it into y, a one-column vector
   without an element array on entry.  Returns 0; the result of read_matrix
   or of matrix_extract when those fail; -1 when memory cannot be had; -7
   for any other direction. */
int read_X_and_y(Matrix *X, Matrix *y, FILE *f, int32_t direction, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
