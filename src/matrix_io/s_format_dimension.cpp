// The dimensions of a file in the S print layout, found from its end, and
// the count of line breaks from a file position.
#include "matrix_io/matrix_io.h"
#include "matrix_io/text_input.h"

#include <cstdint>
#include <cstdio>

namespace {

using quorbel::text_input::line_size;
using quorbel::text_input::read_label_number;

constexpr size_t count_chunk_size = 100;

// Walks a file backwards from its end, one byte at a time, reading it in
// blocks of line_size bytes: the block before the end, then the block
// before that one, down to the start of the file.  Only the bytes read
// into a block are examined, and no byte is examined twice.
struct BackwardScan {
    FILE *f;
    long block_start;  // file position of block[0]
    size_t left;       // bytes of the block not yet handed out
    char block[line_size];
};

bool start_at_end(BackwardScan *scan, FILE *f)
{
    scan->f = f;
    scan->left = 0;
    if (fseek(f, 0, SEEK_END) != 0) return false;
    scan->block_start = ftell(f);
    return scan->block_start >= 0;
}

// The previous byte and its file position; false at the start of the file
// (or when the stream cannot be read there).
bool previous_byte(BackwardScan *scan, char *c, long *position)
{
    if (scan->left == 0) {
        if (scan->block_start == 0) return false;
        const long from = scan->block_start > static_cast<long>(line_size)
                              ? scan->block_start - static_cast<long>(line_size)
                              : 0;
        const size_t wanted = static_cast<size_t>(scan->block_start - from);
        if (fseek(scan->f, from, SEEK_SET) != 0) return false;
        const size_t got = fread(scan->block, 1, wanted, scan->f);
        if (got != wanted) return false;
        scan->block_start = from;
        scan->left = got;
    }
    scan->left--;
    *c = scan->block[scan->left];
    *position = scan->block_start + static_cast<long>(scan->left);
    return true;
}

// Reads the label number that starts at a file position, as far as the
// line buffer reaches; a label without a number counts as 0.
uint32_t label_number_at(FILE *f, long position, bool skip_comma)
{
    char text[line_size];
    if (fseek(f, position, SEEK_SET) != 0) return 0;
    const size_t got = fread(text, 1, sizeof text - 1, f);
    text[got] = '\0';
    const char *p = text;
    if (skip_comma && *p == ',') p++;
    uint32_t value = 0;
    return read_label_number(p, &value) ? value : 0;
}

// nrow: the number after the last '[' of the file.
bool find_row_count(FILE *f, uint32_t *nrow)
{
    BackwardScan scan;
    if (!start_at_end(&scan, f)) return false;
    char c;
    long position;
    while (previous_byte(&scan, &c, &position))
        if (c == '[') {
            *nrow = label_number_at(f, position + 1, false);
            return true;
        }
    return false;
}

// ncol: the number in the last label of the last column-header line, the
// last line ending in a line break whose last character other than
// trailing spaces is ']'.  The text after the file's last line break is
// not a line.  Such a line that holds no '[' gives 0 columns.
bool find_column_count(FILE *f, uint32_t *ncol)
{
    BackwardScan scan;
    if (!start_at_end(&scan, f)) return false;
    bool in_line = false;  // a line break has been passed
    bool decided = false;  // the current line's last character was seen
    char c;
    long position;
    while (previous_byte(&scan, &c, &position)) {
        if (c == '\n') {
            in_line = true;
            decided = false;
            continue;
        }
        if (!in_line || decided || c == ' ') continue;
        decided = true;
        if (c != ']') continue;
        *ncol = 0;
        while (previous_byte(&scan, &c, &position) && c != '\n')
            if (c == '[') {
                *ncol = label_number_at(f, position + 1, true);
                break;
            }
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

int get_S_format_dimension(FILE *f, uint32_t *nrow, uint32_t *ncol)
{
    uint32_t rows = 0, cols = 0;
    if (!find_row_count(f, &rows) || !find_column_count(f, &cols)) return 1;
    *nrow = rows;
    *ncol = cols;
    return 0;
}

// A position that cannot be reached counts no line breaks.
int count_lines(FILE *f, long position, uint32_t *count)
{
    const long noted = ftell(f);
    uint32_t lines = 0;
    if (fseek(f, position, SEEK_SET) == 0) {
        char chunk[count_chunk_size];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
            for (size_t p = 0; p < got; p++)
                if (chunk[p] == '\n' && lines < UINT32_MAX) lines++;
    }
    if (noted >= 0) fseek(f, noted, SEEK_SET);
    *count = lines;
    return 0;
}

}  // extern "C"
