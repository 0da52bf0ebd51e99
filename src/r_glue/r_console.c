/* The R package's console for the library's own text (console_output.h):
   what the standalone library writes to standard output goes through
   Rprintf, what it writes to standard error through REprintf, so that it
   shows wherever R's console is (a terminal, an IDE, a knitted report). */
#include <R.h>
#include <R_ext/Print.h>

#include "console_output.h"
#include "r_glue/r_glue.h"

/* R's console may be used from R's thread only, which is marked when the
   package is loaded.  Text written on another thread (the message of a
   failed allocation on one of a selection's threads) is left out: the
   failure itself comes back as the call's status, which R reports. */
static _Thread_local int on_r_thread;

void quorbel_r_console_on_this_thread(void)
{
    on_r_thread = 1;
}

void output_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (on_r_thread) Rvprintf(format, args);
    va_end(args);
}

void error_vprintf(const char *format, va_list args)
{
    if (on_r_thread) REvprintf(format, args);
}

void error_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    error_vprintf(format, args);
    va_end(args);
}

void error_flush(void)
{
    if (on_r_thread) R_FlushConsole();
}
