// The screens of --screens: each image of a GIF stream becomes, in the DAT
// file, the whole logical screen as a viewer shows it once the image is
// drawn, with a palette block that shows it.
//
// The canvas (what the screen shows before an image is drawn) is never
// held in memory: it is the block of an earlier image in the DAT file,
// read back a few rows at a time, or nothing (the background colour
// everywhere), with at most one rectangle of background colour over it
// (what disposal 2 leaves).  Memory stays the same whatever the screen's
// size.
//
// The walker makes four calls: SCREENSTART once the screen is known,
// SCREENBEGIN for each image whose descriptor was read, SCREENPUT as the
// decoder's output (through a pixelsink), and SCREENEND once the image's
// indices are all there, which writes the block and gives the count of
// pixels shown in a nearest colour.
#ifndef SCREEN_H
#define SCREEN_H

#include "frame.h"
#include "types.h"

// Columns x0 to x1 - 1 of rows y0 to y1 - 1; empty when x0 >= x1 or
// y0 >= y1.
struct area {
    SLONG x0;
    SLONG y0;
    SLONG x1;
    SLONG y1;
};

// The screens of one walk, in the walker's automatic storage.
struct screens {
    SSHORT w;          // the DAT file, opened with hio::_openrw
    USHORT width;      // the logical screen
    USHORT height;
    RGB background;    // the colour the canvas starts with, 6 bits
    SQUAD next;        // where the next image's block begins
    // The canvas the next image is drawn onto: the block at offset block
    // of the DAT file, or -1 for none, with `cleared` in the background
    // colour over it.
    SQUAD block;
    area cleared;
    UCHAR present[256];  // 1 for each index that block may hold: at least
                         // those it holds
    // The image being drawn.
    frame d;
    SQUAD at;          // where its block begins
    SQUAD reserved;    // the disk's room set aside for it ends here
    SQUAD got;         // the indices drawn so far, at most d.w * d.h
    SLONG top;         // no index of them on the screen is higher; -1 before any
    bool whole;        // it covers the screen exactly, opaque and not interlaced:
                       // its indices go straight to its pixel block
    // Otherwise its indices are kept, in stream order, in memory or right
    // past its block until the block is made: of each row on the screen the
    // cut columns that lie on it, so many bytes a row.
    SQUAD scratch;
    SLONG cut;
    SQUAD kept;        // bytes of them in the file
    bool holes;        // a transparent index is among them
    UCHAR used[256];   // 1 for each index among its pixels drawn on the screen
};

// Sets up the screens of a walk: the DAT file w, empty, the logical
// screen's size, and the background colour.
void SCREENSTART(screens &s, SSHORT w, USHORT width, USHORT height, RGB background);

// An image, whose block begins where the last one ended.
void SCREENBEGIN(screens &s, const frame &d);

// The decoder's output for the image of SCREENBEGIN (context is the
// screens): n further indices in stream order, drawn at their places on
// the screen; those past the image's width times height are not drawn.
void SCREENPUT(void *context, const UCHAR *b, SLONG n);

// Completes the image's block: the canvas shown where nothing was drawn,
// and the palette block, made from map (size entries; the colour table
// shifted to 6 bits) and the entries that the canvas needs.  Then the
// image's disposal makes the next canvas.  Returns the number of pixels
// shown in a nearest colour.
SQUAD SCREENEND(screens &s, const PALETTE map, SSHORT size);

// The screens as an output of the walker (output.h): each image's block
// is the whole screen as shown once the image is drawn, its local colour
// map read and used.  Its report lines: where an image that does not
// cover the screen exactly is placed, that interlaced rows are put in
// display order, that a local colour map is used, and how many pixels are
// shown in a nearest colour.
#include "output.h"

extern const output SCREENOUTPUT;

#endif
