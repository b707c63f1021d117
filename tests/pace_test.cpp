// An animation's pace and its frames through the built program: the
// report's pace lines (--gif89a), the images picked by --images, and the
// timing file of --timing, its content and the files it may not be.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "testutil.h"

namespace {

using cl::join;
using gw::Bytes;

// screen() writes this table into the GIF, and the expected DAT blocks take their palette from it
// through tu::palette(table), so a change here moves input and expectation together.
const Bytes table = gw::colortable(2);

// The 4 x 2 screen with a 4-entry global colour table.
Bytes screen(const char *signature = "GIF89a")
{
    // The flag byte 0x91 sets bit 7 for a global table, 1 in bits 4 to 6 for 2 bits per colour,
    // and 1 in the low three bits for 2^(1+1) = 4 entries. That has to agree with colortable(2)
    // and with screenline.
    return join({gw::header(4, 2, 0x91, 0, 0, signature), table});
}

// An image of w x h at l, t.
Bytes image(const Bytes &px, uint16_t l = 0, uint16_t t = 0, uint16_t w = 4, uint16_t h = 2)
{
    // The lone 2 is the LZW minimum code size and has to match the 2 given to lzw(). Descriptor
    // flags of 0 mean no local colour table. px should hold w * h indices below 4; nothing here
    // checks that.
    return join({gw::descriptor(l, t, w, h, 0), {2}, gw::subblocks(gw::lzw(px, 2))});
}

// A graphic control: flags (disposal << 2, bit 0 transparency), delay,
// transparent index.
Bytes control(uint8_t flags, uint16_t delay, uint8_t index = 0)
{
    // The delay goes low byte first, as GIF stores 16-bit numbers: 300 is 0x012C and becomes 0x2C,
    // 0x01. The 4 is the length of the fields that follow, and the last 0 ends the extension.
    return {0x21, 0xF9, 4, flags, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
            index, 0};
}

// An application extension named id (11 bytes) with one more sub-block.
Bytes application(const char *id, const Bytes &block)
{
    Bytes b = {0x21, 0xFF, 11};
    // Exactly 11 characters are copied, with no look at the terminating zero, so id may not be
    // shorter than that.
    b.insert(b.end(), id, id + 11);
    // The length has one byte, so a block may have at most 255 bytes. An empty one would put a 0
    // here, which a reader takes for the end of the extension.
    b.push_back(static_cast<uint8_t>(block.size()));
    b.insert(b.end(), block.begin(), block.end());
    b.push_back(0);
    return b;
}
Bytes looping(uint16_t loops)
{
    // The 1 marks the sub-block that holds the loop count, which follows low byte first. With the
    // 11 bytes of the identifier that makes 3 + 11 = 14 bytes in 2 sub-blocks, the figures the
    // tests expect in extensionlines(255, 14, 2).
    return application("NETSCAPE2.0", {1, static_cast<uint8_t>(loops), static_cast<uint8_t>(loops >> 8)});
}

// Eight indices fill the whole 4 x 2 screen, which is why decoded8 says 768 + 8 = 776.
const Bytes px = {0, 1, 2, 3, 3, 2, 1, 0};
const Bytes trailer = {0x3B};

const std::string screenline = "4x2x2 bits and 2 bits/color with a global color map\n";
const std::string decoded8 = "Code size = 2 bits\nDecompressed image = 768 + 8 = 776\n";
const std::string fileok = "File properly terminated\n\n";

// args holds the options alone: the base name is added last, because options have to stand before
// it. The list is taken by value, so a caller can use its own again for the next run.
tu::Run convert(const tu::TempDir &dir, const Bytes &gif, std::vector<std::string> args)
{
    tu::writefile(dir.file("pic.gif"), gif);
    args.push_back("pic");
    return tu::runconverter(dir.path(), args);
}

// Each case puts its extensions before the same image and runs three times: with --timing, with
// --screens, and as a GIF87a stream. The whole report is compared, so an extra line fails as well
// as a missing one.
TEST(Pace, TheReportSaysEachDelayAndLoopCountAfterItsExtension)
{
    struct Case {
        const char *what;
        Bytes before;         // the extensions before the one image
        std::string lines;    // their report lines with --gif89a
        // Left empty, it means that the lines are the same in both runs, not that none are
        // expected.
        std::string screens;  // and with --screens too, where it differs
        std::string timing;   // the timing file
    };
    // In the control flags, bits 2 to 4 are the disposal and bit 0 the transparency: 0x1D is 11101
    // in binary, so disposal 7 with a transparent index, and 0x08 is disposal 2 without one. A
    // timing file has the loop count first, or none, and then the delay of the one image, 0 when
    // no control gave it.
    const std::vector<Case> cases = {
        {"no control", {}, "", "", "none\n0\n"},
        {"a control with transparency and no delay", control(0x01, 0, 3),
         tu::extensionlines(249, 4, 1) + "  delay = 0/100 s\n",
         tu::extensionlines(249, 4, 1) + "  delay = 0/100 s, disposal 0, transparent index 3\n", "none\n0\n"},
        {"delay 1, disposal 2", control(0x08, 1), tu::extensionlines(249, 4, 1) + "  delay = 1/100 s\n",
         tu::extensionlines(249, 4, 1) + "  delay = 1/100 s, disposal 2, no transparent index\n", "none\n1\n"},
        {"delay 10, disposal 7", control(0x1D, 10, 255), tu::extensionlines(249, 4, 1) + "  delay = 10/100 s\n",
         tu::extensionlines(249, 4, 1) + "  delay = 10/100 s, disposal 7, transparent index 255\n",
         "none\n10\n"},
        {"delay 65535", control(0x04, 65535), tu::extensionlines(249, 4, 1) + "  delay = 65535/100 s\n",
         tu::extensionlines(249, 4, 1) + "  delay = 65535/100 s, disposal 1, no transparent index\n",
         "none\n65535\n"},
        // Of several, each has its line and the last counts.
        {"several controls", join({control(0x04, 7), control(0x00, 300)}),
         tu::extensionlines(249, 4, 1) + "  delay = 7/100 s\n" + tu::extensionlines(249, 4, 1) + "  delay = 300/100 s\n",
         tu::extensionlines(249, 4, 1) + "  delay = 7/100 s, disposal 1, no transparent index\n" +
             tu::extensionlines(249, 4, 1) + "  delay = 300/100 s, disposal 0, no transparent index\n",
         "none\n300\n"},
        // A first sub-block too short for the fields is counted and passed
        // over; a longer one is read.
        {"a control too short", {0x21, 0xF9, 3, 0x04, 9, 0, 0}, tu::extensionlines(249, 3, 1), "", "none\n0\n"},
        {"a control of 5 bytes", {0x21, 0xF9, 5, 0x04, 9, 0, 0, 1, 0},
         tu::extensionlines(249, 5, 1) + "  delay = 9/100 s\n",
         tu::extensionlines(249, 5, 1) + "  delay = 9/100 s, disposal 1, no transparent index\n", "none\n9\n"},
        {"loop count 0", looping(0), tu::extensionlines(255, 14, 2) + "  loop count = 0 (for ever)\n", "",
         "0\n0\n"},
        {"loop count 1", looping(1), tu::extensionlines(255, 14, 2) + "  loop count = 1\n", "", "1\n0\n"},
        {"loop count 65535", looping(65535), tu::extensionlines(255, 14, 2) + "  loop count = 65535\n", "",
         "65535\n0\n"},
        {"ANIMEXTS1.0", application("ANIMEXTS1.0", {1, 4, 0}),
         tu::extensionlines(255, 14, 2) + "  loop count = 4\n", "", "4\n0\n"},
        // The first looping extension counts for the timing file.
        {"two looping extensions", join({looping(2), looping(5)}),
         tu::extensionlines(255, 14, 2) + "  loop count = 2\n" + tu::extensionlines(255, 14, 2) + "  loop count = 5\n", "",
         "2\n0\n"},
        {"a looping extension too short", application("NETSCAPE2.0", {1, 4}), tu::extensionlines(255, 13, 2),
         "", "none\n0\n"},
        {"sub-block 2 of the looping extension", application("NETSCAPE2.0", {2, 0, 0, 1, 0}),
         tu::extensionlines(255, 16, 2), "", "none\n0\n"},
        {"another application", application("XMP DataXMP", {1, 4, 0}), tu::extensionlines(255, 14, 2), "",
         "none\n0\n"},
    };
    for (const Case &c : cases) {
        const Bytes gif = join({screen(), c.before, image(px), trailer});
        const std::string screens = c.screens.empty() ? c.lines : c.screens;
        // The tests below tell the two runs apart by args[1], so the option that differs has to
        // stay second.
        const struct {
            std::vector<std::string> args;
            std::string lines;
        } runs[] = {{{"--gif89a", "--timing"}, c.lines}, {{"--gif89a", "--screens"}, screens}};
        for (const auto &run : runs) {
            tu::TempDir dir;
            tu::Run r = convert(dir, gif, run.args);
            std::string closing = tu::writtenline("pic");
            if (run.args[1] == "--timing")
                closing += "pic.tim written.\n";
            EXPECT_EQ(r.out, tu::announce("pic") + screenline + run.lines + decoded8 + fileok + closing)
                << c.what << " " << run.args[1];
            EXPECT_EQ(r.status, 0) << c.what;
            if (run.args[1] == "--timing") {
                EXPECT_EQ(tu::readtext(dir.file("pic.tim")), c.timing) << c.what;
            }
        }
        // A GIF87a stream's report has no pace line, and its timing file
        // no pace.
        tu::TempDir dir;
        // The extensions and the options are those of the runs above and only the signature
        // differs, so it alone accounts for the pace lines that are gone.
        const Bytes gif87 = join({screen("GIF87a"), c.before, image(px), trailer});
        tu::Run r = convert(dir, gif87, {"--gif89a", "--timing"});
        EXPECT_EQ(r.out.find("  delay = "), std::string::npos) << c.what;
        EXPECT_EQ(r.out.find("  loop count = "), std::string::npos) << c.what;
        EXPECT_EQ(tu::readtext(dir.file("pic.tim")), "none\n0\n") << c.what;
    }
}

// Five images of the 4 x 2 screen: a whole one, then parts with each
// disposal and transparency, so that a screen shows what came before it.
const Bytes animation = join(
    {screen(), looping(0), control(0x04, 10), image(px), control(0x0C, 20), image({1, 1}, 1, 0, 2, 1),
     control(0x09, 30, 2), image({2, 3, 2, 3}, 0, 0, 2, 2), control(0x00, 40),
     image({3}, 3, 1, 1, 1), control(0x04, 50), image({0, 0, 1, 1}, 2, 0, 2, 2), trailer});

// The blocks of a DAT file, cut where the report's lines
// "Decompressed image = 768 + P = S" say each ends, or every 776 bytes
// for the screens.
std::vector<Bytes> blocksof(const std::string &report, const Bytes &dat, bool screens)
{
    // The report gives the sizes and the DAT file the bytes: at moves through dat by the size that
    // each matching report line names, and the blocks come out in file order.
    std::vector<Bytes> v;
    size_t at = 0;
    const std::string key = "Decompressed image = 768 + ";
    for (size_t p = report.find(key); p != std::string::npos; p = report.find(key, p + 1)) {
        // The key itself contains "= ", so the search for the total starts behind it. From "768 +
        // 2 = 770" this reads 770, and stoul stops at the line's end. With screens a block is the
        // full 768 + 4 * 2 bytes, whatever the size of the image.
        size_t n = screens ? 776 : std::stoul(report.substr(report.find("= ", p + key.size()) + 2));
        // A report that promises more than the file holds ends the loop before a slice could run
        // past the end of dat.
        if (at + n > dat.size())
            break;
        v.push_back(Bytes(dat.begin() + static_cast<long>(at), dat.begin() + static_cast<long>(at + n)));
        at += n;
    }
    // A fatal ASSERT cannot stand in a function that returns a value, so this records the failure
    // and goes on. If the file ends exactly at a block while the report lists more, this check
    // passes, and the caller's count of blocks has to catch it.
    EXPECT_EQ(at, dat.size()) << "the blocks do not fill the DAT file";
    return v;
}

// A run without --images is the reference: its DAT file is cut into five blocks, and the file
// expected for a list is put together from those blocks.
TEST(Pace, ImagesWritesThePickedBlocksOfTheWholeRun)
{
    struct Case {
        const char *list;
        // The numbers stand in file order without repeats, since the expected DAT and timing files
        // are built by walking them in turn.
        std::vector<int> images;  // from 1
    };
    // The order and the overlaps of a list do not count: "4,2,2-3" gives images 2, 3 and 4, once
    // each. Numbers past the fifth image pick nothing and are no error, so "4-9" gives 4 and 5,
    // and "6" gives an empty DAT file with status 0.
    const std::vector<Case> cases = {
        {"1", {1}}, {"3", {3}}, {"2-4", {2, 3, 4}}, {"4-", {4, 5}}, {"last", {5}},
        {"1,last", {1, 5}}, {"5,last", {5}}, {"last,2", {2, 5}}, {"4,2,2-3", {2, 3, 4}},
        {"1-", {1, 2, 3, 4, 5}}, {"4-9", {4, 5}}, {"6", {}}, {"9-", {}}, {"6,last", {5}},
        {"2,4", {2, 4}},
    };
    for (bool screens : {false, true}) {
        std::vector<std::string> args = {"--gif89a", "--timing"};
        if (screens)
            args.push_back("--screens");
        tu::TempDir whole;
        tu::Run all = convert(whole, animation, args);
        ASSERT_EQ(all.status, 0) << all.out << all.err;
        const std::vector<Bytes> blocks =
            blocksof(all.out, tu::readfile(whole.file("pic.dat")), screens);
        ASSERT_EQ(blocks.size(), 5u);
        // The timing file's line is the last of the output and is cut off by its length, so that
        // withoutclosing() gets a report that ends as one without --timing does.
        const std::string report = tu::withoutclosing(all.out.substr(0, all.out.size() -
                                                                       std::string("pic.tim written.\n").size()),
                                                      "pic");
        // These repeat the delays of the five controls in animation and have to change with them.
        const std::vector<std::string> delays = {"10", "20", "30", "40", "50"};
        for (const Case &c : cases) {
            tu::TempDir dir;
            std::vector<std::string> picked = args;
            picked.insert(picked.end(), {"--images", c.list});
            tu::Run r = convert(dir, animation, picked);
            Bytes want;
            // The loop count of looping(0) comes first and does not depend on the list: with "6"
            // the timing file is this line alone.
            std::string timing = "0\n";
            for (int k : c.images) {
                want.insert(want.end(), blocks[static_cast<size_t>(k - 1)].begin(),
                            blocks[static_cast<size_t>(k - 1)].end());
                timing += delays[static_cast<size_t>(k - 1)] + "\n";
            }
            const std::string what = std::string(c.list) + (screens ? " --screens" : "");
            // The report still covers all five images; the list changes the files and the closing
            // lines, here for "2-4" to "3 of 5 images written."
            EXPECT_EQ(r.out, report + tu::writtenline("pic") + std::to_string(c.images.size()) +
                                 " of 5 images written.\npic.tim written.\n")
                << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == want) << what;
            EXPECT_EQ(tu::readtext(dir.file("pic.tim")), timing) << what;
        }
    }
}

