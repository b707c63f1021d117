// Flagged report lines, and the diagnostics.
#include "report.h"

#include <stdarg.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

// clang-tidy's analyser of clang 14 takes the va_list that va_start has
// just set up for uninitialised; it is not.
void WARN(bool &warned, const char *format, ...)  // NOLINT(cert-dcl50-cpp): printf-style
{
    warned = true;
    va_list a;
    va_start(a, format);
    // The result is not examined; the front end checks standard output as
    // a whole.
    (void)vprintf(format, a);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(a);
}

void DIAGNOSE(SSHORT muted, const char *format, ...)  // NOLINT(cert-dcl50-cpp): printf-style
{
    if (muted & hio::SHARES_STDERR)
        return;
    // What the report holds so far goes out first.
    (void)fflush(stdout);
    // The line goes out in one write, so that the lines of runs sharing
    // standard error (xargs -P) do not mix.  Two names of PATH_MAX fit.
    // Working storage, static: the stack is small.
    static char line[3 * PATH_MAX];
    const char *lead = "Morvelt: ";
    size_t n = strlen(lead);
    memcpy(line, lead, n);
    va_list a;
    va_start(a, format);
    va_list again;
    va_copy(again, a);
    int r = vsnprintf(line + n, sizeof line - n - 1, format, a);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(a);
    if (r >= 0 && n + static_cast<size_t>(r) <= sizeof line - 2) {
        line[n + static_cast<size_t>(r)] = '\n';
        line[n + static_cast<size_t>(r) + 1] = '\0';
        (void)fputs(line, stderr);
    } else if (r >= 0) {
        // A line longer than that (a name of many folders given in
        // full) goes out in pieces, whole.
        (void)fputs(lead, stderr);
        (void)vfprintf(stderr, format, again);
        (void)fputc('\n', stderr);
    }
    va_end(again);
}
