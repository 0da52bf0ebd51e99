// Numbers as text, the same bytes on every platform.  C99 fixes the digits
// and the two-digit exponent of "%e" but leaves the spelling of infinities
// and NaNs to the library: Windows' runtimes print a negative NaN as "nan"
// or "-nan(ind)", and the old one three-digit exponents.  So finite values
// go through snprintf, with mingw-w64's C99 printf asked for (the macro
// below, read by mingw-w64's headers alone, before any header is
// included), and the others are written here.
#define __USE_MINGW_ANSI_STDIO 1

#include "matrix_io/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorbel {

int format_exponent(char *out, size_t size, int width, int precision, double value)
{
    if (std::isfinite(value)) return snprintf(out, size, "%- *.*e", width, precision, value);
    char word[5];
    word[0] = std::signbit(value) ? '-' : ' ';
    memcpy(word + 1, std::isnan(value) ? "nan" : "inf", 4);
    return snprintf(out, size, "%-*s", width, word);
}

}  // namespace quorbel
