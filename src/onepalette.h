// One palette for every screen (--one-palette): once the screens of a walk
// are all in the DAT file, each block is given the same palette block, so
// that a player loads the palette once and never shows one screen in the
// colours of another.
//
// The screens are composed as ever, each in its own palette block.  When
// every block's palette block is the global colour table's, that is the
// common palette and nothing is rewritten: an animation drawn in one
// table costs nothing more.  The pixels of each index of a block are
// counted as the block is made (where the canvas is shown through a table
// of entries, as most of a screen is, through that table from the canvas
// block's own counts), and once it is complete added through its
// palette block to the pixels of each 6-bit colour over all the screens (a
// fixed table over the 2^18 colours).  After the walk the common palette
// is chosen, and one pass over the DAT file (not the input) rewrites
// every block to it; a block whose indices all keep their entries gets
// only its palette block.  When a block was not counted as it was made
// (an image not kept, --images), a pass over the DAT file counts them all
// first.  The common palette:
//
// - When the screens show at most 256 colours together, it is exact.  The
//   global colour table's entries keep their indices and colours; each
//   other colour, in the order the colours first come (block by block,
//   each block's entries in index order), takes a free entry: past the
//   table's size first, then one of the table whose colour no screen
//   shows, then one whose colour a lower entry of the table also has, each
//   lowest first.
// - Otherwise the palette holds the 256 colours that cover the most pixels
//   over all the screens (on a tie the lower 18-bit value, red highest),
//   the table's entries of those keeping their indices and the others
//   placed as above in order of their counts; every other colour is shown
//   in the nearest of them (the least squared distance of the 6-bit
//   components, the lowest index on a tie), and the images that have such
//   pixels are flagged after the walk, one line each.
//
// A pixel of a block whose palette entry has the colour that the common
// palette has at the same index keeps its index; any other is shown with
// the lowest entry of its colour.  A block whose palette block is the
// common one already is left as it stands.
#ifndef ONEPALETTE_H
#define ONEPALETTE_H

#include "types.h"

// Sets up the palette of a walk: the DAT file w, the logical screen.
void ONEPALETTESTART(SSHORT w, USHORT width, USHORT height);

// The global colour table, 6 bits, size entries (0 for none): given with
// the first image.
void ONEPALETTETABLE(const PALETTE table, SSHORT size);

// The blocks are counted as they are made from the one being made on
// (the first image with its own colour map): an animation drawn in the
// table alone costs no count.
void ONEPALETTECOUNTFROM();

// When the counting begins on a canvas not counted: n pixels of the
// canvas block, each counted once, then ONEPALETTECANVASDONE.
void ONEPALETTECANVAS(const UCHAR *b, SLONG n);
void ONEPALETTECANVASDONE();

// The block being made is counted afresh: its rows are made again from
// the top (or it is a new image's).
void ONEPALETTEAFRESH();

// n pixels of the block being made, each as it stands in the DAT file,
// each counted once.
void ONEPALETTECOUNT(const UCHAR *b, SLONG n);

// n pixels of the canvas block that the block being made does not show
// through a table of entries (where the image draws, or a cleared
// rectangle), each counted once.
void ONEPALETTEUNDER(const UCHAR *b, SLONG n);

// The rest of the canvas block's pixels, those not given to
// ONEPALETTEUNDER, are in the block being made the entries entry[i] of
// their indices i, known[i] being 1 for each index shown so.
void ONEPALETTESHOWN(const UCHAR *entry, const UCHAR *known);

// The block is complete with palette block p; written is false for an
// image not kept (--images), after which the blocks are counted from the DAT
// file after the walk; taken when it becomes the canvas.
void ONEPALETTEBLOCK(const PALETTE p, bool written, bool taken);

// After the walk, the DAT file ending at end: chooses the palette and
// rewrites every block to it, flagging each block with pixels shown in a
// nearest colour (sets warned), counted from 1 in the file.
void ONEPALETTEEND(SQUAD end, bool &warned);

#endif
