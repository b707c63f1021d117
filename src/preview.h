// Pictures of what a display with 6-bit palette registers shows from the
// DAT file (--preview): for image 1 of pic.gif the indexed PNG picture
// pic.preview.png, for image N (N >= 2) pic.preview-N.png.
//
// Each picture is made from the DAT file itself, read back once the image
// is done: its palette block becomes the PNG palette (EIGHTBITS); its pixel
// block is laid out in rows of the logical screen's width from the top, as
// many as the block fills, a last row that the block does not fill
// completed with index 0.  An image whose pixel block is empty, or a
// screen 0 pixels wide, has no picture.  Memory stays the same whatever
// the picture's size: one row at a time goes from the DAT file to the PNG
// encoder; the run's record of its files keeps a few bytes for each
// picture written (runfiles.h), by which the closing lines find them.
#ifndef PREVIEW_H
#define PREVIEW_H

#include <limits.h>

#include "datfile.h"
#include "newfile.h"
#include "pngwriter.h"
#include "runfiles.h"
#include "types.h"

// The previews of one conversion.
struct previewstate {
    // The picture's, from PREVIEWSTART to PREVIEWEND.
    const picturefiles *f = nullptr;  // its names and handles
    bool on = false;          // set up, and no picture has failed
    datreader dat;            // the DAT file, read back block by block
    SQUAD images = 0;         // the number of the last image written
    SQUAD failed = 0;         // the image whose picture failed, or 0
    // The image's: the picture being written.
    newfile file;             // its file (newfile.h)
    USHORT width = 0;
    SQUAD rows = 0;
    SQUAD pixels = 0;         // in its pixel block
    // The base name is shorter than PATH_MAX - 4 (the front end tests that
    // it fits with ".gif"), so any ".preview-N.png" with a 64-bit N fits.
    char name[PATH_MAX + 32]; // the picture's name
    pngstream png = {};
};

// Loads the PNG library, before any file of the run is touched: 0, or 1
// after one line on standard error naming the library.
int PREVIEWLOAD();


// Sets up the previews of picture f before the walk, while the DAT file
// (f.w, open for writing) is still as it was found: the DAT file must be
// an ordinary file, to be read back.  Returns 0, or 1 after one line on
// standard error.
int PREVIEWSTART(previewstate &pv, const picturefiles &f);

// After each image written to the DAT file, whether it was converted,
// failed to decode or stopped the walk: makes the picture of image n (its
// number in the stream) from the block that ends at end, past the block
// of the image written before, on a screen width pixels wide.  Does
// nothing unless the previews were set up, or after a picture has failed.
void PREVIEWIMAGE(previewstate &pv, SQUAD n, USHORT width, SQUAD end);

// After the walk: closes the reader, and when report is true prints
// "pic.preview.png written." for each picture written, in image order, and
// "Error writing pic.preview-N.png." for one that failed (the reason went
// to standard error when it failed; no further picture is made after a
// failure).  1 when one failed, else 0.
int PREVIEWEND(previewstate &pv, bool report);

// Closes whatever the previews still hold open: after any conversion.
void PREVIEWCLOSE(previewstate &pv);

#endif
