// The built program driven as a careless or hostile user drives it: a DAT
// file that is another name of the picture, standard streams that are the
// user's files, a report that cannot be written, descriptors closed or
// taken by the caller, low limits, failing reads, seeks, status calls,
// writes and closes (through a preloaded library), input from a pipe in
// pieces, and a picture on a block device.
#include <gtest/gtest.h>

#include <string>
#include <string.h>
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

using tu::announce;
using tu::umm;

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

// The report of a normal run up to its closing line "pic.dat written.".
std::string unclosed(const Normal &n)
{
    return tu::withoutclosing(n.out, "pic");
}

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

// What a condition leaves in pic.dat.
enum Dat {
    KEPT,     // the good DAT file that was there before, byte for byte
    WRITTEN,  // what a normal run writes
    EMPTIED,  // empty: the shell truncated it for a redirection
    NONE,     // no pic.dat at all
    DEVICE    // a link to a device, not read back
};

struct Condition {
    std::string script;  // run with pic.gif and, unless fresh, a good pic.dat
    bool fresh;          // no pic.dat before the run
    int status;
    std::string out;
    std::string err;
    Dat dat;
    bool picgone;        // the shell emptied pic.gif for the redirection
};

// Runs one shell condition in a fresh folder and compares the outcome
// with what the row says; a row that cannot run here (the script exits
// with 99) is added to skipped instead.
void expectcondition(const Condition &c, const Bytes &gif, const Normal &ok, std::string &skipped)
{
    SCOPED_TRACE(c.script + (c.fresh ? " (no DAT file before)" : ""));
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    if (!c.fresh)
        tu::writefile(dir.file("pic.dat"), ok.dat);
    tu::Run r = tu::runshell(dir.path(), c.script);
    if (r.status == 99) {
        skipped += c.script + "\n";
        return;
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(tu::readfile(dir.file("pic.gif")) == (c.picgone ? Bytes() : gif)) << "picture changed";
    switch (c.dat) {
    case KEPT:
    case WRITTEN:
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat) << "DAT file differs";
        break;
    case EMPTIED:
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")).empty()) << "DAT file written";
        break;
    case NONE:
        EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << "DAT file left behind";
        break;
    case DEVICE:
        break;
    }
}

const std::string refused = announce("pic") + umm;

