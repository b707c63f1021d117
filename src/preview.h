// Pictures of what a display with 6-bit palette registers shows from the
// DAT file (--preview): for image 1 of pic.gif the indexed PNG picture
// pic.preview.png, for image N (N >= 2) pic.preview-N.png.
//
// Each picture is made from the DAT file itself, read back once the image
// is done: its palette block becomes the PNG palette, every 6-bit
// component v shown as the 8-bit value (v << 2) | (v >> 4); its pixel block
// is laid out in rows of the logical screen's width from the top, as many
// as the block fills, a last row that the block does not fill completed
// with index 0.  An image whose pixel block is empty, or a screen 0 pixels
// wide, has no picture.  Memory stays the same whatever the picture's size:
// one row at a time goes from the DAT file to the PNG encoder.
#ifndef PREVIEW_H
#define PREVIEW_H

#include "morvelt.h"

// Sets up the previews before the walk, while the DAT file is still as it
// was found: h is the input, w the DAT file, open for writing and not yet
// truncated.  The DAT file must be an ordinary file, to be read back.
// Returns 0, or 1 after one line on standard error.
int PREVIEWSTART(const char *base, const char *infile, const char *outfile,
                 SSHORT h, SSHORT w);

// Called by the walker after each image, whether it was converted, failed
// to decode or stopped the walk: makes the image's picture from what the
// DAT file on handle w now holds past the previous image.  Does nothing
// unless the previews were set up, or after a preview has failed.
void PREVIEW(SSHORT w, USHORT width);

// After the walk: prints "pic.preview.png written." for each picture
// written, in image order, and "Error writing pic.preview-N.png." for one
// that failed (the reason went to standard error when it failed; no
// further picture is made after a failure).  1 when one failed, else 0.
int PREVIEWEND();

#endif
