// The LZW decoder of one image's raster data, and the byte reader that it
// and the stream walker read single bytes with.
#ifndef DELZW_H
#define DELZW_H

#include "types.h"

// Reads one byte from handle f: 0 to 255, or -1 at the end of the input or
// on a read error.  One read of the handle layer, no state of its own.
SSHORT _READC(SSHORT f);

// The decoder hands its indices on in chunks of this many (or a multiple):
// after an error, only the whole chunks decoded before it.
const SLONG DELZWCHUNK = 16384;

// DELZW's error results; the report prints the numbers.
enum DELZWERROR : SLONG {
    DELZW_TRAILING = -1,    // the byte after the end code is not a block terminator
    DELZW_NOPREVIOUS = -2,  // the next free code where there is no previous code
    DELZW_BADCODE = -3,     // a code above the next free code
    DELZW_NOEND = -4,       // the data ends (or cannot be read) before the end code
    DELZW_CODESIZE = -5     // a code size below 2 or above 8
};

// Decodes the LZW raster data of one image from handle g, positioned at the
// first sub-block length byte, with code size n, and appends the indices to
// handle h.  Returns the number of indices written, or one of the errors
// above.
SQUAD DELZW(SSHORT g, SSHORT h, SSHORT n);

// Where DELZW puts the indices when they do not go to a handle: put is
// called with each piece in turn, exactly the bytes that the writes to a
// handle would carry (after an error, the whole 16384-byte chunks only,
// unless all is set: then every index decoded before the error), and
// context as given.
struct pixelsink {
    void (*put)(void *context, const UCHAR *b, SLONG n);
    void *context;
    bool all;
};

// DELZW, the indices handed to o instead of a handle.
SQUAD DELZW(SSHORT g, const pixelsink &o, SSHORT n);

#endif
