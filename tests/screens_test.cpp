// --screens through the built program: every image becomes, in the DAT
// file, the whole logical screen as shown after it is drawn.  Hand-made
// streams pin the rules one by one (placement and clipping, interlacing,
// local colour maps, the background, disposals, transparency, the entries
// past the map and the nearest colour, decoder errors and stops); hostile
// pictures show that memory stays the same and the disk use is bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "screens.h"
#include "testutil.h"

namespace {

using cl::join;
using gw::Bytes;

// The global colour table of 8 entries that most cases use: entry i is
// (i, 255 - i, 7i), which makes the 6-bit colours (i >> 2, (255 - i) >> 2,
// 7i >> 2), all different.
const Bytes table8 = gw::colortable(3);

// A screen of w x h with table8 (or another table of 2^bits entries, or
// none), background index bg.
Bytes screen(uint16_t w, uint16_t h, uint8_t bg = 0, const char *signature = "GIF87a",
             const Bytes &table = table8, int bits = 3)
{
    if (table.empty())
        return gw::header(w, h, 0x70, bg, 0, signature);
    uint8_t flags = static_cast<uint8_t>(0xF0 | (bits - 1));
    return join({gw::header(w, h, flags, bg, 0, signature), table});
}

// An image: descriptor, local colour map when given, code size byte and
// the LZW data of px.
Bytes image(uint16_t l, uint16_t t, uint16_t w, uint16_t h, const Bytes &px, int codesize = 3,
            uint8_t flags = 0, const Bytes &local = Bytes())
{
    return join({gw::descriptor(l, t, w, h, flags), local,
                 {static_cast<uint8_t>(codesize)}, gw::subblocks(gw::lzw(px, codesize))});
}

// A graphic control extension: disposal, transparency, transparent index.
Bytes control(int disposal, bool transparent, int index)
{
    return {0x21, 0xF9, 4, static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0)), 0, 0,
            static_cast<uint8_t>(index), 0};
}

const Bytes trailer = {0x3B};

// 6-bit colour of entry i of a colour table, as 3 bytes.
Bytes colour(const Bytes &table, size_t i)
{
    return {static_cast<uint8_t>(table[3 * i] >> 2), static_cast<uint8_t>(table[3 * i + 1] >> 2),
            static_cast<uint8_t>(table[3 * i + 2] >> 2)};
}

// A palette block made from a colour table, with entries set past it:
// {index, 6-bit colour}.
Bytes palette(const Bytes &table, const std::vector<std::pair<size_t, Bytes>> &set = {})
{
    Bytes p = table.empty() ? Bytes(768, 0) : tu::palette(table);
    for (const auto &e : set)
        for (size_t k = 0; k < 3; k++)
            p[3 * e.first + k] = e.second[k];
    return p;
}

struct block {
    Bytes pal;
    Bytes px;
};

Bytes blocks(const std::vector<block> &b)
{
    Bytes all;
    for (const block &k : b)
        all = join({all, k.pal, k.px});
    return all;
}

tu::Run convert(const tu::TempDir &dir, const Bytes &gif, const std::vector<std::string> &opts)
{
    tu::writefile(dir.file("pic.gif"), gif);
    std::vector<std::string> args = opts;
    args.push_back("pic");
    return tu::runconverter(dir.path(), args);
}

const std::string s89 = "GIF89a";

// Local colour maps: two and four colours that table8 does not have.
const Bytes local2 = gw::colortable(1, {200, 0, 0, 0, 200, 0});
const Bytes local4 = gw::colortable(2, {200, 0, 0, 0, 200, 0, 0, 0, 200, 100, 100, 100});

// A local map of 256 greys: entry i is (i, i, i), so grey v (6 bits) is
// first at entry 4v.
Bytes greys()
{
    Bytes t;
    for (int i = 0; i < 256; i++)
        t.insert(t.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                           static_cast<uint8_t>(i)});
    return t;
}

struct screencase {
    const char *name;
    std::vector<std::string> opts;
    Bytes gif;
    std::vector<block> want;
    std::vector<std::string> lines;   // report lines, in this order among the others
};

// Whether every line of want is in report, in order.
bool inorder(const std::string &report, const std::vector<std::string> &want)
{
    size_t at = 0;
    for (const std::string &l : want) {
        size_t f = report.find(l + "\n", at);
        if (f == std::string::npos)
            return false;
        at = f + l.size();
    }
    return true;
}

const Bytes P8 = palette(table8);