TEST(Pace, AStreamThatStopsKeepsThePickedImagesBeforeTheStop)
{
    // Cut inside the raster data of image 3: images 1 to 3 were begun,
    // and the last of them is image 3, part of its block.
    const Bytes third = image({2, 3, 2, 3}, 0, 0, 2, 2);
    // The last three bytes of image 3 are dropped and no trailer follows, so the stream ends
    // before the decoder has the whole image.
    const Bytes cut = join({screen(), looping(0), control(0x04, 10), image(px), control(0x0C, 20),
                            image({1, 1}, 1, 0, 2, 1), control(0x09, 30, 2),
                            Bytes(third.begin(), third.end() - 3)});
    for (bool screens : {false, true}) {
        std::vector<std::string> args = {"--gif89a"};
        if (screens)
            args.push_back("--screens");
        tu::TempDir whole;
        tu::Run all = convert(whole, cut, args);
        const Bytes dat = tu::readfile(whole.file("pic.dat"));
        // This makes sure that the cut really stops the decoder; if it did not, the checks below
        // would pass or fail for another reason.
        ASSERT_NE(all.out.find("!error -4 decompressing image"), std::string::npos) << all.out;
        std::vector<std::string> picked = args;
        picked.insert(picked.end(), {"--images", "last"});
        tu::TempDir dir;
        tu::Run r = convert(dir, cut, picked);
        const Bytes got = tu::readfile(dir.file("pic.dat"));
        // Without this, a DAT file longer than the reference would put dat.end() - got.size()
        // before the start of dat.
        ASSERT_LE(got.size(), dat.size());
        // Image 3 is the last one begun, so what was written of it is the tail of the reference
        // file, and its length need not be known here. An empty file would match any tail, hence
        // the check that follows.
        EXPECT_TRUE(Bytes(dat.end() - static_cast<long>(got.size()), dat.end()) == got) << screens;
        EXPECT_FALSE(got.empty()) << screens;
        EXPECT_NE(r.out.find("pic.dat written.\n1 of 3 images written.\n"), std::string::npos) << r.out;
    }
}

