// Line input shared by the matrix readers.
#include "matrix_io/text_input.h"

#include <cstdint>
#include <cstdio>

namespace quorbel {
namespace text_input {

bool read_line(FILE *f, char *line)
{
    size_t used = 0;
    bool any = false;
    int c;
    while ((c = getc(f)) != EOF) {
        // Set even by a bare line break, so an empty line still returns true, as does a last line
        // without a break.
        any = true;
        if (c == '\n') {
            line[used++] = '\n';
            break;
        }
        // Two bytes stay in reserve, so the line break and the terminator still fit after a cut
        // line.
        if (used < line_size - 2) line[used++] = static_cast<char>(c);
    }
    line[used] = '\0';
    return any;
}

uint32_t count_fields(const char *line)
{
    uint32_t fields = 0;
    bool in_field = false;
    for (const char *p = line; *p != '\0' && *p != '\n'; p++) {
        if (*p == ' ') {
            in_field = false;
        } else if (!in_field) {
            // Only the first character of a run counts, so "a  b" gives 2 fields.
            in_field = true;
            fields++;
        }
    }
    return fields;
}

bool read_label_number(const char *text, uint32_t *value)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t') p++;
    // The caller's value stays untouched here.
    if (*p < '0' || *p > '9') return false;
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        // Clamping at each digit keeps the next product far below the 64-bit limit, however many
        // digits follow.
        if (number > UINT32_MAX) number = UINT32_MAX;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace text_input
}  // namespace quorbel