std::vector<screencase> cases()
{
    const std::vector<std::string> s = {"--screens"};
    const std::vector<std::string> s9 = {"--screens", "--gif89a"};
    const Bytes L2 = palette(local2);
    // table8's entries 1, 2, 3 and 0, in that order
    const Bytes rotated = gw::colortable(2, {1, 254, 7, 2, 253, 14, 3, 252, 21, 0, 255, 0});
    return {
        {"placed and clipped: only the corner pixel of a 2x2 image at 3,2 is on the screen", s,
         join({screen(4, 3), image(3, 2, 2, 2, {1, 2, 3, 4}), trailer}),
         {{P8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
         {"  2x2 image placed at 3,2 on the 4x3 screen", "Decompressed image = 768 + 4 = 772"}},
        {"an image entirely outside the screen shows the canvas", s,
         join({screen(3, 1, 2), image(5, 7, 2, 1, {1, 1}), trailer}),
         {{P8, {2, 2, 2}}},
         {"  2x1 image placed at 5,7 on the 3x1 screen"}},
        {"interlaced rows in display order", s,
         join({screen(1, 5), image(0, 0, 1, 5, {1, 2, 3, 4, 5}, 3, 0x40), trailer}),
         // stored rows 0, 1, 2, 3, 4 are display rows 0, 4, 2, 1, 3
         {{P8, {1, 4, 3, 5, 2}}},
         {"  interlaced rows put in display order"}},
        {"the background colour fills the screen around the image", s,
         join({screen(3, 2, 6), image(1, 1, 1, 1, {3}), trailer}),
         {{P8, {6, 6, 6, 6, 3, 6}}},
         {}},
        {"a background index beyond the table is black, given the first free entry", s,
         join({screen(3, 1, 9), image(1, 0, 1, 1, {0}), trailer}),
         {{P8, {8, 0, 8}}},
         {}},
        {"no colour map at all: black background, the drawn pixel's entry not taken, the image "
         "flagged",
         s, join({screen(2, 1, 0, "GIF87a", Bytes()), image(0, 0, 1, 1, {0}, 2), trailer}),
         {{palette(Bytes()), {0, 1}}},
         {"Decompressed image = 768 + 1 = 769",
          "  !no color map for this image---.pix file unusable", "File properly terminated"}},
        {"no global table, every image with its own map: nothing flagged", {"--screens", "--strict"},
         join({screen(2, 1, 0, "GIF87a", Bytes()), image(0, 0, 2, 1, {0, 1}, 2, 0x80, local2),
               trailer}),
         {{L2, {0, 1}}},
         {"2x1x1 bits and 8 bits/color with no global color map", "  local color map used"}},
        {"a local colour map is the palette block; canvas colours get the free entries past it in "
         "order of appearance",
         s,
         join({screen(3, 1), image(0, 0, 3, 1, {7, 6, 5}),
               image(1, 0, 1, 1, {1}, 2, 0x80, local2), trailer}),
         {{P8, {7, 6, 5}},
          {palette(local2, {{2, colour(table8, 7)}, {3, colour(table8, 5)}}), {2, 1, 3}}},
         {"  local color map with 1 bits/pixel", "  local color map used", "Code size = 2 bits"}},
        {"a drawn index past the map keeps its entry black; the canvas takes the next ones", s,
         join({screen(3, 1), image(0, 0, 3, 1, {5, 6, 7}),
               image(1, 0, 1, 1, {2}, 2, 0x80, local2), trailer}),
         {{P8, {5, 6, 7}},
          {palette(local2, {{3, colour(table8, 5)}, {4, colour(table8, 7)}}), {3, 2, 4}}},
         {}},
        {"a canvas colour the map has is shown with its lowest entry", s,
         join({screen(2, 1), image(0, 0, 2, 1, {4, 4}),
               image(0, 0, 1, 1, {0}, 2, 0x81,
                     gw::colortable(2, {9, 9, 9, 4, 251, 28, 5, 250, 29, 1, 1, 1})),
               trailer}),
         // entries 1 and 2 are both table8's entry 4 at 6 bits
         {{P8, {4, 4}},
          {palette(gw::colortable(2, {9, 9, 9, 4, 251, 28, 5, 250, 29, 1, 1, 1})), {0, 1}}},
         {}},
        {"a canvas index whose colour a lower entry has too is shown with the lower one", s,
         join({screen(3, 1, 0, "GIF87a", gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0}), 2),
               image(0, 0, 3, 1, {2, 2, 0}, 2), image(2, 0, 1, 1, {3}, 2), trailer}),
         {{palette(gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0})), {2, 2, 0}},
          {palette(gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0})), {1, 1, 3}}},
         {}},
        {"an index whose colour a lower entry has is shown with it in the rows the image leaves "
         "and under its transparent pixels",
         s9,
         join({screen(3, 2, 0, "GIF89a", gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0}),
                      2),
               image(0, 0, 3, 2, {2, 0, 2, 2, 2, 3}, 2), control(0, true, 0),
               image(0, 1, 3, 1, {0, 3, 0}, 2), trailer}),
         {{palette(gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0})), {2, 0, 2, 2, 2, 3}},
          {palette(gw::colortable(2, {0, 0, 0, 8, 8, 8, 8, 8, 8, 40, 0, 0})), {1, 0, 1, 1, 3, 3}}},
         {}},
        {"canvas colours in another order in the next map: each pixel recoded once", s,
         join({screen(2, 2, 0, "GIF87a", gw::colortable(1, {0, 200, 0, 200, 0, 0}), 1),
               image(0, 0, 2, 2, {0, 1, 0, 1}, 2), image(0, 0, 1, 1, {0}, 2, 0x80, local2),
               trailer}),
         // green 0 -> 1 and red 1 -> 0, in the row the image leaves too
         {{palette(gw::colortable(1, {0, 200, 0, 200, 0, 0})), {0, 1, 0, 1}},
          {L2, {0, 0, 1, 0}}},
         {}},
        {"a chain of three recodings: each pixel recoded once", s,
         join({screen(3, 2, 0, "GIF87a", gw::colortable(2, {10, 0, 0, 0, 10, 0, 0, 0, 10, 90, 90, 90}), 2),
               image(0, 0, 3, 2, {0, 1, 2, 0, 1, 2}, 2),
               image(0, 0, 1, 1, {3}, 2, 0x81,
                     gw::colortable(2, {0, 0, 10, 10, 0, 0, 0, 10, 0, 90, 90, 90})),
               trailer}),
         // 0 -> 1, 1 -> 2, 2 -> 0
         {{palette(gw::colortable(2, {10, 0, 0, 0, 10, 0, 0, 0, 10, 90, 90, 90})), {0, 1, 2, 0, 1, 2}},
          {palette(gw::colortable(2, {0, 0, 10, 10, 0, 0, 0, 10, 0, 90, 90, 90})), {3, 2, 0, 1, 2, 0}}},
         {}},
        {"a full map with entries no pixel uses: the canvas colours take them, lowest first",
         {"--screens", "--strict"},
         join({screen(3, 1), image(0, 0, 3, 1, {5, 6, 7}),
               image(1, 0, 1, 1, {0}, 8, 0x87, greys()), image(1, 0, 1, 1, {3}), trailer}),
         {{P8, {5, 6, 7}},
          {palette(greys(), {{1, colour(table8, 5)}, {2, colour(table8, 7)}}), {1, 0, 2}},
          {P8, {5, 3, 7}}},
         {"  local color map used"}},
        {"duplicate 6-bit colours in a full map: each drawn colour shown with its lowest entry, "
         "the others taken by the canvas colours",
         {"--screens", "--strict"},
         join({screen(258, 1), image(0, 0, 258, 1, [] {
                   Bytes b(258, 0);
                   b[0] = 5;
                   b[257] = 7;
                   return b;
               }()),
               image(1, 0, 256, 1, [] {
                   Bytes b;
                   for (int i = 0; i < 256; i++)
                       b.push_back(static_cast<uint8_t>(i));
                   return b;
               }(), 8, 0x87, greys()),
               trailer}),
         {{P8, [] {
               Bytes b(258, 0);
               b[0] = 5;
               b[257] = 7;
               return b;
           }()},
          {palette(greys(), {{1, colour(table8, 5)}, {2, colour(table8, 7)}}), [] {
               Bytes b = {1};
               for (int i = 0; i < 256; i++)
                   b.push_back(static_cast<uint8_t>(i / 4 * 4));
               b.push_back(2);
               return b;
           }()}},
         {"  local color map used"}},
        {"disposal 1 leaves the canvas as the screen shows it", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(1, false, 0),
               image(0, 0, 1, 1, {5}), image(2, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {5, 2, 3}}, {P8, {5, 2, 4}}},
         {}},
        {"disposal 2 restores the image's rectangle to the background", s9,
         join({screen(3, 1, 6, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(2, false, 0),
               image(0, 0, 2, 1, {5, 5}), image(2, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {5, 5, 3}}, {P8, {6, 6, 4}}},
         {}},
        {"disposal 3 restores the canvas the image was drawn onto", s9,
         join({screen(3, 1, 6, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(3, false, 0),
               image(0, 0, 2, 1, {5, 5}), image(2, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {5, 5, 3}}, {P8, {1, 2, 4}}},
         {}},
        {"after disposal 3 of an image with its own map, the next is drawn onto the screen "
         "before it, in that screen's colours",
         s9,
         join({screen(3, 1, 6, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(3, false, 0),
               image(0, 0, 1, 1, {0}, 2, 0x80, local2),
               image(2, 0, 1, 1, {3}, 2, 0x81, rotated), trailer}),
         // the third image's canvas is the first's screen, which holds
         // index 1 (never in the second's block) in a colour the third's
         // map has at entry 0
         {{P8, {1, 2, 3}},
          {palette(local2, {{2, colour(table8, 2)}, {3, colour(table8, 3)}}), {0, 2, 3}},
          {palette(rotated), {0, 1, 3}}},
         {}},
        {"transparent pixels over the rectangle disposal 2 cleared show the background, the "
         "others the canvas",
         s9,
         join({screen(4, 1, 6, "GIF89a"), image(0, 0, 4, 1, {1, 2, 3, 4}), control(2, false, 0),
               image(1, 0, 2, 1, {5, 5}), control(0, true, 7), image(0, 0, 4, 1, {7, 7, 2, 7}),
               trailer}),
         {{P8, {1, 2, 3, 4}}, {P8, {1, 5, 5, 4}}, {P8, {1, 6, 2, 4}}},
         {}},
        {"disposal 3 on the first image restores the background", s9,
         join({screen(3, 1, 6, "GIF89a"), control(3, false, 0), image(0, 0, 2, 1, {1, 2}),
               image(2, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 6}}, {P8, {6, 6, 4}}},
         {}},
        {"a transparent pixel shows the canvas", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(0, true, 6),
               image(0, 0, 3, 1, {6, 7, 6}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {1, 7, 3}}},
         {}},
        {"a transparent index past the map: those pixels not drawn, another index past it black",
         s9,
         join({screen(3, 1, 0, "GIF89a", gw::colortable(2), 2), image(0, 0, 3, 1, {1, 2, 3}, 2),
               control(0, true, 6), image(0, 0, 3, 1, {6, 5, 6}), trailer}),
         {{palette(gw::colortable(2)), {1, 2, 3}}, {palette(gw::colortable(2)), {1, 5, 3}}},
         {}},
        {"a transparent index past the map is free: the canvas colours take it first", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {5, 6, 7}), control(0, true, 2),
               image(0, 0, 3, 1, {2, 1, 2}, 2, 0x80, local2), trailer}),
         {{P8, {5, 6, 7}},
          {palette(local2, {{2, colour(table8, 5)}, {3, colour(table8, 7)}}), {2, 1, 3}}},
         {}},
        {"a transparent index that no pixel has changes nothing", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(0, true, 200),
               image(0, 0, 3, 1, {4, 4, 4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {4, 4, 4}}},
         {}},
        {"of two controls the last counts; a plain text extension takes one up", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}), control(0, true, 2),
               Bytes{0x21, 0x01, 12}, Bytes(12, 1), Bytes{2, 'h', 'i', 0}, control(0, true, 4),
               control(0, true, 5), image(0, 0, 3, 1, {4, 5, 2}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {4, 2, 2}}},
         {" gif extension block with function code 1"}},
        {"a control's other bits and its delay are not its disposal, transparency or index", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}),
               // reserved bits 7..5 and the user input flag set, disposal
               // 2, transparency on; a delay of 0x0605, index 6
               Bytes{0x21, 0xF9, 4, 0xEB, 0x05, 0x06, 6, 0}, image(0, 0, 3, 1, {6, 7, 6}),
               image(0, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {1, 7, 3}}, {P8, {4, 0, 0}}},
         {}},
        {"the background around a full map takes an entry no drawn pixel uses; the drawn grey "
         "63 is shown with its lowest entry",
         {"--screens", "--strict"},
         join({screen(20, 1), image(0, 0, 2, 1, {0, 255}, 8, 0x87, greys()), trailer}),
         {{palette(greys(), {{1, colour(table8, 0)}}), join({{0, 252}, Bytes(18, 1)})}},
         {"  local color map used"}},
        {"a control whose first sub-block is shorter than 4 bytes is ignored", s9,
         join({screen(3, 1, 0, "GIF89a"), image(0, 0, 3, 1, {1, 2, 3}),
               Bytes{0x21, 0xF9, 3, 1, 0, 0, 0}, image(0, 0, 3, 1, {0, 0, 0}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {0, 0, 0}}},
         {"  total extension data = 3 bytes in 1 blocks"}},
        {"in a GIF87a stream a control extension is not read", s9,
         join({screen(3, 1), image(0, 0, 3, 1, {1, 2, 3}), control(2, true, 0),
               image(0, 0, 3, 1, {0, 0, 0}), image(0, 0, 1, 1, {4}), trailer}),
         {{P8, {1, 2, 3}}, {P8, {0, 0, 0}}, {P8, {4, 0, 0}}},
         {}},
        {"indices past the image's size are not drawn; a short image shows the canvas", s,
         join({screen(3, 1, 6), image(0, 0, 2, 1, {1, 2, 3}), image(0, 0, 3, 1, {4}), trailer}),
         {{P8, {1, 2, 6}}, {P8, {4, 2, 6}}},
         {"  !decoded size is not the image's size---.pix file unusable"}},
        {"a screen 0 pixels wide gives the palette block alone", s,
         join({screen(0, 5), image(0, 0, 1, 1, {1}), image(0, 0, 1, 1, {2}, 2, 0x80, local2),
               trailer}),
         {{P8, {}}, {L2, {}}},
         {"  1x1 image placed at 0,0 on the 0x5 screen"}},
        {"a stop at the code size byte shows the canvas with the image's map", s,
         join({screen(3, 1), image(0, 0, 3, 1, {1, 2, 1}), gw::descriptor(0, 0, 3, 1, 0x80),
               local2}),
         {{P8, {1, 2, 1}},
          {palette(local2, {{2, colour(table8, 1)}, {3, colour(table8, 2)}}), {2, 3, 2}}},
         {"  local color map used", " !file stopped in raster data"}},
        {"a stop inside a local colour map shows the canvas with the global one", s,
         join({screen(3, 1), image(0, 0, 3, 1, {1, 2, 1}), gw::descriptor(1, 0, 1, 1, 0x81),
               Bytes(5, 0)}),
         {{P8, {1, 2, 1}}, {P8, {1, 2, 1}}},
         {"  local color map with 2 bits/pixel", " !file stopped in local color map"}},
        {"image data cut short inside its first sub-block decodes no index", s,
         join({screen(3, 1, 6), image(0, 0, 3, 1, {1, 2, 3}), gw::descriptor(0, 0, 3, 1, 0),
               Bytes{3, 5, 0x01}}),
         {{P8, {1, 2, 3}}, {P8, {1, 2, 3}}},
         {"  !error -4 decompressing image"}},
    };
}