TEST(Pace, AMalformedListIsAWrongCommandLine)
{
    // Each pair is the LIST and the complete message. These lists get a reason of their own; the
    // malformed ones added below share the text in junk.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "Morvelt: --images 0: images are numbered from 1\n"},
        {"0-3", "Morvelt: --images 0-3: images are numbered from 1\n"},
        {"3-2", "Morvelt: --images 3-2: a range that ends before it begins\n"},
        {"", "Morvelt: --images is given an empty LIST\n"},
        {"99999999999999999999", "Morvelt: --images 99999999999999999999: an image number too large\n"},
    };
    const std::string junk = ": not a list of images: N, N-M, N- or last, commas between\n";
    std::vector<std::pair<std::string, std::string>> all = cases;
    // "-3" is among them because the word after --images is taken as its LIST even when it begins
    // with a dash, so the message is about the list and not about an unknown option.
    for (const char *l : {"x", "1,", ",1", "1,,2", "1-2-3", "-3", "last-", "1 2", "Last", "lastly",
                          "2-last", "+1", "1.5"})
        all.push_back({l, std::string("Morvelt: --images ") + l + junk});
    for (const auto &c : all) {
        tu::TempDir dir;
        tu::Run r = convert(dir, animation, {"--images", c.first});
        EXPECT_EQ(r.err, c.second) << c.first;
        EXPECT_EQ(r.out, cl::usage) << c.first;
        EXPECT_EQ(r.status, 1) << c.first;
        // The picture is there and could be converted, so a missing DAT file shows that the
        // command line was refused before any conversion.
        EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << c.first;
    }
    // Without a word before the base name, the list is missing.
    tu::TempDir dir;
    // convert() makes this "--images pic": the last word is the base name, which leaves nothing
    // for the LIST.
    tu::Run r = convert(dir, animation, {"--images"});
    EXPECT_EQ(r.err, "Morvelt: --images needs a LIST before the base name\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Pace, ImagesPicksInEachPictureOfABatch)
{
    tu::TempDir dir;
    tu::writefile(dir.file("a.gif"), animation);
    tu::writefile(dir.file("b.gif"), join({screen(), image(px), trailer}));
    // The list is applied to each picture by its own count: "2,last" is images 2 and 5 of a, while
    // b has no image 2 and its last is image 1.
    tu::Run r = tu::runconverter(dir.path(), {"--gif89a", "--images", "2,last", "--", "a", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.dat written.\n2 of 5 images written.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b.dat written.\n1 of 1 images written.\n"), std::string::npos) << r.out;
    EXPECT_EQ(tu::readfile(dir.file("b.dat")), join({tu::palette(table), px}));
    // Image 2 is 2 x 1 and image 5 is 2 x 2, so the two blocks have 768 + 2 and 768 + 4 bytes.
    EXPECT_EQ(tu::readfile(dir.file("a.dat")).size(), 2u * 768 + 2 + 4);
}

TEST(Pace, ImagesNeedsAnOrdinaryDatFile)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), animation);
    // The FIFO has no reader, and opening one for writing alone waits until there is one. A
    // converter that opened pic.dat before looking at its kind could therefore hang this test
    // instead of failing it.
    ASSERT_EQ(mkfifo(dir.file("pic.dat").c_str(), 0600), 0);
    // animation is a GIF89a stream and --gif89a is left out on purpose of the expectation: the
    // output has the failure to open and no word about the signature, so the DAT file is looked at
    // first.
    tu::Run r = tu::runconverter(dir.path(), {"--images", "1", "pic"});
    EXPECT_EQ(r.err, "Morvelt: --images writes pic.dat in place, and it is not an ordinary file\n");
    EXPECT_EQ(r.out, tu::announce("pic") + tu::umm);
    EXPECT_EQ(r.status, 1);
}

