// The ground of the converter: integer types of fixed width and the two
// pieces of the DAT picture file's palette block.  Every other header of
// the converter stands on this one, and this one on nothing of the project.
#ifndef TYPES_H
#define TYPES_H

#include <stdint.h>

// Integer types of fixed width.  A plain integer of the program is 16 bits.
typedef uint8_t UCHAR;
typedef uint16_t USHORT;
typedef uint32_t ULONG;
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

#endif
