// GIF89a pictures through the built program: with --gif89a they are walked
// as GIF87a ones, their sort flags and aspect ratio not taken for reserved
// bits; without it they are refused as before, and in a GIF87a stream the
// option changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "testutil.h"

namespace {

using cl::join;
using gw::Bytes;

const std::string screenline = "4x2x2 bits and 2 bits/color with a global color map\n";
const std::string decoded8 = "Code size = 2 bits\nDecompressed image = 768 + 8 = 776\n";
const std::string fileok = "File properly terminated\n\n";
const std::string reserved = "  !reserved bits were not all zero\n";
const std::string notstd = "  !image not standard---.pix file unusable\n";
const std::string refused = "Not a GIF87a file.\n";

const Bytes px1 = {0, 1, 2, 3, 3, 2, 1, 0};
const Bytes px2 = {3, 3, 3, 3, 0, 0, 0, 0};
const Bytes pal = tu::palette(gw::colortable(2));

// The 4 x 2 screen of 2 bits per pixel with a global colour table; flags
// 0x99 and an aspect byte of 49 set the GIF89a sort flag and aspect ratio.
Bytes screen(const char *signature, uint8_t flags = 0x91, uint8_t aspect = 0)
{
    return join({gw::header(4, 2, flags, 0, aspect, signature), gw::colortable(2)});
}

Bytes raster(const Bytes &px)
{
    return join({{2}, gw::subblocks(gw::lzw(px, 2))});
}

Bytes image(const Bytes &px, uint8_t m = 0)
{
    return join({gw::descriptor(0, 0, 4, 2, m), raster(px)});
}

// The extensions GIF89a adds, as encoders write them.
Bytes control(uint8_t flags, uint8_t transparent)  // graphic control, delay 10
{
    return {0x21, 0xF9, 4, flags, 10, 0, transparent, 0};
}
const Bytes comment = join({{0x21, 0xFE, 5}, Bytes{'h', 'e', 'l', 'l', 'o'}, {0}});
const Bytes looping = join({{0x21, 0xFF, 11},
                            Bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
                            {3, 1, 0, 0, 0}});
const Bytes plaintext = join({{0x21, 0x01, 12}, Bytes(12, 1), {2, 'h', 'i', 0}});

// The pace lines that follow control(...) and looping in a GIF89a stream.
const std::string delay10 = "  delay = 10/100 s\n";
const std::string forever = "  loop count = 0 (for ever)\n";

struct Case {
    const char *what;
    Bytes gif;
    std::string report;  // with --gif89a, between the announcement and the closing line
    Bytes dat;
};

TEST(Gif89a, WalkedWithTheOptionAndRefusedWithout)
{
    const Bytes t{0x3B};
    const std::vector<Case> cases = {
        {"sort flags and aspect ratio are not reserved",
         join({screen("GIF89a", 0x99, 49), image(px1, 0x20), t}),
         screenline + decoded8 + fileok, join({pal, px1})},
        {"screen sort flag alone", join({screen("GIF89a", 0x99), image(px1), t}),
         screenline + decoded8 + fileok, join({pal, px1})},
        {"aspect ratio alone, its high bit set",
         join({screen("GIF89a", 0x91, 0x80), image(px1), t}), screenline + decoded8 + fileok,
         join({pal, px1})},
        // Bits 4 and 3 of the image's flags are reserved in GIF89a too.
        {"image bit 4", join({screen("GIF89a", 0x99, 49), image(px1, 0x10), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        {"image bit 3", join({screen("GIF89a"), image(px1, 0x08), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        {"image bits 5 to 3", join({screen("GIF89a"), image(px1, 0x38), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        // Each extension is reported and passed over; the transparent index
        // stays the index it is in the pixel block.
        {"the extensions of GIF89a, a transparent index",
         join({screen("GIF89a"), looping, comment, control(0x01, 3), image(px1), plaintext, t}),
         screenline + tu::extensionlines(255, 14, 2) + forever + tu::extensionlines(254, 5, 1) + tu::extensionlines(249, 4, 1) +
             delay10 + decoded8 + tu::extensionlines(1, 14, 2) + fileok,
         join({pal, px1})},
        // An animation: every frame is an image of its own; a frame smaller
        // than the screen, or with its own colour table, is flagged.
        {"animation with a partial frame and a local colour map",
         join({screen("GIF89a"), looping, control(0x04, 0), image(px1),
               control(0x09, 2), gw::descriptor(1, 1, 2, 1, 0x81), gw::colortable(2),
               raster({2, 1}), control(0x04, 0), image(px2, 0x40), t}),
         screenline + tu::extensionlines(255, 14, 2) + forever + tu::extensionlines(249, 4, 1) + delay10 + decoded8 +
             tu::extensionlines(249, 4, 1) + delay10 + notstd + "  local color map with 2 bits/pixel\n"
             "  !has local color map---.pix file unusable\n"
             "Code size = 2 bits\nDecompressed image = 768 + 2 = 770\n" +
             tu::extensionlines(249, 4, 1) + delay10 + notstd + decoded8 + fileok,
         join({pal, px1, pal, {2, 1}, pal, px2})},
        {"stops as a GIF87a stream does",
         join({screen("GIF89a", 0x99, 49), control(0x01, 0), gw::descriptor(0, 0, 4, 2, 0)}),
         screenline + tu::extensionlines(249, 4, 1) + delay10 + " !file stopped in raster data\n", pal},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), c.gif);
        tu::Run r = tu::runconverter(dir.path(), {"--gif89a", "pic"});
        EXPECT_EQ(r.out, tu::announce("pic") + c.report + tu::writtenline("pic")) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == c.dat) << c.what;

        r = tu::runconverter(dir.path(), {"pic"});
        EXPECT_EQ(r.out, tu::announce("pic") + refused) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")).empty()) << c.what;
    }
}

TEST(Gif89a, OtherSignaturesAreStillRefused)
{
    const Bytes rest = join({image(px1), {0x3B}});
    const Bytes head = screen("GIF89a");
    const std::vector<Bytes> inputs = {
        join({screen("GIF89b"), rest}), join({screen("GIF88a"), rest}),
        join({screen("gif89a"), rest}), join({screen("GIF89A"), rest}),
        join({screen("GIF89\0"), rest}),
        // A GIF89a header one byte short.
        Bytes(head.begin(), head.begin() + 12)};
    for (const Bytes &in : inputs) {
        const std::string sig(in.begin(), in.begin() + 6);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), in);
        tu::writefile(dir.file("pic.dat"), {9, 9});
        tu::Run r = tu::runconverter(dir.path(), {"--gif89a", "pic"});
        EXPECT_EQ(r.out, tu::announce("pic") + refused) << sig << ", " << in.size() << " bytes";
        EXPECT_EQ(r.status, 1) << sig;
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")).empty()) << sig;
    }
}

TEST(Gif89a, ChangesNothingInAGif87aStream)
{
    // The bits that GIF89a defines stay reserved in a GIF87a stream, and
    // its extensions are extensions like any other.
    const Bytes t{0x3B};
    const std::vector<Case> cases = {
        {"screen bit 3", join({screen("GIF87a", 0x99), image(px1), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        {"last screen byte", join({screen("GIF87a", 0x91, 49), image(px1), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        {"image bit 5", join({screen("GIF87a"), image(px1, 0x20), t}),
         screenline + reserved + decoded8 + fileok, join({pal, px1})},
        {"graphic control extension", join({screen("GIF87a"), control(0x01, 3), image(px1), t}),
         screenline + tu::extensionlines(249, 4, 1) + decoded8 + fileok, join({pal, px1})},
    };
    for (const Case &c : cases)
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"pic"}, std::vector<std::string>{"--gif89a", "pic"}}) {
            tu::TempDir dir;
            tu::writefile(dir.file("pic.gif"), c.gif);
            tu::Run r = tu::runconverter(dir.path(), args);
            EXPECT_EQ(r.out, tu::announce("pic") + c.report + tu::writtenline("pic"))
                << c.what << ", " << args.size() << " arguments";
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == c.dat) << c.what;
        }
}

}  // namespace