// Before each run a.tim is made a link to some other file. Where that file belongs to the run, a
// has to be refused with its files untouched; where it does not, the timing is written through the
// link.
TEST(Pace, TheTimingFileIsNoOtherFileOfTheRun)
{
    const Bytes gif = join({screen(), image(px), trailer});
    // Three bytes that no conversion gives, as a DAT file has at least a palette of 768 bytes per
    // image; finding them afterwards shows that a.dat was not rewritten.
    const Bytes olddat = {9, 9, 9};
    struct Case {
        const char *what;
        const char *link;   // what a.tim is made: a symbolic link to it
        bool hard;          // a hard link instead
        std::string err;    // "" when a converts
    };
    const std::vector<Case> cases = {
        {"its own GIF", "a.gif", false, "Morvelt: a.tim is the same file as a.gif\n"},
        {"its own DAT file", "a.dat", true, "Morvelt: a.tim is the same file as a.dat\n"},
        {"another name's GIF", "b.gif", false, "Morvelt: a.tim is the same file as b.gif\n"},
        // A link elsewhere is followed: the file it leads to is replaced
        // and the link stays.
        {"a link to a file", "sub/real.tim", false, ""},
        {"a link to no file yet", "sub/none.tim", false, ""},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        tu::writefile(dir.file("a.gif"), gif);
        tu::writefile(dir.file("b.gif"), gif);
        tu::writefile(dir.file("a.dat"), olddat);
        tu::writefile(dir.file("sub/real.tim"), {'o', 'l', 'd', '\n'});
        // A symbolic link's target is read from the folder the link is in, so c.link goes in as it
        // stands. A hard link needs the path of a file that exists, which is why a.dat is written
        // before this.
        ASSERT_EQ(c.hard ? link(dir.file(c.link).c_str(), dir.file("a.tim").c_str())
                         : symlink(c.link, dir.file("a.tim").c_str()),
                  0);
        // b is named as well, so that b.gif is a file of this run and the third case has something
        // to collide with.
        tu::Run r = tu::runconverter(dir.path(), {"--gif89a", "--timing", "--", "a", "b"});
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.what;
            // Only the start is compared, because the output for b comes after it. The error text
            // above is compared whole, so b may add nothing there.
            EXPECT_EQ(r.out.substr(0, tu::announce("a").size() + tu::umm.size()),
                      tu::announce("a") + tu::umm)
                << c.what;
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(tu::readfile(dir.file("a.gif")), gif) << c.what;
            EXPECT_TRUE(tu::readfile(dir.file("a.dat")) == olddat) << c.what;
            continue;
        }
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        struct stat st;
        // lstat looks at the link itself; stat would follow it and could not tell whether a plain
        // file had taken its place.
        ASSERT_EQ(lstat(dir.file("a.tim").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
        // Read by the target's own name, the file has to hold the new timing alone, with nothing
        // left of "old". The stream has no loop count and no control, hence none and 0.
        EXPECT_EQ(tu::readtext(dir.file(c.link)), "none\n0\n") << c.what;
    }
    // b.tim that is the DAT file a wrote earlier in the run.
    tu::TempDir dir;
    tu::writefile(dir.file("a.gif"), gif);
    tu::writefile(dir.file("b.gif"), gif);
    // a.dat does not exist yet, so the link leads nowhere until a has been converted. The
    // collision arises during the run, and a has to be named before b for it.
    ASSERT_EQ(symlink("a.dat", dir.file("b.tim").c_str()), 0);
    tu::Run r = tu::runconverter(dir.path(), {"--gif89a", "--timing", "--", "a", "b"});
    EXPECT_EQ(r.err, "Morvelt: b.tim is the same file as a.dat\n");
    EXPECT_EQ(r.status, 1);
    // The refusal of b must not cost a its result: a.dat still holds the palette and the eight
    // indices.
    EXPECT_EQ(tu::readfile(dir.file("a.dat")), join({tu::palette(table), px}));
    EXPECT_FALSE(tu::exists(dir.file("b.dat")));
}

}  // namespace
