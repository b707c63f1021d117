// The colour merge of --screens in memory: which entry of an image's
// palette block shows each canvas pixel, which entries past the map the
// canvas colours take, when the canvas is copied as it stands, and how
// many pixels are shown in a nearest colour.
#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "colours.h"

namespace {

const RGB K = {0, 0, 0};
const RGB R = {63, 0, 0};
const RGB G = {0, 63, 0};
const RGB B = {0, 0, 63};
const RGB W = {63, 63, 63};
const RGB Y = {63, 63, 0};

bool operator==(const RGB &a, const RGB &b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A map of all 256 entries with no colour twice: entry i is red i % 64
// and green 20 * (i / 64).
std::vector<RGB> full(int size = 256)
{
    std::vector<RGB> map;
    for (int i = 0; i < size; i++)
        map.push_back(RGB{static_cast<UCHAR>(i % 64), static_cast<UCHAR>(20 * (i / 64)), 0});
    return map;
}

const int BG = -1;  // a pixel of background colour: cleared, or no canvas

struct Merge {
    const char *desc;
    std::vector<RGB> map;          // the image's colour map, its size
    RGB background;
    std::vector<UCHAR> drawn;      // the drawn pixels' indices
    int transparent;               // the transparent index, -1 for none
    std::vector<RGB> canvas;       // the canvas block's first palette entries; none: no canvas
    std::vector<UCHAR> present;    // the indices the canvas block may hold
    std::vector<int> pixels;       // canvas pixels from the left: an index of it, or BG
    bool asitstands;               // the canvas copied as it stands
    std::vector<UCHAR> want;       // the entries that show them
    std::vector<std::pair<int, RGB>> extras;  // entries past the map and their colours
    SQUAD nearest;
};

const std::vector<Merge> MERGES = {
    {"without a canvas the background colour is the map's lowest entry of it",
     {R, K, K}, K, {}, -1, {}, {}, {BG, BG, BG}, false, {1, 1, 1}, {}, 0},
    {"a background colour the map lacks takes the first entry past the map",
     {R, G}, B, {}, -1, {}, {}, {BG, BG}, false, {2, 2}, {{2, B}}, 0},
    {"the entries that drawn pixels use are passed over",
     {R, G}, B, {0, 2, 3}, -1, {}, {}, {BG}, false, {4}, {{4, B}}, 0},
    {"the transparent index is not drawn: its entry is free",
     {R}, K, {0, 1}, 1, {G}, {0}, {0}, false, {1}, {{1, G}}, 0},
    {"a canvas of the map's colours at the same indices is copied as it stands",
     {R, G, B}, K, {}, -1, {R, G, B}, {0, 1, 2}, {2, 0, 1, 1}, true, {2, 0, 1, 1}, {}, 0},
    {"two colours swapped: each pixel changes once",
     {R, G}, K, {}, -1, {G, R}, {0, 1}, {0, 1, 1, 0}, true, {1, 0, 0, 1}, {}, 0},
    {"three colours in a cycle: each pixel changes once",
     {R, G, B}, K, {}, -1, {G, B, R}, {0, 1, 2}, {0, 1, 2, 2}, true, {1, 2, 0, 0}, {}, 0},
    {"a colour twice in the map is shown with its lower entry",
     {R, G, R}, K, {}, -1, {R, G, R}, {0, 1, 2}, {2, 2, 1}, true, {0, 0, 1}, {}, 0},
    {"four odd indices are let through",
     {R, G, B, W, Y}, K, {}, -1, {G, R, W, B, Y}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, true,
     {1, 0, 3, 2, 4}, {}, 0},
    {"five odd indices are shown pixel by pixel, with the same entries",
     {R, G, B, W, Y, K}, K, {}, -1, {G, B, W, Y, R, K}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, false,
     {1, 2, 3, 4, 0, 5}, {}, 0},
    {"an index the canvas may hold in a colour the map lacks: pixel by pixel",
     {R, G}, K, {}, -1, {R, B}, {0, 1}, {0, 1, 1, 0}, false, {0, 2, 2, 0}, {{2, B}}, 0},
    {"an index the canvas does not hold does not count",
     {R, G}, K, {}, -1, {R, B}, {0}, {0, 0}, true, {0, 0}, {}, 0},
    {"the entries past the map go to the colours in the order they come",
     {R}, K, {0, 2}, -1, {K, G, B}, {0, 1, 2}, {2, 1, 2, 0}, false, {1, 3, 1, 4},
     {{1, B}, {3, G}, {4, K}}, 0},
    {"a cleared piece on a canvas shown as it stands",
     {R, G}, B, {}, -1, {R, G}, {0, 1}, {0, BG, BG, 1}, true, {0, 2, 2, 1}, {{2, B}}, 0},
    {"a full palette shows a colour it lacks in the nearest entry, the lowest on a tie",
     full(), K, {}, -1, {K, {10, 21, 5}, {5, 10, 0}}, {0, 1, 2}, {0, 1, 1, 2}, false, {0, 74, 74, 5},
     {}, 3},
    {"the background in a nearest colour counts every pixel",
     full(), {10, 21, 5}, {}, -1, {}, {}, {BG, BG, BG}, false, {74, 74, 74}, {}, 3},
    {"once the last free entry is taken, the nearest entry may be one given to a canvas colour",
     full(255), K, {}, -1, {{10, 21, 5}, {10, 22, 5}}, {0, 1}, {0, 1, 1}, false, {255, 255, 255},
     {{255, {10, 21, 5}}}, 2},
};

// The merge of one case, through the calls the screens make: the canvas
// pixels in runs of one kind, canvas or background.
struct Merged {
    colourmerge m;
    std::vector<UCHAR> out;
};

void begin(colourmerge &m, const std::vector<RGB> &map, RGB background)
{
    PALETTE p = {};
    memcpy(p, map.data(), sizeof(RGB) * map.size());
    // An entry past the map's size is not looked at.
    if (map.size() < 256)
        p[map.size()] = W;
    COLOURSBEGIN(m, p, static_cast<SSHORT>(map.size()), background);
}

void canvas(colourmerge &m, const std::vector<RGB> &colours, const std::vector<UCHAR> &present)
{
    memcpy(m.canvas, colours.data(), sizeof(RGB) * colours.size());
    UCHAR held[256] = {};
    for (UCHAR i : present)
        held[i] = 1;
    COLOURSCANVAS(m, held);
}

void merge(const Merge &c, Merged &r)
{
    colourmerge &m = r.m;
    begin(m, c.map, c.background);
    COLOURSDRAWN(m, c.drawn.data(), static_cast<SLONG>(c.drawn.size()));
    if (c.transparent >= 0)
        COLOURSTRANSPARENT(m, static_cast<UCHAR>(c.transparent));
    if (!c.canvas.empty())
        canvas(m, c.canvas, c.present);
    // The canvas row, as read from its block; a background pixel's index
    // is not looked at.
    r.out.clear();
    for (int p : c.pixels)
        r.out.push_back(p == BG ? 0xEE : static_cast<UCHAR>(p));
    COLOURSRECODE(m, r.out.data(), static_cast<SLONG>(r.out.size()));
    for (size_t i = 0; i < c.pixels.size();) {
        const bool bg = c.pixels[i] == BG;
        size_t j = i;
        while (j < c.pixels.size() && (c.pixels[j] == BG) == bg)
            j++;
        COLOURSPIECE(m, r.out.data() + i, static_cast<SLONG>(j - i), bg);
        i = j;
    }
}

TEST(ColourMerge, GivesEachCanvasPixelItsEntry)
{
    for (const Merge &c : MERGES) {
        SCOPED_TRACE(c.desc);
        static Merged r;  // a few kilobytes: not on the stack
        merge(c, r);
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.m.asitstands, c.asitstands);
        EXPECT_EQ(r.m.nearest, c.nearest);
        // The map as it was, the entries given to canvas colours, and 0, 0,
        // 0 in every other entry.
        for (size_t i = 0; i < 256; i++) {
            RGB want = i < c.map.size() ? c.map[i] : K;
            for (const auto &e : c.extras)
                if (static_cast<size_t>(e.first) == i)
                    want = e.second;
            EXPECT_TRUE(r.m.block[i] == want) << "entry " << i;
        }
    }
}

TEST(ColourMerge, TheNextCanvasMayHoldTheDrawnIndicesAndTheEntriesShown)
{
    static Merged r;
    // Canvas colour B and the background colour Y take entries 2 and 3.
    const Merge c = {"", {R, G}, Y, {0}, -1, {B}, {0}, {0, BG}, false, {2, 3}, {{2, B}, {3, Y}}, 0};
    merge(c, r);
    ASSERT_EQ(r.out, c.want);
    UCHAR present[256];
    COLOURSHELD(r.m, 5, true, present);
    std::vector<int> held;
    for (int i = 0; i < 256; i++)
        if (present[i])
            held.push_back(i);
    EXPECT_EQ(held, (std::vector<int>{0, 2, 3}));
    // Without the drawn indices seen, every index up to the highest drawn.
    COLOURSHELD(r.m, 5, false, present);
    held.clear();
    for (int i = 0; i < 256; i++)
        if (present[i])
            held.push_back(i);
    EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

struct Holes {
    const char *desc;
    std::vector<RGB> canvas;  // the canvas block's palette; the map is R, G, B
    bool bg;                  // the holes show the background colour, Y
    bool asitstands;
};

// A row longer than the merge's groups of 32 pixels, whose drawn pixels
// hold the transparent index 2 in runs of every length 1 to 3, drawn over
// canvas pixels 0 and 1.
TEST(ColourMerge, ShowsTheCanvasInTheHolesOnly)
{
    const std::vector<Holes> cases = {
        {"a canvas shown as it stands, two indices swapped", {G, R}, false, true},
        {"a canvas shown pixel by pixel, a colour given an entry past the map", {W, R}, false, false},
        {"a cleared piece", {G, R}, true, true},
    };
    std::vector<UCHAR> drawn;
    std::vector<UCHAR> under;
    for (int i = 0; i < 75; i++) {
        const int k = i % 9;
        drawn.push_back(static_cast<UCHAR>(k == 1 || k == 4 || k == 8 ? i % 2 : 2));
        under.push_back(static_cast<UCHAR>(i / 5 % 2));
    }
    for (const Holes &c : cases) {
        SCOPED_TRACE(c.desc);
        static colourmerge m;
        begin(m, {R, G, B}, Y);
        canvas(m, c.canvas, {0, 1});
        EXPECT_EQ(m.asitstands, c.asitstands);
        std::vector<UCHAR> o = under;
        SLONG n = static_cast<SLONG>(o.size());
        COLOURSRECODE(m, o.data(), n);
        COLOURSHOLES(m, o.data(), drawn.data(), n, 2, c.bg);
        // Canvas index 0 is G (entry 1) or W (entry 3, past the map);
        // index 1 is R (entry 0); the background Y takes entry 3.
        const int first = c.canvas[0] == G ? 1 : 3;
        for (size_t i = 0; i < o.size(); i++) {
            int want = drawn[i];
            if (drawn[i] == 2)
                want = c.bg ? 3 : under[i] == 0 ? first : 0;
            EXPECT_EQ(o[i], want) << "pixel " << i;
        }
        EXPECT_EQ(m.nearest, 0);
    }
}

}  // namespace
