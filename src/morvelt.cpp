// The GIF stream walker: checks the GIF87a header, makes the palette block
// from the global colour table, walks the blocks of the stream printing a
// report line for each, and hands every image's raster data to DELZW.
//
// A GIF87a stream is a 13-byte header, an optional global colour table, then
// blocks each opened by one byte: 0x2C an image, 0x21 an extension, 0x3B
// the trailer.  Extension data and local colour maps are passed over with
// relative seeks; they are never read into memory.
//
// A GIF89a stream, read when the caller asks for it, has the same blocks;
// its further extensions (graphic control, comment, application, plain
// text) are extensions like any other, passed over and reported.  Only
// three header fields that GIF87a reserves mean something there (see the
// masks below).
#include "morvelt.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "delzw.h"
#include "platform.h"
#include "report.h"

namespace {

const SSHORT IMAGE_SEPARATOR = 0x2C;
const SSHORT EXTENSION_INTRODUCER = 0x21;
const SSHORT TRAILER = 0x3B;

// The flags byte of the logical screen descriptor (gifhead.c):
//   bit  7     6 5 4      3         2 1 0
//        map   resolution reserved  depth
const UCHAR SCREEN_MAP = 0x80;         // 1000 0000: a global colour table follows
const UCHAR SCREEN_RESOLUTION = 0x70;  // 0111 0000: bits per primary colour - 1
const SSHORT SCREEN_RESOLUTION_SHIFT = 4;
const UCHAR SCREEN_RESERVED = 0x08;    // 0000 1000: must be 0
const UCHAR SCREEN_DEPTH = 0x07;       // 0000 0111: bits per pixel - 1
// In a GIF89a stream bit 3 is the sort flag (the global colour table is
// ordered by importance) and the byte after the background index
// (gifhead.z) the pixel aspect ratio: neither is reserved there.

// The flags byte of an image descriptor (image.m):
//   bit  7     6          5 4 3      2 1 0
//        map   interlace  reserved   depth
const UCHAR IMAGE_MAP = 0x80;          // 1000 0000: a local colour map follows
const UCHAR IMAGE_INTERLACED = 0x40;   // 0100 0000: rows stored in four passes
const UCHAR IMAGE_RESERVED = 0x38;     // 0011 1000: must be 0
const UCHAR IMAGE_DEPTH = 0x07;        // 0000 0111: bits per pixel of the local map - 1
// In a GIF89a stream bit 5 is the local colour table's sort flag; bits 4
// and 3 stay reserved.
const UCHAR IMAGE_RESERVED89 = 0x18;   // 0001 1000: must be 0 in GIF89a

USHORT le16(const UCHAR *b)
{
    return static_cast<USHORT>(b[0] | b[1] << 8);
}

// Reads the 13-byte header into g.  False when fewer bytes are there.
bool readhead(SSHORT f, gifhead &g)
{
    UCHAR b[13];
    if (hio::_read(f, b, sizeof b) != static_cast<SLONG>(sizeof b))
        return false;
    memcpy(g.s, b, sizeof g.s);
    g.w = le16(b + 6);
    g.h = le16(b + 8);
    g.c = b[10];
    g.b = b[11];
    g.z = b[12];
    return true;
}

// Reads the 9 bytes of an image descriptor into d.
bool readimage(SSHORT f, image &d)
{
    UCHAR b[9];
    if (hio::_read(f, b, sizeof b) != static_cast<SLONG>(sizeof b))
        return false;
    d.l = le16(b);
    d.t = le16(b + 2);
    d.w = le16(b + 4);
    d.h = le16(b + 6);
    d.m = b[8];
    return true;
}

// Reads the global colour table of 2^b entries into the start of p and
// turns its 8-bit components into 6-bit ones; the rest of p stays zero.
bool readpalette(SSHORT f, PALETTE p, SSHORT b)
{
    USHORT n = static_cast<USHORT>(3 << b);
    if (hio::_read(f, p, n) != n)
        return false;
    for (SSHORT i = 0; i < (1 << b); i++) {
        p[i].r = SIXBITS(p[i].r);
        p[i].g = SIXBITS(p[i].g);
        p[i].b = SIXBITS(p[i].b);
    }
    return true;
}

// Passes over the data sub-blocks of an extension whose function code has
// been read, and reports their total size.  False when the input stops.
bool skipextension(walk &k, SSHORT f)
{
    SQUAD t = 0;
    SQUAD n = 0;
    SSHORT c;
    while ((c = _READC(f)) != 0) {
        if (c == -1 || hio::_lseek(f, c) == -1) {
            WARN(k.warned, " !file stopped in extension data block\n");
            return false;
        }
        n++;
        t += c;
    }
    printf("  total extension data = %" PRId64 " bytes in %" PRId64 " blocks\n",
           t, n);
    return true;
}

// Handles one image after its separator: descriptor, palette block, local
// colour map, code size and raster data; `reserved` holds the bits of the
// descriptor's flags that must be 0.  False when the input stops.
bool doimage(walk &k, const gifhead &g, const PALETTE p, UCHAR reserved)
{
    const SSHORT f = k.h;
    const SSHORT w = k.w;
    image d;
    if (!readimage(f, d)) {
        WARN(k.warned, " !file stopped in image descriptor\n");
        return false;
    }
    if (d.m & reserved)
        WARN(k.warned, "  !reserved bits were not all zero\n");
    if (d.l != 0 || d.t != 0 || d.w != g.w || d.h != g.h || (d.m & IMAGE_INTERLACED))
        WARN(k.warned, "  !image not standard---.pix file unusable\n");

    hio::_write(w, p, sizeof(PALETTE));

    if (d.m & IMAGE_MAP) {
        SSHORT b = static_cast<SSHORT>((d.m & IMAGE_DEPTH) + 1);
        printf("  local color map with %d bits/pixel\n", b);
        if (hio::_lseek(f, static_cast<SLONG>(3) << b) == -1) {
            WARN(k.warned, " !file stopped in local color map\n");
            return false;
        }
        WARN(k.warned, "  !has local color map---.pix file unusable\n");
    }

    SSHORT c = _READC(f);
    if (c == -1) {
        WARN(k.warned, " !file stopped in raster data\n");
        return false;
    }
    printf("Code size = %d bits\n", c);

    SQUAD t = DELZW(f, w, c);
    if (t < 0) {
        WARN(k.warned, "  !error %" PRId64 " decompressing image\n", t);
        return true;
    }
    printf("Decompressed image = %d + %" PRId64 " = %" PRId64 "\n",
           static_cast<int>(sizeof(PALETTE)), t, static_cast<SQUAD>(sizeof(PALETTE)) + t);
    // Every decoded index is in the DAT file, but a pixel block of another
    // length than the descriptor's width times height cannot be shown as
    // the image it claims to be.
    if (t != static_cast<SQUAD>(d.w) * d.h)
        WARN(k.warned, "  !decoded size is not the image's size---.pix file unusable\n");
    return true;
}

}  // namespace

