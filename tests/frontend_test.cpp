// The front end through the built program: the command line, the file
// names it makes, the files it refuses, and the closing line and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "cmdline.h"
#include "gifwriter.h"
#include "testutil.h"

#ifndef MORVELT_SAMPLE
#error "MORVELT_SAMPLE must name the shipped sample picture"
#endif
#if !defined(MORVELT_VERSION) || !defined(MORVELT_MANPAGE) || !defined(MORVELT_CHANGELOG)
#error "MORVELT_VERSION, MORVELT_MANPAGE and MORVELT_CHANGELOG come from the build"
#endif

namespace {

using gw::Bytes;

using cl::usage;

// --help adds the options after the usage text that a wrong command line
// prints.
const std::string helpoptions =
    "Options : Morvelt [--preview] [--strict] [--gif89a] [--screens] [--one-palette] "
    "[--images LIST] [--timing] [--] fn...\n"
    "  --preview      also write fn.preview.png, the picture the DAT file shows\n"
    "                 (fn.preview-N.png for image N)\n"
    "  --strict       end with status 2 when the report flags a problem (!)\n"
    "  --gif89a       also read GIF89a pictures, as most programs write them\n"
    "  --screens      each image as the whole screen a viewer shows after it:\n"
    "                 768 + width x height bytes per image (transparency and\n"
    "                 disposal with --gif89a, local colour maps, interlacing)\n"
    "  --one-palette  with --screens: the same palette block before every screen,\n"
    "                 so that a player loads it once (exact when all the screens\n"
    "                 show at most 256 colours)\n"
    "  --images LIST  write only these images, numbered from 1 in stream order:\n"
    "                 N, N-M, N- and last, commas between (--images 1,last);\n"
    "                 every image is still read and reported\n"
    "  --timing       also write fn.tim: the loop count, then each image's delay\n"
    "                 in hundredths of a second, one a line\n"
    "  --             ends the options: one or more base names follow, each\n"
    "                 converted in turn (Morvelt -- a b converts a.gif and b.gif)\n";

// A small well-formed picture and the exact report and DAT file it gives.
const Bytes tiny = gw::picture(4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0});
const std::string tinyreport =
    "4x2x2 bits and 2 bits/color with a global color map\n"
    "Code size = 2 bits\nDecompressed image = 768 + 8 = 776\nFile properly terminated\n\n";

using tu::announce;
using tu::umm;

using cl::entries;

TEST(Frontend, WrongArgumentCountsShowUsageAndTouchNothing)
{
    const std::vector<std::vector<std::string>> calls = {
        {}, {"pic", "other"}, {"a", "b", "c"}, {std::string(5000, 'p')},
        {"--help", "pic"}, {"pic", "--version"}};
    for (const auto &args : calls) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), tiny);
        tu::Run r = tu::runconverter(dir.path(), args);
        EXPECT_EQ(r.out, usage) << args.size() << " arguments";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pic.gif"});
    }
}

TEST(Frontend, HelpAndVersionAnswerOnStandardOutputWithStatusZero)
{
    const std::string version = std::string("Morvelt ") + MORVELT_VERSION +
        "\nConverts GIF87a pictures into DAT picture files: 6-bit palettes, one-byte pixels.\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", usage + helpoptions}, {"--version", version}};
    for (const auto &c : cases) {
        // A picture of the option's name is not converted.
        tu::TempDir dir;
        tu::writefile(dir.file(c.first + ".gif"), tiny);
        tu::Run r = tu::runconverter(dir.path(), {c.first});
        EXPECT_EQ(r.out, c.second) << c.first;
        EXPECT_EQ(r.err, "") << c.first;
        EXPECT_EQ(r.status, 0) << c.first;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{c.first + ".gif"});
    }
}

TEST(Frontend, AnswersThatCannotBeWrittenSayWhatWasLost)
{
    tu::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", "the help text"}, {"--version", "the version"}, {"pic other", "the usage text"}};
    for (const auto &c : cases) {
        tu::Run r = tu::runshell(dir.path(), "\"$MORVELT\" " + c.first + " > /dev/full");
        EXPECT_EQ(r.status, 1) << c.first;
        EXPECT_NE(r.err.find("Morvelt: cannot write " + c.second +
                             " to standard output: No space left on device\n"),
                  std::string::npos) << c.first << ": " << r.err;
    }
}

TEST(Frontend, OtherArgumentsBeginningWithADashAreBaseNames)
{
    // ./--help reaches a picture named --help.gif; the options are
    // recognised only as the whole argument.
    const std::vector<std::string> names = {
        "./--help", "./--version", "-", "--", "-h", "-v", "--help=", "--HELP", "--versions"};
    for (const std::string &fn : names) {
        tu::TempDir dir;
        tu::writefile(dir.file(fn + ".gif"), tiny);
        tu::Run r = tu::runconverter(dir.path(), {fn});
        EXPECT_EQ(r.out, announce(fn) + tinyreport + fn + ".dat written.\n") << fn;
        EXPECT_EQ(r.status, 0) << fn;
        EXPECT_EQ(tu::readfile(dir.file(fn + ".dat")).size(), 776u) << fn;
    }
}

