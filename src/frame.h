// One image as the stream walker hands it on to the output (output.h):
// where it is on the logical screen, how its rows are stored, the colours
// it is drawn in and what the graphic control extension before it says of
// it.
#ifndef FRAME_H
#define FRAME_H

#include "types.h"

// GIF89a's disposal methods: what becomes of an image once the next one is
// to be drawn.  0 and 1 leave it (0: the encoder did not say), 2 restores
// its rectangle to the background colour, 3 the canvas it was drawn onto.
// 4 to 7 are undefined and leave it as 1 does.
enum DISPOSAL : UCHAR {
    DISPOSE_NONE = 0,
    DISPOSE_KEEP = 1,
    DISPOSE_BACKGROUND = 2,
    DISPOSE_PREVIOUS = 3
};

struct frame {
    // From the image descriptor.
    USHORT l = 0;             // left edge on the logical screen
    USHORT t = 0;             // top edge
    USHORT w = 0;             // width
    USHORT h = 0;             // height
    bool interlaced = false;  // rows stored in the four passes
    // From the global colour table, or the local colour map once an output
    // that reads local maps has it: shifted to 6 bits, `size` entries (0
    // for none), the entries past them 0, 0, 0.
    PALETTE map = {};
    SSHORT size = 0;
    // From the graphic control extension before the image (GIF89a): none
    // is transparency off, disposal 0 and no delay.
    bool transparent = false; // pixels of index `index` are not drawn
    UCHAR index = 0;
    UCHAR disposal = DISPOSE_NONE;
    USHORT delay = 0;         // hundredths of a second the image is shown
    // One of the images written (--images): its block stays in the DAT
    // file.  Any other image's block is made where the next block goes,
    // and written over (output.h).
    bool kept = true;
};

#endif