TEST(Screens, HandMadeStreamsFollowTheRules)
{
    for (const screencase &c : cases()) {
        tu::TempDir dir;
        tu::Run r = convert(dir, c.gif, c.opts);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")), blocks(c.want)) << c.name;
        EXPECT_TRUE(inorder(r.out, c.lines)) << c.name << "\n" << r.out;
        // What --screens mends is no longer flagged.
        EXPECT_EQ(r.out.find("image not standard"), std::string::npos) << c.name;
        EXPECT_EQ(r.out.find("has local color map"), std::string::npos) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// Drawn pixels of one colour with many indices (here all past a map of
// 128 black entries, so black) take one entry once the entries past the
// map run short: the lowest of that colour, entry 0; the canvas colours
// then take the lowest entries past the map.
TEST(Screens, OneDrawnColourTakesOneEntryWhenEntriesRunShort)
{
    Bytes px;
    for (int i = 129; i < 256; i++)
        px.push_back(static_cast<uint8_t>(i));
    const int w = 129;
    Bytes first(w, 5);
    first[w - 1] = 7;
    Bytes gif = join({screen(w, 1), image(0, 0, w, 1, first),
                      image(1, 0, 127, 1, px, 8, 0x86, Bytes(384, 0)), trailer});
    tu::TempDir dir;
    tu::Run r = convert(dir, gif, {"--screens", "--strict"});
    EXPECT_EQ(r.status, 0) << r.out;
    Bytes want(w, 0);
    want[0] = 128;
    want[w - 1] = 129;
    Bytes dat = tu::readfile(dir.file("pic.dat"));
    ASSERT_EQ(dat.size(), 2u * (768 + w));
    Bytes second(dat.begin() + 768 + w, dat.end());
    EXPECT_EQ(Bytes(second.begin() + 768, second.end()), want);
    EXPECT_EQ(Bytes(second.begin() + 3 * 128, second.begin() + 3 * 130),
              join({colour(table8, 5), colour(table8, 7)}));
}

// A screen of 257 colours (256 different ones on the canvas, one more
// drawn): one pixel in a nearest colour, flagged, as the reference has it.
TEST(Screens, MoreThan256ColoursOnAScreenTakeTheNearest)
{
    Bytes table, all;
    for (int i = 0; i < 256; i++) {
        table.insert(table.end(), {static_cast<uint8_t>(4 * (i % 64)), static_cast<uint8_t>(80 * (i / 64)), 0});
        all.push_back(static_cast<uint8_t>(i));
    }
    const Bytes red = {200, 0, 0, 0, 200, 0};
    Bytes gif = join({screen(257, 1, 0, "GIF87a", table, 8), image(1, 0, 256, 1, all, 8),
                      image(0, 0, 1, 1, {1}, 2, 0x80, red), image(0, 0, 1, 1, {0}, 8), trailer});
    oracle::Stream st;
    st.width = 257;
    st.height = 1;
    st.global = true;
    st.table = table;
    oracle::Frame a, b, c;
    a.left = 1, a.width = 256, a.height = 1, a.indices = all;
    b.width = 1, b.height = 1, b.indices = {1}, b.local = true, b.map = red;
    c.width = 1, c.height = 1, c.indices = {0};
    st.frames = {a, b, c};
    tu::TempDir dir;
    tu::Run r = convert(dir, gif, {"--screens"});
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == oracle::screens(st).dat);
    EXPECT_TRUE(inorder(r.out, {"  local color map used", "  !pixels shown in a nearest color: 1",
                                "File properly terminated"}))
        << r.out;
}

// --one-palette over animations of frames that cover the screen, each
// with its own map (or the global table): one palette block for all, each
// pixel in its own colour when all the screens show at most 256 colours,
// else the images with pixels in a nearest colour flagged after the walk,
// as the reference counts them.
TEST(Screens, OnePaletteForEveryScreen)
{
    struct Frame {
        Bytes map;  // 8-bit; empty: the global table
        Bytes px;
    };
    // A map of n different 6-bit colours, entry i red 4 * (i % 64) and
    // green 64 * (i / 64), in a blue of its own.
    auto map = [](int n, int blue) {
        Bytes m;
        for (int i = 0; i < n; i++)
            m.insert(m.end(), {static_cast<uint8_t>(i % 64 * 4), static_cast<uint8_t>(i / 64 * 64),
                               static_cast<uint8_t>(blue)});
        return m;
    };
    Bytes all;
    for (int i = 0; i < 256; i++)
        all.push_back(static_cast<uint8_t>(i));
    struct Case {
        const char *name;
        std::vector<Frame> frames;
        bool exact;  // every pixel in its colour, nothing flagged
        bool same;   // byte for byte the DAT file of --screens
    };
    const std::vector<Case> cases = {
        {"drawn in the global table: the GIF's own indices, the DAT file of --screens",
         {{{}, all}, {{}, Bytes(all.rbegin(), all.rend())}}, true, true},
        {"a local map per frame, 256 colours over all the screens: exact",
         {{map(128, 0), Bytes(all.begin(), all.begin() + 128)},
          {map(128, 4), Bytes(all.begin(), all.begin() + 128)}},
         true, false},
        {"256 colours on each screen, 512 over all: the most pixels kept, the rest counted",
         {{map(256, 0), all}, {map(256, 4), all}}, false, false},
    };
    const Bytes table = map(256, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oracle::Stream st;
        st.width = 16;
        st.height = 16;
        st.global = true;
        st.table = table;
        Bytes gif = screen(16, 16, 0, "GIF87a", table, 8);
        for (const Frame &f : c.frames) {
            const bool local = !f.map.empty();
            const int bits = local ? (f.map.size() == 384 ? 7 : 8) : 8;
            Bytes px = f.px;
            px.resize(256, px[1]);
            gif = join({gif, image(0, 0, 16, 16, px, 8, static_cast<uint8_t>(local ? 0x80 | (bits - 1) : 0), f.map)});
            oracle::Frame o;
            o.width = 16;
            o.height = 16;
            o.local = local;
            o.map = f.map;
            o.indices = px;
            st.frames.push_back(o);
        }
        gif = join({gif, trailer});
        tu::TempDir dir;
        tu::Run plain = convert(dir, gif, {"--screens"});
        const Bytes screens = tu::readfile(dir.file("pic.dat"));
        EXPECT_EQ(plain.out.find("nearest"), std::string::npos) << plain.out;
        tu::Run r = convert(dir, gif, {"--screens", "--one-palette"});
        const Bytes one = tu::readfile(dir.file("pic.dat"));
        const oracle::OnePalette want = oracle::onepalette(st, oracle::screens(st));
        EXPECT_TRUE(one == want.dat);
        ASSERT_EQ(one.size(), screens.size());
        const size_t B = 768 + 256;
        bool exact = true;
        for (size_t at = 0; at < one.size(); at += B) {
            EXPECT_TRUE(Bytes(one.begin(), one.begin() + 768) ==
                        Bytes(one.begin() + static_cast<std::ptrdiff_t>(at), one.begin() + static_cast<std::ptrdiff_t>(at + 768)));
            for (size_t p = 768; p < B; p++)
                for (size_t k = 0; k < 3; k++)
                    exact = exact && one[at + 3 * one[at + p] + k] == screens[at + 3 * screens[at + p] + k];
        }
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(one == screens, c.same);
        // The report is that of --screens, and the lines after the walk.
        std::string flagged;
        for (size_t i = 0; i < want.nearest.size(); i++)
            if (want.nearest[i] > 0)
                flagged += "  !pixels of image " + std::to_string(i + 1) +
                           " shown in a nearest color: " + std::to_string(want.nearest[i]) + "\n";
        EXPECT_EQ(flagged.empty(), c.exact);
        const std::string closing = "pic.dat written.\n";
        ASSERT_GE(plain.out.size(), closing.size());
        EXPECT_EQ(r.out, plain.out.substr(0, plain.out.size() - closing.size()) + flagged + closing);
    }
}

// Raster data of code size 2 that holds px as single indices, a clear
// code before every two so that every code stays 3 bits wide, and no end
// code: the data ends right after the last index.
Bytes literals(const Bytes &px)
{
    gw::Codes c;
    for (size_t i = 0; i < px.size(); i++) {
        if (i % 2 == 0)
            c.put(4, 3);
        c.put(px[i], 3);
    }
    return c.bytes();
}

// A decoder error (data that ends without its end code, error -4): every
// index decoded before it is drawn, a frame that lacks only its end code
// whole, and the rest of the image's area shows the canvas; without
// --screens the DAT file keeps only the whole 16384-byte chunks.
TEST(Screens, ADecoderErrorDrawsEveryIndexDecoded)
{
    const int w = 200, h = 200;
    const Bytes px = gw::noise(static_cast<size_t>(w * h), 2, 7);
    for (size_t n : {size_t(22001), px.size()})
    for (uint8_t flags : {uint8_t(0), uint8_t(0x40)}) {
        Bytes data = literals(Bytes(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(n)));
        Bytes gif = join({screen(w, h, 6), gw::descriptor(0, 0, w, h, flags), {2},
                          gw::subblocks(data), trailer});
        tu::TempDir dir;
        tu::Run r = convert(dir, gif, {"--screens"});
        EXPECT_NE(r.out.find("  !error -4 decompressing image\n"), std::string::npos) << r.out;
        Bytes dat = tu::readfile(dir.file("pic.dat"));
        ASSERT_EQ(dat.size(), 768u + w * h);
        Bytes want(static_cast<size_t>(w * h), 6);
        for (int i = 0; i < static_cast<int>(n); i++) {
            // Stored row r is display row r, or for an interlaced image
            // the passes' rows: 25 every 8th from 0, 25 every 8th from 4,
            // 50 every 4th from 2, 100 every 2nd from 1.
            int row = i / w, col = i % w;
            int y = flags == 0 ? row : row < 25 ? 8 * row : row < 50 ? 8 * (row - 25) + 4
                                                          : row < 100 ? 4 * (row - 50) + 2
                                                                      : 2 * (row - 100) + 1;
            want[static_cast<size_t>(y * w + col)] = px[static_cast<size_t>(i)];
        }
        EXPECT_TRUE(Bytes(dat.begin() + 768, dat.end()) == want) << n << " " << int(flags);
        tu::Run plain = convert(dir, gif, {});
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")).size(), 768u + n / 16384 * 16384) << n;
    }
}

// The report of a partial, interlaced frame with a local map, exactly.
TEST(Screens, ReportLinesSayWhatWasDone)
{
    Bytes gif = join({screen(4, 3, 0, "GIF89a"), control(2, true, 1),
                      image(1, 2, 2, 1, {1, 2}, 2, 0xC1, local4), trailer});
    tu::TempDir dir;
    tu::Run r = convert(dir, gif, {"--screens", "--gif89a"});
    EXPECT_EQ(r.out, tu::announce("pic") +
                         "4x3x3 bits and 8 bits/color with a global color map\n"
                         " gif extension block with function code 249\n"
                         "  total extension data = 4 bytes in 1 blocks\n"
                         "  delay = 0/100 s, disposal 2, transparent index 1\n"
                         "  2x1 image placed at 1,2 on the 4x3 screen\n"
                         "  interlaced rows put in display order\n"
                         "  local color map with 2 bits/pixel\n"
                         "  local color map used\n"
                         "Code size = 2 bits\n"
                         "Decompressed image = 768 + 2 = 770\n"
                         "File properly terminated\n\n" +
                         tu::writtenline("pic"));
    // The background, table8's entry 0, is missing from the map: entry 4.
    Bytes want = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4};
    EXPECT_EQ(tu::readfile(dir.file("pic.dat")),
              join({palette(local4, {{4, colour(table8, 0)}}), want}));
}

