// The report on standard output and the diagnostics on standard error.
//
// Report lines that flag a problem (a warning, a stop or a decoder error)
// begin, after their leading blanks, with an exclamation mark.  They are
// printed through WARN, which remembers in the flag it is given that one
// was printed, so that the front end can end a run whose report flags a
// problem with its own status when asked to (--strict).
#ifndef REPORT_H
#define REPORT_H

#include "types.h"

// Prints a flagged report line on standard output, formatted as printf
// does, and sets warned.
// printf-style on purpose: the report is printf's, and the compilers check
// every format against its arguments.
[[gnu::format(printf, 2, 3)]] void WARN(bool &warned, const char *format, ...);

// One diagnostic line on standard error: "Morvelt: " and the formatted
// text.  The report so far is sent out first, so that a log of both
// streams reads in the order things happened; nothing is written when
// muted holds hio::SHARES_STDERR (standard error is another name of one of
// the run's files).  A diagnostic that cannot reach standard error has
// nowhere else to go, so the result is not examined.
[[gnu::format(printf, 2, 3)]] void DIAGNOSE(SSHORT muted, const char *format, ...);

#endif
