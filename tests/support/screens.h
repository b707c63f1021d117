// The independent reference for DAT files written with --screens: for each
// image of a stream, the whole logical screen as a viewer shows it once
// that image is drawn, with a palette block that shows it.  Computed in
// memory from a stream's structure (screen, colour tables, each image's
// descriptor, graphic control and decoded indices), which a decoder that is
// not the converter hands over (oracle_giflib.cpp: giflib), or a test that
// made the stream by hand.  Nothing here shares code with the converter.
//
// The rules it follows:
// - The canvas starts as the background colour: the global colour table's
//   entry at the screen's background index, or black without a table or
//   with the index outside it.
// - Each image is drawn at its position, clipped to the screen, its rows in
//   display order; a drawn pixel keeps its own index, also one at or past
//   its colour map's size.  Pixels whose index is the graphic control's
//   transparent index are not drawn, nor pixels past width x height.
// - Colours, not indices, carry over: a canvas colour the image's map has
//   is shown with the lowest map entry of that 6-bit colour; the others get,
//   in the order they first appear row by row, the entries past the map's
//   size that no drawn pixel uses, lowest first.
// - When those run out, the screen is shown the second way: each drawn
//   index shows with the lowest entry of its colour in the map (black past
//   its size) that is not the transparent index; a canvas colour is shown
//   with the lowest entry of it among the map's (not the transparent one),
//   the drawn pixels' and those given away; a missing one gets a spare:
//   past the map's size one no drawn pixel shows, then below it one that
//   neither a drawn nor a canvas pixel shows, lowest first.  Once none is
//   left (more than 256 colours on the screen), the nearest entry of the
//   whole block (squared 6-bit distance, lowest index on a tie), and each
//   such pixel is counted.
// - The next image's canvas is the screen just written; after disposal 2
//   with the image's rectangle (clipped) in the background colour; after
//   disposal 3 the canvas this image was drawn onto.
#ifndef ORACLE_SCREENS_H
#define ORACLE_SCREENS_H

#include <cstdint>
#include <string>
#include <vector>

#include "oracle.h"

namespace oracle {

// One image of the stream, as the screens are composed from it.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool local = false;       // the descriptor announces a local colour map
    Bytes map;                // that map's 8-bit components, when it was read
    // From the graphic control extension that applies to the image (only in
    // GIF89a streams converted with --gif89a): disposal method 0 to 7, and
    // the transparent index when the flag is set.
    int disposal = 0;
    bool transparent = false;
    int transparentindex = 0;
    // The decoded indices of the image, rows in the order the stream stores
    // them: all of them, also those decoded before a decoder error;
    // possibly more or fewer than width x height.
    Bytes indices;
    // Where the stream stopped for this image, if it did before its raster
    // data: inside its local colour map (not drawn; the global table's
    // palette; the walk ends), or at its code size byte (not drawn).
    enum Stop { NONE, INMAP, ATCODESIZE } stop = NONE;
};

// A stream as a decoder reads it.
struct Stream {
    int width = 0, height = 0;  // the logical screen
    bool global = false;        // has a global colour table
    Bytes table;                // its 8-bit components
    int background = 0;         // the screen's background index
    std::vector<Frame> frames;
};

// Where a pixel of a screen got its colour, for comparisons with composers
// whose conventions differ.
enum Origin : uint8_t {
    CANVAS = 0,     // never drawn: the background colour the canvas starts with
    DRAWN = 1,      // drawn by this or an earlier image
    RESTORED = 2,   // restored to the background colour by disposal 2
    NEAREST = 3,    // shown in a nearest colour, here or on an earlier screen
};

struct Screens {
    Bytes dat;                               // the whole DAT file
    std::vector<long long> nearest;          // per image, pixels shown in a nearest colour
    std::vector<std::vector<uint8_t>> from;  // per image, an Origin per screen pixel (when asked)
};

// Composes the DAT file of s; with `sources`, also where each pixel came from.
Screens screens(const Stream &s, bool sources = false);

// The DAT file of --one-palette: the screens `per` of stream s (as
// screens() composes them) all shown in one palette, and per image the
// pixels the rewrite shows in a nearest colour.  The rules:
// - The colours counted are those the screens' pixels show.  At most 256
//   of them: all, and exact.  More: the 256 of the most pixels, a lower
//   18-bit value first on a tie.
// - The palette starts as the global colour table at 6 bits (black past
//   its size).  The colours it lacks, in the order they first come (screen
//   by screen, each screen's colours by the lowest index showing them),
//   or with more than 256 in the order above, take entries in turn: past
//   the table's size, then those of the table whose colour is not among
//   them, then those whose colour a lower entry of the table also has.
// - A pixel keeps its index when the palette has its colour there, else
//   takes the lowest entry of its colour, else the nearest entry (squared
//   6-bit distance, lowest index on a tie), counted.
struct OnePalette {
    Bytes dat;
    std::vector<long long> nearest;
};
OnePalette onepalette(const Stream &s, const Screens &per);

// The display row of stored row r of an interlaced image h rows high.
int displayrow(int h, int r);

// giflib's reading of a GIF file as a Stream.  Graphic control extensions
// are honoured when `extensions` is set (GIF89a streams converted with
// --gif89a); otherwise every extension is passed over.  Throws
// std::runtime_error when giflib cannot read the whole file.
Stream giflibstream(const std::string &path, bool extensions);

}  // namespace oracle

#endif
