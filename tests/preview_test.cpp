// --preview through the built program: which PNG pictures are written and
// of what size, the report lines that name them, and the files refused or
// failing.  The pictures' pixels are checked against an independent
// decoder in tests/preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <stdlib.h>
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
        // The folder's entries afterwards: no file of the run's own is
        // left beside them, whole or in part.
        std::vector<std::string> entries;
        const char *options = "";
    };
    const std::vector<Case> cases = {
        {"ln -s pic.gif pic.preview.png", "",
         "Morvelt: pic.preview.png is the same file as pic.gif\n",
         "Error writing pic.preview.png.\n",
         {"pic.dat", "pic.gif", "pic.preview.png"}},
        {"ln pic.dat pic.preview-2.png", "",
         "Morvelt: pic.preview-2.png is the same file as pic.dat\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n",
         {"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview.png"}},
        {"mkdir pic.preview.png", "",
         "Morvelt: cannot create pic.preview.png: Is a directory\n",
         "Error writing pic.preview.png.\n",
         {"pic.dat", "pic.gif", "pic.preview.png"}},
        {"ln -s /dev/full pic.preview-2.png", "",
         "Morvelt: cannot write pic.preview-2.png: No space left on device\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n",
         {"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview.png"}},
        // The DAT file cannot be read back inside the second image's pixel
        // block (pixels at 1546 to 1555).
        {"export " + tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_READBACK_AT=1549", "",
         "Morvelt: cannot read pic.dat back for pic.preview-2.png: Input/output error\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n",
         {"pic.dat", "pic.gif", "pic.preview.png"}},
        // Each picture's close fails, as a delayed write error does.
        {"export " + tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_CLOSE=.png", "",
         "Morvelt: cannot write pic.preview.png: Input/output error\n",
         "Error writing pic.preview.png.\n",
         {"pic.dat", "pic.gif"}},
        // A write that fails and then a close that fails for another
        // reason: the first reason is named.
        {"export " + tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_WRITE_TAIL=.png" +
             " MORVELT_FAIL_WRITE=" + std::to_string(ENOSPC) + " MORVELT_FAIL_CLOSE=.png" +
             " MORVELT_FAIL_CLOSE_ERRNO=" + std::to_string(ESTALE), "",
         "Morvelt: cannot write pic.preview.png: No space left on device\n",
         "Error writing pic.preview.png.\n",
         {"pic.dat", "pic.gif"}},
        // A picture name that leads to an earlier picture of the run.
        {"ln -s pic.preview.png pic.preview-2.png", "",
         "Morvelt: pic.preview-2.png is the same file as a file this run has written\n",
         "pic.preview.png written.\nError writing pic.preview-2.png.\n",
         {"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview.png"}},
        {"ln -s pic.dat pic.preview-3.png", "",
         "Morvelt: pic.preview-3.png is the same file as pic.dat\n",
         "pic.preview.png written.\npic.preview-2.png written.\nError writing pic.preview-3.png.\n",
         {"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview-3.png", "pic.preview.png"}},
        // A failed picture ends with status 1 under --strict too.
        {"ln -s /dev/full pic.preview.png", "",
         "Morvelt: cannot write pic.preview.png: No space left on device\n",
         "Error writing pic.preview.png.\n", {"pic.dat", "pic.gif", "pic.preview.png"},
         "--strict "},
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
        EXPECT_EQ(cl::entries(dir.path()), c.entries) << c.setup;
    }
}

