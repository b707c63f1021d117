// The files of a run of several pictures, so that no picture of the run
// writes into another's files: into a GIF of the run (a DAT file linked to
// another name's picture), or into a DAT file or preview picture that the
// run has written (a base name given twice, two names linked to one file).
//
// The record is exact, so that no refusal is a guess: the identities
// (device and inode) of every name's GIF, found once before the first
// picture and sorted, with each name's place; a slot for each name's DAT
// file once it is written, found again by its identity through an index;
// and the preview pictures written, whose number the command line does not
// bound, in a list that grows with them.  The names' part is one
// allocation sized from the name count, which the system's limit on the
// command line bounds; each picture adds a few bytes, against at least 769
// bytes of DAT file for each image.  A character device stores nothing
// written to it, so it is no file of the run.
#ifndef RUNFILES_H
#define RUNFILES_H

#include "types.h"

namespace hio {
struct fileid;
}
struct conversion;

// Records the GIF of every name, before the run converts anything: 0, or
// -1 with errno ENOMEM when the record cannot be had.
SSHORT RUNFILESSTART(char **names, int count);

// Gives the record back at the end of the run.
void RUNFILESEND();

// Records the file of handle f as written by the picture of name index:
// its DAT file (n 0), or the preview picture of image n.  0, or -1 with
// errno ENOMEM when the pictures' list cannot grow.
SSHORT RUNWRITES(int index, SSHORT f, SQUAD n = 0);

// What the file id, to be written by conversion c, may not be: a GIF of
// the run or a file that the run has written.  Its name ("a.gif", "b.dat",
// or "a file this run has written" for a picture), or null.  A file that
// its open has just made is new: made true.
const char *RUNCONFLICT(const conversion &c, const hio::fileid &id, bool made);

// The same for the file of handle f.
const char *RUNCONFLICTS(const conversion &c, SSHORT f);

// True when the file id, named as the picture of image n of conversion c,
// is the picture that c wrote for that image.
bool RUNPICTUREOF(const conversion &c, const hio::fileid &id, SQUAD n);

#endif