// Without the option nothing changes: the same picture converts as it
// always did, report and DAT file.
TEST(Screens, WithoutTheOptionTheConversionIsTheOldOne)
{
    Bytes gif = join({screen(3, 1), image(1, 0, 1, 1, {1}, 2, 0x80, local2), trailer});
    tu::TempDir dir;
    tu::Run r = convert(dir, gif, {});
    EXPECT_NE(r.out.find("  !image not standard---.pix file unusable\n"), std::string::npos);
    EXPECT_NE(r.out.find("  !has local color map---.pix file unusable\n"), std::string::npos);
    EXPECT_EQ(tu::readfile(dir.file("pic.dat")), join({P8, {1}}));
}

// A screen of more pixels than the converter moves at a time: the first
// image, which covers it, is written in pieces, and the second's canvas is
// copied in pieces around the one pixel it draws.
TEST(Screens, AScreenLargerThanTheBuffersIsWrittenWhole)
{
    const uint16_t w = 700;
    const uint16_t h = 400;
    Bytes px = gw::noise(static_cast<size_t>(w) * h, 3, 5);
    Bytes gif = join({screen(w, h), image(0, 0, w, h, px), image(w - 2, h / 2, 1, 1, {7}),
                      trailer});
    tu::TempDir dir;
    tu::Run r = convert(dir, gif, {"--screens"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes second = px;
    second[static_cast<size_t>(h / 2) * w + w - 2] = 7;
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == join({P8, px, P8, second}));
}

// A 65535 x 65535 screen with a 1 x 1 image: 4 GiB of DAT file, made in
// the same memory as a small picture.  The file size limit keeps the test
// from writing it: the run fails at the limit, says so, and its memory is
// measured all the same.
TEST(ScreensHostile, TheLargestScreenInConstantMemoryAndBoundedDisk)
{
    tu::TempDir dir;
    const long limit = 8L << 20;
    Bytes gif = join({screen(65535, 65535, 3), image(0, 0, 1, 1, {1}), trailer});
    tu::writefile(dir.file("pic.gif"), gif);
    // The peak of a child includes what it had from this program before
    // its exec (much more in a sanitized build): a run on a small picture
    // first gives that base.
    tu::writefile(dir.file("small.gif"), join({screen(2, 1), image(0, 0, 1, 1, {1}), trailer}));
    tu::runconverter(dir.path(), {"--screens", "small"});
    struct rusage base;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &base), 0);
    tu::Run r = tu::runconverter(dir.path(), {"--screens", "pic"}, limit);
    struct rusage ru;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  1x1 image placed at 0,0 on the 65535x65535 screen\n"
                         "Code size = 3 bits\nDecompressed image = 768 + 1 = 769\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error writing pic.dat.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot write pic.dat: File too large"), std::string::npos) << r.err;
    // The first 8 MiB are written: the image's pixel, the background.
    Bytes dat = tu::readfile(dir.file("pic.dat"));
    ASSERT_EQ(dat.size(), static_cast<size_t>(limit));
    EXPECT_EQ(Bytes(dat.begin(), dat.begin() + 768), P8);
    EXPECT_EQ(dat[768], 1);
    EXPECT_EQ(dat[769], 3);
    EXPECT_EQ(dat[dat.size() - 1], 3);
    // The peak of the children so far: within a few MiB of the small
    // picture's, where a canvas in memory would take 4 GiB.
    EXPECT_LT(ru.ru_maxrss, base.ru_maxrss + 16L * 1024) << "KiB, against " << base.ru_maxrss;
}

