// The built program under failing system calls and low descriptor limits:
// failing reads, seeks, status calls, writes and closes through a library
// preloaded into the converter (support/faultshim.cpp), input from a pipe
// in pieces, and descriptor limits that leave no room for a file.  These
// tests run in a program of their own, labelled preload: a statically
// linked converter loads no library, and an emulator needs descriptors
// above the limits, so cross builds leave them out by that label.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <errno.h>
#include <string.h>
#include <unistd.h>
#include <vector>

#include "conditions.h"
#include "gifwriter.h"
#include "testutil.h"

#ifndef MORVELT_SAMPLE
#error "MORVELT_SAMPLE must name the shipped sample picture"
#endif
#ifndef MORVELT_FAULTSHIM
#error "MORVELT_FAULTSHIM must name the preloaded fault library"
#endif
#ifndef MORVELT_FULLPIPE
#error "MORVELT_FULLPIPE must name the script that drains a full pipe"
#endif

namespace {

using gw::Bytes;
using namespace cd;

using tu::announce;

// Under descriptor limits: the system's own reason when no descriptor is
// left, and a refused DAT file that the run created is removed again.
// The sanitizers' runtime needs descriptors of its own and cannot start
// under the lowest limits, so those rows run in plain builds only.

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

// A read that fails once at the first byte of a graphic control's data
// and then works again: the walk stops there as at the end of the data,
// and the run fails for the read error; it does not go on as if the read
// had given nothing.  A comment extension before it puts that byte at
// 65536, where the read ahead asks the disk again.
TEST(ReadErrors, OnceInAGraphicControlStopsTheWalkThere)
{
    Bytes gif = gw::header(4, 2, 0xF2, 0, 0, "GIF89a");
    gw::append(gif, gw::colortable(3));
    std::vector<int> sizes(255, 255);
    sizes.push_back(212);
    gw::append(gif, gw::extension(0xFE, sizes));
    ASSERT_EQ(gif.size() + 3, 65536u);
    gw::append(gif, {0x21, 0xF9, 4, 0x00, 0, 0, 1, 0});
    gw::append(gif, gw::descriptor(0, 0, 4, 2, 0));
    gif.push_back(3);
    gw::append(gif, gw::subblocks(gw::lzw({1, 2, 3, 4, 5, 6, 7, 1}, 3)));
    gif.push_back(0x3B);
    // A run on the stream cut at that byte prints what the walk prints
    // up to it.
    tu::TempDir cut;
    tu::writefile(cut.file("pic.gif"), Bytes(gif.begin(), gif.begin() + 65536));
    tu::Run end = tu::runconverter(cut.path(), {"--gif89a", "--screens", "pic"});
    ASSERT_NE(end.out.find(" gif extension block with function code 249\n"
                           " !file stopped in extension data block\n"),
              std::string::npos)
        << end.out;
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runshell(dir.path(), preload("MORVELT_FAIL_READ_AT=65536 MORVELT_FAIL_READ_ONCE=1",
                                                 "--gif89a --screens pic"));
    EXPECT_EQ(r.out, tu::withoutclosing(end.out, "pic") + "Error reading pic.gif.\n");
    EXPECT_EQ(r.err, "Morvelt: cannot read pic.gif: Input/output error\n");
    EXPECT_EQ(r.status, 1);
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

// One file failing twice for different reasons: a write or a read fails,
// and then the file's close fails with another errno.  The first failure
// names the reason (the close's own reason is named only when nothing
// failed before it), and the closing line is the same either way.
TEST(FailingClose, AfterAnotherFailureTheFirstReasonIsNamed)
{
    const Bytes whole = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    const Normal ok = normal(whole);
    const std::string wrote = unclosed(ok) + "Error writing pic.dat.\n";
    const std::string notread = announce("pic") + "Error reading pic.gif.\n";
    auto closing = [](const char *tail, int e) {
        return std::string("MORVELT_FAIL_CLOSE=") + tail +
               " MORVELT_FAIL_CLOSE_ERRNO=" + std::to_string(e) + " ";
    };
    const std::string write = "MORVELT_FAIL_WRITE=";
    struct Row {
        std::string faults;
        std::string out;
        const char *err;
    };
    const Row rows[] = {
        {closing(".dat", ESTALE), wrote, "cannot write pic.dat: Stale file handle"},
        {closing(".gif", ESTALE), unclosed(ok) + "Error reading pic.gif.\n",
         "cannot read pic.gif: Stale file handle"},
        {write + std::to_string(ENOSPC) + " " + closing(".dat", EIO), wrote,
         "cannot write pic.dat: No space left on device"},
        {write + std::to_string(EFBIG) + " " + closing(".dat", ENOSPC), wrote,
         "cannot write pic.dat: File too large"},
        // Later writes that fail for another reason name none either.
        {write + std::to_string(EFBIG) + "," + std::to_string(ENOSPC) + " " + closing(".dat", EIO),
         wrote, "cannot write pic.dat: File too large"},
        // A write that takes nothing and gives no reason counts as EIO.
        {write + "0 " + closing(".dat", ENOSPC), wrote, "cannot write pic.dat: Input/output error"},
        {"MORVELT_FAIL_READ_AT=0 " + closing(".gif", ESTALE), notread,
         "cannot read pic.gif: Input/output error"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.faults);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), whole);
        tu::Run r = tu::runshell(dir.path(), preload(row.faults, "pic"));
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, std::string("Morvelt: ") + row.err + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Several names in one run: each picture's files are closed before the
// next is opened, so that any number of names needs the descriptors of one.
TEST(ShellConditions, ManyNamesNeedNoMoreDescriptorsThanOne)
{
    tu::TempDir dir;
    tu::writefile(dir.file("p.gif"), gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0}));
    tu::Run r = tu::runshell(dir.path(),
        "for ((i = 0; i < 10000; i++)); do ln p.gif \"p$i.gif\" || exit 99; done\n"
        "ulimit -n 16 && \"$MORVELT\" -- $(seq -f 'p%g' 0 9999) > report\n");
    ASSERT_NE(r.status, 99);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes report = tu::readfile(dir.file("report"));
    std::string text(report.begin(), report.end());
    EXPECT_NE(text.find(announce("p9999")), std::string::npos);
    EXPECT_EQ(tu::readfile(dir.file("p0.dat")).size(), 776u);
    EXPECT_EQ(tu::readfile(dir.file("p9999.dat")).size(), 776u);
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

// --screens on a screen too large to be made in memory, its canvas read
// back: a read back that fails fails the run as a write does, the report
// whole, and the run ends by itself, not by a check of the C library.
TEST(WriteErrors, AReadBackOfTheCanvasThatFailsFailsTheRun)
{
    Bytes gif = gw::header(400, 400, 0xF2);
    gw::append(gif, gw::colortable(3));
    gw::append(gif, gw::descriptor(0, 0, 400, 400, 0));
    gif.push_back(3);
    gw::append(gif, gw::subblocks(gw::lzw(gw::noise(160000, 3, 1), 3)));
    gw::append(gif, gw::descriptor(10, 300, 50, 50, 0));
    gif.push_back(3);
    gw::append(gif, gw::subblocks(gw::lzw(gw::noise(2500, 3, 2), 3)));
    gif.push_back(0x3B);
    tu::TempDir okdir;
    tu::writefile(okdir.file("pic.gif"), gif);
    tu::Run ok = tu::runconverter(okdir.path(), {"--screens", "pic"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runshell(dir.path(), "exec env " + preload("MORVELT_FAIL_PREAD=" + std::to_string(EIO),
                                                           "--screens pic"));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tu::withoutclosing(ok.out, "pic") + "Error writing pic.dat.\n");
    EXPECT_EQ(r.err, "Morvelt: cannot write pic.dat: Input/output error\n");
}

// Once the DAT file has failed a write (a file size limit of one KiB),
// the rest of the stream is read and reported without a screen made: the
// calls on the DAT file are as many for 30 images as for 3, on a screen
// made in memory and on one that is not, and the report is the one of a
// run that fails at the end.
TEST(WriteErrors, UnderScreensNothingIsMadeOnceTheDatFileHasFailed)
{
    for (uint16_t side : {uint16_t(64), uint16_t(400)}) {
        std::vector<size_t> calls;
        for (int images : {3, 30}) {
            SCOPED_TRACE(::testing::Message() << side << " x " << side << ", " << images << " images");
            Bytes gif = gw::header(side, side, 0xF2);
            gw::append(gif, gw::colortable(3));
            for (int i = 0; i < images; i++) {
                gw::append(gif, gw::descriptor(static_cast<uint16_t>(i), static_cast<uint16_t>(i), 32, 32, 0));
                gif.push_back(3);
                gw::append(gif, gw::subblocks(gw::lzw(gw::noise(1024, 3, static_cast<uint32_t>(i)), 3)));
            }
            gif.push_back(0x3B);
            tu::TempDir okdir;
            tu::writefile(okdir.file("pic.gif"), gif);
            tu::Run ok = tu::runconverter(okdir.path(), {"--screens", "pic"});
            tu::TempDir dir;
            tu::writefile(dir.file("pic.gif"), gif);
            tu::Run r = tu::runshell(dir.path(), "ulimit -f 1; " +
                                                     preload("MORVELT_LOG_DAT=calls", "--screens pic"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, tu::withoutclosing(ok.out, "pic") + "Error writing pic.dat.\n");
            EXPECT_EQ(r.err, "Morvelt: cannot write pic.dat: File too large\n");
            const std::string log = tu::readtext(dir.file("calls"));
            calls.push_back(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')));
        }
        EXPECT_EQ(calls[0], calls[1]) << side;
    }
}

// A standard output that fails and then works again: a full pipe whose
// writer does not wait (O_NONBLOCK) is drained by its reader in the middle
// of the run (support/fullpipe.py).  The report is lost in part, so the
// run fails, with one line whose reason is the failed write's, or none
// (EIO) when the write that failed was an earlier one: never the errno
// some other call left behind.
TEST(WriteErrors, OfAReportThatFailsOnceAndThenGoesThroughFailTheRun)
{
    const std::string eagain = "Morvelt: cannot write the report to standard output: " +
                               std::string(strerror(EAGAIN)) + "\n";
    const std::string eio = "Morvelt: cannot write the report to standard output: " +
                            std::string(strerror(EIO)) + "\n";
    const Bytes small = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    // The report of small: p2's and p3's are what a run of each prints.
    const Normal plain = normal(small);
    auto renamed = [&](const std::string &fn) {
        std::string out = plain.out;
        for (size_t at; (at = out.find("pic.")) != std::string::npos;)
            out.replace(at, 3, fn);
        return out;
    };
    struct Case {
        const char *what;
        std::string run;   // after the script's name
        std::string err;
        std::string tail;  // what standard output ends with
    };
    const std::vector<Case> cases = {
        // The first picture's report is written whole at its end, into the
        // full pipe; the pipe is drained while the run waits for p2.gif.
        {"a batch whose first report is lost", "open p2.gif src.gif -- \"$MORVELT\" -- p1 p2 p3",
         eagain, renamed("p2") + renamed("p3")},
        // A report of 11 KB goes out in pieces as it is made; the first
        // fail, and the pipe is drained while the run waits to write the
        // DAT file (a FIFO, read later).
        {"one picture's long report", "fill pic.dat -- \"$MORVELT\" pic", eio, "pic.dat written.\n"},
        {"a batch's long report", "fill pic.dat -- \"$MORVELT\" -- pic p3", eio, renamed("p3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tu::TempDir dir;
        tu::writefile(dir.file("src.gif"), small);
        tu::writefile(dir.file("p1.gif"), small);
        tu::writefile(dir.file("p3.gif"), small);
        tu::writefile(dir.file("pic.gif"), longreport());
        tu::Run r = tu::runshell(dir.path(), "mkfifo p2.gif pic.dat && timeout 120 /usr/bin/python3 " +
                                                 std::string(MORVELT_FULLPIPE) + " " + c.run);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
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

}  // namespace
