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
//
// Every image goes to the output the caller chose (output.h), which makes
// its block of the DAT file: the walker reads and reports the stream, the
// output writes.  The graphic control extension's first sub-block of a
// GIF89a stream is read, not passed over: it is the next image's
// transparency, disposal and delay, which the output may use.
#include "morvelt.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "delzw.h"
#include "platform.h"
#include "output.h"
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

// Extensions that a GIF89a walk reads.
const SSHORT GRAPHIC_CONTROL = 249;  // transparency, disposal and delay of the next image
const SSHORT PLAIN_TEXT = 1;         // text drawn in place of an image: takes the control up
const SSHORT APPLICATION = 255;      // the looping extension is one
// The first sub-block of a graphic control extension: packed flags, the
// delay (2 bytes), the transparent index.
const SSHORT CONTROL_SIZE = 4;
const UCHAR CONTROL_TRANSPARENT = 0x01;  // bit 0: the transparent index applies
const UCHAR CONTROL_DISPOSAL = 0x1C;     // bits 4..2: what becomes of the image after it
const SSHORT CONTROL_DISPOSAL_SHIFT = 2;
// The looping extension: an application extension whose first sub-block,
// the identifier and authentication code, is "NETSCAPE2.0", or
// "ANIMEXTS1.0", which browsers take alike; then a sub-block of 3 bytes
// or more whose first byte, the sub-block's id, is 1: the loop count in
// its bytes 1 and 2, 0 for ever.
const SSHORT APPLICATION_ID = 11;
const char LOOPING[] = "NETSCAPE2.0";
const char LOOPING_TOO[] = "ANIMEXTS1.0";
const SSHORT LOOP_SIZE = 3;
const UCHAR LOOP_ID = 1;

// The graphic control waiting for the next image; none is transparency
// off, disposal 0 and no delay.
struct control {
    bool transparent = false;
    UCHAR index = 0;
    UCHAR disposal = DISPOSE_NONE;
    USHORT delay = 0;
};

// What the walk keeps from the header on.
struct stream {
    // From the header.
    gifhead g = {};
    bool v89 = false;         // a GIF89a stream, read as one
    // From the global colour table: the palette block, zero where the
    // table has no entry (all of it without a table), and the table's
    // size in entries, 0 for none.
    PALETTE p = {};
    SSHORT size = 0;
    // From the graphic control extension before the next image.
    control gc;
    // The loop count of the first looping extension before the first
    // image written; -1 for none.
    SLONG loops = -1;
    // The last image begun: its number, where its block ends, its delay,
    // whether it was kept, and the loop count before it.
    writtenimage last;
    bool lastkept = false;
};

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

// Reads a colour table of 2^b entries into the start of p and turns its
// 8-bit components into 6-bit ones; the rest of p stays as it was.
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

// What the walk reads of an extension of a GIF89a stream: the first
// sub-block of a graphic control, and the first two of an application
// extension, its identifier and, for the looping extension, the sub-block
// of the loop count.
struct extension {
    SSHORT code = -1;        // the function code; -1 when nothing is read
    bool gcread = false;     // a graphic control's first sub-block was read whole
    control gc;
    bool looping = false;    // the identifier names the looping extension
    SLONG loops = -1;        // its loop count once read whole, -1 before
};

// Whether sub-block n, of c bytes, of extension x holds what the walk
// reads: a graphic control's first of CONTROL_SIZE bytes or more; an
// application extension's first of APPLICATION_ID bytes, the identifier,
// and after the looping extension's identifier the next of LOOP_SIZE
// bytes or more.
bool wanted(const extension &x, SQUAD n, SSHORT c)
{
    if (x.code == GRAPHIC_CONTROL)
        return n == 0 && c >= CONTROL_SIZE;
    if (x.code == APPLICATION)
        return (n == 0 && c == APPLICATION_ID) || (n == 1 && x.looping && c >= LOOP_SIZE);
    return false;
}