// Under each shell condition (a redirection, a closed descriptor, a small
// stack), the run is compared with a normal one: a standard stream that is
// the picture or the DAT file gets nothing and the run is refused before
// either file changes; a character device shared by both names stores
// nothing and is no reason to refuse; a report that is lost fails the run.
TEST(ShellConditions, CompareWithANormalRun)
{
    const Bytes gif = longreport();
    const Normal ok = normal(gif);
    ASSERT_GT(ok.out.size(), 8192u);
    const std::string report = unclosed(ok);
    const std::string lost = "Morvelt: cannot write the report to standard output: ";
    const std::string asout = " is the same file as standard output\n";
    const Condition conditions[] = {
        {"\"$MORVELT\" pic >> pic.dat", false, 1, "", "Morvelt: pic.dat" + asout, KEPT, false},
        {"\"$MORVELT\" pic 1<> pic.dat", false, 1, "", "Morvelt: pic.dat" + asout, KEPT, false},
        {"\"$MORVELT\" pic > pic.dat", false, 1, "", "Morvelt: pic.dat" + asout, EMPTIED, false},
        {"\"$MORVELT\" pic > pic.dat 2>&1", false, 1, "", "", EMPTIED, false},
        {"\"$MORVELT\" pic 1<> pic.gif", false, 1, "", "Morvelt: pic.gif" + asout, KEPT, false},
        {"\"$MORVELT\" pic >> pic.gif", false, 1, "", "Morvelt: pic.gif" + asout, KEPT, false},
        {"\"$MORVELT\" pic > pic.gif", false, 1, "", "Morvelt: pic.gif" + asout, KEPT, true},
        {"\"$MORVELT\" pic 2>> pic.dat", false, 1, refused, "", KEPT, false},
        {"\"$MORVELT\" pic 2> pic.dat", false, 1, refused, "", EMPTIED, false},
        {"\"$MORVELT\" pic 2> pic.dat >&-", false, 1, "", "", EMPTIED, false},
        {"\"$MORVELT\" pic 2> pic.dat > /dev/full", false, 1, "", "", EMPTIED, false},
        {"\"$MORVELT\" pic 2>> pic.gif", false, 1, refused, "", KEPT, false},
        {"\"$MORVELT\" pic 2> pic.gif", false, 1, refused, "", KEPT, true},
        {"\"$MORVELT\" pic > /dev/null", false, 0, "", "", WRITTEN, false},
        {"rm pic.dat && ln -s /dev/null pic.dat && \"$MORVELT\" pic > /dev/null", false, 0, "", "",
         DEVICE, false},
        {"rm pic.dat && ln -s /dev/null pic.dat && \"$MORVELT\" pic 2> /dev/null", false, 0,
         ok.out, "", DEVICE, false},
        // The report lost, with standard input closed too: the DAT file
        // holds what a normal run writes, never the report, which would
        // otherwise go to the descriptors the files took.
        {"\"$MORVELT\" pic > /dev/full", true, 1, "", lost + "No space left on device\n", WRITTEN, false},
        {"\"$MORVELT\" pic >&-", true, 1, "", lost + "Bad file descriptor\n", WRITTEN, false},
        {"\"$MORVELT\" pic <&- >&-", true, 1, "", lost + "Bad file descriptor\n", WRITTEN, false},
        {"\"$MORVELT\" pic <&- >&- 2>&-", true, 1, "", "", WRITTEN, false},
        // Standard error in a log with the report: in the order written.
        {"rm pic.dat && ln -s /dev/full pic.dat && \"$MORVELT\" pic > log 2>&1; s=$?; cat log; exit $s",
         false, 1,
         report + "Morvelt: cannot write pic.dat: No space left on device\nError writing pic.dat.\n", "",
         DEVICE, false},
        // The decoder's tables are not on the stack: 32 KiB of it do.
        {"ulimit -s 32 && \"$MORVELT\" pic", true, 0, ok.out, "", WRITTEN, false},
    };
    std::string skipped;
    for (const Condition &c : conditions)
        expectcondition(c, gif, ok, skipped);
    ASSERT_EQ(skipped, "");
}

// Under descriptor limits: the system's own reason when no descriptor is
// left, and a refused DAT file that the run created is removed again.
// The sanitizers' runtime needs descriptors of its own and cannot start
// under the lowest limits, so those rows run in plain builds only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELT_TESTS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_TESTS_SANITIZED 1
#endif

TEST(ShellConditions, UnderDescriptorLimits)
{
    const Bytes gif = longreport();
    const Normal ok = normal(gif);
    // The descriptors above 2 that the shell may have inherited are closed
    // first, so that the limit leaves exactly the room the row means.
    std::string closeinherited =
        "for f in /proc/$$/fd/*; do n=${f##*/}; if ((n > 2)); then eval \"exec $n<&-\"; fi; done\n";
#ifdef MORVELT_TESTS_SANITIZED
    closeinherited = "exit 99\n";
#endif
    const Condition conditions[] = {
        {closeinherited + "ulimit -n 3 && \"$MORVELT\" pic <&-", true, 1, refused,
         "Morvelt: cannot open pic.gif: Too many open files\n", NONE, false},
        {closeinherited + "ulimit -n 4 && \"$MORVELT\" pic <&-", true, 1, refused,
         "Morvelt: cannot create pic.dat: Too many open files\n", NONE, false},
        {closeinherited + "ulimit -n 4 && \"$MORVELT\" pic <&-", false, 1, refused,
         "Morvelt: cannot create pic.dat: Too many open files\n", KEPT, false},
#ifndef MORVELT_NO_PREVIEW
        // No descriptor left to read the DAT file back for --preview: a
        // DAT file the run created goes again, one that was there stays.
        {closeinherited + "ulimit -n 5 && \"$MORVELT\" --preview pic <&-", true, 1, refused,
         "Morvelt: cannot open pic.dat to read it back: Too many open files\n", NONE, false},
        {closeinherited + "ulimit -n 5 && \"$MORVELT\" --preview pic <&-", false, 1, refused,
         "Morvelt: cannot open pic.dat to read it back: Too many open files\n", KEPT, false},
#endif
        // Descriptors 3 to 1022 taken by the caller: the files get 1023 on.
        {"ulimit -n 2048 || exit 99\n"
         "for ((i = 3; i <= 1022; i++)); do eval \"exec $i</dev/null\"; done\n"
         "test -e /proc/self/fd/1022 || exit 98\n"
         "\"$MORVELT\" pic",
         false, 0, ok.out, "", WRITTEN, false},
    };
    std::string skipped;
    for (const Condition &c : conditions)
        expectcondition(c, gif, ok, skipped);
    if (!skipped.empty())
        GTEST_SKIP() << "cannot run here (limits, or a sanitized build):\n" << skipped;
}