TEST(Frontend, ManualPageAndChangelogNameTheProgramsVersion)
{
    // The version is set once, in the build; the documents that state it
    // must follow.
    const std::string v = MORVELT_VERSION;
    tu::Bytes man = tu::readfile(MORVELT_MANPAGE);
    std::string th(man.begin(), std::find(man.begin(), man.end(), '\n'));
    EXPECT_NE(th.find("\"Morvelt " + v + "\""), std::string::npos) << th;
    tu::Bytes log = tu::readfile(MORVELT_CHANGELOG);
    std::string top(log.begin(), std::find(log.begin(), log.end(), '\n'));
    EXPECT_EQ(top.rfind("morvelt (" + v + ") ", 0), 0u) << top;
}

TEST(Frontend, ArgumentIsUsedAsTypedForBothNames)
{
    // No extension is recognised, a directory part stays in both names,
    // and names beyond 39 characters are built in full.
    const std::vector<std::string> names = {
        "pic.gif", "sub/pic", "PIC", std::string(35, 'x'), std::string(200, 'y'),
        "with space and caf\xC3\xA9", ""};
    for (const std::string &fn : names) {
        tu::TempDir dir;
        mkdir(dir.file("sub").c_str(), 0755);
        tu::writefile(dir.file(fn + ".gif"), tiny);
        tu::Run r = tu::runconverter(dir.path(), {fn});
        EXPECT_EQ(r.out, announce(fn) + tinyreport + fn + ".dat written.\n") << fn;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tu::readfile(dir.file(fn + ".dat")).size(), 776u) << fn;
    }
}