TEST(Preview, APictureAppearsUnderItsNameOnlyWhenComplete)
{
    NEEDS_PREVIEW();
    // The disk fills in the middle of picture 2: the older picture of that
    // name is still there, whole, and nothing else is left behind.
    const Bytes old = {'o', 'l', 'd', '\n'};
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    tu::writefile(dir.file("pic.preview.png"), old);
    tu::writefile(dir.file("pic.preview-2.png"), old);
    tu::Run r = tu::runshell(dir.path(), tu::preloading(MORVELT_FAULTSHIM) +
                                 " MORVELT_FAIL_WRITE_TAIL=.png MORVELT_FAIL_WRITE=" +
                                 std::to_string(ENOSPC) + " \"$MORVELT\" --preview pic");
    EXPECT_EQ(r.err, "Morvelt: cannot write pic.preview.png: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tu::readfile(dir.file("pic.preview.png")), old);
    EXPECT_EQ(tu::readfile(dir.file("pic.preview-2.png")), old);
    EXPECT_EQ(cl::entries(dir.path()),
              (std::vector<std::string>{"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview.png"}));

    // A whole picture replaces the older one, and a hard link to it keeps
    // the older content rather than taking another picture's.
    tu::TempDir linked;
    tu::writefile(linked.file("pic.gif"), three);
    tu::writefile(linked.file("pic.preview.png"), old);
    ASSERT_EQ(link(linked.file("pic.preview.png").c_str(), linked.file("pic.preview-2.png").c_str()), 0);
    r = tu::runconverter(linked.path(), {"--preview", "pic"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat one, two;
    ASSERT_EQ(stat(linked.file("pic.preview.png").c_str(), &one), 0);
    ASSERT_EQ(stat(linked.file("pic.preview-2.png").c_str(), &two), 0);
    EXPECT_NE(one.st_ino, two.st_ino);
    const Bytes signature = {0x89, 'P', 'N', 'G'};
    for (const char *name : {"pic.preview.png", "pic.preview-2.png"}) {
        Bytes b = tu::readfile(linked.file(name));
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), signature) << name;
    }
}

TEST(Preview, PicturesAreMadePastAnyNumberOfImages)
{
    NEEDS_PREVIEW();
    // 524288 images whose decoding fails at once (code size 9), so that they
    // have no picture and cost 768 bytes of DAT file each, then one image
    // of one pixel: its picture is made and named like any other.
    const Bytes head = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const Bytes empty = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 9};
    // Code size 2: the clear code, index 0 and the end code, 3 bits each.
    const Bytes one = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    const size_t n = 524288;
    Bytes gif = head;
    gif.reserve(head.size() + n * empty.size() + one.size() + 1);
    for (size_t i = 0; i < n; i++)
        gif.insert(gif.end(), empty.begin(), empty.end());
    gif.insert(gif.end(), one.begin(), one.end());
    gif.push_back(0x3B);
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    // A run over every image once takes a few seconds, under the
    // sanitizers too; one that went back over the earlier images for each
    // would take hours, and is ended here (status 124) long before the
    // suite's own limit.
    tu::Run r = tu::runshell(dir.path(), "timeout 120 \"$MORVELT\" --preview pic > report; s=$?; tail -n 2 report; exit $s");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pic.dat written.\npic.preview-524289.png written.\n");
    EXPECT_EQ(cl::entries(dir.path()),
              (std::vector<std::string>{"pic.dat", "pic.gif", "pic.preview-524289.png", "report"}));
}

TEST(Preview, AnImageWithoutAPictureIsNotReportedThroughALinkToAnother)
{
    NEEDS_PREVIEW();
    // Image 2 has no pixel, so no picture; its name leads to image 1's
    // picture, or to the DAT file, which this run wrote: neither is image
    // 2's picture.
    for (const char *target : {"pic.preview.png", "pic.dat"}) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), join({screen(5), image(5, 10), gw::descriptor(0, 0, 5, 1, 0)}));
        ASSERT_EQ(symlink(target, dir.file("pic.preview-2.png").c_str()), 0);
        tu::Run r = tu::runconverter(dir.path(), {"--preview", "pic"});
        EXPECT_EQ(r.status, 0) << target;
        EXPECT_EQ(r.out.substr(r.out.find("pic.dat written.")),
                  "pic.dat written.\npic.preview.png written.\n") << target;
    }
}

