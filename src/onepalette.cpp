// One palette for every screen (onepalette.h).
#include "onepalette.h"

#include <inttypes.h>
#include <string.h>

#include "datfile.h"
#include "platform.h"
#include "report.h"

namespace {

// The 6-bit colours, as 18-bit keys: red << 12 | green << 6 | blue.
const ULONG COLOURS = 1UL << 18;

ULONG keyof(const RGB &c)
{
    return static_cast<ULONG>(c.r & 63) << 12 | static_cast<ULONG>(c.g & 63) << 6 | (c.b & 63);
}

RGB colourof(ULONG k)
{
    return RGB{static_cast<UCHAR>(k >> 12 & 63), static_cast<UCHAR>(k >> 6 & 63),
               static_cast<UCHAR>(k & 63)};
}

// The walk's palette, from ONEPALETTESTART to ONEPALETTEEND.
struct common {
    SSHORT w = -1;           // the DAT file
    USHORT width = 0;        // the logical screen
    USHORT height = 0;
    PALETTE table = {};      // the global colour table, black past its size
    SSHORT size = 0;
    SQUAD blocks = 0;        // blocks in the DAT file
    SLONG distinct = 0;      // colours counted so far
    RGB first[256] = {};     // the first 256 of them, in the order they came
    PALETTE p = {};          // the palette chosen
    bool uncounted = false;  // the blocks are all to be counted after the walk
    SQUAD made = 0;          // blocks made so far
    SQUAD from = -1;         // the first block counted as it was made, -1 before
    SQUAD canvas = -1;       // the canvas block, -1 for one not kept
};
common one;

// Pixels of each colour over the screens, and a bit for each colour
// counted (by which the counts are cleared for the next walk) and for each
// colour the palette holds.  Only the pages of the colours counted are
// touched.
SQUAD counts[COLOURS];
ULONG seen[COLOURS / 32];
ULONG kept[COLOURS / 32];

bool bit(const ULONG *set, ULONG k)
{
    return (set[k >> 5] >> (k & 31) & 1) != 0;
}

void setbit(ULONG *set, ULONG k)
{
    set[k >> 5] |= 1UL << (k & 31);
}

// Whether an entry of the table below i has the colour of entry i.
bool lowerhas(SLONG i)
{
    for (SLONG j = 0; j < i; j++)
        if (keyof(one.table[j]) == keyof(one.table[i]))
            return true;
    return false;
}

// Whether the table has colour c.
bool tablehas(const RGB &c)
{
    for (SLONG j = 0; j < one.size; j++)
        if (keyof(one.table[j]) == keyof(c))
            return true;
    return false;
}

// The palette: the table as it stands, and the n colours of add (none of
// which it has) in the free entries: those past its size, then those of a
// colour the palette is not to hold, then those whose colour a lower entry
// has, each lowest first.  kept holds the palette's colours.
void place(const RGB *add, SLONG n)
{
    memcpy(one.p, one.table, sizeof one.p);
    UCHAR order[256];
    SLONG m = 0;
    for (SLONG i = one.size; i < 256; i++)
        order[m++] = static_cast<UCHAR>(i);
    for (SLONG i = 0; i < one.size; i++)
        if (!bit(kept, keyof(one.table[i])))
            order[m++] = static_cast<UCHAR>(i);
    for (SLONG i = 0; i < one.size; i++)
        if (bit(kept, keyof(one.table[i])) && lowerhas(i))
            order[m++] = static_cast<UCHAR>(i);
    for (SLONG k = 0; k < n && k < m; k++)
        one.p[order[k]] = add[k];
}

// Whether colour a comes before colour b in the palette of the most
// pixels: more pixels, or as many and a lower key.
bool before(ULONG a, ULONG b)
{
    if (counts[a] != counts[b])
        return counts[a] > counts[b];
    return a < b;
}

// Moves heap entry i down a heap of n keys whose root is the one that
// comes last.
void siftdown(ULONG *heap, SLONG n, SLONG i)
{
    for (;;) {
        SLONG l = 2 * i + 1;
        SLONG r = l + 1;
        SLONG last = i;
        if (l < n && before(heap[last], heap[l]))
            last = l;
        if (r < n && before(heap[last], heap[r]))
            last = r;
        if (last == i)
            return;
        ULONG t = heap[i];
        heap[i] = heap[last];
        heap[last] = t;
        i = last;
    }
}

// The 256 colours of the most pixels, into kept, and those the table
// lacks into add in palette order; returns how many those are.
SLONG choose(RGB *add)
{
    ULONG heap[256];
    SLONG n = 0;
    for (ULONG k = 0; k < COLOURS; k++) {
        if (!bit(seen, k))
            continue;
        if (n < 256) {
            heap[n++] = k;
            if (n == 256)
                for (SLONG i = 127; i >= 0; i--)
                    siftdown(heap, n, i);
        } else if (before(k, heap[0])) {
            heap[0] = k;
            siftdown(heap, n, 0);
        }
    }
    // In palette order: a few hundred keys, sorted in place.
    for (SLONG i = 1; i < n; i++)
        for (SLONG j = i; j > 0 && before(heap[j], heap[j - 1]); j--) {
            ULONG t = heap[j];
            heap[j] = heap[j - 1];
            heap[j - 1] = t;
        }
    memset(kept, 0, sizeof kept);
    SLONG m = 0;
    for (SLONG i = 0; i < n; i++) {
        setbit(kept, heap[i]);
        if (!tablehas(colourof(heap[i])))
            add[m++] = colourof(heap[i]);
    }
    return m;
}

// Chooses the palette: exact when the screens show at most 256 colours.
void choosepalette()
{
    RGB add[256];
    SLONG n = 0;
    if (one.distinct <= 256) {
        memcpy(kept, seen, sizeof kept);
        for (SLONG i = 0; i < one.distinct; i++)
            if (!tablehas(one.first[i]))
                add[n++] = one.first[i];
    } else {
        n = choose(add);
    }
    place(add, n);
}

// How a block whose palette block is bp is shown in the palette: r[i] the
// entry for index i, far[i] 1 when that is only the nearest colour.
void recodefor(const PALETTE bp, UCHAR *r, UCHAR *far)
{
    for (SLONG i = 0; i < 256; i++) {
        const ULONG c = keyof(bp[i]);
        SLONG e = keyof(one.p[i]) == c ? i : -1;
        for (SLONG j = 0; j < 256 && e < 0; j++)
            if (keyof(one.p[j]) == c)
                e = j;
        far[i] = static_cast<UCHAR>(e < 0 ? 1 : 0);
        if (e < 0) {
            SLONG best = -1;
            SLONG bestd = 0;
            for (SLONG j = 0; j < 256; j++) {
                SLONG dr = bp[i].r - one.p[j].r;
                SLONG dg = bp[i].g - one.p[j].g;
                SLONG db = bp[i].b - one.p[j].b;
                SLONG d = dr * dr + dg * dg + db * db;
                if (best < 0 || d < bestd) {
                    best = j;
                    bestd = d;
                }
            }
            e = best;
        }
        r[i] = static_cast<UCHAR>(e);
    }
}

// The DAT file is read a large piece at a time.
UCHAR piece[262144];

// The piece of the pixel block at `at` from its done-th pixel on, into
// piece: the bytes read, 0 at the end.
SLONG readpiece(SQUAD at, SQUAD done)
{
    const SQUAD all = static_cast<SQUAD>(one.width) * one.height;
    const SQUAD n = all - done < static_cast<SQUAD>(sizeof piece) ? all - done
                                                                 : static_cast<SQUAD>(sizeof piece);
    if (n <= 0)
        return 0;
    SLONG got = hio::_pread(one.w, piece, static_cast<SLONG>(n), DATROWAT(at, one.width, 0) + done);
    return got > 0 ? got : 0;
}

// Adds the pixels of each index of a block whose palette block is p to
// the counts of their colours, in index order: so the colours come block
// by block, each block's entries in index order.
void fold(const SQUAD *byindex, const PALETTE p)
{
    for (SLONG i = 0; i < 256; i++) {
        if (byindex[i] == 0)
            continue;
        const ULONG k = keyof(p[i]);
        if (!bit(seen, k)) {
            setbit(seen, k);
            if (one.distinct < 256)
                one.first[one.distinct] = p[i];
            one.distinct++;
        }
        counts[k] += byindex[i];
    }
}

// Counts the n indices at b into t, the four tables in turn, so that a
// run of one index does not wait on its own count.
void tally(ULONG t[4][256], const UCHAR *b, SLONG n)
{
    SLONG i = 0;
    for (; i + 4 <= n; i += 4) {
        t[0][b[i]]++;
        t[1][b[i + 1]]++;
        t[2][b[i + 2]]++;
        t[3][b[i + 3]]++;
    }
    for (; i < n; i++)
        t[0][b[i]]++;
}

// Counts the colours of the block at `at`, whose palette block is p: the
// pixels of each index in four tables in turn, so that a run of one index
// does not wait on its own count, then added to its colour's.
void countblock(SQUAD at, const PALETTE p)
{
    static ULONG t[4][256];
    memset(t, 0, sizeof t);
    SQUAD byindex[256] = {};
    SLONG got = 0;
    for (SQUAD done = 0; (got = readpiece(at, done)) > 0; done += got) {
        tally(t, piece, got);
        for (SLONG k = 0; k < 256; k++)
            byindex[k] += static_cast<SQUAD>(t[0][k]) + t[1][k] + t[2][k] + t[3][k];
        memset(t, 0, sizeof t);
    }
    fold(byindex, p);
}

// The pixels of the block at `at` rewritten through r, a large piece at a
// time; the count of those shown in a nearest colour.
SQUAD rewritepixels(SQUAD at, const UCHAR *r, const UCHAR *far)
{
    SQUAD nearest = 0;
    SLONG got = 0;
    for (SQUAD done = 0; (got = readpiece(at, done)) > 0; done += got) {
        SQUAD near = 0;
        for (SLONG i = 0; i < got; i++) {
            near += far[piece[i]];
            piece[i] = r[piece[i]];
        }
        nearest += near;
        hio::_pwrite(one.w, piece, got, DATROWAT(at, one.width, 0) + done);
    }
    return nearest;
}

// The pixels of each index of the first HELD blocks counted: the rewrite
// then knows, without a look at the pixels, how many of a block are shown
// in a nearest colour and whether any index changes.
const SQUAD HELD = 256;
SQUAD held[HELD][256];

// The pixels of each index of the block being made, in four tables in
// turn (as in countblock), until the block is done.  A screen holds fewer
// than 2^32 pixels, so 32-bit counts do not overflow, and they keep the
// tables in fewer cache lines than 64-bit ones.
ULONG making[4][256];

// Of a block made on a canvas: the canvas block's pixels of each index,
// those of them that the block does not show through a table of entries,
// and the pixels of each entry that the rest are shown with.
SQUAD canvasheld[256];
SQUAD under[256];
SQUAD shownas[256];

// Forgets the counts of every colour.
void clearcounts()
{
    for (ULONG i = 0; i < COLOURS / 32; i++)
        for (ULONG b = 0; seen[i] != 0 && b < 32; b++)
            if (seen[i] >> b & 1)
                counts[i << 5 | b] = 0;
    memset(seen, 0, sizeof seen);
    one.distinct = 0;
}

// As rewritepixels for a block whose pixels of each index are byindex:
// the pixels are read and written only when an index they hold changes.
SQUAD rewriteheld(SQUAD at, const UCHAR *r, const UCHAR *far, const SQUAD *byindex)
{
    SQUAD nearest = 0;
    bool changes = false;
    for (SLONG i = 0; i < 256; i++) {
        nearest += far[i] * byindex[i];
        changes = changes || (byindex[i] > 0 && r[i] != i);
    }
    SLONG got = 0;
    for (SQUAD done = 0; changes && (got = readpiece(at, done)) > 0; done += got) {
        for (SLONG i = 0; i < got; i++)
            piece[i] = r[piece[i]];
        hio::_pwrite(one.w, piece, got, DATROWAT(at, one.width, 0) + done);
    }
    return nearest;
}

// Whether a block's palette block is not the table's, blocks being size
// bytes.
bool anydiffers(SQUAD size)
{
    for (SQUAD b = 0; b < one.blocks; b++) {
        PALETTE bp;
        if (hio::_pread(one.w, bp, static_cast<SLONG>(DATPALBYTES), b * size) != DATPALBYTES)
            return false;
        if (memcmp(bp, one.table, sizeof bp) != 0)
            return true;
    }
    return false;
}

// The pass that counts the colours of every block of size bytes, from
// the start up to block `to`.
void countfile(SQUAD size, SQUAD to)
{
    for (SQUAD b = 0; b < to && b < one.blocks; b++) {
        PALETTE bp;
        if (hio::_pread(one.w, bp, static_cast<SLONG>(DATPALBYTES), b * size) != DATPALBYTES)
            break;
        countblock(b * size, bp);
    }
}

// Whether block b's pixels of each index are held.
bool isheld(SQUAD b)
{
    return !one.uncounted && one.from >= 0 && b >= one.from && b < one.made && b < HELD;
}

// The pass that rewrites every block of size bytes to the palette.
void rewritefile(SQUAD size, bool &warned)
{
    for (SQUAD b = 0; b < one.blocks; b++) {
        PALETTE bp;
        if (hio::_pread(one.w, bp, static_cast<SLONG>(DATPALBYTES), b * size) != DATPALBYTES)
            break;
        if (memcmp(bp, one.p, sizeof bp) == 0)
            continue;
        UCHAR r[256];
        UCHAR far[256];
        recodefor(bp, r, far);
        hio::_pwrite(one.w, one.p, static_cast<SLONG>(DATPALBYTES), b * size);
        SQUAD n = isheld(b) ? rewriteheld(b * size, r, far, held[b])
                            : rewritepixels(b * size, r, far);
        if (n > 0)
            WARN(warned, "  !pixels of image %" PRId64 " shown in a nearest color: %" PRId64 "\n",
                 b + 1, n);
    }
}

}  // namespace

