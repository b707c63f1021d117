// The DAT file as the store of --screens: each image's block, written at
// its place; the canvas, which is the block of an earlier image, read
// back; and the image's own indices, kept while it decodes.
//
// An image that covers the screen exactly, opaque and not interlaced, is
// written straight into its pixel block, as without --screens.  Of any
// other image the indices on the screen (of each row on it, the cut
// columns that lie on it) are kept in stream order, in memory when they
// fit, else right past its block in large writes, until its block is made
// row by row; then they are cut off the file again, so that it never grows
// past the blocks by more than one screen.  The rows of an interlaced
// image come in four passes; STREAMROW and KEPTROW say where a row is.
//
// The block of an image that is not kept (--images) is made past the
// blocks kept, as any other, to be the next image's canvas: where the
// next kept block goes, or, when the canvas is there, one block further.
// A kept image's block goes where the blocks kept end; a canvas there is
// first moved one block further (disposal 3 restores it after the image).
// So the file holds at most two blocks and one screen of kept indices
// past the blocks kept, and CANVASFINISH cuts it after them.
#ifndef CANVAS_H
#define CANVAS_H

#include "frame.h"
#include "types.h"

struct canvasstore {
    // From the screen descriptor (CANVASSTART).
    SSHORT w = -1;          // the DAT file, opened with hio::_openrw
    USHORT width = 0;       // the logical screen
    USHORT height = 0;
    // Computed, for the walk: where the blocks kept end, which is where
    // the next kept block begins, and the canvas block (an earlier
    // image's block), -1 for none.  The canvas can be the block of an
    // image not kept (frame.kept, --images), which lies past the blocks
    // kept: right there, or one block further.
    SQUAD kept = 0;
    SQUAD canvas = -1;
    // Computed when an image begins (CANVASBEGIN).
    SQUAD at = 0;           // where its block begins
    SQUAD scratch = 0;      // where it ends, and its kept indices begin
    bool whole = false;     // its indices go straight to its pixel block
    SLONG cut = 0;          // otherwise, the bytes kept of each row on the screen
    // Used when decoding.
    SLONG held = 0;         // indices in memory not yet written
    SQUAD written = 0;      // indices written to the pixel block, or past it
    SQUAD reserved = 0;     // the disk's room set aside for the block ends here
    // Computed once it is decoded (CANVASDECODED): all the kept indices
    // are in memory, and none in the file.
    bool inmemory = false;
};

// The row of an image shown in display row y (0 to d.h - 1) is the one
// stored as row STREAMROW(d, y): every 8th from 0, then every 8th from 4,
// every 4th from 2 and every 2nd from 1 when it is interlaced.
SQUAD STREAMROW(const frame &d, SLONG y);

// Where among the kept rows of image d, drawn on a screen `height` rows
// high, its stored row r is; -1 when r is shown below the screen and so
// not kept.  The rows on the screen are the first of each pass, so the
// kept rows follow each other in stream order.
SQUAD KEPTROW(const frame &d, USHORT height, SQUAD r);

// The store of a walk: the DAT file w, empty, and the logical screen.
void CANVASSTART(canvasstore &c, SSHORT w, USHORT width, USHORT height);

// An image, whose block begins where the blocks kept end, or past them
// for an image not kept.
void CANVASBEGIN(canvasstore &c, const frame &d);

// n further indices of the image in stream order: the whole image's, or
// the kept ones of a row.
void CANVASPUT(canvasstore &c, const UCHAR *b, SLONG n);

// The image is decoded: what is in memory is written, unless all its kept
// indices fit there.
void CANVASDECODED(canvasstore &c);

// The image's indices from the done-th on, as many as are there at a time,
// at b: the pixel block's, or the kept ones; 0 once none is left.
SLONG CANVASINDICES(canvasstore &c, SQUAD done, const UCHAR *&b);

// The kept indices of n rows of the screen, row i being kept row r[i] (-1
// for none): row i's are at the result + at[i].  At most 65536 bytes.
const UCHAR *CANVASKEPTROWS(canvasstore &c, const SLONG *r, SLONG n, SLONG *at);

// The canvas block's palette block into p.
void CANVASPALETTE(const canvasstore &c, PALETTE p);

// n bytes of the canvas block's pixels from row y on, into b.
void CANVASROWS(const canvasstore &c, UCHAR *b, SLONG y, SLONG n);

// n bytes of the pixel block of an image that went straight there, from
// row y on, as the result.  At most 65536 bytes.
const UCHAR *CANVASOWNROWS(canvasstore &c, SLONG y, SLONG n);

// Writes n bytes of the image's pixel block from row y on.
void CANVASWRITE(canvasstore &c, const UCHAR *b, SLONG y, SLONG n);

// Completes the image's block with its palette block p; the kept indices
// go.  A kept image's block is then one of the blocks kept.  Where the
// image's block ends.
SQUAD CANVASEND(canvasstore &c, const PALETTE p, bool kept);

// The image's block becomes the canvas.
void CANVASTAKE(canvasstore &c);

// After the walk: the last image's block, when keeplast is true, is put
// right after the blocks kept and becomes one of them, and the file is
// cut after them.  Where the blocks kept end.
SQUAD CANVASFINISH(canvasstore &c, bool keeplast);

#endif
