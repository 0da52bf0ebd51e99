// Printing matrices on standard output: the plain layout, the block layout
// in which S prints a matrix, string matrices and two vectors side by side.
// The printers keep no state, allocate nothing and change no record.
#include "matrix_io/matrix_io.h"

#include "console_output.h"
#include "matrix_io/number_text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t rows_per_block = 15;
constexpr uint64_t columns_per_block = 5;
constexpr uint64_t values_per_plain_line = 5;

// Room for one line of a block: the row label and five fields of the wide
// format ("-1.23456789012345678901e+308 " is 29 characters).
constexpr size_t block_line_size = 256;

int field_width(uint8_t options)
{
    return (options & PRINT_WIDE) ? 20 : 5;
}

// Room for one number of the wide format and its blank.
constexpr size_t number_size = 40;

uint64_t packed_count(const Matrix *m)
{
    const uint64_t n = m->nrow;
    return n * (n + 1) / 2;
}

// The value that position (i, j) of the matrix shows, by storage kind.  The
// packed kinds describe square matrices; a position whose packed slot lies
// beyond the stored triangle (a packed record with ncol > nrow) shows 0, so
// nothing outside the element array is read.  Kinds without a number
// format (the integer kind among them) show nothing: false.
bool shown_value(const Matrix *m, uint64_t i, uint64_t j, double *value)
{
    const uint64_t a = i > j ? i : j;
    const uint64_t b = i > j ? j : i;
    const uint64_t slot = a * (a + 1) / 2 + b;
    switch (m->storage) {
    case STORAGE_REGULAR:
        *value = m->data[i * m->ncol + j];
        return true;
    case STORAGE_UPPER:
        *value = (i <= j && slot < packed_count(m)) ? m->data[slot] : 0.0;
        return true;
    case STORAGE_LOWER:
        *value = (i >= j && slot < packed_count(m)) ? m->data[slot] : 0.0;
        return true;
    case STORAGE_SYMMETRIC:
        *value = slot < packed_count(m) ? m->data[slot] : 0.0;
        return true;
    default:
        return false;
    }
}

// Output position (r, c) is matrix position (r, c), or (c, r) when the
// transpose is printed.
bool output_value(const Matrix *m, uint8_t options, uint64_t r, uint64_t c, double *value)
{
    if (options & PRINT_TRANSPOSE) return shown_value(m, c, r, value);
    return shown_value(m, r, c, value);
}

void output_dimensions(const Matrix *m, uint8_t options, uint64_t *rows, uint64_t *cols)
{
    const bool transposed = (options & PRINT_TRANSPOSE) != 0;
    *rows = transposed ? m->ncol : m->nrow;
    *cols = transposed ? m->nrow : m->ncol;
}

void print_plain(const Matrix *m, uint8_t options)
{
    const int w = field_width(options);
    const bool wrap = (options & PRINT_NO_WRAP) == 0;
    uint64_t rows, cols;
    output_dimensions(m, options, &rows, &cols);
    for (uint64_t i = 0; i < rows; i++) {
        for (uint64_t j = 0; j < cols; j++) {
            if (wrap && j > 0 && j % values_per_plain_line == 0) output_printf("\n");
            double value;
            if (output_value(m, options, i, j, &value)) {
                char number[number_size];
                quorbel::format_exponent(number, sizeof number, w, w, value);
                output_printf("%s ", number);
            }
        }
        output_printf("\n");
    }
}

// Moves the end of a line of block_line_size bytes past what snprintf
// wrote; the line is cut rather than overrun (a block's lines always fit).
void advance(size_t *used, int written)
{
    if (written > 0) *used += static_cast<size_t>(written);
    if (*used >= block_line_size) *used = block_line_size - 1;
}

