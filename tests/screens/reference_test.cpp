// The reference for --screens (screens.h) on small streams whose screens
// are worked out by hand, and giflib's reading of a stream's structure into
// it: the reference must be right before the converter is compared with it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "gifwriter.h"
#include "screens.h"
#include "testutil.h"

namespace {

using oracle::Bytes;
using oracle::Frame;
using oracle::Stream;

// Builds small GIF streams as oracle::Stream values, runs oracle::screens over them and compares
// the palettes, pixels and nearest-colour counts with values written out by hand. The helper
// functions nest: screen() gives an empty stream, image() a frame, withmap(), transparent() and
// stopped() each return a changed copy of a frame, and with() joins frames to a stream. Expected
// blocks pass through file(), which lays them out as the bytes of a DAT file. Two further tests
// check the interlaced row order and what giflibstream() reads from a GIF file on disk.
typedef std::array<int, 3> Rgb;

// A four-entry table of 8-bit colours whose low bits are not zero:
// black, red, green, blue at 6 bits.
const Bytes t4 = {1, 2, 3, 255, 1, 2, 3, 254, 0, 1, 2, 253};
// The 6-bit value is the 8-bit one shifted right by 2: t4's entry 1, (255, 1, 2), becomes (63, 0,
// 0). The stray low bits show that colours are compared after the shift.
const Rgb black = {0, 0, 0}, red = {63, 0, 0}, green = {0, 63, 0}, blue = {0, 0, 63};

Stream screen(int w, int h, const Bytes &table, int background)
{
    Stream s;
    s.width = w;
    s.height = h;
    // An empty table stands for a stream without a global colour table, not for a table of no
    // entries.
    s.global = !table.empty();
    s.table = table;
    s.background = background;
    return s;
}

// The indices are in stored order, and their number need not be w x h: some cases pass too few or
// too many on purpose.
Frame image(int l, int t, int w, int h, const Bytes &indices, int disposal = 0)
{
    Frame f;
    f.left = l;
    f.top = t;
    f.width = w;
    f.height = h;
    f.indices = indices;
    f.disposal = disposal;
    return f;
}

// The local flag is set even for an empty map, which the case that stops inside its colour map
// relies on.
Frame withmap(Frame f, const Bytes &map)
{
    f.local = true;
    f.map = map;
    return f;
}

// One expected screen: its palette entries (the rest 0, 0, 0) and pixels.
struct Block {
    std::vector<std::pair<int, Rgb>> entries;
    Bytes pixels;
    // How many pixels of this screen are shown in a nearest colour because their own found no
    // entry.
    long long nearest;
};

// The four entries of t4, then any more.
std::vector<std::pair<int, Rgb>> t4entries(std::vector<std::pair<int, Rgb>> more = {})
{
    // An entry in more that repeats an index from 0 to 3 would win, since file() writes the
    // entries in order.
    std::vector<std::pair<int, Rgb>> e = {{0, black}, {1, red}, {2, green}, {3, blue}};
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

// Each block is 768 palette bytes, three for each of 256 entries, followed at once by its pixels,
// with no header or padding. A screen of width 0 therefore adds its palette alone.
Bytes file(const std::vector<Block> &blocks)
{
    Bytes out;
    for (const Block &b : blocks) {
        Bytes palette(768, 0);
        // Entry numbers must lie in 0 to 255: they index the palette directly, without a check.
        for (const auto &e : b.entries)
            for (int k = 0; k < 3; k++)
                palette[static_cast<size_t>(3 * e.first + k)] = static_cast<uint8_t>(e.second[static_cast<size_t>(k)]);
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), b.pixels.begin(), b.pixels.end());
    }
    return out;
}

// 256 greens whose 6-bit colours come in fours: entry i is (0, i >> 2, 0).
Bytes greens()
{
    Bytes m;
    for (int i = 0; i < 256; i++)
        m.insert(m.end(), {0, static_cast<uint8_t>(i), 0});
    return m;
}

std::vector<std::pair<int, Rgb>> greenentries()
{
    // Entries 4 to 7 are all (0, 1, 0), so a drawn index 5 has a lower entry of the same colour,
    // 4.
    std::vector<std::pair<int, Rgb>> e;
    for (int i = 0; i < 256; i++)
        e.push_back({i, {0, i >> 2, 0}});
    return e;
}

