// Composes the screens of a stream; see screens.h.  Written for clarity:
// the canvas is a whole array of 6-bit colours in memory, and every step of
// the rules is a loop of its own.
#include "screens.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace oracle {

namespace {

typedef uint32_t Colour;  // 6-bit red << 12 | green << 6 | blue

Colour colour6(const Bytes &table, size_t i)
{
    return static_cast<Colour>((table[3 * i] >> 2) << 12 | (table[3 * i + 1] >> 2) << 6 |
                               (table[3 * i + 2] >> 2));
}

long distance(Colour a, Colour b)
{
    long d = 0;
    for (int shift : {12, 6, 0}) {
        long x = static_cast<long>((a >> shift) & 63) - static_cast<long>((b >> shift) & 63);
        d += x * x;
    }
    return d;
}

struct Canvas {
    std::vector<Colour> colour;
    std::vector<uint8_t> from;
};

// The screen one image shows: a block's 256 colours and a block index per
// pixel, with where each pixel came from.
struct Shown {
    Colour palette[256];
    std::vector<uint8_t> index;
    std::vector<uint8_t> from;
    long long nearest = 0;
};

// Where image f's pixels land: -1 where the image draws nothing, else its
// index.
void drawn(const Stream &s, const Frame &f, std::vector<int16_t> &layer)
{
    const size_t W = static_cast<size_t>(s.width), H = static_cast<size_t>(s.height);
    layer.assign(W * H, -1);
    if (f.stop != Frame::NONE || f.width <= 0 || f.height <= 0)
        return;
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    const size_t n = std::min(f.indices.size(), w * h);
    for (size_t i = 0; i < n; i++) {
        const int idx = f.indices[i];
        if (f.transparent && idx == f.transparentindex)
            continue;
        const size_t x = static_cast<size_t>(f.left) + i % w;
        const size_t r = i / w;
        const size_t y = static_cast<size_t>(f.top) +
                         (f.interlaced ? static_cast<size_t>(displayrow(f.height, static_cast<int>(r)))
                                       : r);
        if (x < W && y < H)
            layer[y * W + x] = static_cast<int16_t>(idx);
    }
}

// The block entry that shows a colour, once known (the lowest map entry
// first, then each spare entry given away), and the nearest entry once no
// spare is left: -1 where not known.  Kept from image to image, with the
// colours set, so that only those are cleared.
struct Lookup {
    std::vector<int> entry = std::vector<int>(1u << 18, -1);
    std::vector<int> closest = std::vector<int>(1u << 18, -1);
    std::vector<Colour> set;

