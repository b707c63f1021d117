// The DAT picture file.
//
// It has no header, no trailer and records no count, size or dimension.
// For every image written, in stream order, it holds one block of two
// pieces:
//
//   palette block   768 bytes: 256 entries of red, green and blue, one byte
//                   each, 0 to 63 (what palette registers of 6 bits take);
//                   entry i is the colour of index i.
//   pixel block     one colour index a byte.
//
// The plain output: the palette block is the global colour table shifted
// to 6 bits (entries past its size 0, 0, 0), the same before every image,
// and the pixel block the image's indices as they decode, in the order the
// GIF stores them (an interlaced image's four passes in turn), exactly as
// many as decoded; after a decoder error, the whole chunks of DATCHUNK
// indices decoded before it.
//
// With --screens every pixel block is the whole logical screen, width x
// height bytes, row after row from the top, each row from the left: the
// block of image k (from 0) begins at k * DATBLOCKSIZE(width, height), its
// row y at DATROWAT(block, width, y).
#ifndef DATFILE_H
#define DATFILE_H

#include "output.h"
#include "types.h"

// The size of a palette block.
const SQUAD DATPALBYTES = static_cast<SQUAD>(sizeof(PALETTE));

// The indices of a plain pixel block are written this many at a time.
const SLONG DATCHUNK = 16384;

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
// after each image: a block is whatever the writer has added to the file
// since the block before.
struct datreader {
    SSHORT r = -1;    // the DAT file, read; -1 when not open
    SQUAD done = 0;   // bytes of the file passed
};

// The next block, the one that writer w has added past what the reader
// has passed: its palette block read into p, and the size of its pixel
// block returned, which DATROW then reads.  A block without a pixel (or
// only part of a palette block), and any block when `wanted` is false,
// is passed over, nothing read into p: 0.  -1 when a read, seek or the
// writer's length fails, with errno set.
SQUAD DATBLOCK(datreader &d, SSHORT w, PALETTE p, bool wanted);

// The next n bytes of the pixel block into b: false when fewer came.
bool DATROW(datreader &d, UCHAR *b, USHORT n);

#endif
