// The memory of flagged report lines, and the report flushed before a
// diagnostic.
#include "report.h"

#include <stdio.h>

namespace {

bool warned = false;

}  // namespace

void WARN(const char *text)
{
    warned = true;
    // fputs, not printf: the texts are printed as they stand.  Its result is
    // not examined; the front end checks standard output as a whole.
    (void)fputs(text, stdout);
}

bool WARNED()
{
    return warned;
}

void FLUSHREPORT()
{
    (void)fflush(stdout);
}
