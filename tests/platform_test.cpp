// The handle layer against what direct system calls give: block reads,
// single-byte reads, relative seeks and the end-of-file test mixed at random
// on two input files larger than the read-ahead buffer, and input files that
// change under a reader.
#include <gtest/gtest.h>

#include "gifwriter.h"
#include "morvelt.h"
#include "platform.h"
#include "testutil.h"

namespace {

using gw::Bytes;

struct Reader {
    SSHORT h;
    Bytes data;
    SQUAD pos;  // where a direct descriptor would stand
};

TEST(Platform, MixedReadsSeeksAndEndTestsGiveTheDirectResults)
{
    tu::TempDir dir;
    Reader rd[2] = {{-1, gw::noise(200000, 8, 1), 0}, {-1, gw::noise(150001, 8, 2), 0}};
    for (int i = 0; i < 2; i++) {
        std::string name = dir.file("f" + std::to_string(i));
        tu::writefile(name, rd[i].data);
        rd[i].h = hio::_open(name.c_str());
        ASSERT_NE(rd[i].h, -1);
    }
    uint32_t x = 12345;
    auto rnd = [&](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    static UCHAR buf[65535];
    for (int op = 0; op < 20000; op++) {
        Reader &r = rd[rnd(4) == 0 ? 1 : op / 500 % 2];
        const SQUAD size = static_cast<SQUAD>(r.data.size());
        const SQUAD left = r.pos < size ? size - r.pos : 0;
        switch (rnd(5)) {
        case 0: {  // block read of up to 64 KiB, mostly small
            USHORT n = static_cast<USHORT>(rnd(8) == 0 ? rnd(65536) : rnd(300));
            SLONG got = hio::_read(r.h, buf, n);
            SQUAD want = std::min<SQUAD>(n, left);
            ASSERT_EQ(got, want) << "op " << op;
            ASSERT_TRUE(std::equal(buf, buf + got, r.data.begin() + static_cast<std::ptrdiff_t>(r.pos))) << "op " << op;
            r.pos += want;
            break;
        }
        case 1: {  // single byte
            SSHORT c = _READC(r.h);
            ASSERT_EQ(c, left > 0 ? r.data[static_cast<size_t>(r.pos)] : -1) << "op " << op;
            r.pos += left > 0 ? 1 : 0;
            break;
        }
        case 2:
        case 3: {  // relative seek, forward or back, past the end or before the start
            SLONG d = static_cast<SLONG>(rnd(2) ? rnd(300) : rnd(140000)) - (rnd(2) ? 0 : 70000);
            SQUAD to = r.pos + d;
            SQUAD got = hio::_lseek(r.h, d);
            ASSERT_EQ(got, to < 0 ? -1 : to) << "op " << op;
            if (to >= 0)
                r.pos = to;
            break;
        }
        default:
            ASSERT_EQ(hio::_eof(r.h), r.pos >= size ? 1 : 0) << "op " << op;
            break;
        }
    }
    for (Reader &r : rd)
        EXPECT_EQ(hio::_close(r.h), 0);
}

TEST(Platform, ReadsSeeTheFileAsItIsNow)
{
    tu::TempDir dir;
    const std::string name = dir.file("f");
    const Bytes first = gw::noise(100000, 8, 3), second = gw::noise(1000, 8, 4);
    tu::writefile(name, first);

    // Truncated and rewritten through a handle of our own while read.
    SSHORT g = hio::_open(name.c_str());
    UCHAR buf[400];
    ASSERT_EQ(hio::_read(g, buf, 300), 300);
    SSHORT h = hio::_creat(name.c_str());
    ASSERT_NE(h, -1);
    EXPECT_EQ(hio::_eof(g), 1);
    EXPECT_EQ(hio::_read(g, buf, 10), 0);
    EXPECT_EQ(hio::_write(h, second.data(), static_cast<USHORT>(second.size())), 1000);
    EXPECT_EQ(hio::_lseek(g, 0), 300);
    EXPECT_EQ(hio::_eof(g), 0);
    ASSERT_EQ(hio::_read(g, buf, 400), 400);
    EXPECT_TRUE(std::equal(buf, buf + 400, second.begin() + 300));
    EXPECT_EQ(hio::_close(h), 0);
    EXPECT_EQ(hio::_close(g), 0);
    EXPECT_EQ(hio::_ioerr(h), 0);

    // Closed, rewritten by someone else, and opened again.
    tu::writefile(name, first);
    g = hio::_open(name.c_str());
    ASSERT_EQ(hio::_read(g, buf, 300), 300);
    EXPECT_TRUE(std::equal(buf, buf + 300, first.begin()));
    hio::_close(g);
    tu::writefile(name, second);
    g = hio::_open(name.c_str());
    ASSERT_EQ(hio::_read(g, buf, 300), 300);
    EXPECT_TRUE(std::equal(buf, buf + 300, second.begin()));
    hio::_close(g);
}

}  // namespace
