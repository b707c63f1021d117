// The screens of --screens: each image of a GIF stream becomes, in the DAT
// file, the whole logical screen as a viewer shows it once the image is
// drawn, with a palette block that shows it.
//
// The canvas (what the screen shows before an image is drawn) is the
// block of an earlier image in the DAT file, read back a few rows at a
// time (canvas.h; a small screen's from its copy in memory), or nothing
// (the background colour everywhere), with at most one rectangle of
// background colour over it (what disposal 2 leaves).  Restoring the
// canvas from before an image (disposal 3) is keeping the earlier block.
// Memory stays the same whatever the screen's size.  The canvas colours are given entries of
// each image's palette block by the colour merge (colours.h).
//
// The walker makes four calls: SCREENSTART once the screen is known,
// SCREENBEGIN for each image whose descriptor was read, SCREENPUT as the
// decoder's output (through a pixelsink), and SCREENEND once the image's
// indices are all there, which writes the block and gives the count of
// pixels shown in a nearest colour.
#ifndef SCREEN_H
#define SCREEN_H

#include "canvas.h"
#include "frame.h"
#include "types.h"

// Columns x0 to x1 - 1 of rows y0 to y1 - 1; empty when x0 >= x1 or
// y0 >= y1.
struct area {
    SLONG x0 = 0;
    SLONG y0 = 0;
    SLONG x1 = 0;
    SLONG y1 = 0;
};

// The screens of one walk, in the walker's automatic storage.
struct screens {
    // From the screen descriptor (SCREENSTART): the colour the canvas
    // starts with, 6 bits.
    RGB background = {0, 0, 0};
    // The DAT file: the blocks, the canvas block and the image's indices.
    canvasstore c;
    // Computed once an image is drawn, for the next one: its canvas is the
    // canvas block of c with `cleared` in the background colour over it;
    // present holds 1 for each index that block may hold (at least those
    // it holds).
    area cleared;
    UCHAR present[256] = {};
    // From the image descriptor and its graphic control (SCREENBEGIN).
    frame d;
    // Used when decoding.
    SQUAD got = 0;       // the indices decoded so far, at most d.w * d.h
    SLONG top = -1;      // no index of them on the screen is higher; -1 before any
    bool holes = false;  // a transparent index is among those on the screen
    // Computed once it is drawn: where its block ends.
    SQUAD end = 0;
    // Set for --one-palette once the pixels of each block are counted as
    // they are made (onepalette.h), and whether the canvas block's were.
    bool counting = false;
    bool canvascounted = false;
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

// After the walk: the DAT file cut after the blocks kept, the last
// image's block made one of them when keeplast is true (canvas.h).
// Where the DAT file ends.
SQUAD SCREENFINISH(screens &s, bool keeplast);

// The screens as an output of the walker (output.h): each image's block
// is the whole screen as shown once the image is drawn, its local colour
// map read and used.  Its report lines: where an image that does not
// cover the screen exactly is placed, that interlaced rows are put in
// display order, that a local colour map is used, and how many pixels are
// shown in a nearest colour.
#include "output.h"

extern const output SCREENOUTPUT;

// The screens with one palette for all of them (--one-palette,
// onepalette.h): as SCREENOUTPUT, and once the walk has ended every block
// rewritten to the common palette, the images with pixels shown in a
// nearest colour flagged after the walk.
extern const output ONEPALETTEOUTPUT;

#endif