// A chain of folders below dir, made and removed through descriptors: the
// whole relative name is longer than any absolute one the system takes.
class DeepFolder {
public:
    DeepFolder(const std::string &dir, size_t depth, const std::string &part)
        : part_(part)
    {
        fds_.push_back(open(dir.c_str(), O_RDONLY | O_DIRECTORY));
        for (size_t i = 0; i < depth && fds_.back() >= 0; i++) {
            (void)mkdirat(fds_.back(), part.c_str(), 0755);
            fds_.push_back(openat(fds_.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
        }
    }
    ~DeepFolder()
    {
        for (const std::string &n : made_)
            (void)unlinkat(fds_.back(), n.c_str(), 0);
        for (size_t i = fds_.size(); i-- > 0;) {
            if (fds_[i] >= 0)
                close(fds_[i]);
            if (i > 0)
                (void)unlinkat(fds_[i - 1], part_.c_str(), AT_REMOVEDIR);
        }
    }
    DeepFolder(const DeepFolder &) = delete;
    DeepFolder &operator=(const DeepFolder &) = delete;
    bool ok() const { return fds_.back() >= 0; }
    // The relative name of entry name in the deepest folder.
    std::string path(const std::string &name) const
    {
        std::string p;
        for (size_t i = 1; i < fds_.size(); i++)
            p += part_ + "/";
        return p + name;
    }
    void put(const std::string &name, const Bytes &data)
    {
        made_.push_back(name);
        int fd = openat(fds_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }
    // The size of entry name, or -1 when there is none.
    long long size(const std::string &name)
    {
        struct stat st;
        if (fstatat(fds_.back(), name.c_str(), &st, 0) != 0)
            return -1;
        made_.push_back(name);
        return static_cast<long long>(st.st_size);
    }

private:
    std::string part_;
    std::vector<int> fds_;
    std::vector<std::string> made_;
};

TEST(Frontend, ArgumentAtThePathLimit)
{
    // The longest argument whose two names still fit the system's path
    // limit with their terminating zero is converted; one character more
    // is refused with the usage text.  20 folders of 200 characters leave
    // the last part short of the name limit.
    const size_t longest = PATH_MAX - 1 - 4;
    for (size_t len : {longest, longest + 1}) {
        tu::TempDir dir;
        DeepFolder deep(dir.path(), 20, std::string(200, 'd'));
        ASSERT_TRUE(deep.ok());
        const std::string base(len - deep.path("").size(), 'n');
        const std::string fn = deep.path(base);
        ASSERT_EQ(fn.size(), len);
        deep.put(base + ".gif", tiny);
        tu::Run r = tu::runconverter(dir.path(), {fn});
        if (len == longest) {
            EXPECT_EQ(r.out, announce(fn) + tinyreport + fn + ".dat written.\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(deep.size(base + ".dat"), 776);
        } else {
            // Not a wrong command line: the system's reason says why.
            EXPECT_EQ(r.out, usage);
            EXPECT_EQ(r.err, "Morvelt: cannot open " + fn + ".gif: File name too long\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(deep.size(base + ".dat"), -1);
        }
    }
}

TEST(Frontend, DatFileIsCreatedOrTruncatedAndRewritten)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), tiny);
    tu::writefile(dir.file("pic.dat"), Bytes(100000, 0xEE));
    tu::Run r = tu::runconverter(dir.path(), {"pic"});
    EXPECT_EQ(r.status, 0);
    Bytes dat = tu::readfile(dir.file("pic.dat"));
    ASSERT_EQ(dat.size(), 776u);
    // A new DAT file is made with mode 0666 less the umask.
    tu::TempDir fresh;
    tu::writefile(fresh.file("pic.gif"), tiny);
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(tu::runconverter(fresh.path(), {"pic"}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(fresh.file("pic.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(Bytes(dat.end() - 8, dat.end()), (Bytes{0, 1, 2, 3, 3, 2, 1, 0}));
}

TEST(Frontend, UnreadableInputFailsWithStatusOneAndLeavesTheDatFile)
{
    // A missing input, and a directory where the input should be.
    for (bool isdir : {false, true}) {
        tu::TempDir dir;
        if (isdir)
            mkdir(dir.file("pic.gif").c_str(), 0755);
        tu::writefile(dir.file("pic.dat"), {1, 2, 3});
        tu::Run r = tu::runconverter(dir.path(), {"pic"});
        EXPECT_EQ(r.out, announce("pic") + umm);
        EXPECT_EQ(r.err, isdir ? "Morvelt: cannot open pic.gif: Is a directory\n"
                               : "Morvelt: cannot open pic.gif: No such file or directory\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")), (Bytes{1, 2, 3}));

        tu::TempDir empty;
        r = tu::runconverter(empty.path(), {"pic"});
        EXPECT_EQ(r.out, announce("pic") + umm);
        EXPECT_EQ(r.err, "Morvelt: cannot open pic.gif: No such file or directory\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(tu::exists(empty.file("pic.dat")));
    }
}

TEST(Frontend, OutputThatCannotBeCreatedFailsWithStatusOne)
{
    // A directory in the way, and a link into a folder that does not exist.
    const std::pair<const char *, const char *> cases[] = {
        {"mkdir pic.dat", "Is a directory"},
        {"ln -s nowhere/pic.dat pic.dat", "No such file or directory"}};
    for (const auto &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), tiny);
        tu::Run r = tu::runshell(dir.path(), std::string(c.first) + " && \"$MORVELT\" pic");
        EXPECT_EQ(r.out, announce("pic") + umm);
        EXPECT_EQ(r.err, std::string("Morvelt: cannot create pic.dat: ") + c.second + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tu::readfile(dir.file("pic.gif")), tiny);
    }
}

TEST(Frontend, RefusedHeaderLeavesAnEmptyDatFileAndStatusOne)
{
    // Another version, and a signature that differs in its last letter.
    Bytes gif89 = tiny;
    gif89[4] = '9';
    Bytes gif87b = tiny;
    gif87b[5] = 'b';
    const std::vector<Bytes> inputs = {gif89, gif87b, Bytes(tiny.begin(), tiny.begin() + 12), {},
                                       Bytes(tiny.begin() + 1, tiny.end())};
    for (const Bytes &in : inputs) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), in);
        tu::writefile(dir.file("pic.dat"), {9, 9});
        tu::Run r = tu::runconverter(dir.path(), {"pic"});
        EXPECT_EQ(r.out, announce("pic") + "Not a GIF87a file.\n") << in.size() << " bytes";
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")).empty());
    }
}

TEST(Frontend, FailedWritesAreReportedWithStatusOne)
{
    // A full device, and a file size limit that cuts the palette block and
    // then the pixel block short.  The report itself is unchanged.
    for (long limit : {-1L, 100L, 770L}) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), tiny);
        if (limit < 0) {
            ASSERT_EQ(symlink("/dev/full", dir.file("pic.dat").c_str()), 0);
        }
        tu::Run r = tu::runconverter(dir.path(), {"pic"}, limit);
        EXPECT_EQ(r.out, announce("pic") + tinyreport + "Error writing pic.dat.\n")
            << "limit " << limit;
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Frontend, TypicalRunOnTheSamplePicture)
{
    tu::TempDir dir;
    Bytes gif = tu::readfile(MORVELT_SAMPLE);
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runconverter(dir.path(), {"pic"});
    EXPECT_EQ(r.out,
              "\npic.gif --> pic.dat\n\n"
              "320x200x8 bits and 8 bits/color with a global color map\n"
              "Code size = 8 bits\n"
              "Decompressed image = 768 + 64000 = 64768\n"
              "File properly terminated\n\n"
              "pic.dat written.\n");
    EXPECT_EQ(r.status, 0);
    Bytes dat = tu::readfile(dir.file("pic.dat"));
    ASSERT_EQ(dat.size(), 64768u);
    EXPECT_TRUE(Bytes(dat.begin(), dat.begin() + 768) ==
                tu::palette(Bytes(gif.begin() + 13, gif.begin() + 13 + 768)))
        << "palette block differs";
}

}  // namespace
