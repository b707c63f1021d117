// The files of a run of several pictures, so that no picture of the run
// writes into another's files: into a GIF of the run (a DAT file linked to
// another name's picture), or into a DAT file or preview picture that the
// run has written (a base name given twice, two names linked to one file).
//
// Memory stays the same however many pictures a run converts: the files
// are kept as Bloom filters of their identities, and what a filter holds is
// made sure of before a file is refused.  A GIF is made sure of by the
// names' GIFs themselves; a DAT file by the earlier names' DAT files; a
// preview picture, whose names depend on how many images there were, by
// its having changed since the run began, so that a file that existed
// before the run and has not changed since is never taken for one of the
// run's.
#ifndef RUNFILES_H
#define RUNFILES_H

#include "types.h"

namespace hio {
struct fileid;
}
struct conversion;

struct runfiles {
    UCHAR written[131072];  // 2^20 bits: the DAT files and pictures written
    UCHAR read[32768];      // 2^18 bits: the GIF of every name of the run
    SQUAD start;            // when the run began, on the clock of file times
};

// An empty record, the run beginning now.
void RUNFILESSTART(runfiles &r);

// Records the GIF of base name base, before the run converts anything.
void RUNPICTURE(runfiles &r, const char *base);

// Records the file of handle f as written by the run: a DAT file, or the
// picture of image n (n >= 1).
void RUNWRITES(runfiles &r, SSHORT f, SQUAD n = 0);

// What the file id, to be written by conversion c, may not be: a GIF of
// the run or a file that the run has written.  Its name ("a.gif", "b.dat",
// or "a file this run has written" for a picture), or null.  A file that
// its open has just made is new: made true.
const char *RUNCONFLICT(const conversion &c, const hio::fileid &id, bool made);

// The same for the file of handle f, asking the system for its change
// time only when a filter holds it.
const char *RUNCONFLICTS(const conversion &c, SSHORT f);

// True when the file id, named as the picture of image n of conversion c,
// is the picture that c wrote for that image.
bool RUNPICTUREOF(const conversion &c, const hio::fileid &id, SQUAD n);

#endif
