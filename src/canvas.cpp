// The DAT file as the store of --screens (canvas.h).
//
// A block is DATBLOCKSIZE bytes at a place known in advance, so the pixels
// are written before the palette block, which the canvas completes last.
// Writing the kept indices at their places on the screen as they come
// would cost a write for each row, into pages of the file not yet
// written, several times slower than keeping them and making the block
// row by row.
#include "canvas.h"

#include <string.h>

#include "datfile.h"
#include "platform.h"

namespace {

// The image's indices in memory: while it decodes, those not yet written
// (to its pixel block, or past it); once it is decoded, those of the rows
// being made, kept here or read back.  An image of no more than HELD
// indices on the screen (most frames of an animation) needs no room in
// the file.  The file system spends much less on a few large writes than
// on many small ones into pages it has to allocate.
const SLONG HELD = 131072;
UCHAR indices[HELD];

// Room on the disk is set aside ahead of the block's writes, RESERVE
// bytes at a time: a file system that allocates the blocks in one call
// spends less than when it allocates them page by page as the writes
// come.  A run that fails part way leaves at most this much set aside
// past the end of the file.
const SQUAD RESERVE = static_cast<SQUAD>(4) << 20;

// Sets aside the room of the block up to position end, or to the block's
// end when that comes first; nothing more once a write has failed (a full
// disk, the file size limit), since the rest of the block will fail too.
void ahead(canvasstore &c, SQUAD end)
{
    const SQUAD last = c.scratch;
    if (end > last)
        end = last;
    while (c.reserved < end && !hio::_ioerr(c.w)) {
        SQUAD n = last - c.reserved < RESERVE ? last - c.reserved : RESERVE;
        hio::_reserve(c.w, c.reserved, n);
        c.reserved += n;
    }
}

// Reads n bytes at `at` of the DAT file into b; what is not there (past
// the end, or not read for a failing disk, which the run reports) is 0.
void readback(const canvasstore &c, UCHAR *b, SLONG n, SQUAD at)
{
    SLONG got = hio::_pread(c.w, b, n, at);
    if (got < 0)
        got = 0;
    memset(b + got, 0, static_cast<size_t>(n - got));
}

// Where the held indices go: into the pixel block, or past it.
SQUAD heldat(const canvasstore &c)
{
    return c.whole ? DATROWAT(c.at, c.width, 0) + c.written : c.scratch + c.written;
}

// Writes the held indices.
void writeheld(canvasstore &c)
{
    if (c.held == 0)
        return;
    SQUAD at = heldat(c);
    if (c.whole)
        ahead(c, at + c.held);
    hio::_pwrite(c.w, indices, c.held, at);
    c.written += c.held;
    c.held = 0;
}

// Of the rows of one pass that begins at display row `first` and takes
// every `step`-th, how many lie above display row `shown`.
SLONG onscreen(SLONG shown, SLONG first, SLONG step)
{
    return shown > first ? (shown - first + step - 1) / step : 0;
}

// Reads count kept rows from kept row `first` on into indices, ending
// before `put`.
void readrun(const canvasstore &c, SLONG put, SLONG first, SLONG count)
{
    SLONG n = count * c.cut;
    readback(c, indices + (put - n), n, c.scratch + static_cast<SQUAD>(first) * c.cut);
}

// Copies the block at `from` to `to`, a block apart.
void copyblock(canvasstore &c, SQUAD from, SQUAD to)
{
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    for (SQUAD done = 0; done < size;) {
        SLONG n = size - done < HELD ? static_cast<SLONG>(size - done) : HELD;
        readback(c, indices, n, from + done);
        hio::_pwrite(c.w, indices, n, to + done);
        done += n;
    }
}

// Where the blocks that must stay end: the image's, and the canvas when
// it lies past the blocks kept.
SQUAD liveend(const canvasstore &c)
{
    SQUAD end = c.at + DATBLOCKSIZE(c.width, c.height);
    SQUAD canvas = c.canvas >= c.kept ? c.canvas + DATBLOCKSIZE(c.width, c.height) : 0;
    return canvas > end ? canvas : end;
}

}  // namespace

SQUAD STREAMROW(const frame &d, SLONG y)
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

