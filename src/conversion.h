// One conversion: everything the front end, the walker and the preview
// pictures keep while one picture is converted, in one value that the
// front end makes for each base name (in automatic storage) and hands down.
#ifndef CONVERSION_H
#define CONVERSION_H

#include <limits.h>

#include "types.h"
#include "options.h"
#include "preview.h"
#include "runfiles.h"

struct conversion {
    options o;              // the command line's choices
    const char *base;       // the base name, as typed: o.names[index]
    int index;
    char infile[PATH_MAX];  // base + ".gif"; the front end tests that it fits
    char outfile[PATH_MAX]; // base + ".dat"
    SSHORT h;               // the picture, read; -1 before it is open
    SSHORT w;               // the DAT file, written; -1 before it is open
    // The standard streams (hio::SHARES_STDOUT, hio::SHARES_STDERR) that are
    // another name of one of the run's files: nothing at all is written to
    // them, so that a refused run leaves every file as it was.
    SSHORT muted;
    bool announced;         // "pic.gif --> pic.dat" has been printed
    bool warned;            // the report has flagged a line (--strict)
    previewstate pv;        // the preview pictures of --preview
};

#endif
