// Report lines that flag a problem: a warning, a stop or a decoder error,
// each beginning (after its leading blanks) with an exclamation mark.  They
// are printed through WARN, which remembers that one was printed, so that
// the front end can end a run whose report flags a problem with its own
// status when asked to (--strict).
#ifndef REPORT_H
#define REPORT_H

// Prints the text exactly as it stands on standard output (it is no format)
// and remembers that a flagged line was printed.
void WARN(const char *text);

// True once WARN has printed anything.
bool WARNED();

// Sends out what the report holds so far, before a line goes to standard
// error, so that a log of both streams reads in the order things happened.
void FLUSHREPORT();

#endif
