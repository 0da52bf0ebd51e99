// Reading a numeric matrix from a text file: comment lines, the optional
// intercept line, then the S print layout or plain numbers.
#include "matrix_io/matrix_io.h"
#include "matrix_io/text_input.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using quorbel::text_input::count_fields;
using quorbel::text_input::line_size;
using quorbel::text_input::read_label_number;
using quorbel::text_input::read_line;

const char intercept_request[] = "Add intercept";

// What the lines before the data say, and where the data begin.
struct Preamble {
    long data_start;  // file position of the first data line
    bool intercept;
    char first_line[line_size];
};

// Skips the comment lines and the intercept line, leaving the first data
// line in the buffer.  A file that ends before its first data line leaves
// an empty buffer: a plain matrix without rows.
void read_preamble(FILE *f, Preamble *pre)
{
    pre->intercept = false;
    do {
        pre->data_start = ftell(f);
        if (!read_line(f, pre->first_line)) return;
    } while (pre->first_line[0] == '#');
    if (strncmp(pre->first_line, intercept_request, sizeof intercept_request - 1) == 0) {
        pre->intercept = true;
        pre->data_start = ftell(f);
        read_line(f, pre->first_line);
    }
}

// The zero-filled element array for nrow x ncol numbers.  A count beyond
// the allocation family's 32-bit counts is refused as memory that cannot
// be had.
int allocate_elements(Matrix *m)
{
    const uint64_t count = static_cast<uint64_t>(m->nrow) * m->ncol;
    double *data = nullptr;
    if (count > INT32_MAX || alloc_some_doubles(&data, static_cast<int32_t>(count)) != 0) {
        snprintf(error_text, sizeof error_text, "Couldn't allocate %llu doubles for %.*s: abort\n",
                 static_cast<unsigned long long>(count), MATRIX_NAME_SIZE, m->name);
        matrix_error(error_text);
        return -1;
    }
    m->data = data;
    return 0;
}

// Plain layout: the numbers in row order, whatever the line breaks.  The
// first token that is not a number ends the reading; the intercept column
// is not read from the file and holds 1.0 in every row.
void read_plain_values(Matrix *m, FILE *f, bool intercept)
{
    bool reading = true;
    for (uint64_t i = 0; i < m->nrow; i++)
        for (uint64_t j = 0; j < m->ncol; j++) {
            double *element = m->data + i * m->ncol + j;
            if (intercept && j == 0) {
                *element = 1.0;
            } else if (reading) {
                double value;
                if (fscanf(f, " %lf", &value) == 1)
                    *element = value;
                else
                    reading = false;
            }
        }
}

// The block that the most recent column-header line opened: its first
// matrix column (1-based, after the intercept column) and its width.
struct Block {
    uint64_t first_column;
    uint64_t width;
};

uint64_t count_brackets(const char *from)
{
    uint64_t n = 0;
    for (const char *p = from; *p != '\0'; p++) n += *p == '[';
    return n;
}

// A header whose first label has no number opens a block in which no
// value has a place.
void read_column_header(const char *open, bool intercept, Block *block)
{
    uint32_t first = 0;
    if (!read_label_number(open + 2, &first)) {
        block->width = 0;
        return;
    }
    block->first_column = static_cast<uint64_t>(first) + (intercept ? 1 : 0);
    block->width = count_brackets(open);
}

// A row line gives up to block.width values after its first ']', separated
// by spaces.  A value that cannot be read leaves its element 0 and the next
// field is tried; a row or column outside the dimensions found has no
// place in the matrix, and its value is dropped.  Before any header line
// a row line has no block and gives nothing.
void read_row_line(Matrix *m, const char *line, const char *open, const Block &block)
{
    uint32_t row = 0;
    if (!read_label_number(open + 1, &row) || row == 0 || row > m->nrow) return;
    const char *p = strchr(line, ']');
    if (p == nullptr) return;
    p++;
    double *row_data = m->data + static_cast<uint64_t>(row - 1) * m->ncol;
    for (uint64_t k = 0; k < block.width && *p != '\0'; k++) {
        double value;
        const uint64_t column = block.first_column + k;  // 1-based
        if (sscanf(p, " %lf", &value) == 1 && column >= 1 && column <= m->ncol)
            row_data[column - 1] = value;
        while (*p == ' ') p++;
        while (*p != '\0' && *p != ' ') p++;
    }
}

// S layout: every line from the first data line to the end of the file.
void read_S_values(Matrix *m, FILE *f, bool intercept)
{
    char line[line_size];
    Block block{0, 0};
    while (read_line(f, line)) {
        const char *open = strchr(line, '[');
        if (open == nullptr) continue;
        if (open[1] == ',')
            read_column_header(open, intercept, &block);
        else
            read_row_line(m, line, open, block);
    }
    if (intercept)
        for (uint64_t i = 0; i < m->nrow; i++) m->data[i * m->ncol] = 1.0;
}

}  // namespace

extern "C" {

int read_matrix(Matrix *m, FILE *f)
{
    m->storage = STORAGE_REGULAR;
    Preamble pre;
    read_preamble(f, &pre);
    const bool s_layout = strchr(pre.first_line, '[') != nullptr;
    if (s_layout) {
        uint32_t nrow = 0, ncol = 0;
        if (get_S_format_dimension(f, &nrow, &ncol) != 0) {
            matrix_error("Print matrix: Weird error in get_S_format_dimension\n");
            return -10;
        }
        m->nrow = nrow;
        m->ncol = ncol;
        fseek(f, pre.data_start, SEEK_SET);
    } else {
        fseek(f, pre.data_start, SEEK_SET);
        count_lines(f, pre.data_start, &m->nrow);
        m->ncol = count_fields(pre.first_line);
    }
    // The intercept column comes in front of the file's columns; a file
    // claiming the widest possible matrix cannot have it.
    if (pre.intercept) m->ncol = m->ncol < UINT32_MAX ? m->ncol + 1 : UINT32_MAX;

    if (int code = allocate_elements(m)) return code;
    if (m->column_flags != nullptr)
        for (uint32_t j = 0; j < m->ncol; j++) m->column_flags[j] = 1;

    if (s_layout)
        read_S_values(m, f, pre.intercept);
    else
        read_plain_values(m, f, pre.intercept);
    return 0;
}

}  // extern "C"
