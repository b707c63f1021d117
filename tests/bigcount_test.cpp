// A picture of under a megabyte that decodes to more than 2^31 indices,
// exactly its 50000 x 43000 pixels: the counts in the report must not wrap,
// and the decoded size matches the image's size only when that product is
// not cut to 32 bits either.  The DAT file goes to /dev/null.
#include <gtest/gtest.h>

#include <unistd.h>

#include "gifwriter.h"
#include "testutil.h"

namespace {

using gw::Bytes;

TEST(BigCount, MoreThanTwoToThe31IndicesAreCountedExactly)
{
    // Code size 2 and a picture of one colour: after the first index every
    // code is the next free code, each one index longer than the one
    // before, until code 4095 stands for 4091 indices.  From then on, with
    // the table full and no clear code, every code 4095 adds 4091 more, and
    // every root code 0 one more.
    const int n = 2;
    const long long pixels = 50000LL * 43000;
    gw::Codes c;
    int next = (1 << n) + 2;
    c.put(1u << n, n + 1);
    c.put(0, gw::codewidth(n, next));
    long long count = 1;
    for (int code = next; code < 4096; code++) {
        c.put(static_cast<unsigned>(code), gw::codewidth(n, next));
        count += code - 4;
        if (next < 4096)
            next++;
    }
    const long long repeats = (pixels - count) / 4091, ones = (pixels - count) % 4091;
    for (long long i = 0; i < repeats; i++)
        c.put(4095, 12);
    for (long long i = 0; i < ones; i++)
        c.put(0, 12);
    count += repeats * 4091 + ones;
    c.put((1u << n) + 1, 12);
    ASSERT_EQ(count, pixels);
    ASSERT_GT(count, 2147483647LL);

    Bytes gif = gw::header(50000, 43000, 0x91);
    gw::append(gif, gw::colortable(2));
    gw::append(gif, gw::descriptor(0, 0, 50000, 43000, 0));
    gif.push_back(n);
    gw::append(gif, gw::subblocks(c.bytes()));
    gif.push_back(0x3B);
    ASSERT_LT(gif.size(), 1000000u);

    tu::TempDir dir;
    tu::writefile(dir.file("big.gif"), gif);
    ASSERT_EQ(symlink("/dev/null", dir.file("big.dat").c_str()), 0);
    tu::Run r = tu::runconverter(dir.path(), {"big"});
    EXPECT_EQ(r.out, "\nbig.gif --> big.dat\n\n"
                     "50000x43000x2 bits and 2 bits/color with a global color map\n"
                     "Code size = 2 bits\n"
                     "Decompressed image = 768 + " + std::to_string(count) + " = " +
                         std::to_string(count + 768) + "\n"
                     "File properly terminated\n\n"
                     "big.dat written.\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
