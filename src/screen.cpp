// The screens of --screens (screen.h).
//
// An image's block is made in two passes over its place in the DAT file.
// While the image decodes, each index lands at its place on the screen
// (SCREENPUT): the rows of an interlaced image where they belong, the
// pixels off the screen dropped.  Once it is decoded, every row that shows
// some of the canvas is read back, the canvas row beside it, and the
// canvas colours are given indices of the image's palette block row by
// row from the top (SCREENEND).  Colours, not indices, carry over: the
// canvas is an earlier block, whose own palette gives each pixel's colour.
//
// A block is 768 + width * height bytes at a place known in advance, so
// the pixels can be written before the palette block, which the canvas
// completes last.
#include "screen.h"

#include <string.h>

#include "platform.h"

namespace {

const SQUAD PALBYTES = static_cast<SQUAD>(sizeof(PALETTE));

// The rows read back at a time: at least two of the widest screen.
const SLONG BATCH = 131072;
UCHAR rows[BATCH];    // the image's block, composed in place
UCHAR canvas[BATCH];  // the canvas block's rows beside them

// The palette block being made, and the canvas block's.
PALETTE pal;
PALETTE canvaspal;

// How a canvas colour is shown: an index of pal, with NEAREST when it is
// the nearest colour, not the colour itself; UNKNOWN until it is found.
const USHORT NEAREST = 0x100;
const USHORT UNKNOWN = 0x200;
USHORT byindex[256];  // for each index of the canvas block
USHORT bybackground;  // for the background colour

// The entries past the map's size that canvas colours have been given.
UCHAR extras[256];
SLONG nextras;
SLONG freefrom;       // no entry below it is free any longer
SLONG mapsize;
SQUAD nearest;        // pixels shown in a nearest colour

bool same(const RGB &a, const RGB &b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

SLONG distance(const RGB &a, const RGB &b)
{
    SLONG r = a.r - b.r;
    SLONG g = a.g - b.g;
    SLONG l = a.b - b.b;
    return r * r + g * g + l * l;
}

// The entry that shows canvas colour c: the lowest map entry of that
// colour; else the entry it was given; else the next free entry past the
// map that no drawn pixel uses; else the nearest entry of the block as it
// stands, which no longer changes once none is free.
USHORT find(const screens &s, const RGB &c)
{
    for (SLONG i = 0; i < mapsize; i++)
        if (same(pal[i], c))
            return static_cast<USHORT>(i);
    for (SLONG i = 0; i < nextras; i++)
        if (same(pal[extras[i]], c))
            return extras[i];
    while (freefrom < 256 && s.used[freefrom])
        freefrom++;
    if (freefrom < 256) {
        pal[freefrom] = c;
        extras[nextras++] = static_cast<UCHAR>(freefrom);
        return static_cast<USHORT>(freefrom++);
    }
    SLONG best = 0;
    for (SLONG i = 1; i < 256; i++)
        if (distance(pal[i], c) < distance(pal[best], c))
            best = i;
    return static_cast<USHORT>(best | NEAREST);
}

// Positions in the DAT file.
SQUAD rowat(const screens &s, SQUAD block, SLONG y)
{
    return block + PALBYTES + static_cast<SQUAD>(y) * s.width;
}

// Reads n bytes at `at` of the DAT file into b; what is not there (past
// the end, or not read for a failing disk, which the run reports) is 0.
void readback(const screens &s, UCHAR *b, SLONG n, SQUAD at)
{
    SLONG got = hio::_pread(s.w, b, n, at);
    if (got < 0)
        got = 0;
    memset(b + got, 0, static_cast<size_t>(n - got));
}

// The row of the image shown in display row y of the image (0 to h - 1)
// is the one stored as row streamrow(y): the rows of an interlaced image
// come in four passes, every 8th from 0, every 8th from 4, every 4th from
// 2, every 2nd from 1.
SQUAD streamrow(const frame &d, SLONG y)
{
    if (!d.interlaced)
        return y;
    SLONG n1 = (d.h + 7) / 8;
    SLONG n2 = (d.h + 3) / 8;
    SLONG n3 = (d.h + 1) / 4;
    if (y % 8 == 0)
        return y / 8;
    if (y % 8 == 4)
        return n1 + y / 8;
    if (y % 4 == 2)
        return n1 + n2 + y / 4;
    return n1 + n2 + n3 + y / 2;
}

// The display row of the image that stored row r shows.
SLONG displayrow(const frame &d, SQUAD r)
{
    if (!d.interlaced)
        return static_cast<SLONG>(r);
    SLONG y = static_cast<SLONG>(r);
    SLONG n1 = (d.h + 7) / 8;
    if (y < n1)
        return 8 * y;
    y -= n1;
    SLONG n2 = (d.h + 3) / 8;
    if (y < n2)
        return 8 * y + 4;
    y -= n2;
    SLONG n3 = (d.h + 1) / 4;
    if (y < n3)
        return 4 * y + 2;
    return 2 * (y - n3) + 1;
}

// The columns a to b - 1 of screen row y that the image has drawn (or
// holds a transparent index in): empty, a = b, when none.
void drawnspan(const screens &s, SLONG y, SLONG &a, SLONG &b)
{
    const frame &d = s.d;
    a = 0;
    b = 0;
    SLONG iy = y - d.t;
    if (iy < 0 || iy >= d.h || d.l >= s.width)
        return;
    SQUAD left = s.got - streamrow(d, iy) * d.w;
    if (left <= 0)
        return;
    SLONG n = left < d.w ? static_cast<SLONG>(left) : d.w;
    a = d.l;
    b = d.l + n < s.width ? d.l + n : s.width;
}

// Shows the canvas in columns x0 to x1 - 1 of row y of o, the canvas row
// being c: each pixel the index of its colour.
void showpiece(const screens &s, UCHAR *o, const UCHAR *c, SLONG x0, SLONG x1, bool background)
{
    if (x0 >= x1)
        return;
    if (background || s.block < 0) {
        if (bybackground & UNKNOWN)
            bybackground = find(s, s.background);
        memset(o + x0, bybackground & 0xFF, static_cast<size_t>(x1 - x0));
        if (bybackground & NEAREST)
            nearest += x1 - x0;
        return;
    }
    SQUAD near = 0;
    for (SLONG x = x0; x < x1; x++) {
        USHORT v = byindex[c[x]];
        if (v & UNKNOWN)
            v = byindex[c[x]] = find(s, canvaspal[c[x]]);
        o[x] = static_cast<UCHAR>(v);
        near += v >> 8;
    }
    nearest += near;
}

// The canvas in columns x0 to x1 - 1 of row y, the cleared rectangle in
// the background colour, in order from the left.
void showcanvas(const screens &s, UCHAR *o, const UCHAR *c, SLONG y, SLONG x0, SLONG x1)
{
    const area &r = s.cleared;
    if (y < r.y0 || y >= r.y1 || r.x0 >= r.x1) {
        showpiece(s, o, c, x0, x1, false);
        return;
    }
    SLONG a = r.x0 > x0 ? r.x0 : x0;
    SLONG b = r.x1 < x1 ? r.x1 : x1;
    if (a >= b) {
        showpiece(s, o, c, x0, x1, false);
        return;
    }
    showpiece(s, o, c, x0, a, false);
    showpiece(s, o, c, a, b, true);
    showpiece(s, o, c, b, x1, false);
}

// Composes screen row y in o: the drawn pixels a to b - 1 stay (but those
// of the transparent index, when holes), the rest shows the canvas.
void composerow(const screens &s, UCHAR *o, const UCHAR *c, SLONG y, SLONG a, SLONG b, bool holes)
{
    showcanvas(s, o, c, y, 0, a);
    if (holes) {
        SLONG x = a;
        while (x < b) {
            if (o[x] != s.d.index) {
                x++;
                continue;
            }
            SLONG e = x;
            while (e < b && o[e] == s.d.index)
                e++;
            showcanvas(s, o, c, y, x, e);
            x = e;
        }
    }
    showcanvas(s, o, c, y, b, s.width);
}

// Marks the indices of n pixels drawn on the screen.
void mark(screens &s, const UCHAR *b, SLONG n)
{
    for (SLONG i = 0; i < n; i++)
        s.used[b[i]] = 1;
}

// When the indices went straight to the pixel block, which of them were
// drawn is read back, for a block that the canvas completes.
void markwhole(screens &s)
{
    SQUAD at = rowat(s, s.at, 0);
    for (SQUAD done = 0; done < s.got;) {
        SLONG n = s.got - done < BATCH ? static_cast<SLONG>(s.got - done) : BATCH;
        readback(s, rows, n, at + done);
        mark(s, rows, n);
        done += n;
    }
}

// Shows the canvas wherever the image drew nothing, rows from the top in
// batches, each row that shows some of it read back and written again.
void compose(screens &s, bool holes)
{
    const SLONG w = s.width;
    const SLONG batch = BATCH / w;
    if (s.block >= 0)
        readback(s, reinterpret_cast<UCHAR *>(canvaspal), sizeof canvaspal, s.block);
    for (SLONG y0 = 0; y0 < s.height; y0 += batch) {
        SLONG y1 = y0 + batch < s.height ? y0 + batch : s.height;
        bool drawn = false;
        bool shown = false;
        for (SLONG y = y0; y < y1; y++) {
            SLONG a, b;
            drawnspan(s, y, a, b);
            drawn = drawn || a < b;
            shown = shown || holes || a > 0 || b < w;
        }
        if (!shown)
            continue;
        SLONG n = (y1 - y0) * w;
        if (drawn)
            readback(s, rows, n, rowat(s, s.at, y0));
        if (s.block >= 0)
            readback(s, canvas, n, rowat(s, s.block, y0));
        for (SLONG y = y0; y < y1; y++) {
            SLONG a, b;
            drawnspan(s, y, a, b);
            SLONG o = (y - y0) * w;
            composerow(s, rows + o, canvas + o, y, a, b, holes && a < b);
        }
        hio::_pwrite(s.w, rows, n, rowat(s, s.at, y0));
    }
}

// The part of the screen that area x0..x1, y0..y1 covers.
area clip(const screens &s, SLONG x0, SLONG y0, SLONG x1, SLONG y1)
{
    area r = {x0, y0, x1 < s.width ? x1 : s.width, y1 < s.height ? y1 : s.height};
    return r;
}

}  // namespace

void SCREENSTART(screens &s, SSHORT w, USHORT width, USHORT height, RGB background)
{
    s.w = w;
    s.width = width;
    s.height = height;
    s.background = background;
    s.next = 0;
    s.block = -1;
    s.cleared = area{0, 0, 0, 0};
}

void SCREENBEGIN(screens &s, const frame &d)
{
    s.d = d;
    s.at = s.next;
    s.got = 0;
    s.whole = d.l == 0 && d.t == 0 && d.w == s.width && d.h == s.height && !d.interlaced &&
              !d.transparent;
    memset(s.used, 0, sizeof s.used);
}

void SCREENPUT(void *context, const UCHAR *b, SLONG n)
{
    screens &s = *static_cast<screens *>(context);
    const frame &d = s.d;
    SQUAD all = static_cast<SQUAD>(d.w) * d.h;
    if (n > all - s.got)
        n = static_cast<SLONG>(all - s.got);
    if (n <= 0)
        return;
    if (s.whole) {
        hio::_pwrite(s.w, b, n, rowat(s, s.at, 0) + s.got);
        s.got += n;
        return;
    }
    // Row by row; pieces that follow each other both here and in the file
    // (whole rows of an image as wide as the screen) go in one write.
    const UCHAR *from = b;
    SLONG len = 0;
    SQUAD to = 0;
    while (n > 0) {
        SQUAD r = s.got / d.w;
        SLONG c = static_cast<SLONG>(s.got % d.w);
        SLONG k = d.w - c < n ? d.w - c : n;
        SLONG y = d.t + displayrow(d, r);
        SLONG x = d.l + c;
        if (y < s.height && x < s.width) {
            SLONG m = x + k <= s.width ? k : s.width - x;
            mark(s, b, m);
            SQUAD at = rowat(s, s.at, y) + x;
            if (len > 0 && (b != from + len || at != to + len)) {
                hio::_pwrite(s.w, from, len, to);
                len = 0;
            }
            if (len == 0) {
                from = b;
                to = at;
            }
            len += m;
        }
        b += k;
        n -= k;
        s.got += k;
    }
    if (len > 0)
        hio::_pwrite(s.w, from, len, to);
}

SQUAD SCREENEND(screens &s, const PALETTE map, SSHORT size)
{
    const frame &d = s.d;
    mapsize = size;
    memcpy(pal, map, sizeof pal);
    memset(pal + size, 0, sizeof(RGB) * static_cast<size_t>(256 - size));
    nearest = 0;
    SQUAD pixels = static_cast<SQUAD>(s.width) * s.height;
    if (pixels > 0 && !(s.whole && s.got == pixels)) {
        if (s.whole)
            markwhole(s);
        // A transparent pixel is not drawn, so its index is not one that
        // a drawn pixel uses.
        bool holes = d.transparent && s.used[d.index];
        if (d.transparent)
            s.used[d.index] = 0;
        nextras = 0;
        freefrom = size;
        for (USHORT &v : byindex)
            v = UNKNOWN;
        bybackground = UNKNOWN;
        compose(s, holes);
    }
    hio::_pwrite(s.w, pal, PALBYTES, s.at);
    s.next = s.at + PALBYTES + pixels;
    // The next image's canvas.  Disposal 3 leaves it as it was.
    if (d.disposal == 2) {
        s.block = s.at;
        s.cleared = clip(s, d.l, d.t, static_cast<SLONG>(d.l) + d.w, static_cast<SLONG>(d.t) + d.h);
    } else if (d.disposal != 3) {
        s.block = s.at;
        s.cleared = area{0, 0, 0, 0};
    }
    return nearest;
}
