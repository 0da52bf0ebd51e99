/* The R package's console for the library's own text (console_output.h):
   what the standalone library writes to standard output goes through
   Rprintf, what it writes to standard error through REprintf, so that it
   shows wherever R's console is (a terminal, an IDE, a knitted report). */
#include <R.h>
#include <R_ext/Print.h>

#include "console_output.h"

void output_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Rvprintf(format, args);
    va_end(args);
}

void error_vprintf(const char *format, va_list args)
{
    REvprintf(format, args);
}

void error_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    REvprintf(format, args);
    va_end(args);
}

void error_flush(void)
{
    R_FlushConsole();
}
