// A file that a conversion writes beside its DAT file and that appears
// under its name only whole: a preview picture, the timing file.
//
// It is written as a new, hidden file beside the file its name leads to
// through symbolic links, named after it with ten random characters
// (".pic.tim.k3v9q0b2mz.tim"), and given its name in one step once it is
// complete: a run that fails or is killed leaves an older file of that
// name as it was.  The hidden file is always made new, never through a
// link or over a file that holds the name.  A name that leads to a
// device or a FIFO is written in place.  Before anything is made, the
// file the name leads to is refused when it is the picture's GIF or DAT
// file, a standard stream, a GIF of the run or a file the run has written
// (RUNMAYWRITEPICTURE).
#ifndef NEWFILE_H
#define NEWFILE_H

#include <limits.h>

#include "runfiles.h"
#include "types.h"

struct newfile {
    // Set by the caller before NEWFILEOPEN.
    const picturefiles *f = nullptr;  // the picture whose file it is
    const char *name = nullptr;       // the file's name
    const char *suffix = "";          // the hidden name's ending, 4 bytes (".png")
    SQUAD record = 0;                 // its entry in the run's record (RUNWRITTEN)
    // Set by NEWFILEOPEN.
    SSHORT p = -1;            // the file written; -1 when none is open
    bool renamed = false;     // written under temp (false: in place, a device)
    char target[PATH_MAX + 32];  // the file the name leads to
    char temp[PATH_MAX + 64];    // the hidden name it is written under
};

// Opens the file to be written: true, or false after one line on
// standard error that says why ("pic.tim is the same file as pic.dat",
// "cannot create pic.tim: ...").
bool NEWFILEOPEN(newfile &n);

// Closes the file after it was written (ok true) or failed: a complete
// file is recorded as the run's and gets its name, one that failed goes
// again.  False when the close or the naming failed, with errno in why,
// or when ok was false (why 0).
bool NEWFILECLOSE(newfile &n, bool ok, int &why);

// Closes what is still open, after any conversion: a hidden file goes.
void NEWFILEDROP(newfile &n);

#endif
