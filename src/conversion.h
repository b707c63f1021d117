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
    picturefiles f;         // the picture's names and handles, the muted streams
    bool announced;         // "pic.gif --> pic.dat" has been printed
    bool warned;            // the report has flagged a line (--strict)
    previewstate pv;        // the preview pictures of --preview
};

#endif
