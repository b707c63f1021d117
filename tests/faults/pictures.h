// Pictures for the fault tests, written by giflib's encoder (and one built
// block by block), and giflib's decoding of them: the independent reference
// the converter's DAT picture files are compared with.
#ifndef FAULTS_PICTURES_H
#define FAULTS_PICTURES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oracle.h"

namespace fx {

typedef std::vector<uint8_t> Bytes;

// A GIF87a stream with a 16-colour global colour table, a comment extension
// of two sub-blocks and three images: 128x136 filling the screen (17408
// pixels, more than one 16384-byte chunk), 40x24 interlaced at (16, 16)
// with a local colour map of 3 bits, and 128x136 again.
Bytes multiimage();

// A small GIF87a picture of one 144x120 image (17280 pixels) with a
// 4-colour global colour table, for changing every byte.
Bytes small();

// A small GIF89a animation on a 48x40 screen with an 8-colour global
// colour table, built block by block: four images, each but the last after
// a graphic control extension.  The first fills the screen, is kept
// (disposal 1) and lets index 0 through; the second is interlaced at
// (20, 16) with a local colour map of 3 bits, index 5 transparent, and is
// restored to what it was drawn onto (disposal 3); the third at (4, 4) lets
// index 1 through and is restored to the background (disposal 2).  Then a
// plain text extension takes up a control for disposal 3 with index 2
// transparent, and a control whose first sub-block is too short to count
// follows, so the last image, 20x16 at (36, 30) and so partly off the
// screen's corner, has no control at all.
Bytes animation();

// Where the blocks of a well-formed stream lie.
struct Layout {
    std::vector<size_t> codesizes;    // offset of each image's code size byte
    std::vector<size_t> terminators;  // offset of each image's block terminator
};
Layout layout(const Bytes &gif);

// giflib's decoding of a well-formed stream (oracle.h); throws when giflib
// cannot read all of it.
oracle::Picture decode(const Bytes &gif);

}  // namespace fx

#endif
