// The DAT file as the store of --screens (canvas.h).
//
// A block is DATBLOCKSIZE bytes at a place known in advance, so the pixels
// are written before the palette block, which the canvas completes last.
// Writing the kept indices at their places on the screen as they come
// would cost a write for each row, into pages of the file not yet
// written, several times slower than keeping them and making the block
// row by row.
//
// Where the kept rows wait.  An image at top t keeps K rows of `cut`
// bytes, K being at most H - t on a screen of W x H; they wait in the last
// K x cut bytes of its own pixel block, kept row k (display row t + k of
// the screen) from byte W x H - (K - k) x cut on.  The block is made from
// the top, a batch of rows at a time, each batch's kept rows read before
// it is written, so when rows up to y1 are written every kept row still
// to come is k >= y1 - t, which begins at or after W x H - (K - y1 + t) x
// cut >= W x H - (H - y1) x W = y1 x W: past every byte written.  This
// holds only for rows kept in display order: an interlaced image's rows
// come in four passes, and in stream order its last pass (every 2nd row
// from 1, half of them) would begin in the middle of the block, under
// rows made early.  Its rows are written where they belong as they come,
// a write for each row once they no longer fit in memory.
#include "canvas.h"

#include <string.h>

#include "datfile.h"
#include "platform.h"