TEST(Preview, ALinkWhoseFileIsNotThereGetsItMade)
{
    NEEDS_PREVIEW();
    // As the shell's > does: the link stays, and its file is made.
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/out.dat", dir.file("pic.dat").c_str()), 0);
    ASSERT_EQ(symlink("sub/one.png", dir.file("pic.preview.png").c_str()), 0);
    tu::Run r = tu::runconverter(dir.path(), {"--preview", "pic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tu::readfile(dir.file("sub/out.dat")).size(), 3 * (768u + 10));
    EXPECT_GT(tu::readfile(dir.file("sub/one.png")).size(), 0u);
    EXPECT_EQ(cl::entries(dir.file("sub")), (std::vector<std::string>{"one.png", "out.dat"}));
    // Without --preview too.
    tu::TempDir plain;
    tu::writefile(plain.file("pic.gif"), three);
    ASSERT_EQ(symlink("out.dat", plain.file("pic.dat").c_str()), 0);
    r = tu::runconverter(plain.path(), {"pic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tu::readfile(plain.file("out.dat")).size(), 3 * (768u + 10));
}

TEST(Preview, AStandardStreamThatIsAPictureRefusesThePictureBeforeAnythingIsWritten)
{
    NEEDS_PREVIEW();
    // Standard output or standard error that is one of the pictures, by
    // appending or opened for reading and writing: that stream gets
    // nothing, the picture stays byte for byte as it was, and the
    // conversion is refused before the DAT file is made, as when the
    // stream is the GIF or the DAT file.
    struct Case {
        const char *picture;
        const char *redirect;
        bool out;  // the stream is standard output, else standard error
    };
    const std::vector<Case> cases = {
        {"pic.preview.png", ">>", true},
        {"pic.preview-3.png", "2>>", false},
        {"pic.preview.png", "1<>", true},
        {"pic.preview-2.png", "2<>", false},
    };
    for (const Case &c : cases) {
        const std::string line = std::string(c.redirect) + " " + c.picture;
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::writefile(dir.file(c.picture), {'o', 'l', 'd', '\n'});
        tu::Run r = tu::runshell(dir.path(), "\"$MORVELT\" --preview pic " + line);
        EXPECT_EQ(tu::readfile(dir.file(c.picture)), Bytes({'o', 'l', 'd', '\n'})) << line;
        EXPECT_EQ(r.status, 1) << line;
        const std::string why = std::string("Morvelt: ") + c.picture + " is the same file as " +
                                (c.out ? "standard output\n" : "standard error\n");
        EXPECT_EQ(r.out, c.out ? "" : announce("pic") + umm) << line;
        EXPECT_EQ(r.err, c.out ? why : "") << line;
        EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << line;
        EXPECT_FALSE(tu::exists(dir.file("pic.preview-2.png")) && c.picture[11] != '-') << line;
    }
}

TEST(Preview, EachFolderIsReadOnceARunWhateverTheOrderOfTheNames)
{
    NEEDS_PREVIEW();
    // A standard stream that could be a picture is compared with every
    // name's existing pictures, which only a read of the name's folder
    // finds: one read of each folder, known by its identity, however the
    // names alternate or spell it.  The folders each opendir reads, one a
    // line.
    struct Case {
        const char *what;
        std::string command;  // after "$MORVELT" --preview
        int status;
        std::string reads;
        bool linked = false;  // a/1.gif leads to /dev/stdout
    };
    const std::vector<Case> cases = {
        {"names alternating between two folders, into a log file",
         "-- a/1 b/1 a/2 b/2 a/3 b/3 a/4 b/4 > log 2>&1", 0, "a/\nb/\n"},
        {"one folder spelt two ways", "-- d/1 ./d/2 d/3 ./d/4 d/5 >> log", 0, "d/\n"},
        // Both streams one pipe: the folders are read only once a picture
        // is found to be a stream's file, and then once each.
        {"after a GIF that leads to the pipe",
         "-- a/1 b/1 a/2 b/2 a/3 b/3 a/4 b/4 |& cat > log; exit ${PIPESTATUS[0]}", 1, "b/\na/\n",
         true},
        {"a picture that is standard output", "pic >> pic.preview.png", 1, ".\n"},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        for (const char *d : {"a", "b", "d"}) {
            ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
            for (int i = 1; i <= 5; i++)
                tu::writefile(dir.file(std::string(d) + "/" + std::to_string(i) + ".gif"), three);
        }
        if (c.linked) {
            ASSERT_EQ(unlink(dir.file("a/1.gif").c_str()), 0);
            ASSERT_EQ(symlink("/dev/stdout", dir.file("a/1.gif").c_str()), 0);
        }
        tu::writefile(dir.file("pic.preview.png"), {'o', 'l', 'd', '\n'});
        tu::Run r = tu::runshell(dir.path(), "MORVELT_LOG_OPENDIR=" + dir.file("reads") + " " +
                                                 tu::preloading(MORVELT_FAULTSHIM) +
                                                 " \"$MORVELT\" --preview " + c.command);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        const Bytes reads = tu::exists(dir.file("reads")) ? tu::readfile(dir.file("reads")) : Bytes();
        EXPECT_EQ(std::string(reads.begin(), reads.end()), c.reads) << c.what;
    }
}

TEST(Preview, ADatFileThatCannotBeReadBackIsRefusedBeforeItIsTouched)
{
    NEEDS_PREVIEW();
    // With --screens too, which also reads it back, the line names
    // --preview.
    const std::vector<std::string> setups = {
        "ln -s /dev/null pic.dat",
        // Refused before it is opened: an open for writing would wait for
        // a reader, and this one would wait for a writer.
        "mkfifo pic.dat && { cat pic.dat > /dev/null & }",
        // Nothing reads it: the open must not wait at all.
        "mkfifo pic.dat",
    };
    for (const char *options : {"--preview", "--preview --screens", "--screens --preview"})
        for (const std::string &setup : setups) {
            const std::string what = setup + ", " + options;
            tu::TempDir dir;
            tu::writefile(dir.file("pic.gif"), three);
            tu::Run r = tu::runshell(dir.path(), setup + " && timeout 20 \"$MORVELT\" " + options +
                                                     " pic; s=$?; kill $! 2>/dev/null; wait; exit $s");
            EXPECT_EQ(r.out, announce("pic") + umm) << what;
            EXPECT_EQ(r.err, "Morvelt: --preview reads pic.dat back, and it is not an ordinary file\n")
                << what;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_FALSE(tu::exists(dir.file("pic.preview.png"))) << what;
        }
}

// A run killed while it writes a picture leaves that picture's part under
// a hidden name beside it, which begins ".pic.preview.png." and ends
// ".png": those names of folder dir, and the others in others.
std::vector<std::string> leftovers(const std::string &dir, std::vector<std::string> &others)
{
    std::vector<std::string> hidden;
    others.clear();
    for (const std::string &e : cl::entries(dir)) {
        const std::string head = ".pic.preview.png.";
        if (e.size() > head.size() + 4 && e.compare(0, head.size(), head) == 0 &&
            e.compare(e.size() - 4, 4, ".png") == 0)
            hidden.push_back(e);
        else
            others.push_back(e);
    }
    return hidden;
}

// What a name holds, without following it: a link and where it leads, or
// a file's or folder's inode, size and time of last change.
std::string whatis(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char to[PATH_MAX];
        ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
        return "a link to " + std::string(to, n > 0 ? static_cast<size_t>(n) : 0);
    }
    return std::string(S_ISDIR(st.st_mode) ? "a folder" : "a file") + " " +
           std::to_string(st.st_ino) + " of " + std::to_string(st.st_size) + " bytes changed at " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

const std::vector<std::string> threepictures = {"pic.dat", "pic.gif", "pic.preview-2.png",
                                                "pic.preview-3.png", "pic.preview.png"};

TEST(Preview, AKilledRunStopsNoLaterRunWithTheSameProcessNumber)
{
    NEEDS_PREVIEW();
    // In a PID namespace of its own, as in a container, the program is
    // process 1 in every run: the name of a killed run's part must not
    // come back in the next.
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    if (tu::runshell(dir.path(), "unshare --pid --fork true").status != 0)
        GTEST_SKIP() << "no PID namespace can be made here (it needs root)";
    const std::string ns = "unshare --pid --fork env ";
    tu::Run killed = tu::runshell(dir.path(), ns + tu::preloading(MORVELT_FAULTSHIM) +
                                                  " MORVELT_KILL_AT_WRITE=.png \"$MORVELT\" --preview pic");
    EXPECT_NE(killed.status, 0);
    std::vector<std::string> others;
    std::vector<std::string> part = leftovers(dir.path(), others);
    ASSERT_EQ(part.size(), 1u) << others.size() << " other entries";
    EXPECT_EQ(others, (std::vector<std::string>{"pic.dat", "pic.gif"}));

    tu::Run r = tu::runshell(dir.path(), ns + "\"$MORVELT\" --preview pic");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(r.out.find("pic.dat written.\n")),
              "pic.dat written.\npic.preview.png written.\npic.preview-2.png written.\n"
              "pic.preview-3.png written.\n");
    // The killed run's part is left alone: another run may still be
    // writing it.
    EXPECT_EQ(leftovers(dir.path(), others), part);
    EXPECT_EQ(others, threepictures);
}

TEST(Preview, ATemporaryNameThatIsTakenIsNeverFollowedOrOverwritten)
{
    NEEDS_PREVIEW();
    // With the same random bytes in every run, a later run tries the name
    // of a killed run's part first, whatever holds it by then: the run
    // takes another name and leaves that one, and what it leads to, alone.
    const std::string same = tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_SAME_RANDOM=1 ";
    struct Case {
        const char *what;
        std::string replace;  // run on the part's name, $t
    };
    const std::vector<Case> cases = {
        {"the killed run's part", "true"},
        {"a symbolic link to a file", "rm \"$t\" && ln -s victim \"$t\""},
        {"a symbolic link to no file", "rm \"$t\" && ln -s absent \"$t\""},
        {"a hard link of a file", "rm \"$t\" && ln victim \"$t\""},
        {"a folder", "rm \"$t\" && mkdir \"$t\""},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::writefile(dir.file("victim"), {'k', 'e', 'e', 'p', '\n'});
        tu::Run killed = tu::runshell(dir.path(), same + "MORVELT_KILL_AT_WRITE=.png \"$MORVELT\" --preview pic");
        EXPECT_NE(killed.status, 0) << c.what;
        std::vector<std::string> others;
        std::vector<std::string> part = leftovers(dir.path(), others);
        ASSERT_EQ(part.size(), 1u) << c.what;
        ASSERT_EQ(tu::runshell(dir.path(), "t=" + part[0] + " && " + c.replace).status, 0) << c.what;
        const std::string before = whatis(dir.file(part[0]));

        tu::Run r = tu::runshell(dir.path(), same + "\"$MORVELT\" --preview pic");
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out.substr(r.out.find("pic.dat written.\n")),
                  "pic.dat written.\npic.preview.png written.\npic.preview-2.png written.\n"
                  "pic.preview-3.png written.\n") << c.what;
        EXPECT_EQ(tu::readfile(dir.file("victim")), Bytes({'k', 'e', 'e', 'p', '\n'})) << c.what;
        EXPECT_FALSE(tu::exists(dir.file("absent"))) << c.what;
        EXPECT_EQ(whatis(dir.file(part[0])), before) << c.what;
        EXPECT_EQ(leftovers(dir.path(), others), part) << c.what;
        std::vector<std::string> want = threepictures;
        want.push_back("victim");
        EXPECT_EQ(others, want) << c.what;
    }
}

TEST(Preview, ATemporaryNameKeepsAShortPictureNameWholeAndCutsALongOneBetweenCharacters)
{
    NEEDS_PREVIEW();
    // A run killed at its first picture's first write leaves the part
    // under its temporary name: a dot, as much of the picture's name as
    // leaves it no longer than 64 bytes or than the picture's name, a dot,
    // ten random characters and ".png".
    struct Case {
        std::string base;
        size_t keep;  // bytes of the picture's name kept
    };
    std::string euros;  // 60 characters of three bytes each
    for (int i = 0; i < 60; i++)
        euros += "\xE2\x82\xAC";
    const std::vector<Case> cases = {
        {std::string(36, 'n'), 48},  // a name of 48 bytes, whole
        {std::string(37, 'n'), 48},
        // 192 bytes, cut at 176, inside a character: at its start, 174.
        {euros, 174},
    };
    for (const Case &c : cases) {
        const std::string picture = c.base + ".preview.png";
        tu::TempDir dir;
        tu::writefile(dir.file(c.base + ".gif"), three);
        tu::Run r = tu::runshell(dir.path(), tu::preloading(MORVELT_FAULTSHIM) +
                                                 " MORVELT_KILL_AT_WRITE=.png \"$MORVELT\" --preview " +
                                                 c.base);
        EXPECT_NE(r.status, 0) << picture.size();
        std::vector<std::string> hidden;
        for (const std::string &e : cl::entries(dir.path()))
            if (e[0] == '.')
                hidden.push_back(e);
        ASSERT_EQ(hidden.size(), 1u) << picture.size();
        const std::string &t = hidden[0];
        const std::string head = "." + picture.substr(0, c.keep) + ".";
        EXPECT_EQ(t.size(), head.size() + 14) << picture.size() << ": " << t;
        EXPECT_EQ(t.substr(0, head.size()), head) << picture.size() << ": " << t;
        EXPECT_EQ(t.substr(t.size() - 4), ".png") << picture.size() << ": " << t;
    }
}

TEST(Preview, EveryBaseNameWhosePicturesFitTheNameLimitGetsThem)
{
    NEEDS_PREVIEW();
    // A picture's name is its base name and ".preview.png" (12 more
    // characters) or ".preview-N.png": whatever it is written under until
    // it is complete must fit the same limit of 255 bytes, whatever the
    // process number.
    const Bytes one = join({screen(5), image(5, 10), {0x3B}});
    struct Case {
        size_t length;  // of the base name
        Bytes gif;
        int status;
        std::vector<std::string> suffixes;  // of the pictures written
    };
    const std::vector<Case> cases = {
        {243, one, 0, {".preview.png"}},
        {241, three, 0, {".preview.png", ".preview-2.png", ".preview-3.png"}},
        // A picture's name longer than the limit cannot be made at all.
        {244, one, 1, {}},
    };
    for (const Case &c : cases) {
        const std::string base(c.length, 'n');
        tu::TempDir dir;
        tu::writefile(dir.file(base + ".gif"), c.gif);
        tu::Run r = tu::runconverter(dir.path(), {"--preview", base});
        EXPECT_EQ(r.status, c.status) << c.length;
        std::string lines;
        std::vector<std::string> want = {base + ".dat", base + ".gif"};
        for (const std::string &s : c.suffixes) {
            lines += base + s + " written.\n";
            want.push_back(base + s);
        }
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.length;
        } else {
            EXPECT_EQ(r.err, "Morvelt: cannot create " + base + ".preview.png: File name too long\n");
            lines += "Error writing " + base + ".preview.png.\n";
        }
        EXPECT_EQ(r.out.substr(r.out.find(base + ".dat written.\n")), base + ".dat written.\n" + lines)
            << c.length;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(cl::entries(dir.path()), want) << c.length;
    }
}

TEST(Preview, AFolderThatTakesNoNewFileIsNamedWithTheReason)
{
    NEEDS_PREVIEW();
    // A picture is made as a new file beside its name and then takes the
    // name, so a folder that the user cannot write stops it even when the
    // older picture could be written, and the message says which folder.
    // Root may write any folder, so as root the converter runs as the
    // user nobody.
    tu::TempDir dir;
    const std::string exe = tu::sharedconverter(dir);
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    const Bytes old = {'o', 'l', 'd', '\n'};
    tu::writefile(work + "/pic.gif", three);
    tu::writefile(work + "/pic.dat", old);
    tu::writefile(work + "/pic.preview.png", old);
    for (const char *f : {"/pic.dat", "/pic.preview.png"})
        ASSERT_EQ(chmod((work + f).c_str(), 0666), 0);
    ASSERT_EQ(chmod(work.c_str(), 0555), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(work.c_str(), real), nullptr);
    tu::Run r = tu::runconverter(work, {"--preview", "pic"}, -1, tu::unprivileged(), exe);
    ASSERT_EQ(chmod(work.c_str(), 0755), 0);
    if (r.status == 125)
        GTEST_SKIP() << "cannot run as the user nobody here";
    EXPECT_EQ(r.err, "Morvelt: cannot create pic.preview.png: no new file can be made in its folder " +
                         std::string(real) + ": Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.find("pic.dat written.\n")),
              "pic.dat written.\nError writing pic.preview.png.\n");
    EXPECT_EQ(tu::readfile(work + "/pic.dat").size(), 3 * (768u + 10));
    EXPECT_EQ(tu::readfile(work + "/pic.preview.png"), old);
    EXPECT_EQ(cl::entries(work), (std::vector<std::string>{"pic.dat", "pic.gif", "pic.preview.png"}));
}

TEST(Preview, OnlyTheNamesThatTheRunWritesAreItsPictures)
{
    NEEDS_PREVIEW();
    // Standard output appended to a name next to the pictures' names: a
    // picture's name refuses the run; any other name gets the report.
    struct Case {
        const char *name;
        bool picture;
    };
    const std::vector<Case> cases = {
        {"pic.preview.png", true},      {"pic.preview-2.png", true},
        {"pic.preview-10.png", true},   {"pic.preview-1.png", false},
        {"pic.preview-0.png", false},   {"pic.preview-01.png", false},
        {"pic.preview.png.bak", false}, {"pic2.preview.png", false},
        // The pictures of the base names pic.preview and pi.
        {"pic.preview.preview.png", false}, {"pi.preview-2.png", false},
    };
    tu::TempDir plain;
    tu::writefile(plain.file("pic.gif"), three);
    const std::string report = tu::runconverter(plain.path(), {"--preview", "pic"}).out;
    const std::string old = "old\n";
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::writefile(dir.file(c.name), Bytes(old.begin(), old.end()));
        tu::Run r = tu::runshell(dir.path(), std::string("\"$MORVELT\" --preview pic >> ") + c.name);
        const Bytes b = tu::readfile(dir.file(c.name));
        const std::string got(b.begin(), b.end());
        if (c.picture) {
            EXPECT_EQ(r.err, std::string("Morvelt: ") + c.name + " is the same file as standard output\n");
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(got, old) << c.name;
            EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << c.name;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_EQ(got, old + report) << c.name;
            EXPECT_TRUE(tu::exists(dir.file("pic.preview-3.png"))) << c.name;
        }
    }
}