SQUAD KEPTROW(const frame &d, USHORT height, SQUAD r)
{
    SLONG shown = height > d.t ? height - d.t : 0;  // display rows on the screen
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

void CANVASSTART(canvasstore &c, SSHORT w, USHORT width, USHORT height)
{
    c = canvasstore{};
    c.w = w;
    c.width = width;
    c.height = height;
}

void CANVASBEGIN(canvasstore &c, const frame &d)
{
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    c.at = c.kept;
    if (c.canvas == c.kept && d.kept) {
        copyblock(c, c.canvas, c.kept + size);
        c.canvas = c.kept + size;
    } else if (c.canvas == c.kept) {
        c.at = c.kept + size;
    }
    c.scratch = liveend(c);
    c.whole = d.l == 0 && d.t == 0 && d.w == c.width && d.h == c.height && !d.interlaced &&
              !d.transparent;
    SLONG columns = d.l < c.width ? c.width - d.l : 0;  // columns on the screen from d.l
    c.cut = d.w < columns ? d.w : columns;
    c.held = 0;
    c.written = 0;
    c.reserved = c.at;
    c.inmemory = false;
}

void CANVASPUT(canvasstore &c, const UCHAR *b, SLONG n)
{
    while (n > 0) {
        SLONG k = HELD - c.held < n ? HELD - c.held : n;
        memcpy(indices + c.held, b, static_cast<size_t>(k));
        c.held += k;
        b += k;
        n -= k;
        if (c.held == HELD)
            writeheld(c);
    }
}

void CANVASDECODED(canvasstore &c)
{
    c.inmemory = !c.whole && c.written == 0;
    if (!c.inmemory)
        writeheld(c);
}

SLONG CANVASINDICES(canvasstore &c, SQUAD done, const UCHAR *&b)
{
    const SQUAD all = c.inmemory ? c.held : c.written;
    SLONG n = all - done < HELD ? static_cast<SLONG>(all - done) : HELD;
    if (n <= 0)
        return 0;
    b = indices;
    if (c.inmemory)
        b = indices + done;
    else if (c.whole)
        readback(c, indices, n, DATROWAT(c.at, c.width, 0) + done);
    else
        readback(c, indices, n, c.scratch + done);
    return n;
}

// The stored rows that follow each other are read in one read: all of
// them for an image that is not interlaced, one run for each of the four
// passes for one that is.
const UCHAR *CANVASKEPTROWS(canvasstore &c, const SLONG *r, SLONG n, SLONG *at)
{
    if (c.inmemory) {
        for (SLONG i = 0; i < n; i++)
            if (r[i] >= 0)
                at[i] = r[i] * c.cut;
        return indices;
    }
    SLONG put = 0;    // bytes of indices filled
    SLONG first = -1; // the run being gathered: its first kept row
    SLONG count = 0;  // and how many
    for (SLONG i = 0; i < n; i++) {
        if (r[i] < 0)
            continue;
        if (first >= 0 && r[i] != first + count) {
            readrun(c, put, first, count);
            first = -1;
        }
        if (first < 0) {
            first = r[i];
            count = 0;
        }
        at[i] = put;
        put += c.cut;
        count++;
    }
    if (first >= 0)
        readrun(c, put, first, count);
    return indices;
}

void CANVASPALETTE(const canvasstore &c, PALETTE p)
{
    readback(c, reinterpret_cast<UCHAR *>(p), static_cast<SLONG>(DATPALBYTES), c.canvas);
}

void CANVASROWS(const canvasstore &c, UCHAR *b, SLONG y, SLONG n)
{
    readback(c, b, n, DATROWAT(c.canvas, c.width, y));
}

const UCHAR *CANVASOWNROWS(canvasstore &c, SLONG y, SLONG n)
{
    readback(c, indices, n, DATROWAT(c.at, c.width, y));
    return indices;
}

void CANVASWRITE(canvasstore &c, const UCHAR *b, SLONG y, SLONG n)
{
    SQUAD at = DATROWAT(c.at, c.width, y);
    ahead(c, at + n);
    hio::_pwrite(c.w, b, n, at);
}

SQUAD CANVASEND(canvasstore &c, const PALETTE p, bool kept)
{
    hio::_pwrite(c.w, p, static_cast<SLONG>(DATPALBYTES), c.at);
    const SQUAD end = c.at + DATBLOCKSIZE(c.width, c.height);
    if (kept)
        c.kept = end;
    if (!c.whole && c.written > 0)
        (void)hio::_cut(c.w, liveend(c));
    return end;
}

void CANVASTAKE(canvasstore &c)
{
    c.canvas = c.at;
}

SQUAD CANVASFINISH(canvasstore &c, bool keeplast)
{
    if (keeplast) {
        if (c.at != c.kept)
            copyblock(c, c.at, c.kept);
        c.kept += DATBLOCKSIZE(c.width, c.height);
    }
    (void)hio::_cut(c.w, c.kept);
    return c.kept;
}
