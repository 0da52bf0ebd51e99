// The allocation family: every work array of the library comes zero-filled
// from here and is released with free by whoever obtained it.
#include "matrix/alloc_wide.h"
#include "console_output.h"
#include "matrix/matrix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Obtains count zero-filled elements into *out.  A count beyond the 32-bit
// counts is refused before calloc sees it; only a null result is a failure.
template <typename T>
bool obtain_zeroed(T **out, uint64_t count)
{
    *out = nullptr;
    if (count > quorbel::max_element_count) {
        errno = ENOMEM;
        return false;
    }
    *out = static_cast<T *>(calloc(static_cast<size_t>(count), sizeof(T)));
    return *out != nullptr;
}

// A signed count read as the unsigned 32-bit number the messages print, so
// that a negative count asks for more than any array may hold.
uint64_t as_count(int32_t count)
{
    return static_cast<uint32_t>(count);
}

template <typename T>
int alloc_with_message(T **out, uint64_t count, const char *format)
{
    if (obtain_zeroed(out, count)) return 0;
    error_printf(format, static_cast<unsigned long long>(count));
    return -1;
}

}  // namespace

namespace quorbel {

int alloc_doubles_wide(double **out, uint64_t count)
{
    if (obtain_zeroed(out, count)) return 0;
    error_printf("Unable to alloc %llu doubles, error %i\n",
            static_cast<unsigned long long>(count), errno);
    return -1;
}

int alloc_longs_wide(int32_t **out, uint64_t count)
{
    return alloc_with_message(out, count, "Unable to alloc %llu longs\n");
}

}  // namespace quorbel

extern "C" {

int alloc_some_doubles(double **out, int32_t count)
{
    return quorbel::alloc_doubles_wide(out, as_count(count));
}

int alloc_some_floats(float **out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu floats\n");
}

int alloc_some_ints(int32_t **out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu ints\n");
}

int alloc_some_longs(int32_t **out, int32_t count)
{
    return quorbel::alloc_longs_wide(out, as_count(count));
}

int alloc_some_u_longs(uint32_t **out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu u_longs\n");
}

int alloc_some_chars(char **out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu chars\n");
}

int alloc_some_char_ptrs(char ***out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu char_ptrs\n");
}

int alloc_some_long_ptrs(int32_t ***out, int32_t count)
{
    if (obtain_zeroed(out, as_count(count))) return 0;
    error_printf("Unable to alloc %lld long ptrs\n", static_cast<long long>(count));
    return -1;
}

int alloc_some_double_pointers(double ***out, int32_t count)
{
    return alloc_with_message(out, as_count(count), "Unable to alloc %llu pointers-to-double\n");
}

int alloc_some_matrices(Matrix ***out, int32_t count)
{
    if (obtain_zeroed(out, as_count(count))) return 0;
    snprintf(error_text, sizeof error_text, "Unable to alloc %llu matrix pointers\n",
             static_cast<unsigned long long>(as_count(count)));
    matrix_error(error_text);
    return -1;
}

}  // extern "C"
