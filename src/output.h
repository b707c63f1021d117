// Where the walker's images go: an output, one record of the same shape
// for each form the DAT file can take.  The front end picks one for the
// whole run, once (DATOUTPUT in datfile.h, the plain DAT file;
// SCREENOUTPUT in screen.h, the screens of --screens), and the walker
// calls it without asking which it is:
//
//   start      once the header and the global colour table are read
//   begin      for each image whose descriptor was read, with its report
//              lines there
//   localmap   after the image's local colour map, with its report line
//   pixels     the image's raster data, decoded into the DAT file
//   end        once for each image begun, however it ended: before the
//              line of a stop in its local colour map or raster data
//   finish     once after the walk of a stream that was started, however
//              it ended
//
// An image that is not kept (frame.kept, --images) is made all the same,
// as a screen must be to be the next one's canvas, but its block is where
// the next image's block will go, and the next block is written over it;
// finish cuts the DAT file after the last block kept, the last image's
// own included when the walker asks for it (the list's "last").
//
// An output keeps what it needs between the calls in static storage of
// its own file: one walk at a time.
#ifndef OUTPUT_H
#define OUTPUT_H

#include "frame.h"
#include "types.h"

struct output {
    // Local colour maps are read into the frame (true) or passed over
    // with a seek, never read.  An output that reads them flags an image
    // shown without any colour map itself, at the image, in place of the
    // walker's line on a stream without a global colour table.
    bool readsmaps = false;
    // The graphic control's disposal and transparent index are drawn
    // with: the report's pace line names them.
    bool composes = false;
    // The DAT file w, empty, the logical screen's size and the colour its
    // canvas starts with (the global colour table's background entry at 6
    // bits, black when there is none).
    void (*start)(SSHORT w, USHORT width, USHORT height, RGB background) = nullptr;
    // Image d, its descriptor read; map is the global colour table.
    // Prints the output's report lines on it (flagged ones set warned).
    void (*begin)(const frame &d, bool &warned) = nullptr;
    // The image's local colour map has been read into the frame, or
    // passed over: its report line.
    void (*localmap)(bool &warned) = nullptr;
    // Decodes the image's raster data from handle f, positioned at the
    // first sub-block length byte, with code size n, into the DAT file:
    // DELZW's result (delzw.h).
    SQUAD (*pixels)(SSHORT f, SSHORT n) = nullptr;
    // Completes image d, whatever was decoded of it: where its block
    // ends in the DAT file.
    SQUAD (*end)(const frame &d, bool &warned) = nullptr;
    // After the walk: the DAT file is cut after the last block kept, or
    // after the last image's block, put right after them, when keeplast
    // is true; then any work left on the blocks is done, its report lines
    // after the walk's.  Where the DAT file ends.
    SQUAD (*finish)(bool keeplast, bool &warned) = nullptr;
};

#endif
