// The colour merge of --screens (colours.h).
#include "colours.h"

#include <string.h>

namespace {

// The flags beside an entry in byindex and bybackground.
const USHORT NEAREST = 0x100;
const USHORT UNKNOWN = 0x200;

bool samecolour(const RGB &a, const RGB &b)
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

// A free entry for a canvas colour, or -1: past the map's size one that
// no drawn pixel uses and no colour was given, lowest first; then, the
// second way, one below it that no drawn pixel uses and no canvas pixel
// is shown with.
SLONG freeentry(colourmerge &m)
{
    while (m.freefrom < 256 && (m.used[m.freefrom] || m.holds[m.freefrom]))
        m.freefrom++;
    if (m.freefrom < 256)
        return m.freefrom++;
    if (!m.second)
        return -1;
    while (m.freebelow < m.mapsize && (m.used[m.freebelow] || m.produced[m.freebelow]))
        m.freebelow++;
    return m.freebelow < m.mapsize ? m.freebelow++ : -1;
}

// The entry that shows canvas colour c: the lowest entry of exactly that
// colour among those it is looked up in (holds), the map's entries first;
// else a free entry; else the nearest entry of the block as it stands,
// which no longer changes once none is free, and the block is to be made
// the second way unless it is being made so.
USHORT entryfor(colourmerge &m, const RGB &c)
{
    for (SLONG i = 0; i < 256; i++)
        if (m.holds[i] && samecolour(m.block[i], c))
            return static_cast<USHORT>(i);
    SLONG e = freeentry(m);
    if (e >= 0) {
        m.block[e] = c;
        m.holds[e] = 1;
        return static_cast<USHORT>(e);
    }
    m.again = !m.second;
    SLONG best = 0;
    for (SLONG i = 1; i < 256; i++)
        if (distance(m.block[i], c) < distance(m.block[best], c))
            best = i;
    return static_cast<USHORT>(best | NEAREST);
}

// The entry that shows the background colour, found the first time.
USHORT background(colourmerge &m)
{
    if (m.bybackground & UNKNOWN) {
        m.bybackground = entryfor(m, m.background);
        m.produced[m.bybackground & 0xFF] = 1;
    }
    return m.bybackground;
}

// The entry that shows canvas index i, found the first time.
USHORT findshown(colourmerge &m, UCHAR i)
{
    USHORT v = m.byindex[i] = entryfor(m, m.canvas[i]);
    m.produced[v & 0xFF] = 1;
    return v;
}

// The entry that shows canvas index i, known being m.byindex: this runs
// for every canvas pixel not copied as it stands, and the table's own
// address saves an addition a pixel over the merge's.
USHORT shown(colourmerge &m, const USHORT *known, UCHAR i)
{
    USHORT v = known[i];
    return v & UNKNOWN ? findshown(m, i) : v;
}

// Puts d[i] over o[i] where d[i] is not t, for i below n: in groups of
// LANES pixels with a fixed count, a loop the compiler makes into vector
// instructions, since an optimised animation often has a frame of the
// screen's size that is mostly transparent.
void drawover(UCHAR *o, const UCHAR *d, SLONG n, UCHAR t)
{
    const SLONG LANES = 32;
    SLONG i = 0;
    for (; i + LANES <= n; i += LANES) {
        UCHAR a[LANES];
        UCHAR b[LANES];
        memcpy(a, o + i, sizeof a);
        memcpy(b, d + i, sizeof b);
        for (SLONG j = 0; j < LANES; j++)
            a[j] = b[j] == t ? a[j] : b[j];
        memcpy(o + i, a, sizeof a);
    }
    for (; i < n; i++)
        o[i] = d[i] == t ? o[i] : d[i];
}

// The colour c as a key of the hash in COLOURSCANVAS: its 18 bits, plus
// one, so that 0 is an empty slot.
ULONG colourkey(const RGB &c)
{
    return (static_cast<ULONG>(c.r) << 12 | static_cast<ULONG>(c.g) << 6 | c.b) + 1;
}

const ULONG SLOTS = 1024;

// The slot of colour key k in a table of SLOTS keys: where it is, or the
// empty one where it goes.
ULONG slotfor(const ULONG *key, ULONG k)
{
    ULONG h = (k * 2654435761U) >> 22;
    while (key[h] != 0 && key[h] != k)
        h = (h + 1) % SLOTS;
    return h;
}

}  // namespace

namespace {

// What the block's making has found out, forgotten: it starts from the map.
void afresh(colourmerge &m)
{
    memcpy(m.block, m.map, sizeof m.block);
    for (USHORT &v : m.byindex)
        v = UNKNOWN;
    m.bybackground = UNKNOWN;
    m.freefrom = m.mapsize;
    m.freebelow = 0;
    memset(m.produced, 0, sizeof m.produced);
    m.nearest = 0;
    m.asitstands = false;
    m.odd = 0;
    for (SLONG i = 0; i < 256; i++)
        m.recode[i] = static_cast<UCHAR>(i);
    m.again = false;
}

}  // namespace

void COLOURSBEGIN(colourmerge &m, const PALETTE map, SSHORT size, RGB background)
{
    memcpy(m.map, map, sizeof(RGB) * static_cast<size_t>(size));
    memset(m.map + size, 0, sizeof(RGB) * static_cast<size_t>(256 - size));
    m.mapsize = size;
    m.background = background;
    m.transparent = -1;
    memset(m.canvas, 0, sizeof m.canvas);
    memset(m.used, 0, sizeof m.used);
    for (SLONG i = 0; i < 256; i++)
        m.holds[i] = static_cast<UCHAR>(i < size ? 1 : 0);
    m.second = false;
    afresh(m);
}

