/* The width of the terminal that R's message stream writes to, for the
   progress line redrawn there: R's own width option is the width R
   formats its output for, 80 by default whatever the terminal holds. */
#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "r_glue/r_glue.h"

/* The columns of the terminal on standard error, or NA where it is no
   terminal or the system does not say (Windows: R's width option, which
   its console keeps, is the one to use there). */
SEXP quorbel_console_width(void)
{
    int columns = NA_INTEGER;
#if !defined(_WIN32) && defined(TIOCGWINSZ)
    struct winsize size;
    if (isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        columns = (int)size.ws_col;
#endif
    return ScalarInteger(columns);
}