    void clear()
    {
        for (Colour c : set)
            entry[c] = closest[c] = -1;
        set.clear();
    }
};

// The buffers of one composition, kept from image to image and from call
// to call: the fuzz targets compose thousands of streams, and fresh pages
// for every image would cost more than the composing.  (So screens() is
// for one thread at a time.)
struct Work {
    Lookup look;
    std::vector<int16_t> layer;
    Shown shown;
    Canvas canvas, next;
};

// Shows the screen in out, the one way or the other: the first keeps every
// drawn index and gives a missing canvas colour a spare entry past the map;
// the second (for a screen on which the first runs short of entries) shows
// each drawn colour with one entry, its lowest in the map other than the
// transparent index, and has the entries below the map that neither a
// drawn nor a canvas pixel shows as spares too.  Returns whether a pixel
// was shown in a nearest colour.
bool compose(const std::vector<Colour> &map0, int transparent, size_t size, const Canvas &canvas,
             bool second, Work &work)
{
    Lookup &look = work.look;
    Shown &out = work.shown;
    const std::vector<int16_t> &layer = work.layer;
    out.nearest = 0;
    for (size_t i = 0; i < 256; i++)
        out.palette[i] = map0[i];

    // The entry each drawn index is shown with.
    int as[256];
    for (int i = 0; i < 256; i++) {
        as[i] = i;
        if (second)
            for (int j = 0; j < i; j++)
                if (j != transparent && map0[static_cast<size_t>(j)] == map0[static_cast<size_t>(i)]) {
                    as[i] = j;
                    break;
                }
    }
    bool drawnuses[256] = {};
    for (int16_t idx : layer)
        if (idx >= 0)
            drawnuses[as[idx]] = true;
    bool canvasuses[256] = {};
    std::vector<size_t> spare;
    for (size_t i = size; i < 256; i++)
        if (!drawnuses[i])
            spare.push_back(i);
    size_t nextspare = 0;

    // What a canvas colour is looked up in: the map's entries (the second
    // way not the transparent one, and the entries drawn pixels show too),
    // then each spare given away.
    look.clear();
    std::vector<int> &entry = look.entry, &closest = look.closest;
    for (size_t i = 256; i-- > 0;) {
        const bool holds = second ? (i < size || drawnuses[i]) && static_cast<int>(i) != transparent
                                  : i < size;
        if (holds) {
            entry[out.palette[i]] = static_cast<int>(i);
            look.set.push_back(out.palette[i]);
        }
    }

    const size_t pixels = layer.size();
    out.index.assign(pixels, 0);
    out.from.assign(pixels, CANVAS);
    for (size_t p = 0; p < pixels; p++) {
        if (layer[p] >= 0) {
            out.index[p] = static_cast<uint8_t>(as[layer[p]]);
            out.from[p] = DRAWN;
            continue;
        }
        const Colour c = canvas.colour[p];
        out.from[p] = canvas.from[p];
        int e = entry[c];
        if (e >= 0 && out.palette[e] != c)
            e = -1;   // given away since, the second way: look again
        if (e < 0 && second)
            for (size_t i = 0; i < 256 && e < 0; i++) {
                const bool holds = (i < size || drawnuses[i]) && static_cast<int>(i) != transparent;
                if ((holds || canvasuses[i]) && out.palette[i] == c)
                    e = static_cast<int>(i);
            }
        if (e < 0 && nextspare < spare.size())
            e = static_cast<int>(spare[nextspare++]);
        if (e < 0 && second)
            for (size_t i = 0; i < size && e < 0; i++)
                if (!drawnuses[i] && !canvasuses[i])
                    e = static_cast<int>(i);
        if (e >= 0) {
            if (out.palette[e] != c || entry[c] != e) {
                out.palette[e] = c;
                entry[c] = e;
                look.set.push_back(c);
            }
            canvasuses[e] = true;
            out.index[p] = static_cast<uint8_t>(e);
            continue;
        }
        // The block no longer changes once no entry is left.
        if (closest[c] < 0) {
            int best = 0;
            for (int i = 1; i < 256; i++)
                if (distance(out.palette[i], c) < distance(out.palette[best], c))
                    best = i;
            closest[c] = best;
            look.set.push_back(c);
        }
        out.index[p] = static_cast<uint8_t>(closest[c]);
        out.from[p] = NEAREST;
        out.nearest++;
    }
    return out.nearest > 0;
}

void show(const Stream &s, const Frame &f, const Canvas &canvas, Work &work)
{
    // The map: the local one when read (not after a stop inside it), else
    // the global table, else none; black past its size.
    const bool local = f.local && f.stop != Frame::INMAP;
    const Bytes &map = local ? f.map : s.table;
    const size_t size = local ? f.map.size() / 3 : (s.global ? s.table.size() / 3 : 0);
    std::vector<Colour> map0(256, 0);
    for (size_t i = 0; i < size; i++)
        map0[i] = colour6(map, i);
    drawn(s, f, work.layer);
    const int transparent = f.transparent ? f.transparentindex : -1;
    if (compose(map0, transparent, size, canvas, false, work))
        compose(map0, transparent, size, canvas, true, work);
}

}  // namespace

int displayrow(int h, int r)
{
    // Pass 1 holds rows 0, 8, 16, ...; pass 2 rows 4, 12, ...; pass 3 rows
    // 2, 6, ...; pass 4 the odd rows.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        const int rows = h > starts[pass] ? (h - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (r < rows)
            return starts[pass] + r * steps[pass];
        r -= rows;
    }
    return -1;
}

