// The timing file of --timing: fn.tim beside fn.dat, the pace of the
// images written to the DAT file, as the manual page states it (TIMING
// FILE FORMAT).  ASCII, one value a line, each line ending in LF: first
// the loop count of the stream's looping extension, 0 to 65535 (0 for
// ever), or "none" when it has none; then, for each image written, in
// order, its delay in hundredths of a second, 0 to 65535.
//
// It is written as the images are, a line at a time through a small
// buffer, under a hidden name, and gets its name once the walk is over
// (newfile.h): a run that fails or is killed leaves an older fn.tim as
// it was.
#ifndef TIMING_H
#define TIMING_H

#include <limits.h>

#include "newfile.h"
#include "runfiles.h"
#include "types.h"

// The timing file of one conversion.
struct timingfile {
    bool on = false;          // opened, and nothing has failed
    bool started = false;     // the loop count's line is written
    newfile file;             // the file (newfile.h)
    char name[PATH_MAX + 8];  // base + ".tim"
    // Lines not yet written.
    char buf[4096];
    SLONG held = 0;
    int why = 0;              // errno of a failed write, close or naming
};

// Opens the timing file of picture f, whose DAT file is open and checked
// and not yet emptied: 0, or 1 after one line on standard error (the file
// is refused, or cannot be made).
int TIMINGSTART(timingfile &t, const picturefiles &f);

// An image written, with its delay; loops is the loop count for the first
// line (-1 for none), written before the first image's.
void TIMINGIMAGE(timingfile &t, USHORT delay, SLONG loops);

// After the walk, loops being the loop count for a file without images:
// when ok, the file is completed and gets its name, and with report its
// closing line is printed ("pic.tim written.", or "Error writing
// pic.tim." after the reason on standard error); when not ok (the stream
// was refused), the file goes.  1 when it failed, else 0.
int TIMINGEND(timingfile &t, SLONG loops, bool ok);

// Closes whatever is still open: after any conversion.
void TIMINGCLOSE(timingfile &t);

#endif
