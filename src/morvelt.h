// Shared types, records and routines of the GIF87a to DAT picture converter.
//
// The converter is four routines in one call chain: main (front end) calls
// MORVELT (stream walker) once, MORVELT calls DELZW (LZW decoder) once per
// image, and both read single bytes through _READC.  All file access goes
// through the handle layer in platform.h.
#ifndef MORVELT_H
#define MORVELT_H

#include <stdint.h>

// Integer types of fixed width.  A plain integer of the program is 16 bits.
typedef uint8_t UCHAR;
typedef uint16_t USHORT;
typedef uint32_t ULONG;
typedef int8_t SCHAR;
typedef int16_t SSHORT;
typedef int32_t SLONG;
// Pixel and byte counts.  A GIF of one megabyte can decode to more than
// 2^31 - 1 indices, so these counts need 64 bits.
typedef int64_t SQUAD;

// One palette entry of the DAT picture file: 6-bit components, 0 to 63.
struct RGB {
    UCHAR r;
    UCHAR g;
    UCHAR b;
};

// The palette block: 256 entries, 768 bytes, entry i being the colour of
// pixel index i.  Written once before every image's pixel block.
typedef RGB PALETTE[256];

static_assert(sizeof(RGB) == 3, "an RGB entry is 3 bytes without gaps");
static_assert(sizeof(PALETTE) == 768, "a palette block is 768 bytes");

// The first 13 bytes of a GIF stream: signature, version and logical screen
// descriptor.  Filled field by field from the bytes read (little-endian).
struct gifhead {
    SCHAR s[6];  // "GIF87a"
    USHORT w;    // logical screen width
    USHORT h;    // logical screen height
    UCHAR c;     // bit 7 global colour map, 6..4 colour resolution - 1,
                 // 3 reserved, 2..0 bits per pixel - 1
    UCHAR b;     // background colour index
    UCHAR z;     // reserved, 0
};

// The 9 bytes of an image descriptor after the 0x2C image separator.
struct image {
    USHORT l;  // left edge on the logical screen
    USHORT t;  // top edge
    USHORT w;  // image width
    USHORT h;  // image height
    UCHAR m;   // bit 7 local colour map, 6 interlaced, 5..3 reserved,
               // 2..0 bits per pixel of the local colour map - 1
};

// Reads one byte from handle f: 0 to 255, or -1 at the end of the input or
// on a read error.
SSHORT _READC(SSHORT f);

// Walks the GIF87a stream on handle f, prints its report and writes the DAT
// picture file to handle w.  Closes both handles after a complete walk,
// returns with both open after a "file stopped" message, and ends the program
// with status 1 when the header is not GIF87a.
void MORVELT(SSHORT f, SSHORT w);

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

#endif