Screens screens(const Stream &s, bool sources)
{
    Screens r;
    // A screen without images needs no canvas, however large it is.
    if (s.frames.empty())
        return r;
    const size_t W = static_cast<size_t>(s.width), H = static_cast<size_t>(s.height);
    const Colour background =
        s.global && static_cast<size_t>(s.background) < s.table.size() / 3
            ? colour6(s.table, static_cast<size_t>(s.background))
            : 0;
    static Work work;
    Canvas &canvas = work.canvas, &next = work.next;
    canvas.colour.assign(W * H, background);
    canvas.from.assign(W * H, CANVAS);
    r.dat.reserve(s.frames.size() * (768 + W * H));

    for (const Frame &f : s.frames) {
        show(s, f, canvas, work);
        const Shown &shown = work.shown;
        for (Colour c : shown.palette)
            r.dat.insert(r.dat.end(), {static_cast<uint8_t>(c >> 12), static_cast<uint8_t>(c >> 6 & 63),
                                       static_cast<uint8_t>(c & 63)});
        r.dat.insert(r.dat.end(), shown.index.begin(), shown.index.end());
        r.nearest.push_back(shown.nearest);
        if (sources)
            r.from.push_back(shown.from);
        if (f.stop == Frame::INMAP)
            break;

        next.colour.resize(W * H);
        next.from = shown.from;
        for (size_t p = 0; p < W * H; p++)
            next.colour[p] = shown.palette[shown.index[p]];
        if (f.disposal == 2) {
            for (size_t y = static_cast<size_t>(f.top); y < H && y < static_cast<size_t>(f.top + f.height); y++)
                for (size_t x = static_cast<size_t>(f.left); x < W && x < static_cast<size_t>(f.left + f.width); x++) {
                    next.colour[y * W + x] = background;
                    next.from[y * W + x] = RESTORED;
                }
        }
        if (f.disposal != 3)
            std::swap(canvas, next);
    }
    // The buffers of a screen larger than the fuzz targets compose (their
    // DAT files stay within 1 MiB) are given back: a test program that
    // starts the converter after composing one would otherwise copy the
    // page tables of some hundred megabytes at every fork.
    if (W * H > (size_t{1} << 20))
        work = Work();
    return r;
}

OnePalette onepalette(const Stream &s, const Screens &per)
{
    OnePalette r;
    const size_t B = 768 + static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    const size_t n = per.dat.size() / B;
    auto colourat = [&](size_t block, size_t i) {
        const uint8_t *p = per.dat.data() + block * B + 3 * i;
        return static_cast<Colour>(p[0] << 12 | p[1] << 6 | p[2]);
    };
    // The colours shown, their pixels, and the order they first come.
    std::map<Colour, long long> count;
    std::vector<Colour> order;
    for (size_t k = 0; k < n; k++) {
        long long uses[256] = {};
        for (size_t p = 768; p < B; p++)
            uses[per.dat[k * B + p]]++;
        for (size_t i = 0; i < 256; i++) {
            if (uses[i] == 0)
                continue;
            const Colour c = colourat(k, i);
            if (count.find(c) == count.end())
                order.push_back(c);
            count[c] += uses[i];
        }
    }
    std::vector<Colour> chosen = order;
    if (chosen.size() > 256) {
        std::sort(chosen.begin(), chosen.end(), [&](Colour a, Colour b) {
            return count[a] != count[b] ? count[a] > count[b] : a < b;
        });
        chosen.resize(256);
    }
    const std::set<Colour> inpalette(chosen.begin(), chosen.end());

    Colour palette[256] = {};
    const size_t size = s.global ? s.table.size() / 3 : 0;
    for (size_t i = 0; i < size; i++)
        palette[i] = colour6(s.table, i);
    std::vector<size_t> free;
    for (size_t i = size; i < 256; i++)
        free.push_back(i);
    for (size_t i = 0; i < size; i++)
        if (!inpalette.count(palette[i]))
            free.push_back(i);
    for (size_t i = 0; i < size; i++)
        if (inpalette.count(palette[i]) &&
            std::find(palette, palette + i, palette[i]) != palette + i)
            free.push_back(i);
    const std::vector<Colour> table(palette, palette + size);
    size_t next = 0;
    for (Colour c : chosen)
        if (std::find(table.begin(), table.end(), c) == table.end())
            palette[free[next++]] = c;

    for (size_t k = 0; k < n; k++) {
        int to[256];
        bool far[256];
        for (size_t i = 0; i < 256; i++) {
            const Colour c = colourat(k, i);
            const Colour *at = std::find(palette, palette + 256, c);
            far[i] = at == palette + 256;
            to[i] = palette[i] == c ? static_cast<int>(i) : static_cast<int>(at - palette);
            if (far[i]) {
                to[i] = 0;
                for (int j = 1; j < 256; j++)
                    if (distance(palette[j], c) < distance(palette[to[i]], c))
                        to[i] = j;
            }
        }
        for (Colour c : palette)
            r.dat.insert(r.dat.end(), {static_cast<uint8_t>(c >> 12), static_cast<uint8_t>(c >> 6 & 63),
                                       static_cast<uint8_t>(c & 63)});
        long long nearest = 0;
        for (size_t p = 768; p < B; p++) {
            const uint8_t idx = per.dat[k * B + p];
            r.dat.push_back(static_cast<uint8_t>(to[idx]));
            nearest += far[idx];
        }
        r.nearest.push_back(nearest);
    }
    return r;
}

}  // namespace oracle