// A DAT file on a full disk: the writes that fail are reported as without
// the option, and the canvas read back from a file cut short shows as
// index 0, the run failing all the same.
TEST(ScreensHostile, ADatFileOnAFullDiskFailsTheRun)
{
    tu::TempDir dir;
    Bytes gif = join({screen(64, 64, 3), image(0, 0, 64, 64, gw::noise(4096, 3, 1)),
                      image(10, 10, 4, 4, Bytes(16, 1)), trailer});
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runconverter(dir.path(), {"--screens", "pic"}, 6000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error writing pic.dat.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot write pic.dat: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(tu::readfile(dir.file("pic.dat")).size(), 6000u);
}

// An image far taller than the screen: only its rows on the screen are
// kept while it decodes, so the DAT file never grows past its blocks (a
// 64 x 2 screen, 896 bytes a block, where every row of the image would
// take 2.5 MB).  Interlaced or not, the screen shows the image's top rows.
TEST(ScreensHostile, RowsBelowTheScreenTakeNoRoomOnTheDisk)
{
    const int w = 64;
    const int h = 40000;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        // Display row y is all (y % 7) + 1; the stream stores the rows in
        // the four passes when interlaced.
        std::vector<int> order;
        if (interlaced) {
            for (int y = 0; y < h; y += 8) order.push_back(y);
            for (int y = 4; y < h; y += 8) order.push_back(y);
            for (int y = 2; y < h; y += 4) order.push_back(y);
            for (int y = 1; y < h; y += 2) order.push_back(y);
        } else {
            for (int y = 0; y < h; y++) order.push_back(y);
        }
        Bytes px;
        for (int y : order)
            px.insert(px.end(), w, static_cast<uint8_t>(y % 7 + 1));
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"),
                      join({screen(w, 2, 0),
                            image(0, 0, w, h, px, 3, interlaced ? 0x40 : 0), trailer}));
        tu::Run r = tu::runconverter(dir.path(), {"--screens", "pic"}, 64L << 10);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        Bytes rows(w, 1);
        rows.insert(rows.end(), w, 2);
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")), join({P8, rows}));
    }
}

