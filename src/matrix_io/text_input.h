// Line input shared by the matrix readers: the line buffer, field counts
// and the unsigned numbers of the S labels.
#ifndef QUORBEL_MATRIX_IO_TEXT_INPUT_H
#define QUORBEL_MATRIX_IO_TEXT_INPUT_H

#include "matrix_io/matrix_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quorbel {
namespace text_input {

constexpr size_t line_size = MATRIX_IO_LINE_SIZE;

// Reads the next line into a buffer of line_size bytes: at most 1298
// characters and the line break, then the terminator.  The rest of a longer
// line is skipped, so that every call consumes exactly one line of the
// file.  Returns false, with an empty buffer, at the end of the file.
bool read_line(FILE *f, char *line);

// Fields of a line: runs of characters other than the space character; the
// line break ends the last one.  Tabs do not separate fields here.
uint32_t count_fields(const char *line);

// The unsigned number at text, after blanks (spaces and tabs); false when
// no digit follows.  A number beyond 32 bits reads as UINT32_MAX, which no
// element array can hold.
bool read_label_number(const char *text, uint32_t *value);

}  // namespace text_input
}  // namespace quorbel

#endif