// Takes sub-block n of extension x, read whole into b.
void take(extension &x, SQUAD n, const UCHAR *b)
{
    if (x.code == GRAPHIC_CONTROL) {
        x.gcread = true;
        x.gc.transparent = (b[0] & CONTROL_TRANSPARENT) != 0;
        x.gc.disposal = static_cast<UCHAR>((b[0] & CONTROL_DISPOSAL) >> CONTROL_DISPOSAL_SHIFT);
        x.gc.delay = le16(b + 1);
        x.gc.index = b[3];
    } else if (n == 0) {
        x.looping = memcmp(b, LOOPING, APPLICATION_ID) == 0 || memcmp(b, LOOPING_TOO, APPLICATION_ID) == 0;
    } else if (b[0] == LOOP_ID) {
        x.loops = le16(b + 1);
    }
}

// Reads sub-block n of extension x, c bytes, and takes it.  One that the
// input cuts short is not taken; the next length byte finds the end.
// False when the read fails.
bool readsubblock(SSHORT f, SSHORT c, SQUAD n, extension &x)
{
    UCHAR b[255];
    SLONG got = hio::_read(f, b, static_cast<USHORT>(c));
    if (got < 0)
        return false;
    if (got == c)
        take(x, n, b);
    return true;
}

// Passes over the data sub-blocks of extension x, whose function code has
// been read, and reports their total size; the sub-blocks the walk reads
// of it are read into x.  False when the input stops.
bool skipextension(walk &k, SSHORT f, extension &x)
{
    SQUAD t = 0;
    SQUAD n = 0;
    SSHORT c;
    while ((c = _READC(f)) != 0) {
        bool read = c != -1 && wanted(x, n, c);
        if (c == -1 || (read ? !readsubblock(f, c, n, x) : hio::_lseek(f, c) == -1)) {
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

// The pace line of a graphic control or a looping extension, after the
// extension's own lines: the delay it gives the next image (and, for an
// output that draws with them, its disposal and transparent index), or
// the loop count.
void paceline(const walk &k, const extension &x)
{
    if (x.gcread) {
        printf("  delay = %u/100 s", static_cast<unsigned>(x.gc.delay));
        if (k.out->composes && x.gc.transparent)
            printf(", disposal %u, transparent index %u", static_cast<unsigned>(x.gc.disposal),
                   static_cast<unsigned>(x.gc.index));
        else if (k.out->composes)
            printf(", disposal %u, no transparent index", static_cast<unsigned>(x.gc.disposal));
        printf("\n");
    } else if (x.loops >= 0) {
        printf("  loop count = %" PRId32 "%s\n", x.loops, x.loops == 0 ? " (for ever)" : "");
    }
}

// Image d as the walker hands it on: its place and rows, the global
// colour table, and the graphic control waiting for it, which it takes up.
void takeimage(stream &st, const image &d, frame &fr)
{
    fr.l = d.l;
    fr.t = d.t;
    fr.w = d.w;
    fr.h = d.h;
    fr.interlaced = (d.m & IMAGE_INTERLACED) != 0;
    memcpy(fr.map, st.p, sizeof fr.map);
    fr.size = st.size;
    fr.transparent = st.gc.transparent;
    fr.index = st.gc.index;
    fr.disposal = st.gc.disposal;
    fr.delay = st.gc.delay;
    st.gc = control{};
}

// The local colour map of image d, when it has one, after its line: read
// into fr when the output reads local maps, else passed over.  The line
// that stops the walk, or null.
const char *localmap(walk &k, const image &d, frame &fr)
{
    if (!(d.m & IMAGE_MAP))
        return nullptr;
    SSHORT b = static_cast<SSHORT>((d.m & IMAGE_DEPTH) + 1);
    printf("  local color map with %d bits/pixel\n", b);
    const char *stop = " !file stopped in local color map\n";
    if (k.out->readsmaps) {
        // Read aside: a map the input cuts short leaves the image in the
        // global colour table.
        PALETTE local = {};
        if (!readpalette(k.h, local, b))
            return stop;
        memcpy(fr.map, local, sizeof fr.map);
        fr.size = static_cast<SSHORT>(1 << b);
    } else if (hio::_lseek(k.h, static_cast<SLONG>(3) << b) == -1) {
        return stop;
    }
    k.out->localmap(k.warned);
    return nullptr;
}

// The code size and raster data of image fr, decoded into the output, and
// their report lines.  The line that stops the walk, or null.
const char *rasterdata(walk &k, const frame &fr)
{
    SSHORT c = _READC(k.h);
    if (c == -1)
        return " !file stopped in raster data\n";
    printf("Code size = %d bits\n", c);
    SQUAD t = k.out->pixels(k.h, c);
    if (t < 0) {
        WARN(k.warned, "  !error %" PRId64 " decompressing image\n", t);
        return nullptr;
    }
    printf("Decompressed image = %d + %" PRId64 " = %" PRId64 "\n",
           static_cast<int>(sizeof(PALETTE)), t, static_cast<SQUAD>(sizeof(PALETTE)) + t);
    // Every decoded index is in the DAT file, but a pixel block of another
    // length than the descriptor's width times height cannot be shown as
    // the image it claims to be.
    if (t != static_cast<SQUAD>(fr.w) * fr.h)
        WARN(k.warned, "  !decoded size is not the image's size---.pix file unusable\n");
    return nullptr;
}

// Image number k.seen has been made: when it is kept, the hook hears of
// it.  It is the last image so far.
void imagemade(walk &k, stream &st, const frame &fr, SQUAD end, USHORT width)
{
    writtenimage &i = st.last;
    i.n = k.seen;
    i.width = width;
    i.end = end;
    i.delay = fr.delay;
    i.loops = st.loops;
    st.lastkept = fr.kept;
    if (!fr.kept)
        return;
    k.written++;
    if (k.imagedone != nullptr)
        k.imagedone(k.context, i);
}

// Handles one image after its separator: descriptor, local colour map,
// code size and raster data; `reserved` holds the bits of the descriptor's
// flags that must be 0.  An image the output has begun ends in one place,
// however far it got.  False when the input stops.
bool doimage(walk &k, stream &st, UCHAR reserved)
{
    image d;
    if (!readimage(k.h, d)) {
        WARN(k.warned, " !file stopped in image descriptor\n");
        return false;
    }
    if (d.m & reserved)
        WARN(k.warned, "  !reserved bits were not all zero\n");
    frame fr;
    takeimage(st, d, fr);
    k.seen++;
    fr.kept = k.images == nullptr || PICKED(*k.images, k.seen);
    k.out->begin(fr, k.warned);
    const char *stop = localmap(k, d, fr);
    if (stop == nullptr)
        stop = rasterdata(k, fr);
    SQUAD end = k.out->end(fr, k.warned);
    if (stop != nullptr)
        WARN(k.warned, "%s", stop);
    imagemade(k, st, fr, end, st.g.w);
    return stop == nullptr;
}

// Passes over an extension after its introducer and reports it.  In a
// GIF89a stream the first sub-block of a graphic control extension is
// read into st.gc, and the loop count of a looping extension into
// st.loops while no image has been written, each with its pace line.
// False when the input stops.
bool doextension(walk &k, stream &st)
{
    SSHORT c = _READC(k.h);
    if (c == -1) {
        WARN(k.warned, " !file stopped in extension block\n");
        return false;
    }
    printf(" gif extension block with function code %d\n", c);
    // Graphic control and looping extensions are read only where they
    // mean something.
    extension x;
    if (st.v89)
        x.code = c;
    if (!skipextension(k, k.h, x))
        return false;
    paceline(k, x);
    if (x.gcread)
        st.gc = x.gc;
    if (x.loops >= 0 && st.loops < 0 && k.written == 0)
        st.loops = x.loops;
    // A plain text extension is a graphic block: it takes up the control
    // waiting for the next one.
    if (st.v89 && c == PLAIN_TEXT)
        st.gc = control{};
    return true;
}

// The screen line of header g and the warning on its reserved bits.
void screenline(walk &k, const stream &st)
{
    const gifhead &g = st.g;
    printf("%dx%dx%d bits and %d bits/color with ", g.w, g.h, (g.c & SCREEN_DEPTH) + 1,
           ((g.c & SCREEN_RESOLUTION) >> SCREEN_RESOLUTION_SHIFT) + 1);
    if (g.c & SCREEN_MAP)
        printf("a ");
    else
        printf("no ");
    printf("global color map\n");
    if (!st.v89 && ((g.c & SCREEN_RESERVED) || g.z != 0))
        WARN(k.warned, "  !reserved bits were not all zero\n");
}

// Reads the header, the logical screen descriptor and the global colour
// table into st, with their report lines.  True when the blocks follow;
// otherwise `end` says how the walk ended.
bool headerandscreen(walk &k, stream &st, WALKEND &end)
{
    end = WALKED;
    gifhead &g = st.g;
    // A header that could not be read for a failing disk was not refused:
    // the front end reports the read error.
    bool whole = readhead(k.h, g);
    if (!whole && hio::_ioerr(k.h))
        return false;
    st.v89 = whole && k.gif89a && strncmp(g.s, "GIF89a", sizeof g.s) == 0;
    if (!whole || (!st.v89 && strncmp(g.s, "GIF87a", sizeof g.s) != 0)) {
        printf("Not a GIF87a file.\n");
        end = NOTGIF;
        return false;
    }
    screenline(k, st);
    if (!(g.c & SCREEN_MAP)) {
        // An output that reads the local colour maps flags an image that
        // has none itself, at the image: the table is missed only there.
        if (!k.out->readsmaps)
            WARN(k.warned, " !no global color table---.pix file unusable\n");
        return true;
    }
    SSHORT b = static_cast<SSHORT>((g.c & SCREEN_DEPTH) + 1);
    if (!readpalette(k.h, st.p, b)) {
        WARN(k.warned, " !file stopped in global color table\n");
        return false;
    }
    st.size = static_cast<SSHORT>(1 << b);
    return true;
}

// The blocks after the global colour table, up to the trailer or a
// stop, with their report lines and the line of the stream's end.
void blocks(walk &k, stream &st)
{
    const UCHAR reserved = st.v89 ? IMAGE_RESERVED89 : IMAGE_RESERVED;
    SSHORT c;
    for (;;) {
        c = _READC(k.h);
        if (c == IMAGE_SEPARATOR) {
            if (!doimage(k, st, reserved))
                return;
        } else if (c == EXTENSION_INTRODUCER) {
            if (!doextension(k, st))
                return;
        } else {
            break;
        }
    }

    // A failing end test tells nothing about the bytes after the stream;
    // the front end reports it as a read error.
    const char *extra = hio::_eof(k.h) == 0 ? " (but extra data at end)" : "";
    if (c == TRAILER)
        printf("File properly terminated%s\n\n", extra);
    else
        WARN(k.warned, " !file not properly terminated%s\n\n", extra);
}

// After the blocks: the list's "last" keeps the last image, once it is
// known, when its number did not; the output finishes the DAT file.
void lastimage(walk &k, stream &st)
{
    bool keeplast = k.images != nullptr && k.images->last && k.seen > 0 && !st.lastkept;
    SQUAD end = k.out->finish(keeplast, k.warned);
    if (!keeplast) {
        k.loops = st.loops;
        return;
    }
    writtenimage &i = st.last;
    i.end = end;
    k.written++;
    k.loops = i.loops;
    if (k.imagedone != nullptr)
        k.imagedone(k.context, i);
}

}  // namespace

WALKEND MORVELT(walk &k)
{
    stream st;
    WALKEND end = WALKED;
    if (!headerandscreen(k, st, end))
        return end;
    const gifhead &g = st.g;
    // The canvas starts as the background colour: the global colour
    // table's entry, black when there is none.
    k.out->start(k.w, g.w, g.h, g.b < st.size ? st.p[g.b] : RGB{0, 0, 0});
    blocks(k, st);
    lastimage(k, st);
    return WALKED;
}
