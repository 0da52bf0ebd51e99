/* Where the library's own text goes: the standard output and standard
   error streams in the standalone library, R's console in the R package,
   where the process's streams are not what the user sees.  The R build
   defines QUORBEL_R_CONSOLE (src/Makevars) and r_glue/r_console.c supplies these
   functions; this header never includes R's headers.  Text for a stream
   the caller chose is written to that stream directly, not through here. */
#ifndef QUORBEL_CONSOLE_OUTPUT_H
#define QUORBEL_CONSOLE_OUTPUT_H

#include <stdarg.h>

#define QUORBEL_PRINTF_LIKE(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))

#ifdef QUORBEL_R_CONSOLE

#ifdef __cplusplus
extern "C" {
#endif

/* Formatted text for the user: standard output's place. */
void output_printf(const char *format, ...) QUORBEL_PRINTF_LIKE(1, 2);
/* Formatted messages and refusals: standard error's place. */
void error_printf(const char *format, ...) QUORBEL_PRINTF_LIKE(1, 2);
void error_vprintf(const char *format, va_list args);
/* Makes what error_printf wrote visible now. */
void error_flush(void);

#ifdef __cplusplus
}
#endif

#else

#include <stdio.h>

static inline QUORBEL_PRINTF_LIKE(1, 2) void output_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}

static inline void error_vprintf(const char *format, va_list args)
{
    vfprintf(stderr, format, args);
}

static inline QUORBEL_PRINTF_LIKE(1, 2) void error_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    error_vprintf(format, args);
    va_end(args);
}

static inline void error_flush(void) { fflush(stderr); }

#endif

#endif
