// --preview through the built program: which PNG pictures are written and
// of what size, the report lines that name them, and the files refused or
// failing.  The pictures' pixels are checked against an independent
// decoder in tests/preview.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "testutil.h"

namespace {

using gw::Bytes;
using cl::announce;
using cl::join;
using cl::umm;

// A build without libpng has no --preview (Options tests what it says).
#ifdef MORVELT_NO_PREVIEW
#define NEEDS_PREVIEW() GTEST_SKIP() << "built without --preview"
#else
#define NEEDS_PREVIEW() (void)0
#endif

// Width and height from a PNG file's IHDR chunk, or 0 x 0 when the file
// does not begin as a PNG file does.
std::pair<uint32_t, uint32_t> pngsize(const Bytes &b)
{
    static const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 24 || !std::equal(sig, sig + 8, b.begin()) ||
        std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return {0, 0};
    auto be32 = [&](size_t i) {
        return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
    };
    return {be32(16), be32(20)};
}

// True when b ends with a PNG file's closing chunk, IEND: nothing of an
// older, longer file of the same name is left after it.
bool endsclosed(const Bytes &b)
{
    static const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return b.size() >= 12 && std::equal(iend, iend + 12, b.end() - 12);
}

// An image on a screen of the given width: its descriptor claims the
// screen, its data decodes to `count` indices of 8 bits.
Bytes image(uint16_t sw, size_t count)
{
    Bytes d = gw::descriptor(0, 0, sw, 1, 0);
    return join({d, {8}, gw::subblocks(gw::lzw(gw::gradient(count, 8), 8))});
}

// An image whose decoding fails before its first chunk is written, an
// empty pixel block: a code size of 9 is refused before any data is read,
// and the walk goes on with the next byte.
Bytes failing(uint16_t sw)
{
    return join({gw::descriptor(0, 0, sw, 1, 0), {9}});
}

Bytes screen(uint16_t sw)
{
    return join({gw::header(sw, 1, 0xF7), gw::colortable(8)});
}

TEST(Preview, OnePictureForEachImageWithPixelsRowsOfTheScreensWidth)
{
    NEEDS_PREVIEW();
    struct Case {
        const char *what;
        Bytes gif;
        // (width, height) of pic.preview.png, pic.preview-2.png, ...;
        // 0 x 0 where no picture is written.
        std::vector<std::pair<uint32_t, uint32_t>> pictures;
    };
    const Bytes end = {0x3B};
    const std::vector<Case> cases = {
        {"exact rows", join({screen(4), image(4, 8), end}), {{4, 2}}},
        {"a last row completed", join({screen(4), image(4, 9), end}), {{4, 3}}},
        {"fewer pixels than a row", join({screen(300), image(300, 7), end}), {{300, 1}}},
        {"widest screen", join({screen(65535), image(65535, 65536), end}), {{65535, 2}}},
        // More rows than libpng takes by default.
        {"two million rows", join({screen(1), image(1, 2000000), end}), {{1, 2000000}}},
        {"three images, the second failing",
         join({screen(5), image(5, 10), failing(5), image(5, 11), end}),
         {{5, 2}, {0, 0}, {5, 3}}},
        {"a stop after the palette block",
         join({screen(5), image(5, 10), gw::descriptor(0, 0, 5, 1, 0)}), {{5, 2}, {0, 0}}},
        {"a screen 0 pixels wide", join({screen(0), image(0, 10), end}), {{0, 0}}},
        // The pixels decoded after the last whole 16384-byte chunk are
        // not in the DAT file, so not in the picture.
        {"a decoder error after a chunk",
         join({screen(1000), gw::descriptor(0, 0, 1000, 1, 0), {8},
               gw::subblocks([] {
                   Bytes l = gw::lzw(gw::noise(20000, 8, 7), 8);
                   l.resize(l.size() - 200);
                   return l;
               }()),
               end}),
         {{1000, 17}}},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), c.gif);
        tu::Run plain = tu::runconverter(dir.path(), {"pic"});
        Bytes dat = tu::readfile(dir.file("pic.dat"));
        // An old picture of the first name, longer than any new one, is
        // replaced whole.
        if (c.pictures[0].first != 0)
            tu::writefile(dir.file("pic.preview.png"), Bytes(1 << 20, 0x55));
        tu::Run r = tu::runconverter(dir.path(), {"--preview", "pic"});
        std::string lines;
        for (size_t n = 1; n <= c.pictures.size(); n++) {
            std::string name = n == 1 ? "pic.preview.png"
                                      : "pic.preview-" + std::to_string(n) + ".png";
            auto want = c.pictures[n - 1];
            if (want.first == 0) {
                EXPECT_FALSE(tu::exists(dir.file(name))) << c.what << ": " << name;
                continue;
            }
            lines += name + " written.\n";
            const Bytes png = tu::readfile(dir.file(name));
            EXPECT_EQ(pngsize(png), want) << c.what << ": " << name;
            EXPECT_TRUE(endsclosed(png)) << c.what << ": " << name;
        }
        EXPECT_FALSE(tu::exists(dir.file("pic.png"))) << c.what;
        // Everything else is as without the option.
        EXPECT_EQ(r.out, plain.out + lines) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, plain.status) << c.what;
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")), dat) << c.what;
    }
}

