// The built program driven as a careless or hostile user drives it: a DAT
// file that is another name of the picture or the program's own standard
// output, a report that cannot be written, read errors and failing closes
// (through a preloaded library), descriptors taken by the caller, a small
// stack.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "gifwriter.h"
#include "testutil.h"

#ifndef MORVELT_SAMPLE
#error "MORVELT_SAMPLE must name the shipped sample picture"
#endif
#ifndef MORVELT_FAULTSHIM
#error "MORVELT_FAULTSHIM must name the preloaded fault library"
#endif

namespace {

using gw::Bytes;

const std::string umm = "Umm, does this look right? Cause somethin' ain't workin'!\n";

std::string announce(const std::string &fn)
{
    return "\n" + fn + ".gif --> " + fn + ".dat\n\n";
}

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A picture of two 64 x 40 images between 120 extensions: a report of
// about 11 KB, more than standard output's buffer holds.
Bytes longreport()
{
    Bytes gif = gw::header(64, 40, 0xF7);
    gw::append(gif, gw::colortable(8));
    for (int i = 0; i < 60; i++)
        gw::append(gif, gw::extension(static_cast<uint8_t>(i), {1, 2}));
    for (uint32_t seed : {1u, 2u}) {
        gw::append(gif, gw::descriptor(0, 0, 64, 40, 0));
        gif.push_back(8);
        gw::append(gif, gw::subblocks(gw::lzw(gw::noise(2560, 8, seed), 8)));
        for (int i = 60; i < 120; i++)
            if (seed == 1)
                gw::append(gif, gw::extension(static_cast<uint8_t>(i), {3}));
    }
    gif.push_back(0x3B);
    return gif;
}

// What a plain run on gif prints and writes.
struct Normal {
    std::string out;
    Bytes dat;
};

Normal normal(const Bytes &gif)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runconverter(dir.path(), {"pic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return {r.out, tu::readfile(dir.file("pic.dat"))};
}

// The DAT file named as another name of the picture: refused before either
// file is touched, with the reason on standard error.
TEST(Aliases, OfThePictureAreRefusedAndBothFilesKept)
{
    struct Alias {
        const char *setup;
        const char *fn;
    };
    const Alias aliases[] = {
        {"ln -s pic.gif pic.dat", "pic"},
        {"ln pic.gif pic.dat", "pic"},
        {"mkdir d && mv pic.gif d/ && ln -s ../d/./pic.gif d/pic.dat", "d/pic"},
        {"mkdir d e && mv pic.gif d/ && ln -s ../d e/up && ln -s ../e/up/pic.gif d/pic.dat",
         "d/pic"},
    };
    const Bytes gif = tu::readfile(MORVELT_SAMPLE);
    for (const Alias &a : aliases) {
        SCOPED_TRACE(a.setup);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        const std::string fn = a.fn;
        tu::Run r = tu::runshell(dir.path(), std::string(a.setup) + " && \"$MORVELT\" " + fn);
        EXPECT_EQ(r.out, announce(fn) + umm);
        EXPECT_EQ(r.err, "Morvelt: " + fn + ".dat is the same file as " + fn + ".gif\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(tu::readfile(dir.file(fn + ".gif")) == gif) << "picture changed";
    }
}

TEST(Aliases, StandardOutputAsTheDatFileIsRefused)
{
    // Appended to, the old content stays and the report follows it; made
    // new by the shell, it holds the report only.  Either way no DAT bytes.
    const Bytes gif = tu::readfile(MORVELT_SAMPLE);
    for (const char *redirect : {">>", ">"}) {
        SCOPED_TRACE(redirect);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::writefile(dir.file("pic.dat"), text("old\n"));
        tu::Run r = tu::runshell(dir.path(), std::string("\"$MORVELT\" pic ") + redirect + " pic.dat");
        EXPECT_EQ(r.err, "Morvelt: pic.dat is the same file as standard output\n");
        EXPECT_EQ(r.status, 1);
        const std::string before = std::string(redirect) == ">>" ? "old\n" : "";
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == text(before + announce("pic") + umm));
        EXPECT_TRUE(tu::readfile(dir.file("pic.gif")) == gif);
    }
}

// Standard output full or closed, with standard input closed too: the
// report is lost, the run fails and says so, and the DAT file holds exactly
// what a normal run writes (never the report, which would otherwise go to
// the descriptors the files took).
TEST(LostReport, FailsTheRunAndLeavesTheDatFileAsANormalRunDoes)
{
    const Bytes gif = longreport();
    const Normal ok = normal(gif);
    ASSERT_GT(ok.out.size(), 8192u);
    struct Way {
        const char *redirect;
        const char *err;
    };
    const Way ways[] = {
        {">/dev/full", "Morvelt: cannot write the report to standard output: No space left on device\n"},
        {">&-", "Morvelt: cannot write the report to standard output: Bad file descriptor\n"},
        {"<&- >&-", "Morvelt: cannot write the report to standard output: Bad file descriptor\n"},
        {"<&- >&- 2>&-", ""},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.redirect);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::Run r = tu::runshell(dir.path(), std::string("\"$MORVELT\" pic ") + w.redirect);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, w.err);
        EXPECT_EQ(r.status, 1);
        Bytes dat = tu::readfile(dir.file("pic.dat"));
        EXPECT_EQ(dat.size(), ok.dat.size());
        EXPECT_TRUE(dat == ok.dat) << "DAT file differs from a normal run's";
    }
}