// One block: output rows [row_begin, row_end) and columns [col_begin,
// col_end), labelled from 1 as S labels them.
void print_block(const Matrix *m, uint8_t options, uint64_t row_begin, uint64_t row_end,
                 uint64_t col_begin, uint64_t col_end)
{
    static const char blanks[] = "        ";
    const int w = field_width(options);
    char line[block_line_size];
    size_t used = 0;
    advance(&used, snprintf(line, sizeof line, "     "));
    for (uint64_t k = col_begin; k < col_end; k++)
        advance(&used, snprintf(line + used, sizeof line - used, "%.*s[,%llu]", 8, blanks,
                                static_cast<unsigned long long>(k + 1)));
    output_printf("\n%s\n", line);

    for (uint64_t r = row_begin; r < row_end; r++) {
        used = 0;
        advance(&used, snprintf(line, sizeof line, "[%llu,]", static_cast<unsigned long long>(r + 1)));
        for (uint64_t k = col_begin; k < col_end; k++) {
            double value;
            if (output_value(m, options, r, k, &value)) {
                char number[number_size];
                quorbel::format_exponent(number, sizeof number, w, w, value);
                advance(&used, snprintf(line + used, sizeof line - used, "%s ", number));
            }
        }
        output_printf("%s\n", line);
    }
}

// Bands of 15 output rows, and within each band bands of 5 columns.  Kinds
// other than regular storage print the values of the plain layout.
void print_blocks(const Matrix *m, uint8_t options)
{
    uint64_t rows, cols;
    output_dimensions(m, options, &rows, &cols);
    for (uint64_t r = 0; r < rows; r += rows_per_block) {
        const uint64_t r_end = rows - r < rows_per_block ? rows : r + rows_per_block;
        for (uint64_t c = 0; c < cols; c += columns_per_block) {
            const uint64_t c_end = cols - c < columns_per_block ? cols : c + columns_per_block;
            print_block(m, options, r, r_end, c, c_end);
        }
    }
}

// Stored element count as the element array holds it; a record without
// data holds none.
uint64_t element_count(const Matrix *m)
{
    if (m->data == nullptr) return 0;
    if (m->storage == STORAGE_REGULAR) return static_cast<uint64_t>(m->nrow) * m->ncol;
    return packed_count(m);
}

}  // namespace

extern "C" {

int print_matrix(const Matrix *m, uint8_t options)
{
    if (m == nullptr) {
        matrix_error("Can't print null matrix\n");
        return 0;
    }
    if (m->storage == STORAGE_CHAR)
        return print_char_matrix(reinterpret_cast<const CharMatrix *>(m), options);
    if ((options & PRINT_NO_NAME) == 0 && m->name[0] != '\0')
        output_printf("\n%.*s:\n", MATRIX_NAME_SIZE, m->name);
    if (m->data == nullptr) {
        output_printf("-- Matrix has no data\n");
        return 0;
    }
    if (options & PRINT_S_FORMAT)
        print_blocks(m, options);
    else
        print_plain(m, options);
    return 0;
}

// A string matrix without data prints "-- Matrix has no data", as a
// numeric one does; a null cell prints as an empty string.
int print_char_matrix(const CharMatrix *m, uint8_t options)
{
    (void)options;
    if (m == nullptr) {
        matrix_error("Can't print null matrix\n");
        return 0;
    }
    if (m->data == nullptr) {
        output_printf("-- Matrix has no data\n");
        return 0;
    }
    // width + 1 characters per cell; a negative width prints empty cells.
    const int64_t wide = static_cast<int64_t>(m->width) + 1;
    const int cell = wide < 0 ? 0 : (wide > INT_MAX ? INT_MAX : static_cast<int>(wide));
    for (uint64_t i = 0; i < m->nrow; i++) {
        for (uint64_t j = 0; j < m->ncol; j++) {
            const char *text = m->data[i * m->ncol + j];
            output_printf("%*.*s", cell, cell, text ? text : "");
        }
        output_printf("\n");
    }
    return 0;
}

// One line per row of a, as far as both element arrays reach; a null
// record is reported as print_matrix reports it.
int print_columns(const Matrix *a, const Matrix *b)
{
    if (a == nullptr || b == nullptr) {
        matrix_error("Can't print null matrix\n");
        return 0;
    }
    output_printf("\n\t%.*s\t\t%.*s\n", MATRIX_NAME_SIZE, a->name, MATRIX_NAME_SIZE, b->name);
    uint64_t lines = a->nrow;
    if (element_count(a) < lines) lines = element_count(a);
    if (element_count(b) < lines) lines = element_count(b);
    for (uint64_t i = 0; i < lines; i++) {
        char left[number_size], right[number_size];
        quorbel::format_exponent(left, sizeof left, 5, 6, a->data[i]);
        quorbel::format_exponent(right, sizeof right, 5, 6, b->data[i]);
        output_printf("\t%s\t\t\t%s\n", left, right);
    }
    return 0;
}

}  // extern "C"