// The pictures of the stores' cases: frames of noise over table8 on a
// screen, each opaque or with index 7 transparent, kept or restored
// (disposal 3) after it, and the screens a viewer shows, worked out here.
struct storeframe {
    uint16_t l, t, w, h;
    bool interlaced;
    bool transparent;  // index 7
    int disposal;      // 0, 1 or 3
};

// The rows of an image in the order an interlaced one stores them.
Bytes interlace(const Bytes &px, int w, int h)
{
    Bytes out;
    const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
        for (int y = first[p]; y < h; y += step[p])
            out.insert(out.end(), px.begin() + static_cast<long>(y) * w,
                       px.begin() + static_cast<long>(y + 1) * w);
    return out;
}

struct storecase {
    const char *name;
    uint16_t width, height;
    std::vector<storeframe> frames;
};

// The GIF of a case, and the DAT file the rules give it.
void storepicture(const storecase &c, Bytes &gif, Bytes &dat)
{
    gif = screen(c.width, c.height, 0, "GIF89a");
    Bytes canvas(static_cast<size_t>(c.width) * c.height, 0);
    dat.clear();
    uint32_t seed = 1;
    for (const storeframe &f : c.frames) {
        Bytes px = gw::noise(static_cast<size_t>(f.w) * f.h, 3, seed++);
        gw::append(gif, control(f.disposal, f.transparent, 7));
        gw::append(gif, image(f.l, f.t, f.w, f.h, f.interlaced ? interlace(px, f.w, f.h) : px, 3,
                              f.interlaced ? 0x40 : 0));
        Bytes shown = canvas;
        for (size_t y = 0; y < f.h && f.t + y < c.height; y++)
            for (size_t x = 0; x < f.w && f.l + x < c.width; x++) {
                uint8_t v = px[y * f.w + x];
                if (!(f.transparent && v == 7))
                    shown[(f.t + y) * c.width + f.l + x] = v;
            }
        dat = join({dat, P8, shown});
        if (f.disposal != 3)
            canvas = shown;
    }
    gif.push_back(0x3B);
}