// Three images of 5 x 2 pixels.
const Bytes three = join({screen(5), image(5, 10), image(5, 10), image(5, 10), {0x3B}});

TEST(Preview, PicturesThatCannotBeWrittenFailTheRun)
{
    NEEDS_PREVIEW();
    struct Case {
        std::string setup;  // shell commands run first
        const char *redirect;
        std::string err;
        std::string lines;  // after pic.dat written.
        const char *options = "";
    };
    const std::vector<Case> cases = {
        {"ln -s pic.gif pic.preview.png", "",
         "Morvelt: pic.preview.png is the same file as pic.gif\n",
         "Error writing pic.preview.png.\n"},
        {"ln pic.dat pic.preview-2.png", "",
         "Morvelt: pic.preview-2.png is the same file as pic.dat\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n"},
        {"mkdir pic.preview.png", "",
         "Morvelt: cannot create pic.preview.png: Is a directory\n",
         "Error writing pic.preview.png.\n"},
        {"ln -s /dev/full pic.preview-2.png", "",
         "Morvelt: cannot write pic.preview-2.png: No space left on device\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n"},
        // The DAT file cannot be read back inside the second image's pixel
        // block (pixels at 1546 to 1555).
        {"export " + tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_READBACK_AT=1549", "",
         "Morvelt: cannot read pic.dat back for pic.preview-2.png: Input/output error\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n"},
        // Each picture's close fails, as a delayed write error does.
        {"export " + tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_CLOSE=.png", "",
         "Morvelt: cannot write pic.preview.png: Input/output error\n",
         "Error writing pic.preview.png.\n"},
        // A failed picture ends with status 1 under --strict too.
        {"ln -s /dev/full pic.preview.png", "",
         "Morvelt: cannot write pic.preview.png: No space left on device\n",
         "Error writing pic.preview.png.\n", "--strict "},
        {"touch pic.preview-3.png", "2> pic.preview-3.png", "",
         "pic.preview.png written.\npic.preview-2.png written.\n"
         "Error writing pic.preview-3.png.\n"},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::writefile(dir.file("pic.dat"), {1, 2, 3});
        tu::Run r = tu::runshell(dir.path(), c.setup +
                                 " && \"$MORVELT\" --preview " + c.options + "pic " +
                                 c.redirect);
        EXPECT_EQ(r.err, c.err) << c.setup;
        EXPECT_EQ(r.status, 1) << c.setup;
        EXPECT_EQ(r.out.substr(r.out.find("pic.dat written.\n")), "pic.dat written.\n" + c.lines)
            << c.setup;
        EXPECT_EQ(tu::readfile(dir.file("pic.gif")), three) << c.setup;
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")).size(), 3 * (768u + 10)) << c.setup;
        // No later picture after a failure.
        EXPECT_FALSE(tu::exists(dir.file("pic.preview-3.png")) &&
                     c.lines.find("preview-3") == std::string::npos) << c.setup;
    }
    // Standard error that is the picture: the line that says so cannot go
    // anywhere else, and the picture is left as it was.
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    tu::Run r = tu::runshell(dir.path(), "echo old > pic.preview-3.png && "
                                         "\"$MORVELT\" --preview pic 2>> pic.preview-3.png");
    Bytes log = tu::readfile(dir.file("pic.preview-3.png"));
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "old\nMorvelt: pic.preview-3.png is the same file as standard error\n");
    EXPECT_EQ(r.status, 1);

    // Standard output that is the picture.
    tu::TempDir out;
    tu::writefile(out.file("pic.gif"), three);
    r = tu::runshell(out.path(), "\"$MORVELT\" --preview pic > pic.preview.png");
    EXPECT_EQ(r.err, "Morvelt: pic.preview.png is the same file as standard output\n");
    EXPECT_EQ(r.status, 1);
    Bytes report = tu::readfile(out.file("pic.preview.png"));
    std::string text(report.begin(), report.end());
    EXPECT_EQ(text.substr(text.find("pic.dat written.")),
              "pic.dat written.\nError writing pic.preview.png.\n");
}

TEST(Preview, ADatFileThatCannotBeReadBackIsRefusedBeforeItIsTouched)
{
    NEEDS_PREVIEW();
    const std::vector<std::string> setups = {
        "ln -s /dev/null pic.dat",
        // A reader keeps the open for writing from waiting.
        "mkfifo pic.dat && { cat pic.dat > /dev/null & }",
    };
    for (const std::string &setup : setups) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::Run r = tu::runshell(dir.path(), setup + " && \"$MORVELT\" --preview pic; s=$?; wait; exit $s");
        EXPECT_EQ(r.out, announce("pic") + umm) << setup;
        EXPECT_EQ(r.err, "Morvelt: --preview reads pic.dat back, and it is not an ordinary file\n")
            << setup;
        EXPECT_EQ(r.status, 1) << setup;
        EXPECT_FALSE(tu::exists(dir.file("pic.preview.png"))) << setup;
    }
}

}  // namespace