// The preloaded library's faults, for the converter only.
std::string preload(const std::string &faults, const std::string &args)
{
    return faults + " " + tu::preloading(MORVELT_FAULTSHIM) + " \"$MORVELT\" " + args;
}

// A read error in the input: the walk and its report go on as they do
// when the data ends there, and the closing line says the input could not
// be read, followed by the write error when there was one too; standard
// error gives the system's reason for each.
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
    const Bytes palette = tu::palette(gw::colortable(8));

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
        // A header that could not be read was not refused.
        {"AtTheHeader", 0, false, "Error reading pic.gif.\n", {}},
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
        EXPECT_EQ(r.err, std::string("Morvelt: cannot read pic.gif: Input/output error\n") +
                             (s.full ? "Morvelt: cannot write pic.dat: No space left on device\n" : ""));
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
        tu::Run r = tu::runshell(dir.path(), preload("MORVELT_FAIL_CLOSE=.dat", "pic"));
        const std::string report = unclosed(ok);
        EXPECT_EQ(r.out, report + "Error writing pic.dat.\n");
        EXPECT_EQ(r.err, "Morvelt: cannot write pic.dat: Input/output error\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);
    }
}

// Other failing calls on the input are read errors too, never data: a
// seek over extension data that fails does not pass for the end of the
// input, a failing end test does not pass for extra data, and neither run
// ends with status 0.
TEST(ReadErrors, OfSeeksAndTheEndTestFailTheRun)
{
    // One extension of 76500 bytes: skipping it seeks past the read-ahead.
    Bytes gif = gw::header(4, 2, 0x81);
    gw::append(gif, gw::colortable(2));
    gw::append(gif, gw::extension(0xFE, std::vector<int>(300, 255)));
    const Bytes image = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    gw::append(gif, Bytes(image.begin() + 13 + 12, image.end()));
    const Normal ok = normal(gif);
    const std::string screen = "4x2x2 bits and 1 bits/color with a global color map\n"
                               " gif extension block with function code 254\n";
    ASSERT_EQ(ok.out.substr(0, announce("pic").size() + screen.size()), announce("pic") + screen);
    const std::string end = "File properly terminated\n\n";
    const size_t cut = ok.out.find(end);
    ASSERT_NE(cut, std::string::npos) << ok.out;
    const std::pair<const char *, std::string> faults[] = {
        {"MORVELT_FAIL_SEEK=1", announce("pic") + screen + " !file stopped in extension data block\n"},
        {"MORVELT_FAIL_FSTAT=1", ok.out.substr(0, cut) + end},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.first);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::Run r = tu::runshell(dir.path(), preload(f.first, "pic"));
        EXPECT_EQ(r.out, f.second + "Error reading pic.gif.\n");
        EXPECT_EQ(r.err, "Morvelt: cannot read pic.gif: Input/output error\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Writes that fail for a full disk, a file size limit or a reader that
// has gone, or that take nothing and give no reason (0): the report as
// ever, the reason on standard error, status 1, and no endless retry.
TEST(WriteErrors, NameTheSystemsReason)
{
    const Bytes gif = tu::readfile(MORVELT_SAMPLE);
    const Normal ok = normal(gif);
    const std::string report = unclosed(ok);
    for (int e : {ENOSPC, EFBIG, EPIPE, 0}) {
        SCOPED_TRACE(e);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::Run r = tu::runshell(dir.path(), "timeout 60 env " +
                                                 preload("MORVELT_FAIL_WRITE=" + std::to_string(e), "pic"));
        EXPECT_EQ(r.out, report + "Error writing pic.dat.\n");
        EXPECT_EQ(r.err, std::string("Morvelt: cannot write pic.dat: ") + strerror(e ? e : EIO) + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A FIFO named pic.gif, fed from src.gif in pieces cut at the given offsets
// with a pause between them, and the converter run on it under faults.
tu::Run frompieces(const tu::TempDir &dir, const std::vector<size_t> &cuts,
                   const std::string &faults = "")
{
    std::string feed = "{ ";
    size_t from = 0;
    for (size_t c : cuts) {
        feed += "tail -c +" + std::to_string(from + 1) + " src.gif | head -c " +
                std::to_string(c - from) + "; sleep 0.2; ";
        from = c;
    }
    feed += "tail -c +" + std::to_string(from + 1) + " src.gif; } > pic.gif &\n";
    return tu::runshell(dir.path(), "mkfifo pic.gif || exit 99\n" + feed + preload(faults, "pic") +
                                        "\ns=$?; wait; exit $s");
}

// Input from a pipe that arrives in pieces reads like the file: a seek over
// a local colour map that the pieces cut in two, sub-blocks cut anywhere.
// A read that fails right after the trailer, where only a pipe still
// reads, fails the run and claims no extra data.
TEST(Pipes, InPiecesReadLikeTheFile)
{
    Bytes gif = gw::header(64, 40, 0xF7);
    gw::append(gif, gw::colortable(8));
    gw::append(gif, gw::descriptor(0, 0, 64, 40, 0x87));
    gw::append(gif, gw::colortable(8));
    gif.push_back(8);
    gw::append(gif, gw::subblocks(gw::lzw(gw::noise(2560, 8, 5), 8)));
    gif.push_back(0x3B);
    const Normal ok = normal(gif);
    const size_t lcm = 13 + 768 + 10;

    tu::TempDir dir;
    tu::writefile(dir.file("src.gif"), gif);
    tu::Run r = frompieces(dir, {lcm + 100, lcm + 400, lcm + 768 + 3, gif.size() - 2});
    ASSERT_NE(r.status, 99) << "no FIFO here";
    EXPECT_EQ(r.out, ok.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);

    tu::TempDir bad;
    tu::writefile(bad.file("src.gif"), gif);
    r = frompieces(bad, {lcm + 100}, "MORVELT_FAIL_READ_AT=" + std::to_string(gif.size()));
    const std::string report = unclosed(ok);
    EXPECT_EQ(r.out, report + "Error reading pic.gif.\n");
    EXPECT_EQ(r.err, "Morvelt: cannot read pic.gif: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(tu::readfile(bad.file("pic.dat")) == ok.dat);
}

// A picture on a block device reads like the same bytes in a file: the
// zeros after the trailer are extra data there too.  Needs a free loop
// device, which containers seldom give.
TEST(BlockDevice, ReadsLikeAFile)
{
    Bytes img = tu::readfile(MORVELT_SAMPLE);
    img.resize(128 * 1024, 0);
    const Normal ok = normal(img);
    tu::TempDir dir;
    tu::writefile(dir.file("img"), img);
    tu::Run r = tu::runshell(dir.path(),
                             "dev=$(losetup -f --show img 2>/dev/null) || exit 99\n"
                             "ln -s \"$dev\" pic.gif\n"
                             "\"$MORVELT\" pic; s=$?; losetup -d \"$dev\"; exit $s");
    if (r.status == 99)
        GTEST_SKIP() << "no loop device can be set up here";
    EXPECT_EQ(r.out, ok.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat);
}

}  // namespace