void ONEPALETTESTART(SSHORT w, USHORT width, USHORT height)
{
    clearcounts();
    ONEPALETTEAFRESH();
    memset(canvasheld, 0, sizeof canvasheld);
    one = common{};
    one.w = w;
    one.width = width;
    one.height = height;
}

void ONEPALETTETABLE(const PALETTE table, SSHORT size)
{
    memcpy(one.table, table, sizeof(RGB) * static_cast<size_t>(size));
    memset(one.table + size, 0, sizeof(RGB) * static_cast<size_t>(256 - size));
    one.size = size;
}

void ONEPALETTEAFRESH()
{
    memset(making, 0, sizeof making);
    memset(under, 0, sizeof under);
    memset(shownas, 0, sizeof shownas);
}

void ONEPALETTECOUNT(const UCHAR *b, SLONG n)
{
    tally(making, b, n);
}

void ONEPALETTEUNDER(const UCHAR *b, SLONG n)
{
    for (SLONG i = 0; i < n; i++)
        under[b[i]]++;
}

// Every pixel of the canvas block is either under the block's own or
// shown through the table: a count that does not add up, or an index
// shown but not known, and the blocks are counted from the DAT file.
void ONEPALETTESHOWN(const UCHAR *entry, const UCHAR *known)
{
    for (SLONG i = 0; i < 256; i++) {
        const SQUAD rest = canvasheld[i] - under[i];
        if (rest < 0 || (rest > 0 && !known[i]))
            one.uncounted = true;
        if (rest > 0)
            shownas[entry[i]] += rest;
    }
}