TEST(Preview, TheClosingLinesListThePicturesWrittenAfterAReadOrAWriteError)
{
    NEEDS_PREVIEW();
    // The pictures of the images before a read error of the GIF, or
    // before a write error of the DAT file, are written and named after
    // the line of the error.
    const size_t third = 13 + 768 + 2 * image(5, 10).size();  // the third image's separator
    struct Case {
        std::string run;
        std::string err;
        std::string lines;  // the closing lines
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {tu::preloading(MORVELT_FAULTSHIM) + " MORVELT_FAIL_READ_AT=" + std::to_string(third) +
             " \"$MORVELT\" --preview pic",
         "Morvelt: cannot read pic.gif: Input/output error\n",
         "Error reading pic.gif.\npic.preview.png written.\npic.preview-2.png written.\n",
         {"pic.dat", "pic.gif", "pic.preview-2.png", "pic.preview.png"}},
        // 1024 bytes (bash counts in KiB): the first image's 778 and a
        // part of the second's palette block, so the second image has no
        // picture.
        {"ulimit -f 1 && \"$MORVELT\" --preview pic", "Morvelt: cannot write pic.dat: File too large\n",
         "Error writing pic.dat.\npic.preview.png written.\n", {"pic.dat", "pic.gif", "pic.preview.png"}},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), three);
        tu::Run r = tu::runshell(dir.path(), c.run);
        EXPECT_EQ(r.err, c.err) << c.run;
        EXPECT_EQ(r.status, 1) << c.run;
        size_t at = r.out.find("Error ");
        EXPECT_EQ(at == std::string::npos ? r.out : r.out.substr(at), c.lines) << c.run;
        EXPECT_EQ(cl::entries(dir.path()), c.entries) << c.run;
    }
}

