// The DAT file as the store of --screens: each image's block, written at
// its place; the canvas, which is the block of an earlier image, read
// back; and the image's own indices, kept while it decodes.
//
// An image that covers the screen exactly, opaque and not interlaced, is
// written straight into its pixel block, as without --screens.  Of any
// other image the indices on the screen (of each row on it, the cut
// columns that lie on it) are kept in display order: in memory when they
// fit, else in the last bytes of the image's own pixel block, in large
// writes, until its block is made row by row from the top.  A row made
// never reaches a kept row not yet used (canvas.cpp), so the kept rows
// take no room past the block: a run needs no more room than the DAT file
// it leaves.  The rows of an interlaced image come in four passes;
// STREAMROW and KEPTROW say where a row is.
//
// The block of an image that is not kept (--images) is made past the
// blocks kept, as any other, to be the next image's canvas: where the
// next kept block goes, or, when the canvas is there, one block further.
// A kept image's block goes where the blocks kept end; a canvas there is
// first moved one block further (disposal 3 restores it after the image).
// So the file holds at most two blocks past the blocks kept, and
// CANVASFINISH cuts it after them.
//
// A small screen's blocks (no more than CANVASMIRRORED bytes) are made in
// memory, in fixed buffers of static storage: one of 256 KiB that holds
// two to thirty-two of them, and from an animation's second image on one
// of a large page (2 MiB) where the system gives one.  The canvas block
// and the block being made are there, so composing reads nothing back
// from the file, and the rows are made in place; the kept blocks
// complete are written many at a time, in one write, and by
// CANVASFINISH.  Keeping the canvas from before an image (disposal 3) is
// keeping its slot; a block not kept never reaches the file but as the
// last one kept.
//
// Once a write or read back of the DAT file has failed, nothing more is
// made (CANVASFAILED): the rest of the walk only reads and reports.  When
// the run is ended by a signal it can catch, the DAT file is cut back to
// the end of the last block written whole (hio::_cutwhenkilled).
#ifndef CANVAS_H
#define CANVAS_H

#include "frame.h"
#include "types.h"

// The largest block made in memory: two of them fill the buffer (a
// 768-byte palette block and a screen of 130304 pixels: 320 x 400,
// 640 x 200).
const SQUAD CANVASMIRRORED = 131072;

struct canvasstore {
    // From the screen descriptor (CANVASSTART).
    SSHORT w = -1;          // the DAT file, opened with hio::_openrw
    USHORT width = 0;       // the logical screen
    USHORT height = 0;
    bool mirrored = false;  // its blocks are made in memory
    // Computed, for the walk: where the blocks kept end, which is where
    // the next kept block begins, and the canvas block (an earlier
    // image's block), -1 for none.  The canvas can be the block of an
    // image not kept (frame.kept, --images), which lies past the blocks
    // kept: right there, or one block further.
    SQUAD kept = 0;
    SQUAD canvas = -1;
    // Computed when an image begins (CANVASBEGIN).
    SQUAD at = 0;           // where its block begins
    SQUAD end = 0;          // and ends
    bool whole = false;     // its indices go straight to its pixel block
    SLONG cut = 0;          // otherwise, the bytes kept of each row on the screen
    SLONG rows = 0;         // and the rows kept: those on the screen
    SQUAD rowsat = 0;       // where the kept rows begin in the file: the
                            // last rows x cut bytes of the pixel block
    bool inmemory = false;  // all the kept rows fit in memory
    bool failed = false;    // the DAT file had failed when it began
    // Used when decoding: the indices in memory not yet written, which go
    // from place `from` on (of the pixel block, or of the kept rows).
    SLONG held = 0;
    SQUAD from = 0;
    SQUAD reserved = 0;     // the disk's room set aside for the block ends here
};

// The row of an image shown in display row y (0 to d.h - 1) is the one
// stored as row STREAMROW(d, y): every 8th from 0, then every 8th from 4,
// every 4th from 2 and every 2nd from 1 when it is interlaced.
SQUAD STREAMROW(const frame &d, SLONG y);

// Where among the kept rows of image d, drawn on a screen `height` rows
// high, its stored row r is: its display row, the kept rows being the
// display rows on the screen in display order; -1 when r is shown below
// the screen and so not kept.
SQUAD KEPTROW(const frame &d, USHORT height, SQUAD r);

// The store of a walk: the DAT file w, empty, and the logical screen.
void CANVASSTART(canvasstore &c, SSHORT w, USHORT width, USHORT height);

// An image, whose block begins where the blocks kept end, or past them
// for an image not kept.
void CANVASBEGIN(canvasstore &c, const frame &d);

// Whether image d's pixel block is complete once its got indices have
// come: it covers the screen, opaque, every index decoded, and they went
// to the file (straight, or kept rows, which are then the block's rows).
bool CANVASMADE(const canvasstore &c, const frame &d, SQUAD got);

// Whether a write or read back of the DAT file has failed.
bool CANVASFAILED(const canvasstore &c);

// n further indices of an image that goes straight to its pixel block, in
// stream order.
void CANVASPUT(canvasstore &c, const UCHAR *b, SLONG n);

// n indices of kept row r (KEPTROW), from column x of the kept ones on.
void CANVASKEEP(canvasstore &c, const UCHAR *b, SLONG n, SQUAD r, SLONG x);

// The image is decoded: what is in memory is written, unless all its kept
// indices are kept there.
void CANVASDECODED(canvasstore &c);

// The kept indices of n rows of the screen, row i being kept row r[i] (-1
// for none): row i's are at the result + at[i].  At most 65536 bytes.
// Only those decoded are the image's.
const UCHAR *CANVASKEPTROWS(canvasstore &c, const SLONG *r, SLONG n, SLONG *at);

// The canvas block's palette block into p.
void CANVASPALETTE(const canvasstore &c, PALETTE p);

// n bytes of the canvas block's pixels from row y on, into b.
void CANVASROWS(const canvasstore &c, UCHAR *b, SLONG y, SLONG n);

// n bytes of the pixel block of an image that went straight there, from
// row y on, as the result.  At most 65536 bytes.
const UCHAR *CANVASOWNROWS(canvasstore &c, SLONG y, SLONG n);

// Where the n bytes of the image's pixel block from row y on are best
// made: in memory where its block is made (canvas.h), so that writing
// them copies nothing, else at b.
UCHAR *CANVASROOM(canvasstore &c, UCHAR *b, SLONG y, SLONG n);

// Writes n bytes of the image's pixel block from row y on, made at b
// (which may be where CANVASROOM said).
void CANVASWRITE(canvasstore &c, const UCHAR *b, SLONG y, SLONG n);

// Completes the image's block with its palette block p.  A kept image's
// block is then one of the blocks kept.  Where the image's block ends.
// A caught signal cuts the file after the last block kept written whole.
SQUAD CANVASEND(canvasstore &c, const PALETTE p, bool kept);

// The image's block becomes the canvas.
void CANVASTAKE(canvasstore &c);

// After the walk: the blocks made in memory and not yet written are
// written; the last image's block, when keeplast is true, is put right
// after the blocks kept and becomes one of them, and the file is cut
// after them.  Where the blocks kept end.
SQUAD CANVASFINISH(canvasstore &c, bool keeplast);

#endif
