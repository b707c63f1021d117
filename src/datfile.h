// The DAT picture file, as the manual page states it (DAT FILE FORMAT).
//
// It has no header, no trailer and no recorded count, size or dimension.
// For every image of the GIF stream, in stream order, it holds one block of
// two pieces:
//
//   palette block   768 bytes (DATPALBYTES): 256 entries of red, green and
//                   blue, one byte each, 0 to 63, which is what palette
//                   registers of 6 bits take; entry i is the colour of
//                   index i.
//   pixel block     one colour index a byte.
//
// Plainly (DATOUTPUT), the palette block is the global colour table, each
// component shifted right by 2 bits, the entries past the table's size 0,
// 0, 0: the same block before every image, a local colour map never
// reaching the file.  The pixel block is the image's indices as the image
// data decodes to them, in the order the GIF stores them (rows from the
// top, each from the left, an interlaced image's four passes in turn),
// exactly as many as decoded whatever the descriptor says; after a decoder
// error only the whole chunks of DELZWCHUNK indices (delzw.h) decoded before it,
// possibly none (the screens draw every index decoded before it).
//
// With --screens (SCREENOUTPUT, screen.h) the pixel block is the whole
// logical screen, width x height bytes row after row from the top, each
// row from the left, and the palette block the image's own colour map with
// the colours the screen needs around the image.  The block of image k
// (from 0) begins at k * DATBLOCKSIZE(width, height), row y of its pixel
// block at DATROWAT(block, width, y).
//
// Extensions leave nothing in the file.  When the input stops early the
// file ends after the last piece written before the stop (with --screens,
// after the block of the image it stopped in); no marker of a stop or an
// error is written.
#ifndef DATFILE_H
#define DATFILE_H

#include "output.h"
#include "types.h"

// The size of a palette block.
const SQUAD DATPALBYTES = static_cast<SQUAD>(sizeof(PALETTE));

// The size of a block of a whole screen of width x height.
inline SQUAD DATBLOCKSIZE(USHORT width, USHORT height)
{
    return DATPALBYTES + static_cast<SQUAD>(width) * height;
}

// Where row y of the pixel block of the block that begins at `block` is,
// on a screen `width` pixels wide.
inline SQUAD DATROWAT(SQUAD block, USHORT width, SLONG y)
{
    return block + DATPALBYTES + static_cast<SQUAD>(y) * width;
}

// The plain output (output.h): before each image the palette block of the
// global colour table, then its indices as DELZW decodes them; a local
// colour map is passed over.  The report's lines on an image that this
// file cannot show as it is: one that does not cover the screen exactly or
// is interlaced, one with a local colour map.
extern const output DATOUTPUT;

// Reading a DAT file back block by block while it is written, one block
// after each image written: a block is whatever lies between the block
// before and the end the walker gives.
struct datreader {
    SSHORT r = -1;    // the DAT file, read; -1 when not open
    SQUAD done = 0;   // bytes of the file passed
};

// The next block, the one that ends at end, past what the reader has
// passed: its palette block read into p, and the size of its pixel block
// returned, which DATROW then reads.  A block without a pixel (or
// only part of a palette block), and any block when `wanted` is false,
// is passed over, nothing read into p: 0.  -1 when a read or seek fails,
// with errno set.
SQUAD DATBLOCK(datreader &d, SQUAD end, PALETTE p, bool wanted);

// The next n bytes of the pixel block into b: false when fewer came.
bool DATROW(datreader &d, UCHAR *b, USHORT n);

#endif
