// Arbitrary bytes as a matrix file, for every reader: read_matrix without
// and with column flags, read_char_matrix and read_X_and_y.  Besides the
// sanitizers, the target checks what the readers promise: the result codes,
// the same matrix with and without flags, cells that end within their
// width, and a response and remainder that are the matrix read whole.
#include "quorbel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A file may claim any dimensions; the readers then ask for that much
// memory.  Allocations beyond 64 MB fail (as on a machine without the
// memory), so that such claims exercise the readers' refusals instead of
// the fuzzer's memory limit.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

// The caller gives column flags for the columns to come; past this many
// the target does not make room for them.
constexpr uint32_t max_flagged_columns = 1u << 20;

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

FILE *open_bytes(const uint8_t *data, size_t size)
{
    static char empty[1];
    if (size == 0) return fmemopen(empty, 0, "r");
    return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

struct Read {
    int code;
    Matrix m;
};

Read read_numbers(FILE *f, int32_t *flags)
{
    Read r{};
    snprintf(r.m.name, sizeof r.m.name, "fuzz");
    r.m.column_flags = flags;
    fseek(f, 0, SEEK_SET);
    r.code = read_matrix(&r.m, f);
    require(r.code == 0 || r.code == -1 || r.code == -10);
    if (r.code == 0) require(r.m.storage == STORAGE_REGULAR && r.m.data != nullptr);
    return r;
}

uint64_t count_of(const Matrix &m)
{
    return static_cast<uint64_t>(m.nrow) * m.ncol;
}

// The same file read again with flags: the same matrix, every flag set.
void check_with_flags(FILE *f, const Read &plain)
{
    if (plain.code != 0 || plain.m.ncol == 0 || plain.m.ncol > max_flagged_columns) return;
    std::vector<int32_t> flags(plain.m.ncol, 0);
    Read flagged = read_numbers(f, flags.data());
    require(flagged.code == 0);
    require(flagged.m.nrow == plain.m.nrow && flagged.m.ncol == plain.m.ncol);
    require(memcmp(flagged.m.data, plain.m.data, count_of(plain.m) * sizeof(double)) == 0);
    for (int32_t flag : flags) require(flag == 1);
    free(flagged.m.data);
}

void check_char_matrix(FILE *f, int32_t width)
{
    CharMatrix s{};
    snprintf(s.name, sizeof s.name, "fuzz");
    s.storage = STORAGE_CHAR;
    s.width = width;
    fseek(f, 0, SEEK_SET);
    const int code = read_char_matrix(&s, f);
    require(code == 0 || code == 1 || code == -1);
    if (s.data == nullptr) return;
    const uint64_t cells = static_cast<uint64_t>(s.nrow) * s.ncol;
    for (uint64_t p = 0; p < cells; p++) {
        if (s.data[p] == nullptr) continue;
        require(code == -1 || strlen(s.data[p]) <= static_cast<size_t>(width));
        free(s.data[p]);
    }
    free(s.data);
}

// y and the remaining X are the row or column and the rest of the matrix
// that read_matrix gave.
void check_X_and_y(FILE *f, const Read &whole, int32_t direction, uint32_t index)
{
    Matrix X{}, y{};
    snprintf(X.name, sizeof X.name, "fuzz");
    fseek(f, 0, SEEK_SET);
    const int code = read_X_and_y(&X, &y, f, direction, index);
    if (code == 0) {
        require(whole.code == 0);
        const bool row = direction == VECTOR_ROW;
        const Matrix &m = whole.m;
        require(y.ncol == 1 && y.nrow == (row ? m.ncol : m.nrow));
        require(X.nrow == m.nrow - (row ? 1 : 0) && X.ncol == m.ncol - (row ? 0 : 1));
        uint64_t kept = 0;
        for (uint64_t i = 0; m.ncol > 0 && i < m.nrow; i++)
            for (uint64_t j = 0; j < m.ncol; j++) {
                const double v = m.data[i * m.ncol + j];
                const bool response = row ? i == index : j == index;
                const double got = response ? y.data[row ? j : i] : X.data[kept++];
                require(memcmp(&v, &got, sizeof v) == 0);
            }
    }
    free(X.data);
    free(y.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = open_bytes(data, size);
    if (f == nullptr) return 0;

    // The last byte also picks the response and the cell width, so that
    // mutations of the file reach every direction and width.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    const int32_t direction = (pick & 0x80) ? 3 : 1 + (pick & 1);
    const uint32_t index = (pick >> 1) & 3;
    const int32_t width = static_cast<int32_t>((pick >> 3) & 7);

    Read whole = read_numbers(f, nullptr);
    check_with_flags(f, whole);
    check_X_and_y(f, whole, direction, index);
    check_char_matrix(f, width);
    free(whole.m.data);

    uint32_t count = 0;
    count_lines(f, 0, &count);
    fclose(f);
    return 0;
}
