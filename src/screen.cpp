// The screens of --screens (screen.h).
//
// An image that covers the screen exactly, opaque and not interlaced, is
// decoded straight into its pixel block, as without --screens.  Any other
// image is made in two passes.  While it decodes, its indices are kept in
// stream order, in memory when they fit, else right past its block in
// large writes (SCREENPUT): only the columns and rows that lie on the
// screen, so that the file never grows past the blocks by more than one
// screen.
// Once it is decoded, its block is made row by row from the top, in
// batches of rows (SCREENEND): the rows' indices taken from where they
// were kept (the rows of an interlaced image from their four passes), the
// canvas rows beside them, and the canvas colours given indices of the
// image's palette block as they come.  Rows the image leaves alone, on a
// canvas whose indices mostly show themselves, are copied as they stand.
// Kept indices in the file are then cut off it again.  Writing the indices
// at their places on the screen as they come would cost a write for each
// row, into pages of the file not yet written, several times slower.
//
// Colours, not indices, carry over: the canvas is an earlier block, whose
// own palette gives each pixel's colour.  A block is 768 + width * height
// bytes at a place known in advance, so the pixels can be written before
// the palette block, which the canvas completes last.
#include "screen.h"

#include <string.h>

#include "platform.h"

namespace {

const SQUAD PALBYTES = static_cast<SQUAD>(sizeof(PALETTE));

// The rows made at a time: at least one of the widest screen, and at
// most MAXROWS.
const SLONG BATCH = 65536;
const SLONG MAXROWS = 1024;
// One area of static storage in four parts of BATCH bytes.  Rows of the
// canvas that are copied as they stand pass through the first two at
// once, the indices of an image that goes straight to its pixel block
// through all four: the file system spends much less on a few large
// writes than on many small ones into pages it has to allocate.
UCHAR room[4 * BATCH];
const SLONG LARGE = 2 * BATCH;       // the first two parts
const SLONG KEEP = 2 * BATCH;        // the last two
UCHAR *const rows = room;            // the image's block, composed
UCHAR *const canvas = room + BATCH;  // the canvas block's rows beside them
UCHAR *const keep = room + LARGE;    // indices waiting to be kept
// The image's indices of those rows as read back from the file, where
// they are when they did not all fit into keep, which then holds nothing.
UCHAR *const drawn = keep;
SLONG waiting;
SLONG gathered;        // indices of an image that goes straight to its block, in room
// All the indices kept fit into keep, which then holds them: an image of
// no more than KEEP indices on the screen (most frames of an animation)
// needs no room in the file, and its rows are taken from keep itself.
bool inkeep;
const UCHAR *drawnrows;  // drawn or keep
SLONG drawnat[MAXROWS];  // where each row's indices are in it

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
UCHAR produced[256];  // 1 for each entry a canvas colour was shown with
// Every index that the canvas block can hold is shown with the map's
// entry of its colour, and all but at most MAXODD of them as themselves:
// the canvas is then copied as it stands and those few are changed where
// they are.  An index whose colour a lower entry has too (a map with the
// same colour twice at 6 bits) is one; it comes back with every image
// that draws with it.
bool samecanvas;
const SLONG MAXODD = 4;
SLONG nodd;           // the canvas indices not shown as themselves
UCHAR recode[256];    // for each canvas index, the entry that shows it
bool drawnknown;      // used holds the drawn pixels' indices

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

// Room on the disk is set aside ahead of the block's writes, RESERVE
// bytes at a time: a file system that allocates the blocks in one call
// spends less than when it allocates them page by page as the writes
// come.  A run that fails part way leaves at most this much set aside
// past the end of the file.
const SQUAD RESERVE = static_cast<SQUAD>(4) << 20;

// Sets aside the room of the block up to position end, or to the block's
// end when that comes first; nothing more once a write has failed (a full
// disk, the file size limit), since the rest of the block will fail too.
void ahead(screens &s, SQUAD end)
{
    const SQUAD last = s.scratch;
    if (end > last)
        end = last;
    while (s.reserved < end && !hio::_ioerr(s.w)) {
        SQUAD n = last - s.reserved < RESERVE ? last - s.reserved : RESERVE;
        hio::_reserve(s.w, s.reserved, n);
        s.reserved += n;
    }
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

// Of the rows of one pass that begins at display row `first` and takes
// every `step`-th, how many lie on the screen.
SLONG onscreen(SLONG shown, SLONG first, SLONG step)
{
    return shown > first ? (shown - first + step - 1) / step : 0;
}

// Where among the kept rows the stored row r is, or -1 when it falls below
// the screen and is not kept.  The rows on the screen are the first of
// each pass, so the kept rows follow each other in stream order.
SQUAD keptrow(const screens &s, SQUAD r)
{
    const frame &d = s.d;
    SLONG shown = s.height > d.t ? s.height - d.t : 0;  // display rows on the screen
    if (shown > d.h)
        shown = d.h;
    if (!d.interlaced)
        return r < shown ? r : -1;
    const SLONG first[4] = {0, 4, 2, 1};
    const SLONG step[4] = {8, 8, 4, 2};
    SQUAD before = 0;
    for (SLONG p = 0; p < 4; p++) {
        SLONG n = onscreen(d.h, first[p], step[p]);
        if (r < n) {
            SLONG k = onscreen(shown, first[p], step[p]);
            return r < k ? before + r : -1;
        }
        r -= n;
        before += onscreen(shown, first[p], step[p]);
    }
    return -1;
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
    SLONG n = left < s.cut ? static_cast<SLONG>(left) : s.cut;
    a = d.l;
    b = d.l + n;
}

// Changes the canvas indices not shown as themselves among the n bytes
// at o, copied from the canvas, to the entries that show them.  One pass
// through recode, so that each pixel is changed once: changing the odd
// indices one after another would take a pixel through two changes when
// one's entry is another's index (a map with the canvas colours swapped).
void recodeodd(UCHAR *o, SLONG n)
{
    if (nodd == 0)
        return;
    for (SLONG i = 0; i < n; i++)
        o[i] = recode[o[i]];
}

// The entry that shows the background colour, found the first time.
USHORT background(const screens &s)
{
    if (bybackground & UNKNOWN) {
        bybackground = find(s, s.background);
        produced[bybackground & 0xFF] = 1;
    }
    return bybackground;
}

// The entry that shows canvas index i, found the first time.
USHORT shown(const screens &s, UCHAR i)
{
    USHORT v = byindex[i];
    if (v & UNKNOWN) {
        v = byindex[i] = find(s, canvaspal[i]);
        produced[v & 0xFF] = 1;
    }
    return v;
}

// Shows the canvas in columns x0 to x1 - 1 of row y of o, the canvas row
// being c: each pixel the index of its colour.
void showpiece(const screens &s, UCHAR *o, const UCHAR *c, SLONG x0, SLONG x1, bool bg)
{
    if (x0 >= x1)
        return;
    if (bg || s.block < 0) {
        USHORT v = background(s);
        memset(o + x0, v & 0xFF, static_cast<size_t>(x1 - x0));
        nearest += static_cast<SQUAD>(v >> 8) * (x1 - x0);
        return;
    }
    if (samecanvas) {
        memcpy(o + x0, c + x0, static_cast<size_t>(x1 - x0));
        return;
    }
    SQUAD near = 0;
    for (SLONG x = x0; x < x1; x++) {
        USHORT v = shown(s, c[x]);
        o[x] = static_cast<UCHAR>(v);
        near += v >> 8;
    }
    nearest += near;
}

// Puts c[i] where o[i] is t, for i below n: in groups of LANES pixels
// with a fixed count, a loop the compiler makes into vector instructions,
// since an optimised animation often has a frame of the screen's size
// that is mostly transparent.
void fillholes(UCHAR *o, const UCHAR *c, SLONG n, UCHAR t)
{
    const SLONG LANES = 32;
    SLONG i = 0;
    for (; i + LANES <= n; i += LANES) {
        UCHAR a[LANES];
        UCHAR b[LANES];
        memcpy(a, o + i, sizeof a);
        memcpy(b, c + i, sizeof b);
        for (SLONG j = 0; j < LANES; j++)
            a[j] = a[j] == t ? b[j] : a[j];
        memcpy(o + i, a, sizeof a);
    }
    for (; i < n; i++)
        o[i] = o[i] == t ? c[i] : o[i];
}

// As showpiece, but only in the pixels that hold the transparent index:
// one loop over the pixels, since a transparent index left where the
// image did not change (as optimised animations do) comes in short runs.
void showholes(const screens &s, UCHAR *o, const UCHAR *c, SLONG x0, SLONG x1, bool bg)
{
    const UCHAR t = s.d.index;
    if (samecanvas && !bg) {
        fillholes(o + x0, c + x0, x1 - x0, t);
        return;
    }
    SQUAD near = 0;
    for (SLONG x = x0; x < x1; x++) {
        if (o[x] != t)
            continue;
        USHORT v = bg || s.block < 0 ? background(s) : shown(s, c[x]);
        o[x] = static_cast<UCHAR>(v);
        near += v >> 8;
    }
    nearest += near;
}

// Shows the canvas in columns x0 to x1 - 1 of row y (only where the
// transparent index is, when holes), the cleared rectangle in the
// background colour, in order from the left.
void showcanvas(const screens &s, UCHAR *o, const UCHAR *c, SLONG y, SLONG x0, SLONG x1, bool holes)
{
    void (*show)(const screens &, UCHAR *, const UCHAR *, SLONG, SLONG, bool) =
        holes ? showholes : showpiece;
    const area &r = s.cleared;
    SLONG a = r.x0 > x0 ? r.x0 : x0;
    SLONG b = r.x1 < x1 ? r.x1 : x1;
    if (y < r.y0 || y >= r.y1 || a >= b) {
        show(s, o, c, x0, x1, false);
        return;
    }
    show(s, o, c, x0, a, false);
    show(s, o, c, a, b, true);
    show(s, o, c, b, x1, false);
}

// Composes screen row y in o: the drawn pixels a to b - 1 stay (but those
// of the transparent index, when holes), the rest shows the canvas.
void composerow(const screens &s, UCHAR *o, const UCHAR *c, SLONG y, SLONG a, SLONG b, bool holes)
{
    showcanvas(s, o, c, y, 0, a, false);
    if (holes)
        showcanvas(s, o, c, y, a, b, true);
    showcanvas(s, o, c, y, b, s.width, false);
}

// n of the kept indices from the at-th on, into b; 0 where none is.
void fetch(const screens &s, UCHAR *b, SLONG n, SQUAD at)
{
    if (!inkeep) {
        readback(s, b, n, s.scratch + at);
        return;
    }
    SLONG k = at < waiting ? waiting - static_cast<SLONG>(at) : 0;
    if (k > n)
        k = n;
    if (k > 0)
        memcpy(b, keep + at, static_cast<size_t>(k));
    memset(b + k, 0, static_cast<size_t>(n - k));
}

// Marks the indices of n pixels drawn on the screen.
void mark(screens &s, const UCHAR *b, SLONG n)
{
    for (SLONG i = 0; i < n; i++)
        s.used[b[i]] = 1;
}

// The highest of top and the n indices at b.  Of each LANES bytes in a
// row the highest is gathered lane by lane, a loop the compiler makes
// into vector instructions: this runs over every index decoded.
SLONG highest(const UCHAR *b, SLONG n, SLONG top)
{
    const SLONG LANES = 32;
    UCHAR lane[LANES] = {};
    SLONG i = 0;
    for (; i + LANES <= n; i += LANES)
        for (SLONG j = 0; j < LANES; j++)
            lane[j] = b[i + j] > lane[j] ? b[i + j] : lane[j];
    for (; i < n; i++)
        top = b[i] > top ? b[i] : top;
    for (UCHAR v : lane)
        top = v > top ? v : top;
    return top;
}

// Which indices the drawn pixels use, read back from where they are: the
// pixel block itself when they went straight there, else where they were
// kept, which is only pixels on the screen.
void markdrawn(screens &s)
{
    if (s.whole) {
        SQUAD at = rowat(s, s.at, 0);
        for (SQUAD done = 0; done < s.got;) {
            SLONG n = s.got - done < BATCH ? static_cast<SLONG>(s.got - done) : BATCH;
            readback(s, rows, n, at + done);
            mark(s, rows, n);
            done += n;
        }
        return;
    }
    const SQUAD all = inkeep ? waiting : s.kept;
    for (SQUAD done = 0; done < all;) {
        SLONG n = all - done < BATCH ? static_cast<SLONG>(all - done) : BATCH;
        fetch(s, rows, n, done);
        mark(s, rows, n);
        done += n;
    }
}

// Finds the kept indices of rows y0 to y1 - 1 of the screen in keep,
// each row's at drawnat.
void keptrows(const screens &s, SLONG y0, SLONG y1)
{
    drawnrows = keep;
    for (SLONG y = y0; y < y1; y++) {
        SLONG a = 0;
        SLONG b = 0;
        drawnspan(s, y, a, b);
        if (a < b)
            drawnat[y - y0] = static_cast<SLONG>(keptrow(s, streamrow(s.d, y - s.d.t))) * s.cut;
    }
}

// Reads the kept indices of rows y0 to y1 - 1 of the screen into drawn,
// each row's at drawnat: the stored rows that follow each other in one
// read (all of them for an image that is not interlaced, one run for each
// of the four passes for one that is).
void readdrawn(const screens &s, SLONG y0, SLONG y1)
{
    if (inkeep) {
        keptrows(s, y0, y1);
        return;
    }
    drawnrows = drawn;
    SLONG put = 0;      // bytes of drawn filled
    SQUAD first = -1;   // the run being gathered: its first kept row
    SLONG count = 0;    // and how many
    for (SLONG y = y0; y < y1; y++) {
        SLONG a = 0;
        SLONG b = 0;
        drawnspan(s, y, a, b);
        if (a >= b)
            continue;
        SQUAD r = keptrow(s, streamrow(s.d, y - s.d.t));
        if (first >= 0 && r != first + count) {
            SLONG n = count * s.cut;
            fetch(s, drawn + (put - n), n, first * s.cut);
            first = -1;
        }
        if (first < 0) {
            first = r;
            count = 0;
        }
        drawnat[y - y0] = put;
        put += s.cut;
        count++;
    }
    if (first >= 0) {
        SLONG n = count * s.cut;
        fetch(s, drawn + (put - n), n, first * s.cut);
    }
}

// Whether every index the canvas block can hold is shown with the
// lowest map entry of its colour, and at most MAXODD with another entry
// than itself (samecanvas).  Order does not matter for colours the map
// has, so those found are kept in byindex.  The map's first entry of each
// colour is found through a small hash of the 18-bit colours.
bool sameindices(const screens &s)
{
    const ULONG SLOTS = 1024;
    static ULONG key[SLOTS];     // colour + 1, 0 for an empty slot
    static UCHAR entry[SLOTS];
    memset(key, 0, sizeof key);
    for (SLONG i = 0; i < mapsize; i++) {
        ULONG k = (static_cast<ULONG>(pal[i].r) << 12 | static_cast<ULONG>(pal[i].g) << 6 | pal[i].b) + 1;
        ULONG h = (k * 2654435761U) >> 22;
        while (key[h] != 0 && key[h] != k)
            h = (h + 1) % SLOTS;
        if (key[h] == 0) {
            key[h] = k;
            entry[h] = static_cast<UCHAR>(i);
        }
    }
    nodd = 0;
    for (SLONG c = 0; c < 256; c++) {
        recode[c] = static_cast<UCHAR>(c);
        if (!s.present[c])
            continue;
        const RGB &v = canvaspal[c];
        ULONG k = (static_cast<ULONG>(v.r) << 12 | static_cast<ULONG>(v.g) << 6 | v.b) + 1;
        ULONG h = (k * 2654435761U) >> 22;
        while (key[h] != 0 && key[h] != k)
            h = (h + 1) % SLOTS;
        if (key[h] == 0)
            return false;
        if (entry[h] != c) {
            if (nodd == MAXODD)
                return false;
            nodd++;
            recode[c] = entry[h];
        }
        byindex[c] = entry[h];
        produced[entry[h]] = 1;
    }
    return true;
}


// Whether screen row y is the canvas block's row as it stands: the
// canvas's indices are shown as themselves, the image has drawn nothing
// in it, and no cleared rectangle crosses it.
bool untouched(const screens &s, SLONG y)
{
    if (!samecanvas)
        return false;
    const area &r = s.cleared;
    if (r.x0 < r.x1 && y >= r.y0 && y < r.y1)
        return false;
    SLONG a = 0;
    SLONG b = 0;
    drawnspan(s, y, a, b);
    return a >= b;
}

// Copies the untouched rows from y0 on (above and below a small image,
// most of the screen) from the canvas block as they stand, LARGE bytes at
// a time.  Returns the row after those copied, y0 when row y0 is not
// untouched.
SLONG copyrows(screens &s, SLONG y0)
{
    const SLONG most = LARGE / s.width;
    SLONG y1 = y0;
    while (y1 < s.height && y1 - y0 < most && untouched(s, y1))
        y1++;
    if (y1 == y0)
        return y0;
    SLONG n = (y1 - y0) * s.width;
    readback(s, room, n, rowat(s, s.block, y0));
    recodeodd(room, n);
    ahead(s, rowat(s, s.at, y0) + n);
    hio::_pwrite(s.w, room, n, rowat(s, s.at, y0));
    return y1;
}

// Makes the screen, rows from the top in batches: the drawn pixels where
// the image has them (those of the transparent index left out, when
// holes), the canvas everywhere else.
void compose(screens &s, bool holes)
{
    const SLONG w = s.width;
    SLONG batch = BATCH / w;
    if (s.cut > 0 && BATCH / s.cut < batch)
        batch = BATCH / s.cut;
    if (batch > MAXROWS)
        batch = MAXROWS;
    samecanvas = false;
    if (s.block >= 0) {
        readback(s, reinterpret_cast<UCHAR *>(canvaspal), sizeof canvaspal, s.block);
        samecanvas = sameindices(s);
    }
    for (SLONG y0 = 0; y0 < s.height;) {
        SLONG next = copyrows(s, y0);
        if (next > y0) {
            y0 = next;
            continue;
        }
        SLONG y1 = y0 + batch < s.height ? y0 + batch : s.height;
        SLONG n = (y1 - y0) * w;
        if (s.whole)
            readback(s, rows, n, rowat(s, s.at, y0));
        else
            readdrawn(s, y0, y1);
        if (s.block >= 0)
            readback(s, canvas, n, rowat(s, s.block, y0));
        if (samecanvas)
            recodeodd(canvas, n);
        for (SLONG y = y0; y < y1; y++) {
            SLONG a = 0;
            SLONG b = 0;
            drawnspan(s, y, a, b);
            const SLONG at = (y - y0) * w;
            UCHAR *o = rows + at;
            if (a < b && !s.whole)
                memcpy(o + a, drawnrows + drawnat[y - y0], static_cast<size_t>(b - a));
            composerow(s, o, canvas + at, y, a, b, holes && a < b);
        }
        ahead(s, rowat(s, s.at, y0) + n);
        hio::_pwrite(s.w, rows, n, rowat(s, s.at, y0));
        y0 = y1;
    }
}

// Writes the indices gathered in room to the image's pixel block, which
// they go straight to.
void flushwhole(screens &s)
{
    if (gathered == 0)
        return;
    SQUAD at = rowat(s, s.at, 0) + s.got - gathered;
    ahead(s, at + gathered);
    hio::_pwrite(s.w, room, gathered, at);
    gathered = 0;
}

// Gathers n indices of an image that goes straight to its pixel block,
// written in writes of all room.
void gatherwhole(screens &s, const UCHAR *b, SLONG n)
{
    const SLONG all = static_cast<SLONG>(sizeof room);
    while (n > 0) {
        SLONG k = all - gathered < n ? all - gathered : n;
        memcpy(room + gathered, b, static_cast<size_t>(k));
        gathered += k;
        s.got += k;
        b += k;
        n -= k;
        if (gathered == all)
            flushwhole(s);
    }
}

// Keeps n indices past the block, in writes of KEEP bytes.
void keepdrawn(screens &s, const UCHAR *b, SLONG n)
{
    while (n > 0) {
        SLONG k = KEEP - waiting < n ? KEEP - waiting : n;
        memcpy(keep + waiting, b, static_cast<size_t>(k));
        waiting += k;
        b += k;
        n -= k;
        if (waiting == KEEP) {
            hio::_pwrite(s.w, keep, waiting, s.scratch + s.kept);
            s.kept += waiting;
            waiting = 0;
        }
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
    s.top = -1;
    s.whole = d.l == 0 && d.t == 0 && d.w == s.width && d.h == s.height && !d.interlaced &&
              !d.transparent;
    s.scratch = s.at + PALBYTES + static_cast<SQUAD>(s.width) * s.height;
    s.reserved = s.at;
    SLONG columns = d.l < s.width ? s.width - d.l : 0;  // columns on the screen from d.l
    s.cut = d.w < columns ? d.w : columns;
    s.kept = 0;
    s.holes = false;
    waiting = 0;
    gathered = 0;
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
        s.top = highest(b, n, s.top);
        gatherwhole(s, b, n);
        return;
    }
    // Of each row on the screen, the columns on the screen.
    while (n > 0) {
        SLONG c = static_cast<SLONG>(s.got % d.w);
        SLONG k = d.w - c < n ? d.w - c : n;
        if (c < s.cut && keptrow(s, s.got / d.w) >= 0) {
            SLONG m = c + k <= s.cut ? k : s.cut - c;
            keepdrawn(s, b, m);
            s.top = highest(b, m, s.top);
            if (d.transparent && !s.holes)
                s.holes = memchr(b, d.index, static_cast<size_t>(m)) != nullptr;
        }
        b += k;
        n -= k;
        s.got += k;
    }
}

SQUAD SCREENEND(screens &s, const PALETTE map, SSHORT size)
{
    const frame &d = s.d;
    mapsize = size;
    memcpy(pal, map, sizeof pal);
    memset(pal + size, 0, sizeof(RGB) * static_cast<size_t>(256 - size));
    nearest = 0;
    flushwhole(s);
    inkeep = s.kept == 0;
    if (!inkeep && waiting > 0) {
        hio::_pwrite(s.w, keep, waiting, s.scratch + s.kept);
        s.kept += waiting;
        waiting = 0;
    }
    SQUAD pixels = static_cast<SQUAD>(s.width) * s.height;
    memset(produced, 0, sizeof produced);
    drawnknown = false;
    if (pixels > 0 && !(s.whole && s.got == pixels)) {
        // The entries past the map that no drawn pixel uses are the ones
        // the canvas colours may take; a transparent pixel is not drawn.
        // Indices kept in memory are looked at all the same: the next
        // image then knows which indices its canvas holds.
        drawnknown = size < 256 || (inkeep && !s.whole);
        if (drawnknown)
            markdrawn(s);
        if (d.transparent)
            s.used[d.index] = 0;
        nextras = 0;
        freefrom = size;
        for (USHORT &v : byindex)
            v = UNKNOWN;
        bybackground = UNKNOWN;
        compose(s, s.holes);
    }
    hio::_pwrite(s.w, pal, PALBYTES, s.at);
    s.next = s.at + PALBYTES + pixels;
    // The kept indices go: the file ends with the block.
    if (s.kept > 0)
        (void)hio::_cut(s.w, s.next);
    // The next image's canvas.  Disposal 3 leaves it as it was.  The
    // indices this block may hold: the entries the canvas was shown with,
    // and the drawn pixels' when they were looked at, else every index up
    // to the highest drawn, which costs no pass over the block.
    if (d.disposal != 3) {
        for (SLONG i = 0; i < 256; i++) {
            bool below = !drawnknown && i <= s.top;
            s.present[i] = static_cast<UCHAR>(s.used[i] | produced[i] | (below ? 1 : 0));
        }
    }
    if (d.disposal == 2) {
        s.block = s.at;
        s.cleared = clip(s, d.l, d.t, static_cast<SLONG>(d.l) + d.w, static_cast<SLONG>(d.t) + d.h);
    } else if (d.disposal != 3) {
        s.block = s.at;
        s.cleared = area{0, 0, 0, 0};
    }
    return nearest;
}

// The screens as an output of the walker (screen.h, output.h).
#include <inttypes.h>
#include <stdio.h>

#include "delzw.h"
#include "report.h"

namespace {

// The screens of the walk, and the logical screen's size.
screens outscreens;
USHORT outwidth = 0;
USHORT outheight = 0;

void outstart(SSHORT w, USHORT width, USHORT height, RGB background)
{
    outwidth = width;
    outheight = height;
    // Each walk's screens start as zero, as the walk's own would.
    outscreens = screens{};
    SCREENSTART(outscreens, w, width, height, background);
}

// How the image is drawn: in place of the warning that it does not cover
// the screen as it stands.
void outbegin(const frame &d, bool & /*warned*/)
{
    if (d.l != 0 || d.t != 0 || d.w != outwidth || d.h != outheight)
        printf("  %dx%d image placed at %d,%d on the %dx%d screen\n", d.w, d.h, d.l, d.t,
               outwidth, outheight);
    if (d.interlaced)
        printf("  interlaced rows put in display order\n");
    SCREENBEGIN(outscreens, d);
}

void outlocalmap(bool & /*warned*/)
{
    printf("  local color map used\n");
}

SQUAD outpixels(SSHORT f, SSHORT n)
{
    pixelsink o = {SCREENPUT, &outscreens};
    return DELZW(f, o, n);
}

// Completes the image's screen in its colour map, and flags the pixels
// shown in a nearest colour.
SQUAD outend(const frame &d, bool &warned)
{
    SQUAD n = SCREENEND(outscreens, d.map, d.size);
    if (n > 0)
        WARN(warned, "  !pixels shown in a nearest color: %" PRId64 "\n", n);
    return outscreens.next;
}

SQUAD outfinish(bool /*keeplast*/)
{
    return outscreens.next;
}

}  // namespace

const output SCREENOUTPUT = {
    true,         // readsmaps
    true,         // composes
    outstart,     // start
    outbegin,     // begin
    outlocalmap,  // localmap
    outpixels,    // pixels
    outend,       // end
    outfinish     // finish
};