Frame transparent(Frame f, int index)
{
    f.transparent = true;
    f.transparentindex = index;
    return f;
}

// The stop marks where the stream ends within this image; the frame's indices are then left empty
// by the callers.
Frame stopped(Frame f, Frame::Stop stop)
{
    f.stop = stop;
    return f;
}

struct Case {
    const char *what;
    Stream stream;
    // One block for each image up to and including a stopped one. The case that stops inside a
    // local map has three frames but only two blocks, as the image after the stop is never shown.
    std::vector<Block> want;
};

Stream with(Stream s, std::vector<Frame> frames)
{
    s.frames = std::move(frames);
    return s;
}

TEST(ScreensReference, HandWorkedCases)
{
    // At 6 bits these are (2, 2, 2) and (63, 0, 0), the second being equal to red in t4.
    const Bytes grey2red = {8, 8, 8, 252, 0, 0};
    // Pixels are listed row by row for the whole screen. In the second case the canvas is 0 1 2 3
    // 0 1 and the local map holds a grey and green. Black comes first and takes entry 2, the drawn
    // pixel is 0, green is already entry 1, blue takes 3, black is 2 again and red takes 4, which
    // gives 2 0 1 3 2 4.
    const std::vector<Case> cases = {
        {"an image off the corner, clipped at the right and the bottom",
         with(screen(4, 3, t4, 2), {image(2, 2, 3, 2, {1, 3, 0, 2, 1, 1})}),
         {{t4entries(), {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3}, 0}}},
        {"canvas colours the local map lacks take the spare entries in the order they appear",
         with(screen(3, 2, t4, 1),
              {image(0, 0, 3, 2, {0, 1, 2, 3, 0, 1}),
               withmap(image(1, 0, 1, 1, {0}), {40, 40, 40, 0, 252, 0})}),
         {{t4entries(), {0, 1, 2, 3, 0, 1}, 0},
          {{{0, {10, 10, 10}}, {1, green}, {2, black}, {3, blue}, {4, red}}, {2, 0, 1, 3, 2, 4}, 0}}},
        {"a canvas colour the map holds several times: its lowest entry, 8-bit values differing",
         with(screen(2, 1, t4, 2),
              {withmap(image(0, 0, 1, 1, {0}),
                       gw::join({{8, 8, 8, 0, 252, 0}, gw::colortable(1, {0, 255, 1, 0, 253, 3}),
                                 gw::colortable(2, Bytes(12, 0))}))}),
         {{{{0, {2, 2, 2}}, {1, green}, {2, green}, {3, green}}, {0, 1}, 0}}},
        {"a drawn index past the map keeps its entry; transparent pixels show the canvas",
         with(screen(4, 1, t4, 1),
              {transparent(withmap(image(0, 0, 4, 1, {0, 1, 2, 1}), {252, 252, 252, 0, 0, 252}), 1)}),
         {{{{0, {63, 63, 63}}, {1, blue}, {3, red}}, {0, 3, 2, 3}, 0}}},
        {"no spare entry past a full map: the second way, the drawn colour's lowest entry, the "
         "canvas colour in the lowest one no pixel shows",
         with(screen(3, 1, {0, 0, 0, 252, 0, 0}, 1),
              {withmap(image(0, 0, 1, 1, {5}), greens()), image(2, 0, 1, 1, {1})}),
         {{[] {
               std::vector<std::pair<int, Rgb>> e = greenentries();
               // The drawn index 5 is shown as entry 4, so entry 0 is the lowest that no pixel
               // shows, and the canvas's red replaces the green there.
               e[0].second = red;
               return e;
           }(),
           {4, 0, 0}, 0},
          {{{0, black}, {1, red}, {2, {0, 1, 0}}}, {2, 1, 1}, 0}}},
        {"interlaced rows in display order",
         with(screen(1, 10, t4, 0), {[] {
                  // Ten stored rows go to display rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, so the second
                  // stored index, 2, lands in row 8 and the sixth, 3, in row 1.
                  Frame f = image(0, 0, 1, 10, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1});
                  f.interlaced = true;
                  return f;
              }()}),
         {{t4entries(), {1, 3, 1, 1, 3, 2, 2, 3, 2, 1}, 0}}},
        {"an interlaced image cut short after its first four rows",
         with(screen(1, 10, t4, 0), {[] {
                  // The four rows present reach display rows 0, 8, 4 and 2; the other six keep the
                  // background, index 0.
                  Frame f = image(0, 0, 1, 10, {1, 2, 3, 1});
                  f.interlaced = true;
                  return f;
              }()}),
         {{t4entries(), {1, 0, 1, 0, 3, 0, 0, 0, 2, 0}, 0}}},
        {"indices past width x height are not drawn",
         with(screen(2, 2, t4, 0), {image(0, 0, 2, 1, {1, 2, 3, 3})}),
         {{t4entries(), {1, 2, 0, 0}, 0}}},
        {"disposal 1, 2 (to the background colour) and 3 (to the canvas before)",
         with(screen(3, 1, t4, 3),
              {image(0, 0, 3, 1, {1, 1, 1}, 1), image(0, 0, 1, 1, {2}, 2),
               image(1, 0, 1, 1, {0}, 3), image(2, 0, 1, 1, {2})}),
         {{t4entries(), {1, 1, 1}, 0}, {t4entries(), {2, 1, 1}, 0},
          {t4entries(), {3, 0, 1}, 0}, {t4entries(), {3, 1, 2}, 0}}},
        {"disposal 3 on the first image restores the background",
         with(screen(2, 1, t4, 2), {image(0, 0, 2, 1, {1, 1}, 3), image(1, 0, 1, 1, {3})}),
         {{t4entries(), {1, 1}, 0}, {t4entries(), {2, 3}, 0}}},
        {"a stop inside a local colour map: the canvas with the global table's palette",
         with(screen(2, 1, t4, 1),
              {withmap(image(0, 0, 2, 1, {0, 1}), {8, 8, 8, 0, 252, 0}),
               stopped(withmap(image(0, 0, 2, 1, {}), {}), Frame::INMAP),
               image(0, 0, 2, 1, {3, 3})}),
         {{{{0, {2, 2, 2}}, {1, green}}, {0, 1}, 0}, {t4entries({{4, {2, 2, 2}}}), {4, 2}, 0}}},
        {"a stop at the code size byte: the canvas with the image's own map",
         with(screen(2, 1, t4, 1),
              {withmap(image(0, 0, 2, 1, {0, 1}), {8, 8, 8, 0, 252, 0}),
               stopped(withmap(image(0, 0, 2, 1, {}), grey2red), Frame::ATCODESIZE)}),
         {{{{0, {2, 2, 2}}, {1, green}}, {0, 1}, 0},
          {{{0, {2, 2, 2}}, {1, red}, {2, green}}, {0, 2}, 0}}},
        {"a screen of width 0: palette blocks only",
         with(screen(0, 5, t4, 1), {withmap(image(0, 0, 1, 1, {1}), grey2red), image(0, 0, 1, 1, {0})}),
         {{{{0, {2, 2, 2}}, {1, red}}, {}, 0}, {t4entries(), {}, 0}}},
        {"no global table: black canvas, a map of size 0 keeps the drawn index",
         with(screen(2, 1, {}, 0), {image(1, 0, 1, 1, {0}), withmap(image(0, 0, 1, 1, {1}), grey2red)}),
         {{{}, {1, 0}, 0}, {{{0, {2, 2, 2}}, {1, red}, {2, black}}, {1, 2}, 0}}},
        {"a background index outside the table: black",
         with(screen(2, 1, t4, 7), {withmap(image(0, 0, 1, 1, {0}), grey2red)}),
         {{{{0, {2, 2, 2}}, {1, red}, {2, black}}, {0, 2}, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const oracle::Screens got = oracle::screens(c.stream);
        // A plain truth test keeps a failure to this short message instead of a dump of palette
        // bytes.
        EXPECT_TRUE(got.dat == file(c.want)) << "DAT file differs";
        std::vector<long long> nearest;
        for (const Block &b : c.want)
            nearest.push_back(b.nearest);
        // Comparing whole vectors checks the number of blocks as well as each count.
        EXPECT_EQ(got.nearest, nearest);
    }
}

// Where pixels came from, which the comparison with other composers reads.
TEST(ScreensReference, Sources)
{
    using oracle::CANVAS;
    using oracle::DRAWN;
    using oracle::NEAREST;
    using oracle::RESTORED;
    // Column 0 is cleared by disposal 2 after the first image, column 1 is drawn twice, the second
    // time with disposal 3, and column 2 is never touched. The last image is 0 x 0, so its block
    // shows the canvas alone.
    const Stream s = with(screen(3, 1, {0, 0, 0, 252, 0, 0}, 1),
                          {image(0, 0, 1, 1, {0}, 2), withmap(image(1, 0, 1, 1, {5}), greens()),
                           image(1, 0, 1, 1, {1}, 3), image(0, 0, 0, 0, {})});
    const oracle::Screens got = oracle::screens(s, true);
    // A source travels with the canvas from block to block. In the last block column 1 is still
    // DRAWN, since disposal 3 brought back the pixel the second image drew; RESTORED marks only
    // the column that disposal 2 cleared.
    const std::vector<std::vector<uint8_t>> want = {
        {DRAWN, CANVAS, CANVAS}, {RESTORED, DRAWN, CANVAS}, {RESTORED, DRAWN, CANVAS},
        {RESTORED, DRAWN, CANVAS}};
    EXPECT_EQ(got.from, want);
    // The restored background and the canvas's red share entry 0 of the
    // greens, which no drawn pixel shows.
    EXPECT_EQ(got.nearest, (std::vector<long long>{0, 0, 0, 0}));
}

// A screen of 257 colours: 256 different ones in the global table, all on
// the canvas, and one more drawn.  The last canvas colour to come finds no
// entry either way and is shown in the nearest of the block as it then
// stands, a spare given just before; that colour is carried on.
TEST(ScreensReference, MoreThan256ColoursOnAScreenTakeTheNearest)
{
    Bytes table;
    // At 6 bits entry i is (i % 64, 20 * (i / 64), 0), so all 256 differ; the greens are only 0,
    // 20, 40 and 60.
    for (int i = 0; i < 256; i++)
        table.insert(table.end(), {static_cast<uint8_t>(4 * (i % 64)), static_cast<uint8_t>(80 * (i / 64)), 0});
    Bytes all;
    for (int i = 0; i < 256; i++)
        all.push_back(static_cast<uint8_t>(i));
    // Column c shows table entry c - 1 for c from 1 to 256. The second image then draws (0, 50, 0)
    // in column 0, a colour the table lacks, and the third draws over it with the global table
    // again.
    const Stream s = with(screen(257, 1, table, 0),
                          {image(1, 0, 256, 1, all), withmap(image(0, 0, 1, 1, {1}), {200, 0, 0, 0, 200, 0}),
                           image(0, 0, 1, 1, {0})});
    const oracle::Screens got = oracle::screens(s, true);
    // Only the block where a colour is replaced counts the pixel. In the third block the
    // replacement is found exactly, so the count is 0 again.
    EXPECT_EQ(got.nearest, (std::vector<long long>{0, 1, 0}));
    // Must stop the test on a wrong size, because the pointers below reach into the second and
    // third blocks.
    ASSERT_EQ(got.dat.size(), 3u * (768 + 257));
    const uint8_t *second = got.dat.data() + 768 + 257;
    // Entry 0 is the map's (50, 0, 0), table entry 50: the canvas shows it
    // there; the other table colours take entries 2 to 255 in turn, and the
    // last, (63, 60, 0), the nearest, table entry 254 (62, 60, 0) at 255.
    EXPECT_EQ(second[768], 1);
    // k is the table entry the canvas held in column c. Entry 49 moves to 51, entry 50 is the
    // map's own 0, entry 51 moves to 52 and entry 254 to 255, the last one free. Entry 255 finds
    // none left and shares 255.
    for (int c = 1; c <= 256; c++) {
        const int k = c - 1;
        const int want = k < 50 ? k + 2 : k == 50 ? 0 : k < 255 ? k + 1 : 255;
        EXPECT_EQ(second[768 + c], want) << c;
    }
    EXPECT_EQ(got.from[1][256], oracle::NEAREST);
    const uint8_t *third = second + 768 + 257;
    // The pixel now holds (62, 60, 0), which the global table has at 254; its original colour,
    // entry 255, is not brought back.
    EXPECT_EQ(third[768 + 256], 254);
    // The source stays NEAREST although this block counted nothing, as the pixel was not drawn
    // again.
    EXPECT_EQ(got.from[2][256], oracle::NEAREST);
}

TEST(ScreensReference, DisplayRows)
{
    // Position r in a list is the stored row and the value its display row; the list's length is
    // the image height. The short heights leave passes empty: with 2 rows, the passes starting at
    // rows 4 and 2 have none.
    const std::vector<std::vector<int>> rows = {
        {0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3},
        {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
    for (const std::vector<int> &want : rows) {
        std::vector<int> got;
        for (int r = 0; r < static_cast<int>(want.size()); r++)
            got.push_back(oracle::displayrow(static_cast<int>(want.size()), r));
        EXPECT_EQ(got, want) << want.size() << " rows";
    }
}

// giflib's reading of a GIF89a stream: the descriptors, maps and indices,
// and the graphic controls only when asked for, the last before an image
// counting, one with a short first sub-block ignored, a plain text
// extension using one up.
TEST(ScreensReference, GiflibReadsTheStructure)
{
    // The disposal is in flags from bit 2 up and transparency in bit 0: 0x0D is disposal 3 with a
    // transparent index, 0x05 disposal 1 with one. The bytes 10, 0 are the delay, low byte first.
    auto control = [](uint8_t flags, uint8_t index) {
        return Bytes{0x21, 0xF9, 4, flags, 10, 0, index, 0};
    };
    // If this were read despite its 3-byte sub-block, its flags 0x09 would give disposal 2 instead
    // of the 3 expected below.
    const Bytes shortcontrol = {0x21, 0xF9, 3, 0x09, 0, 0, 0};
    const Bytes plaintext = gw::join({{0x21, 0x01, 12}, Bytes(12, 1), {2, 'h', 'i', 0}});
    auto raster = [](const Bytes &px) { return gw::join({{2}, gw::subblocks(gw::lzw(px, 2))}); };
    // The first image has three controls before it and must take the middle one. The second
    // image's control is followed by the plain text extension, so none is left for it.
    const Bytes gif = gw::join({gw::header(6, 4, 0x91, 2, 0, "GIF89a"), gw::colortable(2),
                                control(0x08, 0), control(0x0D, 3), shortcontrol,
                                gw::descriptor(1, 2, 2, 2, 0x40), raster({0, 1, 2, 3}),
                                control(0x05, 1), plaintext,
                                gw::descriptor(5, 3, 3, 1, 0x80), gw::colortable(1), raster({1, 0, 1}),
                                {0x3B}});
    tu::TempDir t;
    tu::writefile(t.file("p.gif"), gif);
    const Stream s = oracle::giflibstream(t.file("p.gif"), true);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.background, 2);
    EXPECT_EQ(s.table, gw::colortable(2));
    ASSERT_EQ(s.frames.size(), 2u);
    const Frame &a = s.frames[0], &b = s.frames[1];
    // The flags become 0 or 1 in a list of ints, so one comparison covers the whole descriptor and
    // prints every value when it fails.
    EXPECT_EQ(std::vector<int>({a.left, a.top, a.width, a.height, a.interlaced, a.local}),
              std::vector<int>({1, 2, 2, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>({a.disposal, a.transparent, a.transparentindex}),
              std::vector<int>({3, 1, 3}));
    // With only two rows, stored and display order are the same, so this does not tell which of
    // them giflibstream() keeps.
    EXPECT_EQ(a.indices, (Bytes{0, 1, 2, 3}));
    // The image runs from column 5 to 7 on a screen 6 wide, and its descriptor must come through
    // unclipped.
    EXPECT_EQ(std::vector<int>({b.left, b.top, b.width, b.height, b.interlaced, b.local}),
              std::vector<int>({5, 3, 3, 1, 0, 1}));
    EXPECT_EQ(b.map, gw::colortable(1));
    EXPECT_EQ(std::vector<int>({b.disposal, b.transparent}), std::vector<int>({0, 0}));
    EXPECT_EQ(b.indices, (Bytes{1, 0, 1}));

    // The same file, read with controls turned off: the first image loses the disposal and
    // transparency it had above, though the signature is still GIF89a.
    const Stream plain = oracle::giflibstream(t.file("p.gif"), false);
    ASSERT_EQ(plain.frames.size(), 2u);
    EXPECT_EQ(std::vector<int>({plain.frames[0].disposal, plain.frames[0].transparent}),
              std::vector<int>({0, 0}));
}

}  // namespace
