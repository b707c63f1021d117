// Shared types, records and routines of the GIF87a to DAT picture converter.
//
// The converter is four routines in one call chain:
//
//   main            (main.cpp)     the command line; for each base name in
//    |                              turn a conversion value, its two files
//    |                              opened, and its closing lines
//    +- MORVELT     (morvelt.cpp)  walks one GIF stream, prints its report,
//        |                          writes the palette blocks; returns how
//        |                          the walk ended
//        +- DELZW   (delzw.cpp)    decodes one image's raster data into its
//        |                          pixel block
//        +- c.imagedone            after each image: the hook the front end
//                                   sets (the preview pictures), or none
//
// MORVELT and DELZW read single bytes through _READC.  Everything one
// conversion keeps (names, handles, options, the report's state, the
// previews') is one value, a conversion (conversion.h), that main makes for
// each picture and hands down.  All file access goes through the handle
// layer in platform.h.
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
// File identities (device and inode numbers).
typedef uint64_t UQUAD;

// The pieces of the DAT picture file, whose format the manual page states
// in full (DAT FILE FORMAT).  One palette entry: 6-bit components, 0 to 63.
struct RGB {
    UCHAR r;
    UCHAR g;
    UCHAR b;
};

// The palette block: 256 entries, 768 bytes, entry i being the colour of
// pixel index i.  Written once before every image's pixel block.
typedef RGB PALETTE[256];

// A colour table's 8-bit component as the 6-bit one of a palette entry.
inline UCHAR SIXBITS(UCHAR c)
{
    return static_cast<UCHAR>(c >> 2);
}

// A palette entry's component as display hardware with 6-bit palette
// registers shows it in 8 bits: the low 6 bits, their top 2 bits repeated
// below, so that 0 stays 0 and 63 becomes 255.
inline UCHAR EIGHTBITS(UCHAR v)
{
    UCHAR c = static_cast<UCHAR>(v & 63);
    return static_cast<UCHAR>(c << 2 | c >> 4);
}

static_assert(sizeof(RGB) == 3, "an RGB entry is 3 bytes without gaps");
static_assert(sizeof(PALETTE) == 768, "a palette block is 768 bytes");

// The first 13 bytes of a GIF stream: signature, version and logical screen
// descriptor.  Filled field by field from the bytes read (little-endian).
struct gifhead {
    SCHAR s[6];  // "GIF87a" (or "GIF89a" when asked for)
    USHORT w;    // logical screen width
    USHORT h;    // logical screen height
    UCHAR c;     // bit 7 global colour map, 6..4 colour resolution - 1,
                 // 3 reserved (GIF89a: sorted table), 2..0 bits per pixel - 1
    UCHAR b;     // background colour index
    UCHAR z;     // reserved, 0 (GIF89a: pixel aspect ratio)
};

// The 9 bytes of an image descriptor after the 0x2C image separator.
struct image {
    USHORT l;  // left edge on the logical screen
    USHORT t;  // top edge
    USHORT w;  // image width
    USHORT h;  // image height
    UCHAR m;   // bit 7 local colour map, 6 interlaced, 5..3 reserved
               // (GIF89a: 5 sorted table), 2..0 bits per pixel of the local
               // colour map - 1
};

// Reads one byte from handle f: 0 to 255, or -1 at the end of the input or
// on a read error.
SSHORT _READC(SSHORT f);

struct conversion;

// How a walk ended.
enum WALKEND {
    WALKED,   // to the end of the stream: both handles are closed
    STOPPED,  // early, after a "file stopped" message: both are still open
    NOTGIF    // the header is not GIF87a: "Not a GIF87a file." was printed
};

// Walks the GIF87a stream on handle c.h, prints its report and writes the
// DAT picture file to handle c.w.  After each image calls c.imagedone when
// it is set.  With c.o.gif89a a GIF89a stream is walked too, its sort flags
// and aspect ratio not taken for reserved bits.
WALKEND MORVELT(conversion &c);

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
