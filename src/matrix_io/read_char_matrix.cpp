// Reading a matrix of short strings: one row per line, fields separated by
// spaces or tabs, each cell holding at most width characters.
#include "matrix_io/matrix_io.h"
#include "matrix_io/text_input.h"

#include <cstdint>
#include <cstdio>

namespace {

using quorbel::text_input::count_fields;
using quorbel::text_input::line_size;
using quorbel::text_input::read_line;

bool ends_field(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\0';
}

// Characters a cell keeps; a negative width keeps none.
int64_t cell_width(const CharMatrix *m)
{
    return m->width < 0 ? 0 : m->width;
}

// The pointer array, attached to the record at once, then one zero-filled
// buffer of width + 1 characters per cell, in order.  On failure the record
// keeps the array and the cells obtained so far.
int allocate_cells(CharMatrix *m)
{
    const uint64_t count = static_cast<uint64_t>(m->nrow) * m->ncol;
    char **cells = nullptr;
    if (count > INT32_MAX || alloc_some_char_ptrs(&cells, static_cast<int32_t>(count)) != 0) {
        snprintf(error_text, sizeof error_text, "Couldn't allocate %llu char_ptrs for %.*s: abort\n",
                 static_cast<unsigned long long>(count), MATRIX_NAME_SIZE, m->name);
        matrix_error(error_text);
        return -1;
    }
    m->data = cells;
    const int64_t size = cell_width(m) + 1;
    for (uint64_t p = 0; p < count; p++)
        if (size > INT32_MAX || alloc_some_chars(&cells[p], static_cast<int32_t>(size)) != 0) {
            snprintf(error_text, sizeof error_text,
                     "Couldn't alloc. %lli chars for %.*s (%li): abort\n",
                     static_cast<long long>(size), MATRIX_NAME_SIZE, m->name,
                     static_cast<long>(p));
            matrix_error(error_text);
            return -1;
        }
    return 0;
}

// Fills one row from its line.  A field longer than the cell keeps its
// first width characters and the rest of it is skipped, so that the next
// field still goes to the next cell; true when a field was cut.  A line
// with fewer fields than the first line leaves the remaining cells empty.
bool fill_row(CharMatrix *m, uint64_t row, const char *line)
{
    const int64_t width = cell_width(m);
    bool cut = false;
    const char *p = line;
    for (uint64_t j = 0; j < m->ncol; j++) {
        while (*p == ' ' || *p == '\t') p++;
        char *cell = m->data[row * m->ncol + j];
        int64_t copied = 0;
        while (copied < width && !ends_field(*p)) cell[copied++] = *p++;
        cell[copied] = '\0';
        if (!ends_field(*p)) {
            cut = true;
            while (!ends_field(*p)) p++;
        }
    }
    return cut;
}

}  // namespace

extern "C" {

int read_char_matrix(CharMatrix *m, FILE *f)
{
    char line[line_size];
    count_lines(f, 0, &m->nrow);
    read_line(f, line);
    m->ncol = count_fields(line);
    if (int code = allocate_cells(m)) return code;

    fseek(f, 0, SEEK_SET);
    bool cut = false;
    for (uint64_t i = 0; i < m->nrow && read_line(f, line); i++) cut |= fill_row(m, i, line);
    return cut ? 1 : 0;
}

}  // extern "C"