// The kept rows of an image that is not the whole screen wait in its own
// block, and the block is made from the top over them: a run needs no
// more room than the DAT file it leaves, so a file size limit of exactly
// its size is enough.  The frames reach the screen's bottom, where a row
// made comes nearest to the kept rows still to come; an interlaced one
// keeps its rows in display order.  A small screen's blocks are made in
// memory, several before a write: disposal 3 keeps a canvas that is no
// longer the last block.
TEST(ScreensStore, ComposedOverTheCanvasInNoMoreRoomThanTheResult)
{
    const storecase cases[] = {
        {"kept rows past memory, in the file: one progressive and one interlaced frame to the "
         "bottom",
         400, 400,
         {{0, 0, 400, 400, false, false, 0}, {10, 5, 390, 395, false, true, 1},
          {0, 10, 400, 390, true, true, 0}, {3, 7, 300, 393, true, false, 1}}},
        {"a screen narrower than a batch's row cap allows, taller than 1024 rows", 40, 4000,
         {{0, 0, 40, 4000, false, false, 0}, {5, 500, 30, 3000, false, true, 0},
          {0, 1, 40, 3999, true, true, 0}}},
        {"a small screen made in memory: a canvas kept by disposal 3 over more blocks than the "
         "memory holds",
         320, 200,
         {{0, 0, 320, 200, false, false, 1}, {10, 10, 20, 20, false, false, 3},
          {30, 30, 20, 20, true, true, 3}, {50, 50, 20, 20, false, false, 3},
          {70, 70, 20, 20, false, true, 3}, {90, 90, 20, 20, false, false, 3},
          {100, 100, 20, 20, false, false, 1}, {0, 0, 320, 200, true, true, 3},
          {110, 110, 20, 20, false, false, 0}}},
    };
    for (const storecase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gif, want;
        storepicture(c, gif, want);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::Run r = tu::runconverter(dir.path(), {"--screens", "--gif89a", "pic"},
                                     static_cast<long>(want.size()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == want);
        // One byte less fails as a file size limit does, the report whole.
        tu::TempDir less;
        tu::writefile(less.file("pic.gif"), gif);
        tu::Run f = tu::runconverter(less.path(), {"--screens", "--gif89a", "pic"},
                                     static_cast<long>(want.size()) - 1);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.out, tu::withoutclosing(r.out, "pic") + "Error writing pic.dat.\n");
        EXPECT_EQ(f.err, "Morvelt: cannot write pic.dat: File too large\n");
    }
}

