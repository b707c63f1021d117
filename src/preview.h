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
// the picture's size and however many images there are: one row at a time
// goes from the DAT file to the PNG encoder, and which pictures were
// written is found again at the end from the pictures themselves.
#ifndef PREVIEW_H
#define PREVIEW_H

#include <limits.h>

#include "types.h"
#include "pngwriter.h"

struct conversion;

// The previews' part of a conversion.
struct previewstate {
    bool on;                  // set up, and no picture has failed
    SSHORT r;                 // the DAT file, read back; -1 when not open
    SSHORT p;                 // the picture being written; -1 when none
    SQUAD done;               // bytes of the DAT file that r has passed
    SQUAD images;             // images seen so far
    SQUAD failed;             // the image whose picture failed, or 0
    USHORT width;             // of the picture being written
    SQUAD rows;
    SQUAD pixels;             // in its pixel block
    // The base name is shorter than PATH_MAX - 4 (the front end tests that
    // it fits with ".gif"), so any ".preview-N.png" with a 64-bit N fits.
    char name[PATH_MAX + 32]; // the picture's name
    // The picture is written under a name of its own until it is complete
    // (preview.cpp): false while it is written in place (a device).
    bool renamed;
    pngstream png;
};

// Loads the PNG library, before any file of the run is touched: 0, or 1
// after one line on standard error naming the library.
int PREVIEWLOAD();

// Which standard streams (hio::SHARES_STDOUT, hio::SHARES_STDERR) are one
// of the existing pictures of base name base, as a mask; the name of the
// last such picture goes to which (n bytes).  A folder is read once for
// the names in it that follow one another, unless fresh is true.
SSHORT PREVIEWSHARES(const char *base, char *which, int n, bool fresh);

// True when the DAT file of name outfile cannot be read back (it exists
// and is not an ordinary file), after one line on standard error: checked
// before the file is opened, so that a FIFO is never waited on.
bool PREVIEWREFUSES(const conversion &c);

// Sets up the previews before the walk, while the DAT file (c.w, open for
// writing) is still as it was found: the DAT file must be an ordinary
// file, to be read back.  Returns 0, or 1 after one line on standard error.
int PREVIEWSTART(conversion &c);

// The walker's hook after each image, whether it was converted, failed to
// decode or stopped the walk: makes the image's picture from what the DAT
// file now holds past the previous image.  Does nothing unless the
// previews were set up, or after a picture has failed.
void PREVIEWIMAGE(conversion &c, USHORT width);

// After the walk: closes the reader, and when report is true prints
// "pic.preview.png written." for each picture written, in image order, and
// "Error writing pic.preview-N.png." for one that failed (the reason went
// to standard error when it failed; no further picture is made after a
// failure).  1 when one failed, else 0.
int PREVIEWEND(conversion &c, bool report);

// Closes whatever the previews still hold open: after any conversion.
void PREVIEWCLOSE(conversion &c);

#endif
