// Several base names in one run: each picture converted as a run of its
// own would convert it, the statuses combined, the run's files kept apart
// from each other and from the standard streams, and the run's memory and
// descriptors the same for any number of names (the descriptor limit in
// preload_test.cpp, with the other limits).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "testutil.h"

namespace {

using gw::Bytes;
using cl::announce;
using cl::entries;
using cl::join;
using cl::umm;
using cl::usage;

const Bytes good = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
const Bytes other = gw::picture(3, 3, 2, {3, 3, 3, 0, 0, 0, 1, 2, 1});
// No global colour table: converted, with a flagged line.
const Bytes flagged = join({gw::header(4, 2, 0x11), gw::descriptor(0, 0, 4, 2, 0), {2},
                            gw::subblocks(gw::lzw({0, 1, 2, 3, 3, 2, 1, 0}, 2)), {0x3B}});
const Bytes gif89a = gw::header(4, 2, 0x91, 0, 0, "GIF89a");

// The pictures of a folder, by base name; a picture given as "LINK:x"
// is made a symbolic link named base.dat to x.
struct Picture {
    std::string base;
    Bytes gif;  // empty: no picture
};

void layin(const std::string &dir, const std::vector<Picture> &pictures)
{
    for (const Picture &p : pictures)
        if (!p.gif.empty())
            tu::writefile(dir + "/" + p.base + ".gif", p.gif);
}

void lay(const tu::TempDir &dir, const std::vector<Picture> &pictures)
{
    layin(dir.path(), pictures);
}

TEST(Batch, IsTheRunsOfItsPicturesOneAfterAnother)
{
    // Every picture once as a run of its own, then all in one run: the
    // same standard output and error, one after another, and the same DAT
    // files; the status is the worst of theirs.
    struct Case {
        const char *what;
        std::vector<std::string> options;
        std::vector<Picture> pictures;
        int status;
    };
    const std::vector<Case> cases = {
        {"three good pictures", {}, {{"a", good}, {"b", other}, {"c", good}}, 0},
        {"a mixed batch", {}, {{"gone", {}}, {"old", gif89a}, {"flag", flagged}, {"a", good}}, 1},
        {"a mixed batch under --strict", {"--strict"},
         {{"a", good}, {"gone", {}}, {"flag", flagged}, {"old", gif89a}, {"b", other}}, 1},
        {"flagged under --strict", {"--strict"}, {{"a", good}, {"flag", flagged}, {"b", good}}, 2},
        {"flagged without it", {}, {{"flag", flagged}, {"a", good}}, 0},
        // Whichever comes first, a failure outweighs a flagged report.
        {"a failure then a flagged picture", {"--strict"}, {{"gone", {}}, {"flag", flagged}}, 1},
        {"a flagged picture then a failure", {"--strict"}, {{"flag", flagged}, {"old", gif89a}}, 1},
        {"a failure between two flagged pictures", {"--strict"},
         {{"flag", flagged}, {"gone", {}}, {"flag2", flagged}}, 1},
        {"names with blanks and dashes", {}, {{"my pic", good}, {"-x", other}}, 0},
    };
    for (const Case &c : cases) {
        tu::TempDir single;
        lay(single, c.pictures);
        std::string out, err;
        for (const Picture &p : c.pictures) {
            std::vector<std::string> args = c.options;
            args.push_back("--");
            args.push_back(p.base);
            tu::Run r = tu::runconverter(single.path(), args);
            out += r.out;
            err += r.err;
        }
        tu::TempDir batch;
        lay(batch, c.pictures);
        std::vector<std::string> args = c.options;
        args.push_back("--");
        for (const Picture &p : c.pictures)
            args.push_back(p.base);
        tu::Run r = tu::runconverter(batch.path(), args);
        EXPECT_EQ(r.out, out) << c.what;
        EXPECT_EQ(r.err, err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(entries(batch.path()), entries(single.path())) << c.what;
        for (const Picture &p : c.pictures) {
            if (tu::exists(single.file(p.base + ".dat"))) {
                EXPECT_EQ(tu::readfile(batch.file(p.base + ".dat")),
                          tu::readfile(single.file(p.base + ".dat")))
                    << c.what << ": " << p.base;
            }
        }
    }
}

TEST(Batch, AnOptionFirstMakesTheOtherWordsNames)
{
    // Without "--": an option first, then the names, the last one always
    // a name.
    tu::TempDir dir;
    lay(dir, {{"a", good}, {"b", other}, {"--x", good}});
    tu::Run r = tu::runconverter(dir.path(), {"--strict", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::exists(dir.file("a.dat")));
    EXPECT_TRUE(tu::exists(dir.file("b.dat")));
    // After "--" a name may look like an option.
    r = tu::runconverter(dir.path(), {"--strict", "--", "a", "--x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::exists(dir.file("--x.dat")));
}

TEST(Batch, TwoNamesWithoutAnOptionAreAWrongCommandLine)
{
    tu::TempDir dir;
    lay(dir, {{"a", good}, {"b", good}});
    tu::Run r = tu::runconverter(dir.path(), {"a", "b"});
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "Morvelt: several pictures are named after an option or --: Morvelt -- a b\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.gif", "b.gif"}));
}

TEST(Batch, ANameTooLongForAPathIsOnePictureThatFails)
{
    // Alone it is a command line the system cannot take (frontend_test.cpp);
    // among others its line goes to standard error and the reports of the
    // others are as without it, with no usage text between them.
    tu::TempDir dir;
    lay(dir, {{"a", good}, {"b", other}});
    const std::string longname(PATH_MAX - 4, 'n');
    tu::Run both = tu::runconverter(dir.path(), {"--", "a", "b"});
    tu::Run r = tu::runconverter(dir.path(), {"--", "a", longname, "b"});
    EXPECT_EQ(r.out, both.out);
    EXPECT_EQ(r.err, "Morvelt: cannot open " + longname + ".gif: File name too long\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Batch, NoFileOfTheRunIsWrittenTwiceOrGetsTheStreams)
{
    struct Case {
        const char *what;
        std::string setup;    // shell commands run first
        std::string command;  // the run, after "$MORVELT"
        int status;
        // Files that must be byte for byte as the setup left them.
        std::vector<std::string> kept;
        // Files the run must have written, each the DAT file of good.
        std::vector<std::string> written;
        std::string err;  // standard error, when it is not a file of the run
    };
    const std::vector<Case> cases = {
        // A stream that is a file of the run: that picture is refused, and
        // the others, whose reports would land in it, are not converted.
        {"standard output is the first DAT file", "echo keep > a.dat", "-- a b >> a.dat", 1,
         {"a.dat"}, {}, "Morvelt: a.dat is the same file as standard output\n"
                        "Morvelt: b not converted: standard output is a file of this run\n"},
        {"standard output is the second picture", "", "-- a b 1<> b.gif", 1, {"b.gif"},
         {}, "Morvelt: a not converted: standard output is a file of this run\n"
             "Morvelt: b.gif is the same file as standard output\n"},
        {"standard error is the second DAT file", "echo keep > b.dat", "-- a b 2>> b.dat", 1,
         {"b.dat"}, {}, ""},
        // Through /dev/stderr and /dev/stdout: a file, and a shell's pipe.
        {"a DAT file that leads to standard error", "ln -s /dev/stderr b.dat", "b 2>>err", 1,
         {}, {}, ""},
        {"a DAT file that leads to a pipe", "ln -s /dev/stdout b.dat", "-- a b | cat; exit ${PIPESTATUS[0]}", 1, {},
         {"a.dat"}, "Morvelt: b.dat is the same file as standard output\n"},
        // Found only when the DAT file is opened: the pictures after it
        // are not converted either.
        {"a DAT file that leads to a pipe, a picture after it", "ln -s /dev/stdout b.dat",
         "-- a b c | cat; exit ${PIPESTATUS[0]}", 1, {}, {"a.dat"},
         "Morvelt: b.dat is the same file as standard output\n"
         "Morvelt: c not converted: standard output is a file of this run\n"},
        // A named FIFO, unlike a shell's pipe, has a name that a file of
        // the run can have.
        {"standard output is a named FIFO", "mkfifo f", "-- a b > f & cat f > seen; wait $!", 0, {},
         {"a.dat", "b.dat"}, ""},
        {"standard output is a named FIFO that is the second DAT file", "mkfifo b.dat",
         "-- a b > b.dat & cat b.dat > seen; wait $!", 1, {}, {},
         "Morvelt: a not converted: standard output is a file of this run\n"
         "Morvelt: b.dat is the same file as standard output\n"},
        {"standard error is a named FIFO that is the first DAT file", "mkfifo a.dat",
         "-- a b 2> a.dat & cat a.dat > seen; wait $!", 1, {}, {}, ""},
        {"a name given twice", "", "-- a b a", 1, {}, {"a.dat", "b.dat"},
         "Morvelt: a.dat was written earlier in this run\n"},
        {"two names' DAT files linked", "ln -s a.dat b.dat", "-- a b", 1, {}, {"a.dat"},
         "Morvelt: b.dat is the same file as a.dat\n"},
        {"two names' DAT files hard-linked", "touch a.dat && ln a.dat b.dat", "--strict a b", 1,
         {}, {"a.dat"}, "Morvelt: b.dat is the same file as a.dat\n"},
        // A DAT file that is another name's picture, earlier or later.
        {"a DAT file that is an earlier name's GIF", "ln -s a.gif b.dat", "-- a b", 1,
         {"a.gif"}, {"a.dat"}, "Morvelt: b.dat is the same file as a.gif\n"},
        {"a DAT file that is a later name's GIF", "ln -s b.gif a.dat", "-- a b", 1,
         {"b.gif"}, {"b.dat"}, "Morvelt: a.dat is the same file as b.gif\n"},
        {"a DAT file that was there before", "echo old > b.dat", "-- a b", 0, {},
         {"a.dat", "b.dat"}, ""},
        // Without --preview a name like a picture's is no file of the run.
        {"standard output named like the second name's picture", "echo keep > b.preview.png",
         "-- a b >> b.preview.png", 0, {}, {"a.dat", "b.dat"}, ""},
    };
    std::vector<Case> all = cases;
#ifndef MORVELT_NO_PREVIEW
    all.push_back({"standard output is the second name's picture", "echo keep > b.preview.png",
                   "--preview -- a b >> b.preview.png", 1, {"b.preview.png"}, {},
                   "Morvelt: a not converted: standard output is a file of this run\n"
                   "Morvelt: b.preview.png is the same file as standard output\n"});
    all.push_back({"a picture linked to the first name's DAT file", "ln -s a.dat b.preview.png",
                   "--preview -- a b", 1, {}, {"a.dat", "b.dat"},
                   "Morvelt: b.preview.png is the same file as a.dat\n"});
    all.push_back({"a DAT file that leads to an earlier name's picture", "ln -s a.preview.png b.dat",
                   "--preview -- a b", 1, {}, {"a.dat"},
                   "Morvelt: b.dat is the same file as a file this run has written\n"});
    all.push_back({"a picture linked to a later name's GIF", "ln -s b.gif a.preview.png",
                   "--preview -- a b", 1, {"b.gif"}, {"a.dat", "b.dat"},
                   "Morvelt: a.preview.png is the same file as b.gif\n"});
    // A name in the current folder after one in a subfolder: its own
    // folder's pictures.
    all.push_back({"standard output the picture of a name after one in a subfolder",
                   "mkdir sub && cp a.gif sub/ && echo keep > b.preview.png",
                   "--preview -- sub/a b >> b.preview.png", 1, {"b.preview.png"}, {},
                   "Morvelt: sub/a not converted: standard output is a file of this run\n"
                   "Morvelt: b.preview.png is the same file as standard output\n"});
    // Both streams one shell pipe, which a picture's name reaches through
    // /dev/stdout: it is named as standard output.
    all.push_back({"a picture linked to /dev/stdout, both streams one pipe",
                   "ln -s /dev/stdout b.preview.png",
                   "--preview -- a b |& grep '^Morvelt: ' >&2; exit ${PIPESTATUS[0]}", 1, {},
                   {"a.dat", "b.dat"}, "Morvelt: b.preview.png is the same file as standard output\n"});
#endif
    for (const Case &c : all) {
        tu::TempDir dir;
        lay(dir, {{"a", good}, {"b", good}, {"c", good}});
        tu::Run setup = tu::runshell(dir.path(), c.setup.empty() ? "true" : c.setup);
        ASSERT_EQ(setup.status, 0) << c.what;
        std::vector<Bytes> before;
        for (const std::string &f : c.kept)
            before.push_back(tu::readfile(dir.file(f)));
        tu::Run r = tu::runshell(dir.path(), "\"$MORVELT\" " + c.command);
        EXPECT_EQ(r.status, c.status) << c.what;
        for (size_t i = 0; i < c.kept.size(); i++)
            EXPECT_EQ(tu::readfile(dir.file(c.kept[i])), before[i]) << c.what << ": " << c.kept[i];
        for (const std::string &f : c.written)
            EXPECT_EQ(tu::readfile(dir.file(f)).size(), 776u) << c.what << ": " << f;
        // A picture that the run did not convert has no DAT file made.
        for (const char *f : {"a.dat", "b.dat", "c.dat"}) {
            if (std::find(c.written.begin(), c.written.end(), f) == c.written.end() &&
                std::find(c.kept.begin(), c.kept.end(), f) == c.kept.end() &&
                c.setup.find(f) == std::string::npos) {
                EXPECT_FALSE(tu::exists(dir.file(f))) << c.what << ": " << f;
            }
        }
        if (c.command.find("2>") == std::string::npos) {
            EXPECT_EQ(r.err, c.err) << c.what;
        } else {
            // Standard error is a file of the run: the report goes on.
            EXPECT_NE(r.out.find(announce("b") + umm), std::string::npos) << c.what;
        }
    }
}

TEST(Batch, AFileOfAnotherFileSystemWithTheSameInodeNumberIsAnotherFile)
{
    // Two fresh tmpfs file systems number their files alike: made in the
    // other order, m2/a.dat has the inode number of m1/a.gif and m2/a.gif
    // that of m1/a.dat, on another device, and each is another file.  The
    // mounts live in a mount namespace of the script's own and go with it,
    // so what they hold is copied out first.
    tu::TempDir dir;
    tu::writefile(dir.file("src.gif"), good);
    ASSERT_EQ(mkdir(dir.file("m1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("m2").c_str(), 0755), 0);
    std::string options = "--";
#ifndef MORVELT_NO_PREVIEW
    options = "--preview --";
#endif
    tu::Run r = tu::runshell(dir.path(),
        "unshare --mount sh -c '\n"
        "mount -t tmpfs none m1 && mount -t tmpfs none m2 || exit 99\n"
        "cp src.gif m1/a.gif && touch m1/a.dat && touch m2/a.dat && cp src.gif m2/a.gif || exit 98\n"
        "[ \"$(stat -c %i m1/a.gif m1/a.dat)\" = \"$(stat -c %i m2/a.dat m2/a.gif)\" ] || exit 97\n"
        "\"$MORVELT\" " + options + " m1/a m2/a; s=$?\n"
        "for m in m1 m2; do cp -r $m $m.out; done\n"
        "exit $s'");
    if (r.status == 99 || r.status == 98)
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root): " << r.err;
    if (r.status == 97)
        GTEST_SKIP() << "the two tmpfs mounts numbered their files differently";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const char *m : {"m1", "m2"}) {
        const std::string out = std::string(m) + ".out/a.dat";
        EXPECT_EQ(tu::readfile(dir.file(out)).size(), 776u) << m;
        EXPECT_NE(r.out.find(announce(std::string(m) + "/a")), std::string::npos) << m;
    }
#ifndef MORVELT_NO_PREVIEW
    EXPECT_NE(r.out.find("m2/a.preview.png written.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(tu::exists(dir.file("m2.out/a.preview.png")));
#endif
}

TEST(Batch, ADatFileThatIsAGifOnAnotherFileSystemIsRefused)
{
    // The GIFs of two fresh tmpfs file systems have the same small inode
    // numbers, so the run's table of them, sorted by device and then by
    // inode, has them apart only by device: a DAT file on one that is
    // another name's GIF on the other is found, either way round, and
    // that GIF kept.
    tu::TempDir dir;
    tu::writefile(dir.file("src.gif"), good);
    ASSERT_EQ(mkdir(dir.file("m1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("m2").c_str(), 0755), 0);
    tu::Run r = tu::runshell(dir.path(),
        "unshare --mount sh -c '\n"
        "mount -t tmpfs none m1 && mount -t tmpfs none m2 || exit 99\n"
        "for f in m1/a m1/c m1/d m2/a m2/b; do cp src.gif $f.gif || exit 98; done\n"
        "ln -s ../m1/c.gif m2/b.dat && ln -s ../m2/a.gif m1/d.dat || exit 98\n"
        "\"$MORVELT\" -- m1/a m1/c m1/d m2/a m2/b > /dev/null; s=$?\n"
        "for m in m1 m2; do cp -r $m $m.out; done\n"
        "exit $s'");
    if (r.status == 99 || r.status == 98)
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root): " << r.err;
    EXPECT_EQ(r.err, "Morvelt: m1/d.dat is the same file as m2/a.gif\n"
                     "Morvelt: m2/b.dat is the same file as m1/c.gif\n");
    EXPECT_EQ(r.status, 1);
    for (const char *f : {"m1.out/a.gif", "m1.out/c.gif", "m1.out/d.gif", "m2.out/a.gif", "m2.out/b.gif"})
        EXPECT_EQ(tu::readfile(dir.file(f)), good) << f;
    for (const char *f : {"m1.out/a.dat", "m1.out/c.dat", "m2.out/a.dat"})
        EXPECT_EQ(tu::readfile(dir.file(f)).size(), 776u) << f;
}


TEST(Batch, AReportOrAFileThatCannotBeWrittenStopsNoOtherPicture)
{
    // The signals' own dispositions, whatever the test program has: a
    // pipe's reader that left, or a file size limit, makes a write fail
    // and the run go on.  A report that cannot be written fails each
    // picture with its own line, as runs of their own do.
    const std::string run = "env --default-signal=PIPE,XFSZ \"$MORVELT\" -- ";
    struct Case {
        const char *what;
        std::string script;
        std::vector<std::string> written;  // DAT files of 776 bytes
        std::string err;                   // a line that standard error holds
        size_t lines;                      // how many lines it has
    };
    const std::vector<Case> cases = {
        // The reader has left before the run begins: a pipe's buffer holds
        // the whole report of these pictures, so a reader that left during
        // the run might only leave after the last write.
        {"a reader that has left",
         "mkfifo out && exec 3<>out 4>out 3<&- && " + run + "$(seq -f 'p%g' 1 300) >&4",
         {"p1.dat", "p150.dat", "p300.dat"}, "Morvelt: cannot write the report to standard output: Broken pipe\n", 0},
        {"a file size limit", "ulimit -f 40; " + run + "p1 big p2 > /dev/null", {"p1.dat", "p2.dat"},
         "Morvelt: cannot write big.dat: File too large\n", 1},
        {"standard output closed", run + "p1 p2 p3 >&-", {"p1.dat", "p2.dat", "p3.dat"},
         "Morvelt: cannot write the report to standard output: Bad file descriptor\n", 3},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        for (int i = 1; i <= 300; i++)
            tu::writefile(dir.file("p" + std::to_string(i) + ".gif"), good);
        tu::writefile(dir.file("big.gif"), tu::readfile(MORVELT_SAMPLE));
        tu::Run r = tu::runshell(dir.path(), c.script);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.signal, 0) << c.what;
        for (const std::string &f : c.written)
            EXPECT_EQ(tu::readfile(dir.file(f)).size(), 776u) << c.what << ": " << f;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        if (c.lines > 0) {
            EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')), c.lines)
                << c.what << ": " << r.err;
        }
    }
}

TEST(Batch, ManyNamesTakeTimeInProportionToTheirNumber)
{
    // A behaviour, not a benchmark: a run whose checks grow with the
    // names already converted (a search through them for each picture)
    // takes minutes for these, one whose checks do not takes seconds.
    struct Case {
        const char *what;
        const char *options;
        int names;
    };
    const std::vector<Case> cases = {
        {"40,000 names", "", 40000},
        {"5,000 names with their pictures", "--preview ", 5000},
    };
    const Bytes tiny = gw::picture(1, 1, 1, {1});
    for (const Case &c : cases) {
#ifdef MORVELT_NO_PREVIEW
        if (c.options[0] != '\0')
            continue;
#endif
        tu::TempDir dir;
        for (int i = 1; i <= c.names; i++)
            tu::writefile(dir.file("p" + std::to_string(i) + ".gif"), tiny);
        tu::Run r = tu::runshell(dir.path(), std::string("timeout 60 \"$MORVELT\" ") + c.options +
                                                 "-- $(seq -f 'p%g' 1 " + std::to_string(c.names) +
                                                 ") > /dev/null");
        EXPECT_EQ(r.status, 0) << c.what << " (124: the time ran out)";
        EXPECT_EQ(r.err, "") << c.what;
        for (int i : {1, c.names / 2, c.names})
            EXPECT_EQ(tu::readfile(dir.file("p" + std::to_string(i) + ".dat")).size(), 769u)
                << c.what << ": " << i;
    }
}

// A fresh ext4 file system, an image loop-mounted for the test: its file
// times have whole seconds (128-byte inodes, as FAT, ext3 and some network
// file systems have), and it gives the inode number of a file that is gone
// to the next file it makes.
class Ext4Image {
public:
    Ext4Image()
    {
        tu::Run r = tu::runshell(dir_.path(), "truncate -s 8M img && mkfs.ext4 -q -F -I 128 img "
                                              "2>/dev/null && mkdir m && mount -o loop img m 2>&1");
        mounted_ = r.status == 0;
        why_ = r.out + r.err;
    }
    ~Ext4Image()
    {
        if (mounted_)
            (void)umount(path().c_str());
    }
    Ext4Image(const Ext4Image &) = delete;
    Ext4Image &operator=(const Ext4Image &) = delete;
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }
    std::string path() const { return dir_.file("m"); }

private:
    tu::TempDir dir_;
    bool mounted_;
    std::string why_;
};

TEST(Batch, WholeSecondFileTimesChangeNoRefusal)
{
    // A file that the run wrote is one of its files whatever its times
    // say: on such a file system a DAT file written in the second the run
    // began looks no newer than the run.
    Ext4Image fs;
    if (!fs.mounted())
        GTEST_SKIP() << "no ext4 image can be loop-mounted here (needs root and a loop device): "
                     << fs.why();
    tu::Run probe = tu::runshell(fs.path(), "touch probe && stat -c %z probe && rm probe");
    ASSERT_NE(probe.out.find(".000000000 "), std::string::npos) << probe.out;
    struct Case {
        const char *what;
        std::string setup;
        std::string command;
        int status;
        std::string err;
        std::string lines;  // that standard output ends with
    };
    std::vector<Case> cases = {
        {"two names' DAT files hard-linked", "touch a.dat && ln a.dat b.dat", "--strict a b", 1,
         "Morvelt: b.dat is the same file as a.dat\n", announce("b") + umm},
        {"a name given twice", "", "-- a b a", 1, "Morvelt: a.dat was written earlier in this run\n",
         announce("a") + umm},
    };
#ifndef MORVELT_NO_PREVIEW
    cases.push_back({"the pictures written", "", "--preview -- a b", 0, "",
                     "b.dat written.\nb.preview.png written.\n"});
#endif
    for (const Case &c : cases) {
        tu::Run clean = tu::runshell(fs.path(), "rm -rf -- * && true");
        ASSERT_EQ(clean.status, 0) << clean.err;
        layin(fs.path(), {{"a", good}, {"b", good}});
        tu::Run r = tu::runshell(fs.path(), (c.setup.empty() ? "" : c.setup + " && ") +
                                                "\"$MORVELT\" " + c.command);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        ASSERT_GE(r.out.size(), c.lines.size()) << c.what;
        EXPECT_EQ(r.out.substr(r.out.size() - c.lines.size()), c.lines) << c.what;
        EXPECT_NE(r.out.find("a.dat written.\n"), std::string::npos) << c.what;
        EXPECT_EQ(tu::readfile(fs.path() + "/a.dat").size(), 776u) << c.what;
    }
}

TEST(Batch, AFileTheRunMakesIsNoGifThatIsGone)
{
    // a.gif is a FIFO whose writer removes it once the run has opened it:
    // when the run closes it, its inode is free, and ext4 gives that
    // number to b.dat, the next file the run makes.  b.dat is new, no GIF
    // of the run; c.dat, a link made before the run, is b.dat, and is
    // named so.
    Ext4Image fs;
    if (!fs.mounted())
        GTEST_SKIP() << "no ext4 image can be loop-mounted here (needs root and a loop device): "
                     << fs.why();
    std::vector<std::string> options = {"--"};
#ifndef MORVELT_NO_PREVIEW
    options.push_back("--preview --");
#endif
    for (const std::string &o : options) {
        tu::Run clean = tu::runshell(fs.path(), "rm -rf -- * && true");
        ASSERT_EQ(clean.status, 0) << clean.err;
        layin(fs.path(), {{"src", good}, {"b", good}, {"c", good}});
        tu::Run r = tu::runshell(fs.path(),
            "mkfifo a.gif && ln -s b.dat c.dat && stat -c %i a.gif > inode || exit 1\n"
            "{ exec 3> a.gif; rm a.gif; cat src.gif >&3; } &\n"
            "\"$MORVELT\" " + o + " a b c > /dev/null; s=$?; wait; exit $s");
        const Bytes before = tu::readfile(fs.path() + "/inode");
        struct stat st;
        ASSERT_EQ(stat((fs.path() + "/b.dat").c_str(), &st), 0) << o << ": " << r.err;
        if (std::string(before.begin(), before.end()) != std::to_string(st.st_ino) + "\n")
            GTEST_SKIP() << "this file system gave b.dat another inode than a.gif's";
        EXPECT_EQ(r.err, "Morvelt: c.dat is the same file as b.dat\n") << o;
        EXPECT_EQ(r.status, 1) << o;
        for (const char *f : {"/a.dat", "/b.dat"})
            EXPECT_EQ(tu::readfile(fs.path() + f).size(), 776u) << o << ": " << f;
    }
}

}  // namespace