WALKEND MORVELT(walk &k)
{
    const SSHORT f = k.h;
    gifhead g;
    // Zero from the start: a stream without a global colour table gets an
    // all-black palette block, and a short table leaves the rest zero.
    PALETTE p = {};

    // A header that could not be read for a failing disk was not refused:
    // the front end reports the read error.
    bool whole = readhead(f, g);
    if (!whole && hio::_ioerr(f))
        return WALKED;
    const char *s = reinterpret_cast<const char *>(g.s);
    bool v89 = whole && k.gif89a && strncmp(s, "GIF89a", sizeof g.s) == 0;
    if (!whole || (!v89 && strncmp(s, "GIF87a", sizeof g.s) != 0)) {
        printf("Not a GIF87a file.\n");
        return NOTGIF;
    }

    printf("%dx%dx%d bits and %d bits/color with ", g.w, g.h, (g.c & SCREEN_DEPTH) + 1,
           ((g.c & SCREEN_RESOLUTION) >> SCREEN_RESOLUTION_SHIFT) + 1);
    if (g.c & SCREEN_MAP)
        printf("a ");
    else
        printf("no ");
    printf("global color map\n");
    if (!v89 && ((g.c & SCREEN_RESERVED) || g.z != 0))
        WARN(k.warned, "  !reserved bits were not all zero\n");

    if (g.c & SCREEN_MAP) {
        if (!readpalette(f, p, static_cast<SSHORT>((g.c & SCREEN_DEPTH) + 1))) {
            WARN(k.warned, " !file stopped in global color table\n");
            return WALKED;
        }
    } else {
        WARN(k.warned, " !no global color table---.pix file unusable\n");
    }

    SSHORT c;
    for (;;) {
        c = _READC(f);
        if (c == IMAGE_SEPARATOR) {
            bool more = doimage(k, g, p, v89 ? IMAGE_RESERVED89 : IMAGE_RESERVED);
            if (k.imagedone != nullptr)
                k.imagedone(k.context, g.w);
            if (!more)
                return WALKED;
        } else if (c == EXTENSION_INTRODUCER) {
            SSHORT x = _READC(f);
            if (x == -1) {
                WARN(k.warned, " !file stopped in extension block\n");
                return WALKED;
            }
            printf(" gif extension block with function code %d\n", x);
            if (!skipextension(k, f))
                return WALKED;
        } else {
            break;
        }
    }

    // A failing end test tells nothing about the bytes after the stream;
    // the front end reports it as a read error.
    const char *extra = hio::_eof(f) == 0 ? " (but extra data at end)" : "";
    if (c == TRAILER)
        printf("File properly terminated%s\n\n", extra);
    else
        WARN(k.warned, " !file not properly terminated%s\n\n", extra);
    return WALKED;
}