// The preloaded library's faults, for the converter only.
std::string preload(const std::string &faults, const std::string &args)
{
    return faults + " LD_PRELOAD='" MORVELT_FAULTSHIM "' \"$MORVELT\" " + args;
}

// A read error in the input: the walk and its report go on as they do
// when the data ends there, and the closing line says the input could not
// be read, followed by the write error when there was one too.
TEST(ReadErrors, CloseTheReportAndFailTheRun)
{
    const Bytes px1 = gw::noise(2560, 8, 1), px2 = gw::noise(2560, 8, 2);
    Bytes gif = gw::header(64, 40, 0xF7);
    gw::append(gif, gw::colortable(8));
    const Bytes first = gw::subblocks(gw::lzw(px1, 8));
    for (const Bytes *px : {&px1, &px2}) {
        gw::append(gif, gw::descriptor(0, 0, 64, 40, 0));
        gif.push_back(8);
        gw::append(gif, gw::subblocks(gw::lzw(*px, 8)));
    }
    gif.push_back(0x3B);
    const size_t second = 13 + 768 + 10 + 1 + first.size();  // second image's separator
    const Bytes pal = gw::colortable(8);
    Bytes palette(768);
    for (size_t i = 0; i < 768; i++)
        palette[i] = static_cast<uint8_t>(pal[i] >> 2);

    const std::string screen = "64x40x8 bits and 8 bits/color with a global color map\n";
    const std::string image1 = "Code size = 8 bits\nDecompressed image = 768 + 2560 = 3328\n";
    struct Spot {
        const char *name;
        size_t at;
        bool full;  // the DAT file is /dev/full
        std::string out;
        Bytes dat;
    };
    Bytes one = palette;
    gw::append(one, px1);
    Bytes onemore = one;
    gw::append(onemore, palette);
    const Spot spots[] = {
        {"InTheSecondImagesData", second + 100, false,
         screen + image1 + "Code size = 8 bits\n  !error -4 decompressing image\n"
                           " !file not properly terminated (but extra data at end)\n\n"
                           "Error reading pic.gif.\n",
         onemore},
        {"AtTheSecondImage", second, false,
         screen + image1 + " !file not properly terminated (but extra data at end)\n\n"
                           "Error reading pic.gif.\n",
         one},
        {"AtTheSecondImageWithAFullDisk", second, true,
         screen + image1 + " !file not properly terminated (but extra data at end)\n\n"
                           "Error reading pic.gif.\nError writing pic.dat.\n",
         {}},
        {"AtTheHeader", 0, false, "Not a GIF87a file.\n", {}},
    };
    for (const Spot &s : spots) {
        SCOPED_TRACE(s.name);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        if (s.full) {
            ASSERT_EQ(symlink("/dev/full", dir.file("pic.dat").c_str()), 0);
        }
        tu::Run r = tu::runshell(dir.path(),
                                 preload("MORVELT_FAIL_READ_AT=" + std::to_string(s.at), "pic"));
        EXPECT_EQ(r.out, announce("pic") + s.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        if (!s.full) {
            EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == s.dat) << "DAT file differs";
        }
    }
}

// A close of the DAT file that fails (a delayed write error) is seen after
// a complete walk and after a stop alike.
TEST(FailingClose, OfTheDatFileFailsTheRunOnEveryPath)
{
    const Bytes whole = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    const Bytes stopped(whole.begin(), whole.begin() + 13 + 12 + 10);  // up to the code size
    for (const Bytes &gif : {whole, stopped}) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        const Normal ok = normal(gif);
        tu::Run r = tu::runshell(dir.path(), preload("MORVELT_FAIL_CLOSE=1", "pic"));
        const std::string report = ok.out.substr(0, ok.out.size() - std::string("pic.dat written.\n").size());
        EXPECT_EQ(r.out, report + "Error writing pic.dat.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);
    }
}

// With descriptors 3 to 1022 inherited from the caller, the files get
// descriptors from 1023 on: the conversion is the same as ever, and an
// existing DAT file is rewritten.
TEST(Descriptors, InheritedUpTo1022ChangeNothing)
{
    const Bytes gif = tu::readfile(MORVELT_SAMPLE);
    const Normal ok = normal(gif);
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::writefile(dir.file("pic.dat"), Bytes(100, 1));
    tu::Run r = tu::runshell(dir.path(),
                             "ulimit -n 2048 || exit 99\n"
                             "for ((i = 3; i <= 1022; i++)); do eval \"exec $i</dev/null\"; done\n"
                             "test -e /proc/self/fd/1022 || exit 98\n"
                             "\"$MORVELT\" pic");
    if (r.status == 99)
        GTEST_SKIP() << "the descriptor limit cannot be raised to 2048 here";
    EXPECT_EQ(r.out, ok.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);
}

// The decoder's tables are not on the stack: 32 KiB of it are enough.
TEST(SmallStack, Of32KiBConvertsTheSample)
{
    const Bytes gif = tu::readfile(MORVELT_SAMPLE);
    const Normal ok = normal(gif);
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runshell(dir.path(), "ulimit -s 32 && \"$MORVELT\" pic");
    EXPECT_EQ(r.out, ok.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);
}

}  // namespace
