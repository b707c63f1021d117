// The built program driven as a careless or hostile user drives it: a DAT
// file that is another name of the picture, standard streams that are the
// user's files, a report that cannot be written, descriptors closed or
// taken by the caller, a small stack, and a picture on a block device.
// Failing system calls and low descriptor limits are in preload_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "conditions.h"
#include "gifwriter.h"
#include "testutil.h"

#ifndef MORVELT_SAMPLE
#error "MORVELT_SAMPLE must name the shipped sample picture"
#endif

namespace {

using gw::Bytes;
using namespace cd;

using tu::announce;
using tu::umm;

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

// One file is another only when both its device and its inode number are
// the same: a file on another file system that happens to have the inode
// number of the picture or the DAT file is used as ever, as standard
// output or error, as the DAT file or as a preview picture.  Two fresh
// tmpfs file systems at a/ and b/, mounted in a mount namespace of the
// run's own, number their files alike from the start, so such a twin is
// found by creating files on b/ until one has the wanted number.
TEST(FileIdentity, ASameInodeNumberOnAnotherFileSystemIsAnotherFile)
{
    const Bytes gif = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    const Normal ok = normal(gif);
    // In a/, holding pic.gif: twin NAME OTHER makes ../b/OTHER a file with
    // NAME's inode number, on another device.
    const std::string inner =
        "mount -t tmpfs tmpfs a && mount -t tmpfs tmpfs b || exit 99\n"
        "cp pic.gif a/ && cd a || exit 1\n"
        "twin() {\n"
        "  local want i\n"
        "  want=$(stat -c %i \"$1\")\n"
        "  for ((i = 0; i < 1000; i++)); do\n"
        "    : > \"../b/$2\"\n"
        "    [ \"$(stat -c %i \"../b/$2\")\" = \"$want\" ] && break\n"
        "    rm \"../b/$2\"\n"
        "  done\n"
        "  [ -e \"../b/$2\" ] && [ \"$(stat -c %d \"$1\")\" != \"$(stat -c %d \"../b/$2\")\" ] ||"
        " exit 98\n"
        "}\n";
    // The DAT file is copied out of the namespace, where the test can read it.
    const std::string keepdat = "\ns=$?; cat pic.dat > ../result.dat; exit $s\n";
    struct Row {
        std::string script;
        std::string out;
    };
    std::vector<Row> rows = {
        {"twin pic.gif out\n\"$MORVELT\" pic > ../b/out; s=$?; cat ../b/out; (exit $s)", ok.out},
        {": > pic.dat; twin pic.dat out\n\"$MORVELT\" pic >> ../b/out; s=$?; cat ../b/out; (exit $s)",
         ok.out},
        {"twin pic.gif err\n\"$MORVELT\" pic 2> ../b/err; s=$?; cat ../b/err >&2; (exit $s)", ok.out},
        {": > pic.dat; twin pic.dat err\n\"$MORVELT\" pic 2>> ../b/err; s=$?; cat ../b/err >&2; (exit $s)",
         ok.out},
        {"twin pic.gif pic.dat; ln -s ../b/pic.dat pic.dat\n\"$MORVELT\" pic", ok.out},
    };
#ifndef MORVELT_NO_PREVIEW
    tu::TempDir plain;
    tu::writefile(plain.file("pic.gif"), gif);
    const tu::Run preview = tu::runconverter(plain.path(), {"--preview", "pic"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    rows.push_back({"twin pic.gif p.png; ln -s ../b/p.png pic.preview.png\n"
                    "\"$MORVELT\" --preview pic",
                    preview.out});
    rows.push_back({": > pic.dat; twin pic.dat p.png; ln -s ../b/p.png pic.preview.png\n"
                    "\"$MORVELT\" --preview pic",
                    preview.out});
#endif
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script);
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), gif);
        tu::writefile(dir.file("inner.sh"), tu::Bytes(inner.begin(), inner.end()));
        tu::writefile(dir.file("row.sh"), tu::Bytes(row.script.begin(), row.script.end()));
        tu::Run r = tu::runshell(
            dir.path(),
            "mkdir a b || exit 1\n"
            "if unshare -m true 2>/dev/null; then ns='unshare -m'\n"
            "elif unshare -rm true 2>/dev/null; then ns='unshare -rm'\n"
            "else exit 99; fi\n"
            "$ns bash -c '. ./inner.sh; . ../row.sh" + keepdat + "'");
        if (r.status == 99)
            GTEST_SKIP() << "no mount namespace with tmpfs file systems can be made here";
        if (r.status == 98)
            GTEST_SKIP() << "no file with the same inode number on another file system found";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(tu::readfile(dir.file("result.dat")) == ok.dat) << "DAT file differs";
    }
}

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
