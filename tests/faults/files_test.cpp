// Files that cannot be written, read or named plainly: a DAT file whose
// writes fail at different points, an input without read permission, and
// names with spaces, UTF-8 and bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "check.h"

namespace {

using fx::Bytes;

// The layout of the multi-image picture's DAT file: palette, 17408 pixels,
// palette, 960 pixels, palette, 17408 pixels.
const long P = 768, IMG1 = 17408, IMG2 = 960;
const long TOTAL = 3 * P + 2 * IMG1 + IMG2;

struct Limit {
    const char *name;
    long bytes;  // file size limit for the run
};

void PrintTo(const Limit &l, std::ostream *os) { *os << l.name; }

class WriteFails : public ::testing::TestWithParam<Limit> {};

// With a file size limit, writes past it fail (SIGXFSZ is ignored): the
// report stays the same, the DAT file holds what fit, and the program says
// that the file was not written in full, and why.  A limit the file never
// reaches changes nothing.
TEST_P(WriteFails, AtAFileSizeLimitAreReported)
{
    const Bytes gif = fx::multiimage();
    tu::TempDir dir;
    fx::Outcome whole = fx::convert(dir.path(), gif);
    ASSERT_EQ(fx::check(gif, whole), "") << whole.run.out;
    ASSERT_EQ(static_cast<long>(whole.dat.size()), TOTAL);

    tu::writefile(dir.file("p.gif"), gif);
    const long limit = GetParam().bytes;
    tu::Run r = tu::runconverter(dir.path(), {"p"}, limit);
    EXPECT_EQ(r.signal, 0);
    if (limit >= TOTAL) {
        EXPECT_EQ(r.out, whole.run.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tu::readfile(dir.file("p.dat")), whole.dat);
        return;
    }
    const std::string report = tu::withoutclosing(whole.run.out, "p");
    EXPECT_EQ(r.out, report + "Error writing p.dat.\n");
    EXPECT_EQ(r.err, "Morvelt: cannot write p.dat: File too large\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tu::readfile(dir.file("p.dat")),
              Bytes(whole.dat.begin(), whole.dat.begin() + limit));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFails,
    ::testing::Values(Limit{"InsideAPaletteWrite", P + IMG1 + 10},
                      Limit{"InsideAPixelWrite", P + 5000},
                      Limit{"NeverReached", TOTAL},
                      Limit{"AtTheLastByte", TOTAL - 1}),
    [](const ::testing::TestParamInfo<Limit> &i) { return std::string(i.param.name); });

// /dev/full takes the DAT file's name: every write fails.  Also when the
// walk stops early, after the palette block of an image cut short.  The
// report is the one of a run whose writes succeed.
TEST(WriteFails, OnAFullDeviceIsReported)
{
    const Bytes whole = fx::multiimage();
    const Bytes cut(whole.begin(),
                    whole.begin() + static_cast<long>(fx::layout(whole).codesizes[0]));
    for (const Bytes &gif : {whole, cut}) {
        tu::TempDir dir;
        fx::Outcome normal = fx::convert(dir.path(), gif);
        ASSERT_EQ(fx::check(gif, normal), "") << normal.run.out;
        ASSERT_EQ(unlink(dir.file("p.dat").c_str()), 0);
        ASSERT_EQ(symlink("/dev/full", dir.file("p.dat").c_str()), 0);
        tu::Run r = tu::runconverter(dir.path(), {"p"});
        const std::string report = tu::withoutclosing(normal.run.out, "p");
        EXPECT_EQ(r.out, report + "Error writing p.dat.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Morvelt: cannot write p.dat: No space left on device\n");
    }
}

// An input that cannot be opened: the announcement, the complaint, the
// file and the system's reason on standard error, status 1, and no DAT
// file made.
void expectrefused(const tu::Run &r, const std::string &why)
{
    EXPECT_EQ(r.out, tu::announce("p") + tu::umm);
    EXPECT_EQ(r.err, "Morvelt: " + why + "\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Unusable, InputWithoutReadPermission)
{
    // Root may read any file, so as root the converter runs as the
    // unprivileged user "nobody", a copy of it in a folder open to that
    // user.
    tu::TempDir dir;
    const std::string exe = tu::sharedconverter(dir);
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    ASSERT_EQ(chmod(work.c_str(), 0777), 0);
    tu::writefile(work + "/p.gif", fx::small());
    ASSERT_EQ(chmod((work + "/p.gif").c_str(), 0), 0);
    tu::Run r = tu::runconverter(work, {"p"}, -1, tu::unprivileged(), exe);
    expectrefused(r, "cannot open p.gif: Permission denied");
    EXPECT_FALSE(tu::exists(work + "/p.dat"));
}

// The argument is a name like any other: spaces, UTF-8 and a byte that is
// no UTF-8 at all pass into both file names and the report untouched.
TEST(Names, WithSpacesAndNonAsciiBytes)
{
    const std::string base = "my pic \xc3\xa9t\xc3\xa9 \xff\x80 end";
    const Bytes gif = fx::multiimage();
    tu::TempDir dir;
    fx::Outcome o = fx::convert(dir.path(), gif, base);
    EXPECT_EQ(o.report.problem, "") << o.run.out;
    EXPECT_EQ(o.run.status, 0);
    EXPECT_TRUE(o.report.complete && o.report.trailer) << o.run.out;
    EXPECT_EQ(o.dat, oracle::dat(fx::decode(gif)));
}

}  // namespace
