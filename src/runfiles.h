// The files of a run and which of them may be written: no picture of the
// run writes into a file that it reads (its own GIF, or another name's),
// into a file that the run has written (a base name given twice, two names
// linked to one file), or into a standard stream's file, where the report
// or the diagnostics go.  The run's files are named here, and their names
// known again: base + ".gif", base + ".dat" and the preview pictures,
// base + ".preview.png" for image 1 and base + ".preview-N.png" for image
// N from 2 on.
//
// The record is exact, so that no refusal is a guess: the identities
// (device and inode) of every name's GIF, found once before the first
// picture and sorted, with each name's place; a slot for each name's DAT
// file once it is written, found again by its identity through an index;
// the preview pictures written, whose number the command line does not
// bound, in a list that grows with them; and, with previews, the names'
// folders, each read once a run and known by its identity however it is
// spelt, with those of their entries that are named like a picture and are
// a standard stream's file.  The names' part is one allocation sized from
// the name count, which the system's limit on the command line bounds (80
// to 128 bytes a name, 128 to 224 with previews); each picture adds 128
// bytes at most, against at least 769 bytes of DAT file for each image;
// each folder entry kept 650 bytes at most, and only a name of a standard
// stream's file is kept.  A character device stores nothing written to
// it, so it is no file of the run; nor is a file that the run's open has
// just made, which is new, though the file system may have given it the
// inode number of a GIF removed during the run.
#ifndef RUNFILES_H
#define RUNFILES_H

#include <limits.h>
#include <stddef.h>

#include "platform.h"
#include "types.h"

// One picture's files: its names and the handles its conversion opened.
struct picturefiles {
    const char *base = nullptr;  // the base name, as typed
    int index = 0;               // its place among the run's names
    // The standard streams (hio::SHARES_STDOUT, hio::SHARES_STDERR) that
    // are another name of one of the run's files: nothing at all is
    // written to them, so that a refused picture leaves every file as it
    // was.
    SSHORT muted = 0;
    SSHORT h = -1;               // the GIF, read; -1 when not open
    SSHORT w = -1;               // the DAT file, written; -1 when not open
    char infile[PATH_MAX];       // base + ".gif", from RUNNAMES
    char outfile[PATH_MAX];      // base + ".dat"
};

// Records the GIF of each of the count names before the run converts
// anything, and the standard streams as they are.  Which standard streams
// are another name of a file of the run (a GIF, a DAT file or, with
// previews, an existing picture, with timing files, an existing one), as
// a mask of hio::SHARES_STDOUT and
// hio::SHARES_STDERR: a stream that is gets nothing from any picture.  -1
// with errno ENOMEM when the record cannot be had.
SSHORT RUNSTART(char **names, int count, bool previews, bool timing);

// Gives the record back at the end of the run.
void RUNEND();

// Builds f.infile and f.outfile from f.base: false, with nothing built,
// when they would be longer than the system's longest path.
bool RUNNAMES(picturefiles &f);

// Which standard streams are one of base name base's files: its GIF and
// DAT file now, and with previews its pictures as the one read of its
// folder found them.
SSHORT RUNSTREAMS(const char *base);

// What the GIF of f (f.h, open) may not be: the name of the standard
// stream it is, with its bit in streams, or null.
const char *RUNMAYREAD(const picturefiles &f, SSHORT &streams);

// What the DAT file of f (f.w, open) may not be: f's GIF, a standard
// stream, a GIF of the run or a file that the run has written.  The other
// file's name ("pic.gif", "standard output", "a.dat", or "a file this run
// has written" for a picture), with the standard streams the DAT file is
// in streams; or null.  One that its open has just made is new, and only
// a standard stream could be it.
const char *RUNMAYWRITEDAT(const picturefiles &f, SSHORT &streams);

// Before any picture of f is made and while the DAT file is still as it
// was: the standard stream that an existing picture of f is (its name in
// which, n bytes, and its bit in streams), or null, as the one read of
// f's folder found them.
const char *RUNMAYWRITEPICTURES(const picturefiles &f, char *which, int n, SSHORT &streams);

// What the file id, to be written as one of f's preview pictures or its
// timing file, may not be: f's GIF or DAT file, a standard stream, a GIF
// of the run or a file that the run has written; null when it may be
// written.  made is true
// when its open has just made it, so that it is new.
const char *RUNMAYWRITEPICTURE(const picturefiles &f, const hio::fileid &id, bool made);

// Records the file of handle f as written by picture p: its DAT file (n
// 0), its preview picture of image n, or its timing file (n -1).  When
// f's open made the file, a GIF or DAT file of the run that had its
// identity is gone, and is forgotten.  0, or -1 with errno ENOMEM when the pictures' list cannot
// grow.
SSHORT RUNWRITTEN(const picturefiles &p, SSHORT f, SQUAD n);

// True when the file path names is the preview picture of image n that
// picture p wrote.
bool RUNWROTE(const picturefiles &p, const char *path, SQUAD n);

// The name of image n's preview picture of base name base, into out (n
// bytes, cut short when it does not fit).
void RUNPICTURENAME(char *out, size_t n, const char *base, SQUAD image);

// The length of the base name whose GIF is name (name ends in ".gif"
// after at least one character), or 0 when name is none.
size_t RUNGIFBASE(const char *name);

// Mixes a and b into one value each of whose bits depends on all of
// theirs (the finaliser of SplitMix64): where an identity's search of a
// table begins, and the random part of a temporary name.
UQUAD RUNMIX(UQUAD a, UQUAD b);

// The line of a refusal: "b.dat is the same file as a.dat", or "a.dat was
// written earlier in this run" for a name given twice, on standard error
// unless muted holds hio::SHARES_STDERR.
void RUNSAMEFILE(SSHORT muted, const char *file, const char *other);

#endif
