// The screens of --screens (screen.h): composing each image's block from
// its drawn pixels and the canvas, and the disposal that makes the next
// canvas.
//
// While an image decodes, its indices on the screen go to the store
// (canvas.h).  Once it is decoded, its block is made row by row from the
// top, in batches of rows: the canvas rows read into the batch, the
// rows' drawn indices from the store put over them, and the canvas colours
// given entries of the image's palette block as they come (colours.h).
// Rows the image leaves alone, on a canvas whose indices mostly show
// themselves, are copied as they stand.
//
// Colours, not indices, carry over: the canvas is an earlier block, whose
// own palette gives each pixel's colour.
#include "screen.h"

#include <string.h>

#include "colours.h"
#include "onepalette.h"

namespace {

// The rows made at a time: at least one of the widest screen, and at
// most BATCHROWS.
const SLONG BATCH = 65536;
const SLONG BATCHROWS = 1024;

// Static storage for making a block, a batch of rows at a time.  The
// rows are read from the canvas block and composed where they are; rows
// copied as they stand go through them two batches at a time: the file
// system spends much less on a few large writes than on many small ones
// into pages it has to allocate.
struct batch {
    UCHAR rows[2 * BATCH];  // the canvas block's rows, made the image's block's
    SLONG kept[BATCHROWS];  // each row's kept row in the store, -1 for none
    SLONG at[BATCHROWS];    // where the store has its drawn indices
    UCHAR drawn[BATCH];     // the second way: the drawn indices as shown
};
batch work;

// The colour merge of the block being made, begun afresh for each image:
// static storage, as it is a few kilobytes.
colourmerge merge;

// The columns a to b - 1 of screen row y that the image has drawn (or
// holds a transparent index in): empty, a = b, when none.
void drawnspan(const screens &s, SLONG y, SLONG &a, SLONG &b)
{
    const frame &d = s.d;
    a = 0;
    b = 0;
    SLONG iy = y - d.t;
    if (iy < 0 || iy >= d.h || d.l >= s.c.width)
        return;
    SQUAD left = s.got - STREAMROW(d, iy) * d.w;
    if (left <= 0)
        return;
    SLONG n = left < s.c.cut ? static_cast<SLONG>(left) : s.c.cut;
    a = d.l;
    b = d.l + n;
}

// Shows the canvas in columns x0 to x1 - 1 of row o, in the background
// colour when cleared; when drawn is set, draws its pixels, from the
// x0-th, over it, the canvas showing only where the transparent index is.
void showpart(const screens &s, UCHAR *o, const UCHAR *drawn, SLONG x0, SLONG x1, bool cleared)
{
    if (x0 >= x1)
        return;
    const bool bg = cleared || s.c.canvas < 0;
    if (drawn != nullptr)
        COLOURSHOLES(merge, o + x0, drawn, x1 - x0, s.d.index, bg);
    else
        COLOURSPIECE(merge, o + x0, x1 - x0, bg);
}

// As showpart for columns x0 to x1 - 1 of row y, o, with drawn pixels
// from column x0 on when drawn is set: the cleared rectangle in the
// background colour, in order from the left.
void showcanvas(const screens &s, UCHAR *o, const UCHAR *drawn, SLONG y, SLONG x0, SLONG x1)
{
    const area &r = s.cleared;
    SLONG a = r.x0 > x0 ? r.x0 : x0;
    SLONG b = r.x1 < x1 ? r.x1 : x1;
    if (y < r.y0 || y >= r.y1 || a >= b) {
        showpart(s, o, drawn, x0, x1, false);
        return;
    }
    showpart(s, o, drawn, x0, a, false);
    showpart(s, o, drawn == nullptr ? nullptr : drawn + (a - x0), a, b, true);
    showpart(s, o, drawn == nullptr ? nullptr : drawn + (b - x0), b, x1, false);
}

// Composes screen row y in o, which holds the canvas row: the drawn
// pixels a to b - 1 over it (but those of the transparent index, when
// holes), the canvas shown in the rest.
void composerow(const screens &s, UCHAR *o, const UCHAR *drawn, SLONG y, SLONG a, SLONG b, bool holes)
{
    showcanvas(s, o, nullptr, y, 0, a);
    if (holes)
        showcanvas(s, o, drawn, y, a, b);
    else if (a < b)
        memcpy(o + a, drawn, static_cast<size_t>(b - a));
    showcanvas(s, o, nullptr, y, b, s.c.width);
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

// Whether screen row y is the canvas block's row as it stands: the
// canvas's indices are shown as themselves, the image has drawn nothing
// in it, and no cleared rectangle crosses it.
bool untouched(const screens &s, SLONG y)
{
    if (!merge.asitstands)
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
// most of the screen) from the canvas block as they stand, two batches
// at a time.  Returns the row after those copied, y0 when row y0 is not
// untouched.
SLONG copyrows(screens &s, SLONG y0)
{
    const SLONG most = static_cast<SLONG>(sizeof work.rows) / s.c.width;
    SLONG y1 = y0;
    while (y1 < s.c.height && y1 - y0 < most && untouched(s, y1))
        y1++;
    if (y1 == y0)
        return y0;
    SLONG n = (y1 - y0) * s.c.width;
    UCHAR *o = CANVASROOM(s.c, work.rows, y0, n);
    CANVASROWS(s.c, o, y0, n);
    COLOURSRECODE(merge, o, n);
    if (s.counting && !s.canvascounted)
        ONEPALETTECOUNT(o, n);
    CANVASWRITE(s.c, o, y0, n);
    return y1;
}

// The drawn indices of rows y0 to y1 - 1 of the screen, from the store:
// row y's at the result + work.at[y - y0], when it has any.
const UCHAR *drawnrows(screens &s, SLONG y0, SLONG y1)
{
    if (s.c.whole) {
        for (SLONG y = y0; y < y1; y++)
            work.at[y - y0] = (y - y0) * s.c.width;
        return CANVASOWNROWS(s.c, y0, (y1 - y0) * s.c.width);
    }
    for (SLONG y = y0; y < y1; y++) {
        SLONG a = 0;
        SLONG b = 0;
        drawnspan(s, y, a, b);
        work.kept[y - y0] = -1;
        if (a < b)
            work.kept[y - y0] = static_cast<SLONG>(KEPTROW(s.d, s.c.height, STREAMROW(s.d, y - s.d.t)));
    }
    return CANVASKEPTROWS(s.c, work.kept, y1 - y0, work.at);
}

// The drawn indices of rows y0 to y1 - 1, at d as drawnrows left them, as
// the block made the second way shows them: in work.drawn, one row after
// the other, work.at moved with them.  A batch holds at most BATCH.
const UCHAR *drawnas(const screens &s, const UCHAR *d, SLONG y0, SLONG y1)
{
    SLONG put = 0;
    for (SLONG y = y0; y < y1; y++) {
        SLONG a = 0;
        SLONG b = 0;
        drawnspan(s, y, a, b);
        if (a >= b)
            continue;
        memcpy(work.drawn + put, d + work.at[y - y0], static_cast<size_t>(b - a));
        work.at[y - y0] = put;
        put += b - a;
    }
    COLOURSDRAWNAS(merge, work.drawn, put);
    return work.drawn;
}

// The rows made at a time: as many as fit a batch, of the screen's rows
// and of the kept rows, and at most BATCHROWS.
SLONG batchrows(const screens &s)
{
    SLONG rows = BATCH / s.c.width;
    if (s.c.cut > 0 && BATCH / s.c.cut < rows)
        rows = BATCH / s.c.cut;
    return rows < BATCHROWS ? rows : BATCHROWS;
}

// Gives the merge the indices the drawn pixels use, from the store, row
// by row: of a row decoded in part only the part decoded.
void markdrawn(screens &s)
{
    const frame &d = s.d;
    const SLONG rows = batchrows(s);
    SLONG bottom = static_cast<SLONG>(d.t) + d.h;
    if (bottom > s.c.height)
        bottom = s.c.height;
    for (SLONG y0 = d.t; y0 < bottom; y0 += rows) {
        SLONG y1 = y0 + rows < bottom ? y0 + rows : bottom;
        const UCHAR *drawn = drawnrows(s, y0, y1);
        for (SLONG y = y0; y < y1; y++) {
            SLONG a = 0;
            SLONG b = 0;
            drawnspan(s, y, a, b);
            if (a < b)
                COLOURSDRAWN(merge, drawn + work.at[y - y0], b - a);
        }
    }
}

// The columns of screen row y that the block does not show through the
// merge's table of canvas entries: where the image has drawn (or holds the
// transparent index), and the cleared rectangle.  At most two spans,
// from[i] to to[i] - 1; returns how many.
SLONG ownspans(const screens &s, SLONG y, SLONG *from, SLONG *to)
{
    SLONG a = 0;
    SLONG b = 0;
    drawnspan(s, y, a, b);
    const area &r = s.cleared;
    const bool cleared = y >= r.y0 && y < r.y1 && r.x0 < r.x1;
    SLONG n = 0;
    if (a < b) {
        from[n] = a;
        to[n++] = b;
    }
    if (cleared && n > 0 && r.x0 <= b && r.x1 >= a) {
        from[0] = r.x0 < a ? r.x0 : a;
        to[0] = r.x1 > b ? r.x1 : b;
    } else if (cleared) {
        from[n] = r.x0;
        to[n++] = r.x1;
    }
    return n;
}

// Counts rows y0 to y1 - 1 of the batch, made at rows, for one palette
// (onepalette.h): with no canvas, or one not counted, every pixel of the
// block made; else, the canvas as read (under) or the block made, of the
// spans the canvas is not shown in through the table: the rest of the
// canvas block is counted through it once the block is made.
void countown(const screens &s, const UCHAR *rows, SLONG y0, SLONG y1, bool under)
{
    const SLONG w = s.c.width;
    if (s.c.canvas < 0 || !s.canvascounted) {
        if (!under)
            ONEPALETTECOUNT(rows, (y1 - y0) * w);
        return;
    }
    for (SLONG y = y0; y < y1; y++) {
        SLONG from[2];
        SLONG to[2];
        const SLONG n = ownspans(s, y, from, to);
        const SLONG at = (y - y0) * w;
        const UCHAR *o = rows + at;
        for (SLONG i = 0; i < n; i++) {
            if (under)
                ONEPALETTEUNDER(o + from[i], to[i] - from[i]);
            else
                ONEPALETTECOUNT(o + from[i], to[i] - from[i]);
        }
    }
}

// Makes rows y0 to y1 - 1 of the screen and writes them: the drawn pixels
// where the image has them (those of the transparent index left out, when
// holes), the canvas everywhere else.
void makebatch(screens &s, SLONG y0, SLONG y1)
{
    const SLONG w = s.c.width;
    const SLONG n = (y1 - y0) * w;
    const UCHAR *drawn = drawnrows(s, y0, y1);
    if (merge.second)
        drawn = drawnas(s, drawn, y0, y1);
    UCHAR *o = CANVASROOM(s.c, work.rows, y0, n);
    if (s.c.canvas >= 0)
        CANVASROWS(s.c, o, y0, n);
    if (s.counting)
        countown(s, o, y0, y1, true);
    COLOURSRECODE(merge, o, n);
    for (SLONG y = y0; y < y1; y++) {
        SLONG a = 0;
        SLONG b = 0;
        drawnspan(s, y, a, b);
        const SLONG at = (y - y0) * w;
        const UCHAR *d = a < b ? drawn + work.at[y - y0] : nullptr;
        composerow(s, o + at, d, y, a, b, s.holes && a < b);
    }
    if (s.counting)
        countown(s, o, y0, y1, false);
    CANVASWRITE(s.c, o, y0, n);
}

// Makes the screen, rows from the top in batches.
void compose(screens &s)
{
    const SLONG rows = batchrows(s);
    if (s.counting)
        ONEPALETTEAFRESH();
    // The second way keeps the canvas palette, and shows only the canvas
    // colours that come.
    if (s.c.canvas >= 0 && !merge.second) {
        CANVASPALETTE(s.c, merge.canvas);
        COLOURSCANVAS(merge, s.present);
    }
    // The first way stops at the batch where a colour found no entry:
    // the block is made again the second way.
    for (SLONG y0 = 0; y0 < s.c.height && !merge.again;) {
        SLONG next = copyrows(s, y0);
        if (next > y0) {
            y0 = next;
            continue;
        }
        // The batch ends where the untouched rows begin again (below a
        // small image), which are copied as they stand.
        SLONG end = y0 + rows < s.c.height ? y0 + rows : s.c.height;
        SLONG y1 = y0 + 1;
        while (y1 < end && !untouched(s, y1))
            y1++;
        makebatch(s, y0, y1);
        y0 = y1;
    }
}

// Shows the canvas where the image drew nothing.  Returns whether the
// merge saw every drawn pixel's index.  The entries that no drawn pixel
// uses are the ones the canvas colours may take; a transparent pixel is
// not drawn.  Indices kept in memory are looked at all the same: the next
// image then knows which indices its canvas holds.  When a canvas colour
// found no entry, the block is made once more, the second way (colours.h),
// which needs every drawn index: those of a full map in the file are read
// back only then.
bool showcanvasblock(screens &s)
{
    bool drawnknown = merge.mapsize < 256 || s.c.inmemory;
    if (drawnknown)
        markdrawn(s);
    if (s.d.transparent)
        COLOURSTRANSPARENT(merge, s.d.index);
    compose(s);
    if (!merge.again)
        return drawnknown;
    if (!drawnknown)
        markdrawn(s);
    if (s.d.transparent)
        COLOURSTRANSPARENT(merge, s.d.index);
    COLOURSAGAIN(merge);
    compose(s);
    return true;
}

// The part of the screen that area x0..x1, y0..y1 covers.
area clip(const screens &s, SLONG x0, SLONG y0, SLONG x1, SLONG y1)
{
    area r = {x0, y0, x1 < s.c.width ? x1 : s.c.width, y1 < s.c.height ? y1 : s.c.height};
    return r;
}

// The next image's canvas, after the image's disposal.  Disposal 3 leaves
// it as it was.  The indices the image's block may hold: the entries the
// canvas was shown with, and the drawn pixels' when they were looked at,
// else every index up to the highest drawn, which costs no pass over the
// block.
void dispose(screens &s, bool drawnknown)
{
    const frame &d = s.d;
    if (d.disposal == DISPOSE_PREVIOUS)
        return;
    COLOURSHELD(merge, s.top, drawnknown, s.present);
    CANVASTAKE(s.c);
    s.cleared = area{};
    if (d.disposal == DISPOSE_BACKGROUND)
        s.cleared = clip(s, d.l, d.t, static_cast<SLONG>(d.l) + d.w, static_cast<SLONG>(d.t) + d.h);
}

}  // namespace

void SCREENSTART(screens &s, SSHORT w, USHORT width, USHORT height, RGB background)
{
    s = screens{};
    s.background = background;
    CANVASSTART(s.c, w, width, height);
}

void SCREENBEGIN(screens &s, const frame &d)
{
    s.d = d;
    s.got = 0;
    s.top = -1;
    s.holes = false;
    if (s.counting)
        ONEPALETTEAFRESH();
    CANVASBEGIN(s.c, d);
}

void SCREENPUT(void *context, const UCHAR *b, SLONG n)
{
    screens &s = *static_cast<screens *>(context);
    const frame &d = s.d;
    SQUAD all = static_cast<SQUAD>(d.w) * d.h;
    if (n > all - s.got)
        n = static_cast<SLONG>(all - s.got);
    if (n <= 0 || s.c.failed)
        return;
    if (s.c.whole) {
        s.top = highest(b, n, s.top);
        if (s.counting)
            ONEPALETTECOUNT(b, n);
        CANVASPUT(s.c, b, n);
        s.got += n;
        return;
    }
    // Of each row on the screen, the columns on the screen.
    while (n > 0) {
        SLONG c = static_cast<SLONG>(s.got % d.w);
        SLONG k = d.w - c < n ? d.w - c : n;
        SQUAD r = c < s.c.cut ? KEPTROW(d, s.c.height, s.got / d.w) : -1;
        if (r >= 0) {
            SLONG m = c + k <= s.c.cut ? k : s.c.cut - c;
            CANVASKEEP(s.c, b, m, r, c);
            s.top = highest(b, m, s.top);
            if (s.counting)
                ONEPALETTECOUNT(b, m);
            if (d.transparent && !s.holes)
                s.holes = memchr(b, d.index, static_cast<size_t>(m)) != nullptr;
        }
        b += k;
        n -= k;
        s.got += k;
    }
}

// Once the DAT file has failed, no screen is made: the rest of the walk
// reads and reports the stream, and the run fails as it would.
SQUAD SCREENEND(screens &s, const PALETTE map, SSHORT size)
{
    s.end = s.c.kept;
    if (s.c.failed)
        return 0;
    CANVASDECODED(s.c);
    if (CANVASFAILED(s.c))
        return 0;
    COLOURSBEGIN(merge, map, size, s.background);
    const SQUAD pixels = static_cast<SQUAD>(s.c.width) * s.c.height;
    bool drawnknown = false;
    if (pixels > 0 && !CANVASMADE(s.c, s.d, s.got)) {
        drawnknown = showcanvasblock(s);
        if (s.counting && s.c.canvas >= 0 && s.canvascounted) {
            UCHAR entry[256];
            UCHAR known[256];
            COLOURSSHOWNAS(merge, entry, known);
            ONEPALETTESHOWN(entry, known);
        }
    }
    s.end = CANVASEND(s.c, merge.block, s.d.kept);
    dispose(s, drawnknown);
    return merge.nearest;
}

SQUAD SCREENFINISH(screens &s, bool keeplast)
{
    return CANVASFINISH(s.c, keeplast);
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
    // Every index decoded is drawn, also after an error: a viewer draws
    // what it has.
    pixelsink o = {SCREENPUT, &outscreens, true};
    return DELZW(f, o, n);
}

// Completes the image's screen in its colour map, and flags an image
// shown without any colour map (neither its own nor a global one: its
// colours are the canvas's and black) and the pixels shown in a nearest
// colour.
SQUAD outend(const frame &d, bool &warned)
{
    if (d.size == 0)
        WARN(warned, "  !no color map for this image---.pix file unusable\n");
    SQUAD n = SCREENEND(outscreens, d.map, d.size);
    if (n > 0)
        WARN(warned, "  !pixels shown in a nearest color: %" PRId64 "\n", n);
    return outscreens.end;
}

SQUAD outfinish(bool keeplast, bool & /*warned*/)
{
    return SCREENFINISH(outscreens, keeplast);
}

// With one palette: the global colour table taken from each image as it
// begins (the frame's map before its local map is read), and the blocks
// the DAT file keeps rewritten after the walk.
void onestart(SSHORT w, USHORT width, USHORT height, RGB background)
{
    outstart(w, width, height, background);
    ONEPALETTESTART(w, width, height);
}

void onebegin(const frame &d, bool &warned)
{
    ONEPALETTETABLE(d.map, d.size);
    outbegin(d, warned);
}

// The blocks are counted from the first image with its own colour map on,
// and the canvas block it is drawn on (read back once) with them, so that
// most of the screen is counted through the merge's table.
void onelocalmap(bool &warned)
{
    outlocalmap(warned);
    screens &s = outscreens;
    if (s.counting)
        return;
    ONEPALETTECOUNTFROM();
    s.counting = true;
    if (s.c.canvas < 0 || s.c.failed || s.c.width == 0)
        return;
    const SLONG most = static_cast<SLONG>(sizeof work.rows) / s.c.width;
    for (SLONG y = 0; y < s.c.height; y += most) {
        const SLONG rows = s.c.height - y < most ? s.c.height - y : most;
        CANVASROWS(s.c, work.rows, y, rows * s.c.width);
        ONEPALETTECANVAS(work.rows, rows * s.c.width);
    }
    ONEPALETTECANVASDONE();
    s.canvascounted = true;
}

// The image's block counted, unless the DAT file has failed (then nothing
// is rewritten).  It is the next image's canvas unless its disposal keeps
// the one before.
SQUAD oneend(const frame &d, bool &warned)
{
    SQUAD end = outend(d, warned);
    const bool taken = d.disposal != DISPOSE_PREVIOUS;
    if (!outscreens.c.failed)
        ONEPALETTEBLOCK(merge.block, d.kept, taken);
    if (taken)
        outscreens.canvascounted = outscreens.counting;
    return end;
}

SQUAD onefinish(bool keeplast, bool &warned)
{
    SQUAD end = SCREENFINISH(outscreens, keeplast);
    // Nothing is written once a write has failed.
    if (!outscreens.c.failed)
        ONEPALETTEEND(end, warned);
    return end;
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

const output ONEPALETTEOUTPUT = {
    true,         // readsmaps
    true,         // composes
    onestart,     // start
    onebegin,     // begin
    onelocalmap,  // localmap
    outpixels,    // pixels
    oneend,       // end
    onefinish     // finish
};
