// One conversion: everything the front end, the walker and the preview
// pictures keep while one picture is converted, in one value that the
// front end makes afresh for each base name and hands down, each part to
// the routine that uses it.  Every field starts as a
// picture that nothing has been done to: no file open, nothing printed.
#ifndef CONVERSION_H
#define CONVERSION_H

#include "options.h"
#include "output.h"
#include "preview.h"
#include "runfiles.h"
#include "timing.h"

struct conversion {
    // The run's: the same for every picture.
    options o = {};         // the command line's choices
    const output *out = nullptr;  // where the walker's images go (output.h)
    // The picture's: from its base name to its closing lines.
    picturefiles f;         // its names and handles, and the muted streams
    bool announced = false; // "pic.gif --> pic.dat" has been printed
    bool warned = false;    // the report has flagged a line (--strict)
    // The images': the previews (previewstate keeps apart what lasts for
    // the picture and what for the image being shown).
    previewstate pv;
    // The timing file of --timing.
    timingfile tm;
};

#endif