// A run ended by SIGTERM in the middle of a block: the DAT file is cut
// back to the blocks made whole, and the run ends by the signal.  The
// GIF is a FIFO fed two whole screens and the start of a third image,
// whose kept rows have gone past its palette block into the file (a
// 400 x 400 screen is not made in memory): the run waits there for more.
TEST(ScreensHostile, ASignalCutsTheDatFileBackToItsWholeBlocks)
{
    const storecase c = {"", 400, 400,
                         {{0, 0, 400, 400, false, false, 0}, {0, 20, 400, 380, false, false, 0}}};
    Bytes gif, want;
    storepicture(c, gif, want);
    const size_t block = 768 + 400 * 400;
    gif.pop_back();  // the trailer
    Bytes third = image(0, 10, 400, 390, gw::noise(400 * 390, 3, 9));
    gw::append(gif, Bytes(third.begin(), third.begin() + static_cast<long>(third.size() * 9 / 10)));
    tu::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pic.gif").c_str(), 0600), 0);
    const std::string exe = tu::converter();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.path().c_str()) == 0)
            execl(exe.c_str(), exe.c_str(), "--screens", "--gif89a", "pic", static_cast<char *>(nullptr));
        _exit(127);
    }
    int fifo = open(dir.file("pic.gif").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, gif.data(), gif.size()), static_cast<ssize_t>(gif.size()));
    // The third block's kept rows are in the file once it is longer than
    // two blocks; a bound of a minute, not a measure of time.
    struct stat st = {};
    for (int i = 0; i < 6000; i++) {
        if (stat(dir.file("pic.dat").c_str(), &st) == 0 && st.st_size > static_cast<off_t>(2 * block))
            break;
        usleep(10000);
    }
    EXPECT_GT(st.st_size, static_cast<off_t>(2 * block));
    kill(pid, SIGTERM);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    close(fifo);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << ws;
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == want);
}

// The DAT file is read back: a FIFO is refused before it is opened (it
// would wait for a reader), with status 1 and nothing written.
TEST(ScreensHostile, AnUnseekableDatFileIsRefusedBeforeItIsOpened)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), join({screen(2, 1), image(0, 0, 2, 1, {1, 2}), trailer}));
    ASSERT_EQ(mkfifo(dir.file("pic.dat").c_str(), 0600), 0);
    tu::Run r = tu::runconverter(dir.path(), {"--screens", "pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tu::announce("pic") + tu::umm);
    EXPECT_EQ(r.err, "Morvelt: --screens reads pic.dat back, and it is not an ordinary file\n");
}

}  // namespace
