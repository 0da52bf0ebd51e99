// The matrix toolkit's message channel and its debug level.
#include "matrix/matrix.h"

#include "console_output.h"


extern "C" {

char error_text[ERROR_TEXT_SIZE];
int32_t bose = 0;

// Writes the text unchanged, adds nothing, flushes; never fails visibly.
int matrix_error(const char *text)
{
    error_printf("%s", text);
    error_flush();
    return 0;
}

}  // extern "C"
