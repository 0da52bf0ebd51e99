// The toolkit's one number format, "%- *.*e", spelt the same on every
// platform.
#ifndef QUORBEL_MATRIX_IO_NUMBER_TEXT_H
#define QUORBEL_MATRIX_IO_NUMBER_TEXT_H

#include <cstddef>

namespace quorbel {

// Writes value into out (size bytes, terminated) as printf's "%- *.*e"
// with the given width and precision writes it under glibc: exponents of
// at least two digits, and infinities and NaNs as " inf", "-inf", " nan"
// and "-nan" (by the sign bit), left-justified.  Returns what snprintf
// returns.
int format_exponent(char *out, size_t size, int width, int precision, double value);

}  // namespace quorbel

#endif