// The PNG library is loaded only by a run that makes pictures, and a run
// that asks for pictures where it cannot be loaded fails before it touches
// a file.  The sanitizers' runtime brings libraries of its own.

TEST(Preview, TheLibraryIsLoadedOnlyForPictures)
{
    NEEDS_PREVIEW();
#ifdef MORVELT_TESTS_SANITIZED
    GTEST_SKIP() << "a sanitized build loads the sanitizers' libraries";
#endif
    // The libraries the loader opens, one a line.
    const std::string loaded = " 2>&1 >/dev/null | sed -n 's/.*file=\\([^ ]*\\).*generating link map/\\1/p'";
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    tu::Run plain = tu::runshell(dir.path(), "LD_DEBUG=files \"$MORVELT\" pic" + loaded);
    EXPECT_EQ(plain.out, "libc.so.6\n");
    tu::Run pictures = tu::runshell(dir.path(), "LD_DEBUG=files \"$MORVELT\" --preview pic" + loaded);
    EXPECT_NE(pictures.out.find("libpng16.so.16\n"), std::string::npos) << pictures.out;
}

TEST(Preview, ALibraryThatCannotBeLoadedFailsBeforeAnyFileIsTouched)
{
    NEEDS_PREVIEW();
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    tu::writefile(dir.file("pic.dat"), {1, 2, 3});
    tu::Run r = tu::runshell(dir.path(), "MORVELT_FAIL_DLOPEN=libpng16.so.16 " +
                                         tu::preloading(MORVELT_FAULTSHIM) +
                                         " \"$MORVELT\" --preview -- pic pic");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Morvelt: --preview needs the PNG library libpng16.so.16: ", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tu::readfile(dir.file("pic.dat")), Bytes({1, 2, 3}));
    EXPECT_EQ(cl::entries(dir.path()), (std::vector<std::string>{"pic.dat", "pic.gif"}));
}

