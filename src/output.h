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
//   finish     once the walk that started is over, however it ended:
//              what the output still holds goes to the DAT file
//
// An output keeps what it needs between the calls in static storage of
// its own file: one walk at a time.
#ifndef OUTPUT_H
#define OUTPUT_H

#include "frame.h"
#include "types.h"

struct output {
    // Local colour maps are read into the frame (true) or passed over
    // with a seek, never read.
    bool readsmaps = false;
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
    // Completes image d, whatever was decoded of it.
    void (*end)(const frame &d, bool &warned) = nullptr;
    // The walk is over.
    void (*finish)() = nullptr;
};

#endif