// Each drawn index is shown with the lowest entry of its colour, which is
// not the transparent index; those entries are then the ones drawn pixels
// use, and the transparent index is looked up in only once given away.
void COLOURSAGAIN(colourmerge &m)
{
    afresh(m);
    m.second = true;
    UCHAR uses[256] = {};
    for (SLONG i = 0; i < 256; i++) {
        m.drawnas[i] = static_cast<UCHAR>(i);
        if (!m.used[i])
            continue;
        for (SLONG j = 0; j < i; j++)
            if (j != m.transparent && samecolour(m.map[j], m.map[i])) {
                m.drawnas[i] = static_cast<UCHAR>(j);
                break;
            }
        uses[m.drawnas[i]] = 1;
    }
    memcpy(m.used, uses, sizeof m.used);
    for (SLONG i = 0; i < 256; i++)
        m.holds[i] = static_cast<UCHAR>((i < m.mapsize || m.used[i] != 0) && i != m.transparent);
}

void COLOURSDRAWNAS(const colourmerge &m, UCHAR *b, SLONG n)
{
    for (SLONG i = 0; i < n; i++)
        b[i] = m.drawnas[b[i]];
}

void COLOURSDRAWN(colourmerge &m, const UCHAR *b, SLONG n)
{
    for (SLONG i = 0; i < n; i++)
        m.used[b[i]] = 1;
}

void COLOURSTRANSPARENT(colourmerge &m, UCHAR index)
{
    m.used[index] = 0;
    m.transparent = index;
}

// Order does not matter for colours the map has, so those found are kept
// in byindex.  The map's first entry of each colour is found through a
// small hash of the 18-bit colours.
bool COLOURSCANVAS(colourmerge &m, const UCHAR present[256])
{
    static ULONG key[SLOTS];  // colour key, 0 for an empty slot
    static UCHAR entry[SLOTS];
    memset(key, 0, sizeof key);
    for (SLONG i = 0; i < m.mapsize; i++) {
        ULONG k = colourkey(m.block[i]);
        ULONG h = slotfor(key, k);
        if (key[h] == 0) {
            key[h] = k;
            entry[h] = static_cast<UCHAR>(i);
        }
    }
    m.asitstands = false;
    m.odd = 0;
    for (SLONG c = 0; c < 256; c++) {
        m.recode[c] = static_cast<UCHAR>(c);
        if (!present[c])
            continue;
        ULONG h = slotfor(key, colourkey(m.canvas[c]));
        if (key[h] == 0)
            return false;
        if (entry[h] != c) {
            if (m.odd == COLOURSMAXODD)
                return false;
            m.odd++;
            m.recode[c] = entry[h];
        }
        m.byindex[c] = entry[h];
        m.produced[entry[h]] = 1;
    }
    m.asitstands = true;
    return true;
}

void COLOURSRECODE(const colourmerge &m, UCHAR *c, SLONG n)
{
    if (!m.asitstands || m.odd == 0)
        return;
    for (SLONG i = 0; i < n; i++)
        c[i] = m.recode[c[i]];
}

void COLOURSPIECE(colourmerge &m, UCHAR *o, SLONG n, bool bg)
{
    if (n <= 0)
        return;
    if (bg) {
        USHORT v = background(m);
        memset(o, v & 0xFF, static_cast<size_t>(n));
        m.nearest += static_cast<SQUAD>(v >> 8) * n;
        return;
    }
    if (m.asitstands)
        return;
    const USHORT *known = m.byindex;
    SQUAD near = 0;
    for (SLONG x = 0; x < n; x++) {
        USHORT v = shown(m, known, o[x]);
        o[x] = static_cast<UCHAR>(v);
        near += v >> 8;
    }
    m.nearest += near;
}

// One loop over the pixels, since a transparent index left where the
// image did not change (as optimised animations do) comes in short runs.
void COLOURSHOLES(colourmerge &m, UCHAR *o, const UCHAR *d, SLONG n, UCHAR t, bool bg)
{
    if (m.asitstands && !bg) {
        drawover(o, d, n, t);
        return;
    }
    const USHORT *known = m.byindex;
    SQUAD near = 0;
    for (SLONG x = 0; x < n; x++) {
        if (d[x] != t) {
            o[x] = d[x];
            continue;
        }
        USHORT v = bg ? background(m) : shown(m, known, o[x]);
        o[x] = static_cast<UCHAR>(v);
        near += v >> 8;
    }
    m.nearest += near;
}

// Every index up to top costs no pass over the block.
void COLOURSHELD(const colourmerge &m, SLONG top, bool drawnknown, UCHAR present[256])
{
    for (SLONG i = 0; i < 256; i++) {
        bool below = !drawnknown && i <= top;
        present[i] = static_cast<UCHAR>(m.used[i] | m.produced[i] | (below ? 1 : 0));
    }
}

void COLOURSSHOWNAS(const colourmerge &m, UCHAR entry[256], UCHAR known[256])
{
    for (SLONG i = 0; i < 256; i++) {
        entry[i] = static_cast<UCHAR>(m.byindex[i]);
        known[i] = static_cast<UCHAR>((m.byindex[i] & UNKNOWN) == 0 ? 1 : 0);
    }
}