TEST(Preview, ALibraryWithoutTheCallsSaysWhyInWords)
{
    NEEDS_PREVIEW();
#ifdef MORVELT_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime and a stand-in library on the loader's path";
#endif
    // A shared object of the library's name that lacks its calls (zlib): the
    // loader's own reason, kept before the object is let go.
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), three);
    ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
    tu::Run r = tu::runshell(dir.path(),
        "z=$(ldconfig -p | sed -n 's/.*libz.so.1 (.*) => //p' | head -n 1)\n"
        "[ -n \"$z\" ] || exit 99\n"
        "cp \"$z\" lib/libpng16.so.16 && LD_LIBRARY_PATH=$PWD/lib \"$MORVELT\" --preview pic");
    if (r.status == 99)
        GTEST_SKIP() << "no zlib to stand in for the library";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Morvelt: --preview needs the PNG library libpng16.so.16: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("png_create_write_struct"), std::string::npos) << r.err;
    for (char ch : r.err)
        EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << r.err;
    EXPECT_FALSE(tu::exists(dir.file("pic.dat")));
}

}  // namespace

namespace {

// --images draws only the images it picks, each picture named after its
// image's number in the stream and the same as a whole run's.
TEST(Preview, ImagesDrawsOnlyThePickedImages)
{
    NEEDS_PREVIEW();
    const Bytes four = join({screen(5), image(5, 10), image(5, 15), image(5, 20), image(5, 25), {0x3B}});
    // With --timing the timing file is open beside the previews' files.
    for (int run = 0; run < 3; run++) {
        const bool screens = run == 1;
        const bool timing = run == 2;
        std::vector<std::string> args = {"--preview"};
        if (screens)
            args.push_back("--screens");
        if (timing)
            args.push_back("--timing");
        args.push_back("pic");
        tu::TempDir whole;
        tu::writefile(whole.file("pic.gif"), four);
        ASSERT_EQ(tu::runconverter(whole.path(), args).status, 0);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), four);
        args.insert(args.begin(), {"--images", "2,last"});
        tu::Run r = tu::runconverter(dir.path(), args);
        const std::string closing = std::string("pic.dat written.\n2 of 4 images written.\n") +
                                    (timing ? "pic.tim written.\n" : "") +
                                    "pic.preview-2.png written.\npic.preview-4.png written.\n";
        ASSERT_GE(r.out.size(), closing.size());
        EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing) << run;
        EXPECT_EQ(r.status, 0) << run << r.err;
        for (const char *name : {"pic.preview-2.png", "pic.preview-4.png"})
            EXPECT_EQ(tu::readfile(dir.file(name)), tu::readfile(whole.file(name))) << name << run;
        EXPECT_FALSE(tu::exists(dir.file("pic.preview.png"))) << run;
        EXPECT_FALSE(tu::exists(dir.file("pic.preview-3.png"))) << run;
    }
}

// A run killed while it writes the timing file leaves an older pic.tim as
// it was; its part is under a hidden name, which stops no later run.
TEST(Timing, AKilledRunLeavesNoHalfFileUnderTheName)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), join({screen(5), image(5, 10), image(5, 10), {0x3B}}));
    tu::writefile(dir.file("pic.tim"), {'o', 'l', 'd', '\n'});
    tu::Run killed = tu::runshell(dir.path(), tu::preloading(MORVELT_FAULTSHIM) +
                                                  " MORVELT_KILL_AT_WRITE=.tim \"$MORVELT\" --timing pic");
    EXPECT_NE(killed.status, 0);
    EXPECT_EQ(tu::readtext(dir.file("pic.tim")), "old\n");
    size_t hidden = 0;
    for (const std::string &e : cl::entries(dir.path()))
        hidden += e.rfind(".pic.tim.", 0) == 0 && e.size() == 9 + 10 + 4 &&
                  e.compare(e.size() - 4, 4, ".tim") == 0;
    EXPECT_EQ(hidden, 1u);
    tu::Run again = tu::runconverter(dir.path(), {"--timing", "pic"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tu::readtext(dir.file("pic.tim")), "none\n0\n0\n");
}

}  // namespace