namespace {

// The image's indices in memory: while it decodes, those not yet written
// (to its pixel block, or its kept rows); once it is decoded, those of
// the rows being made, kept here or read back.  An image of no more than
// HELD indices on the screen (most frames of an animation) needs no room
// in the file: they are kept here in display order.  The file system
// spends much less on a few large writes than on many small ones into
// pages it has to allocate.
const SLONG HELD = 131072;
UCHAR indices[HELD];

// The blocks of a small screen, made in memory (canvas.h): slots of one
// block each, slot i holding the block at place at[i] of the file (-1 for
// none).  Among them the canvas block, and the blocks made and not yet
// written, `pending` of them in the slots from `first` on, which are next
// to each other in the file too: the file system spends about half as
// much on one write of four blocks as on four writes of one, and a third
// of that again on writes of a megabyte.  The slots are in `small` (of
// small pages) for the first image; from the second on (an animation) in
// `large`, where one large page holds it, which costs one fault and a
// clearing of the page where its small pages would cost a fault each
// (with small pages only, they stay in `small`).  A still image so takes
// no more memory than its block.  Untouched on a larger screen, so they
// take no memory there.
const SLONG SMALLMIRRORS = 262144;
const SLONG MIRRORS = static_cast<SLONG>(hio::LARGEPAGE);
const SLONG MAXSLOTS = 32;
struct mirrored {
    UCHAR *room = nullptr;  // small or large
    SLONG begun = 0;        // the images begun
    SLONG slots = 0;
    SQUAD at[MAXSLOTS] = {};
    SLONG first = 0;
    SLONG pending = 0;
};
UCHAR small[SMALLMIRRORS];
mirrored slots;

// The room of `large`, twice its size: a large page begins at a multiple
// of its size, and the bytes around the one used are never touched.  (An
// array aligned so in the program's image would put it in a segment of
// its own, whose symbols some debuggers and profilers do not read.)
UCHAR largeroom[2 * MIRRORS];

UCHAR *largepage()
{
    const UQUAD at = reinterpret_cast<UQUAD>(largeroom);
    const UQUAD align = static_cast<UQUAD>(MIRRORS);
    return largeroom + (align - at % align) % align;
}

// The slots of blocks of `size` bytes that `room` bytes hold.
SLONG slotsin(SLONG room, SQUAD size)
{
    SLONG n = static_cast<SLONG>(room / size);
    return n < MAXSLOTS ? n : MAXSLOTS;
}

// At the second image, the slots move to `large` when a large page holds
// it, the blocks they hold with them.
void grow(SQUAD size)
{
    UCHAR *large = largepage();
    if (!hio::_largepages(large, MIRRORS))
        return;
    for (SLONG i = 0; i < slots.slots; i++)
        if (slots.at[i] >= 0)
            memcpy(large + i * size, small + i * size, static_cast<size_t>(size));
    slots.room = large;
    slots.slots = slotsin(MIRRORS, size);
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
void ahead(canvasstore &c, SQUAD end)
{
    const SQUAD last = c.end;
    if (end > last)
        end = last;
    while (c.reserved < end && !hio::_ioerr(c.w)) {
        SQUAD n = last - c.reserved < RESERVE ? last - c.reserved : RESERVE;
        hio::_reserve(c.w, c.reserved, n);
        c.reserved += n;
    }
}

// The bytes of the slot that holds the n bytes at `at` of the file, or
// null when none does.
UCHAR *inmirror(const canvasstore &c, SQUAD at, SQUAD n)
{
    if (!c.mirrored)
        return nullptr;
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    for (SLONG i = 0; i < slots.slots; i++)
        if (slots.at[i] >= 0 && at >= slots.at[i] && at + n <= slots.at[i] + size)
            return slots.room + i * size + (at - slots.at[i]);
    return nullptr;
}

// Writes the blocks made in memory and not yet written, in one write; a
// caught signal then cuts the file after them.
void flush(canvasstore &c)
{
    if (slots.pending == 0)
        return;
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    const SQUAD at = slots.at[slots.first];
    // Room set aside in one call costs the file system much less than
    // room it allocates page by page as the write comes.
    hio::_reserve(c.w, at, slots.pending * size);
    hio::_pwrite(c.w, slots.room + slots.first * size, static_cast<SLONG>(slots.pending * size), at);
    if (!hio::_ioerr(c.w))
        hio::_cutwhenkilled(c.w, at + slots.pending * size);
    slots.pending = 0;
}

// The slot of a new block: the one after those not yet written, unless
// that is past the last or holds the canvas; else, once they are
// written, the first of the longer run of slots on either side of the
// canvas's.
SLONG newslot(canvasstore &c)
{
    SLONG i = slots.first + slots.pending;
    if (slots.pending > 0 && i < slots.slots && slots.at[i] != c.canvas)
        return i;
    flush(c);
    SLONG k = 0;  // the canvas's slot, or past the last
    while (k < slots.slots && (slots.at[k] < 0 || slots.at[k] != c.canvas))
        k++;
    slots.first = k >= slots.slots - 1 - k ? 0 : k + 1;
    return slots.first;
}

// Reads n bytes at `at` of the DAT file into b, from a mirror when one
// holds them; what is not there (past the end, or not read for a failing
// disk, which the run reports) is 0.
void readback(const canvasstore &c, UCHAR *b, SLONG n, SQUAD at)
{
    if (const UCHAR *m = inmirror(c, at, n)) {
        memcpy(b, m, static_cast<size_t>(n));
        return;
    }
    SLONG got = hio::_pread(c.w, b, n, at);
    if (got < 0)
        got = 0;
    memset(b + got, 0, static_cast<size_t>(n - got));
}

// Writes n bytes at `at` of the image's block: into its mirror (where
// they may have been made already, CANVASROOM), or the file, its room set
// aside first.
void store(canvasstore &c, const UCHAR *b, SLONG n, SQUAD at)
{
    if (UCHAR *m = inmirror(c, at, n)) {
        if (m != b)
            memcpy(m, b, static_cast<size_t>(n));
        return;
    }
    ahead(c, at + n);
    hio::_pwrite(c.w, b, n, at);
}

// Where place p of the pixel block, or of the kept rows, is in the file.
SQUAD heldat(const canvasstore &c, SQUAD p)
{
    return c.whole ? DATROWAT(c.at, c.width, 0) + p : c.rowsat + p;
}

// Writes the held indices: into the pixel block, or the kept rows.
void writeheld(canvasstore &c)
{
    if (c.held == 0)
        return;
    store(c, indices, c.held, heldat(c, c.from));
    c.from += c.held;
    c.held = 0;
}

// Holds n indices that go to place p of the pixel block or the kept rows,
// written once HELD are held or the next ones go elsewhere.  A block made
// in memory takes them at once: holding them would be one more copy, in
// pages of its own.
void hold(canvasstore &c, const UCHAR *b, SLONG n, SQUAD p)
{
    if (c.held > 0 && c.from + c.held != p)
        writeheld(c);
    if (c.held == 0)
        c.from = p;
    if (c.held == 0 && inmirror(c, heldat(c, p), n) != nullptr) {
        store(c, b, n, heldat(c, p));
        c.from = p + n;
        return;
    }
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

// Of the rows of one pass that begins at display row `first` and takes
// every `step`-th, how many lie above display row `shown`.
SLONG onscreen(SLONG shown, SLONG first, SLONG step)
{
    return shown > first ? (shown - first + step - 1) / step : 0;
}

// The display row of image d that its stored row r shows.
SLONG displayrow(const frame &d, SQUAD r)
{
    if (!d.interlaced)
        return static_cast<SLONG>(r);
    const SLONG first[4] = {0, 4, 2, 1};
    const SLONG step[4] = {8, 8, 4, 2};
    for (SLONG p = 0; p < 4; p++) {
        SLONG n = onscreen(d.h, first[p], step[p]);
        if (r < n)
            return first[p] + static_cast<SLONG>(r) * step[p];
        r -= n;
    }
    return d.h;
}

// The display rows of image d on a screen `height` rows high.
SLONG shownrows(const frame &d, USHORT height)
{
    SLONG shown = height > d.t ? height - d.t : 0;
    return shown < d.h ? shown : d.h;
}

// Reads count kept rows from kept row `first` on into indices, ending
// before `put`.
void readrun(const canvasstore &c, SLONG put, SLONG first, SLONG count)
{
    SLONG n = count * c.cut;
    readback(c, indices + (put - n), n, c.rowsat + static_cast<SQUAD>(first) * c.cut);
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

// No slot holds the block at `at` any longer: a block not kept there
// before is to be written over.
void forget(SQUAD at)
{
    for (SLONG i = 0; i < slots.slots; i++)
        if (slots.at[i] == at)
            slots.at[i] = -1;
}

// Moves the block at `from`, one not kept, to `to`: in memory its slot
// only takes the new place.
void moveblock(canvasstore &c, SQUAD from, SQUAD to)
{
    for (SLONG i = 0; i < slots.slots; i++)
        if (slots.at[i] == from) {
            forget(to);
            slots.at[i] = to;
            return;
        }
    copyblock(c, from, to);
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
    SLONG y = displayrow(d, r);
    return y < shownrows(d, height) ? y : -1;
}

void CANVASSTART(canvasstore &c, SSHORT w, USHORT width, USHORT height)
{
    c = canvasstore{};
    c.w = w;
    c.width = width;
    c.height = height;
    c.mirrored = DATBLOCKSIZE(width, height) <= CANVASMIRRORED;
    slots = mirrored{};
    slots.room = small;
    if (c.mirrored)
        slots.slots = slotsin(SMALLMIRRORS, DATBLOCKSIZE(width, height));
    for (SQUAD &at : slots.at)
        at = -1;
    hio::_cutwhenkilled(w, 0);
}

void CANVASBEGIN(canvasstore &c, const frame &d)
{
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    c.failed = hio::_ioerr(c.w) != 0;
    c.at = c.kept;
    if (c.canvas == c.kept && d.kept) {
        if (!c.failed)
            moveblock(c, c.canvas, c.kept + size);
        c.canvas = c.kept + size;
    } else if (c.canvas == c.kept) {
        c.at = c.kept + size;
    }
    c.end = c.at + size;
    c.whole = d.l == 0 && d.t == 0 && d.w == c.width && d.h == c.height && !d.interlaced &&
              !d.transparent;
    SLONG columns = d.l < c.width ? c.width - d.l : 0;  // columns on the screen from d.l
    c.cut = d.w < columns ? d.w : columns;
    c.rows = c.cut > 0 ? shownrows(d, c.height) : 0;
    const SQUAD keeps = static_cast<SQUAD>(c.rows) * c.cut;
    c.rowsat = c.end - keeps;
    c.inmemory = !c.whole && keeps <= HELD;
    c.held = 0;
    c.from = 0;
    c.reserved = c.at;
    if (c.mirrored && !c.failed) {
        if (++slots.begun == 2)
            grow(size);
        SLONG i = newslot(c);
        forget(c.at);
        slots.at[i] = c.at;
    }
}

// An image that covers the screen, opaque, has its kept rows where its
// pixel block has them; when they are in the file, nothing else is to be
// made once it is decoded whole.
bool CANVASMADE(const canvasstore &c, const frame &d, SQUAD got)
{
    const bool covers = d.l == 0 && d.t == 0 && d.w == c.width && d.h == c.height && !d.transparent;
    return covers && (c.whole || !c.inmemory) && got == static_cast<SQUAD>(d.w) * d.h;
}

bool CANVASFAILED(const canvasstore &c)
{
    return hio::_ioerr(c.w) != 0;
}

void CANVASPUT(canvasstore &c, const UCHAR *b, SLONG n)
{
    hold(c, b, n, c.from + c.held);
}

void CANVASKEEP(canvasstore &c, const UCHAR *b, SLONG n, SQUAD r, SLONG x)
{
    const SQUAD p = r * c.cut + x;
    if (c.inmemory)
        memcpy(indices + p, b, static_cast<size_t>(n));
    else
        hold(c, b, n, p);
}

void CANVASDECODED(canvasstore &c)
{
    if (!c.inmemory)
        writeheld(c);
}

// The rows that follow each other are read in one read: all the rows of
// a batch, since they are kept in display order.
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

UCHAR *CANVASROOM(canvasstore &c, UCHAR *b, SLONG y, SLONG n)
{
    UCHAR *m = inmirror(c, DATROWAT(c.at, c.width, y), n);
    return m != nullptr ? m : b;
}

void CANVASWRITE(canvasstore &c, const UCHAR *b, SLONG y, SLONG n)
{
    store(c, b, n, DATROWAT(c.at, c.width, y));
}

// A kept block made in memory goes to the file with the others not yet
// written, or at once when another handle reads the file back (the
// previews, which read each block once its image is done).  A block not
// kept stays in memory only, to be the canvas.
SQUAD CANVASEND(canvasstore &c, const PALETTE p, bool kept)
{
    const SLONG pal = static_cast<SLONG>(DATPALBYTES);
    if (kept)
        c.kept = c.end;
    if (UCHAR *m = inmirror(c, c.at, c.end - c.at)) {
        memcpy(m, p, static_cast<size_t>(pal));
        if (kept)
            slots.pending++;
        if (slots.first + slots.pending == slots.slots || (kept && hio::_readback(c.w)))
            flush(c);
        return c.end;
    }
    hio::_pwrite(c.w, p, pal, c.at);
    if (kept && !hio::_ioerr(c.w))
        hio::_cutwhenkilled(c.w, c.kept);
    return c.end;
}

void CANVASTAKE(canvasstore &c)
{
    c.canvas = c.at;
}

// In memory the last block, not kept, is written from its slot.
SQUAD CANVASFINISH(canvasstore &c, bool keeplast)
{
    const SQUAD size = DATBLOCKSIZE(c.width, c.height);
    if (!hio::_ioerr(c.w))
        flush(c);
    if (keeplast && !hio::_ioerr(c.w)) {
        if (const UCHAR *m = inmirror(c, c.at, size))
            hio::_pwrite(c.w, m, static_cast<SLONG>(size), c.kept);
        else if (c.at != c.kept)
            copyblock(c, c.at, c.kept);
    }
    if (keeplast)
        c.kept += size;
    (void)hio::_cut(c.w, c.kept);
    return c.kept;
}
