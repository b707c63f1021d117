// The colour merge of --screens: the colours of the canvas an image is
// drawn onto given entries of the image's palette block.
//
// The block shows the drawn pixels with the image's own indices, so its
// palette begins as the image's colour map.  A canvas pixel is shown with
// the lowest map entry of exactly its colour; a colour the map lacks is
// given one of the entries past the map's size that no drawn pixel uses,
// lowest first, in the order the colours first come.
//
// When a colour finds no free entry the block is made afresh, the second
// way (COLOURSAGAIN): every drawn pixel is shown with the lowest entry of
// its colour in the map as it begins (the entries past it black), never
// the transparent index, so that one colour drawn with two indices takes
// one entry; only the canvas colours that are shown take entries; and a
// colour the block lacks takes a free entry past the map's size as
// before, then one below it that no drawn pixel uses and no canvas pixel
// is shown with (the transparent index too), lowest first.  A colour that
// then finds no entry (the screen shows more than 256 colours) is shown
// with the nearest entry of the block as it then stands (the least
// squared distance of the 6-bit components, the lowest index on a tie),
// and such pixels are counted.
//
// All in memory: the caller reads the canvas and writes the block.  For
// one image's block: COLOURSBEGIN; COLOURSDRAWN with the drawn pixels'
// indices; with a canvas block,
// its palette put into `canvas` and COLOURSCANVAS; then the canvas rows,
// composed in place, in order from the top, each piece from the left,
// through COLOURSRECODE and COLOURSPIECE or COLOURSHOLES.  When `again`
// is then set: COLOURSAGAIN (the drawn pixels' indices all given) and the
// rows once more, without COLOURSCANVAS, the drawn indices put through
// COLOURSDRAWNAS.  Last COLOURSHELD for the next image.
#ifndef COLOURS_H
#define COLOURS_H

#include "types.h"

// The merge of one image's block, all of it begun afresh by COLOURSBEGIN.
struct colourmerge {
    // From the image (COLOURSBEGIN): its palette block as it is made, the
    // map's entries first, the rest 0, 0, 0 until a canvas colour takes
    // one; and the colour the canvas starts with.
    PALETTE block = {};
    PALETTE map = {};          // the block as it begins, for COLOURSAGAIN
    SLONG mapsize = 0;
    RGB background = {0, 0, 0};
    SLONG transparent = -1;    // the transparent index, -1 for none
    // From the canvas block: its palette, put here by the caller before
    // COLOURSCANVAS.
    PALETTE canvas = {};
    // From the drawn pixels (COLOURSDRAWN): 1 for each index among them.
    UCHAR used[256] = {};
    // The entries whose colour a canvas colour is looked up in: the map's,
    // then those given to canvas colours (and, the second way, the drawn
    // pixels' but not the transparent index).
    UCHAR holds[256] = {};
    // Computed as the canvas is shown.  How each canvas index, and the
    // background colour, is shown: an entry, with a flag when it is the
    // nearest colour, not the colour itself; another until it is found.
    USHORT byindex[256] = {};
    USHORT bybackground = 0;
    SLONG freefrom = 0;        // no entry from the map's size below it is free any longer
    SLONG freebelow = 0;       // no entry below it and the map's size is free any longer
    UCHAR produced[256] = {};  // 1 for each entry a canvas colour was shown with
    SQUAD nearest = 0;         // pixels shown in a nearest colour
    // The block is to be made afresh the second way (a colour found no
    // free entry the first way), or is being made so.
    bool again = false;
    bool second = false;
    UCHAR drawnas[256] = {};   // the second way: the entry each drawn index is shown with
    // Computed by COLOURSCANVAS: every index the canvas block may hold is
    // shown with the map's entry of its colour, and all but at most
    // COLOURSMAXODD of them as themselves.  The canvas is then copied as
    // it stands and those few (`odd`) are changed to recode[index].
    bool asitstands = false;
    SLONG odd = 0;
    UCHAR recode[256] = {};
};

// An index whose colour a lower entry has too (a map with one colour
// twice at 6 bits) is odd; it comes back with every image that draws with
// it, so a few are let through.
const SLONG COLOURSMAXODD = 4;

// Begins the block of an image whose colour map is map's first size
// entries (6 bits; the rest of map is not looked at), on a screen whose
// background colour is background.
void COLOURSBEGIN(colourmerge &m, const PALETTE map, SSHORT size, RGB background);

// Marks the indices of n drawn pixels as used.
void COLOURSDRAWN(colourmerge &m, const UCHAR *b, SLONG n);

// The transparent index is not drawn: its entry is free.
void COLOURSTRANSPARENT(colourmerge &m, UCHAR index);

// Whether the canvas, whose block holds no index but those of present
// and whose palette is m.canvas, is shown as it stands but for the odd
// few (asitstands).
bool COLOURSCANVAS(colourmerge &m, const UCHAR present[256]);

// Changes the odd indices among n canvas indices at c, read from the
// canvas block, to the entries that show them, when the canvas is shown
// as it stands.  Each pixel changes once, through one table: changed one
// index after another, a pixel would change twice when one's entry is
// another's index (a map with two canvas colours swapped).
void COLOURSRECODE(const colourmerge &m, UCHAR *c, SLONG n);

// Shows the n canvas pixels at o, where COLOURSRECODE has been, in place:
// each the entry that shows its colour, or all the background colour when
// bg (a cleared rectangle, or no canvas block).
void COLOURSPIECE(colourmerge &m, UCHAR *o, SLONG n, bool bg);

// Draws the n pixels at d over the canvas pixels at o, as COLOURSPIECE
// leaves them but not yet shown: where d holds index t, the transparent
// one, the canvas is shown as COLOURSPIECE shows it.
void COLOURSHOLES(colourmerge &m, UCHAR *o, const UCHAR *d, SLONG n, UCHAR t, bool bg);

// Begins the block afresh the second way, used[] holding every drawn
// pixel's index.
void COLOURSAGAIN(colourmerge &m);

// The entries n drawn indices at b are shown with, the second way, in
// place.
void COLOURSDRAWNAS(const colourmerge &m, UCHAR *b, SLONG n);

// The entry each canvas index was shown with, when known[i] is 1: the
// entry of an index the block shows as the canvas through byindex.
void COLOURSSHOWNAS(const colourmerge &m, UCHAR entry[256], UCHAR known[256]);

// The indices the finished block may hold, for the next image's canvas:
// the entries the canvas was shown with, and the drawn pixels' indices
// when drawnknown (COLOURSDRAWN saw them all), else every index up to
// top, the highest drawn (-1 for none).
void COLOURSHELD(const colourmerge &m, SLONG top, bool drawnknown, UCHAR present[256]);

#endif