void ONEPALETTECOUNTFROM()
{
    if (one.from < 0)
        one.from = one.made;
    ONEPALETTEAFRESH();
    memset(canvasheld, 0, sizeof canvasheld);
}

void ONEPALETTECANVAS(const UCHAR *b, SLONG n)
{
    tally(making, b, n);
}

// The canvas block, when it is the last block before the counting began,
// is counted with them: one block fewer to read after the walk.
void ONEPALETTECANVASDONE()
{
    for (SLONG k = 0; k < 256; k++)
        canvasheld[k] = static_cast<SQUAD>(making[0][k]) + making[1][k] + making[2][k] + making[3][k];
    memset(making, 0, sizeof making);
    if (one.from <= 0 || one.canvas != one.from - 1)
        return;
    one.from--;
    fold(canvasheld, one.table);
    if (one.from < HELD)
        memcpy(held[one.from], canvasheld, sizeof canvasheld);
}

// A block made before the counting began needs none while it has the
// table's palette block; else every block is counted after the walk.
void ONEPALETTEBLOCK(const PALETTE p, bool written, bool taken)
{
    one.uncounted = one.uncounted || !written;
    if (taken)
        one.canvas = written ? one.made : -1;
    if (one.from < 0) {
        one.uncounted = one.uncounted || memcmp(p, one.table, sizeof(PALETTE)) != 0;
        one.made++;
        return;
    }
    SQUAD byindex[256];
    for (SLONG k = 0; k < 256; k++)
        byindex[k] = static_cast<SQUAD>(making[0][k]) + making[1][k] + making[2][k] +
                     making[3][k] + shownas[k];
    if (taken)
        memcpy(canvasheld, byindex, sizeof byindex);
    ONEPALETTEAFRESH();
    if (!one.uncounted)
        fold(byindex, p);
    if (one.made < HELD)
        memcpy(held[one.made], byindex, sizeof byindex);
    one.made++;
}

// Nothing to do when every block is in the table already; else a pass
// over the DAT file that counts the blocks not counted as they were made
// (all of them, or those before the counting began, which hold only the
// table's colours: the order they come in does not change the palette);
// then one that rewrites, block by block: the palette block, then the
// pixels, unless the block's palette is the common one already.
void ONEPALETTEEND(SQUAD end, bool &warned)
{
    const SQUAD size = DATBLOCKSIZE(one.width, one.height);
    one.blocks = end / size;
    if (!anydiffers(size))
        return;
    if (one.uncounted)
        clearcounts();
    countfile(size, one.uncounted || one.from < 0 ? one.blocks : one.from);
    choosepalette();
    rewritefile(size, warned);
}
