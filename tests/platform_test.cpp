// The handle layer against what direct system calls give: block reads,
// single-byte reads, relative seeks and the end-of-file test mixed at random
// on two input files larger than the read-ahead buffer; and the handles
// themselves: what a reused one remembers, and the descriptors behind them.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "gifwriter.h"
#include "delzw.h"
#include "creat.h"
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

TEST(Platform, AReusedHandleForgetsTheFailureOfItsLastFile)
{
    tu::TempDir dir;
    const std::string name = dir.file("f");
    tu::writefile(name, gw::noise(1000, 8, 3));
    const UCHAR byte = 7;
    SSHORT w = tu::creat("/dev/full");
    ASSERT_NE(w, -1);
    EXPECT_EQ(hio::_write(w, &byte, 1), -1);
    EXPECT_EQ(hio::_ioerr(w), 1);
    EXPECT_EQ(hio::_why(w), ENOSPC);
    EXPECT_EQ(hio::_close(w), 0);
    EXPECT_EQ(hio::_ioerr(w), 1) << "forgotten at the close";
    // The lowest free slot is taken again.
    SSHORT g = hio::_open(name.c_str());
    ASSERT_EQ(g, w);
    EXPECT_EQ(hio::_ioerr(g), 0);
    EXPECT_EQ(hio::_why(g), 0);
    UCHAR buf[10];
    EXPECT_EQ(hio::_read(g, buf, 10), 10);
    EXPECT_EQ(hio::_close(g), 0);
    EXPECT_EQ(hio::_ioerr(g), 0);
}

// With standard input, output or error closed, a file opened next would
// get its number; the layer moves it above, so that what the program
// prints on that stream cannot land in the file.
TEST(Platform, NoHandleTakesTheNumberOfAClosedStandardStream)
{
    tu::TempDir dir;
    const std::string name = dir.file("f");
    const Bytes data = gw::noise(1000, 8, 4);
    tu::writefile(name, data);
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE(fd);
        int saved = dup(fd);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(close(fd), 0);
        SSHORT r = hio::_open(name.c_str());
        SSHORT w = tu::creat(dir.file("out").c_str());
        const bool free = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        ASSERT_EQ(dup2(saved, fd), fd);
        close(saved);
        EXPECT_TRUE(free) << "a handle took descriptor " << fd;
        ASSERT_NE(r, -1);
        ASSERT_NE(w, -1);
        UCHAR buf[1000];
        EXPECT_EQ(hio::_read(r, buf, 1000), 1000);
        EXPECT_TRUE(std::equal(buf, buf + 1000, data.begin()));
        EXPECT_EQ(hio::_write(w, buf, 1000), 1000);
        EXPECT_EQ(hio::_close(r), 0);
        EXPECT_EQ(hio::_close(w), 0);
        EXPECT_TRUE(tu::readfile(dir.file("out")) == data);
    }
}

// The table as --preview fills it: two readers and two writers.  Only
// readers hold read-ahead buffers, so a third reader is refused while two
// are open, and a reader opened again after a close reads its own bytes
// beside the one that stayed open.
TEST(Platform, TwoReadersAndTwoWritersFillTheTable)
{
    tu::TempDir dir;
    const Bytes a = gw::noise(70000, 8, 5), b = gw::noise(70000, 8, 6);
    tu::writefile(dir.file("a"), a);
    tu::writefile(dir.file("b"), b);
    SSHORT ra = hio::_open(dir.file("a").c_str());
    SSHORT w1 = tu::creat(dir.file("w1").c_str());
    SSHORT w2 = tu::creat(dir.file("w2").c_str());
    SSHORT rb = hio::_open(dir.file("b").c_str());
    ASSERT_NE(ra, -1);
    ASSERT_NE(w1, -1);
    ASSERT_NE(w2, -1);
    ASSERT_NE(rb, -1);
    errno = 0;
    EXPECT_EQ(hio::_open(dir.file("a").c_str()), -1) << "a fifth handle";
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(hio::_close(w2), 0);
    errno = 0;
    EXPECT_EQ(hio::_open(dir.file("a").c_str()), -1) << "a third reader";
    EXPECT_EQ(errno, EMFILE);
    SSHORT w3 = tu::creat(dir.file("w3").c_str());
    EXPECT_NE(w3, -1) << "a writer needs no buffer";
    EXPECT_EQ(hio::_close(w3), 0);

    static UCHAR buf[40000];
    ASSERT_EQ(hio::_read(ra, buf, 30000), 30000);
    ASSERT_EQ(hio::_read(rb, buf, 100), 100);
    ASSERT_EQ(hio::_close(ra), 0);
    ra = hio::_open(dir.file("a").c_str());
    ASSERT_NE(ra, -1) << "the closed reader's buffer is free again";
    // Past the end of the first refill and back, with the other reader
    // read in between.
    for (std::ptrdiff_t from : {0, 30000}) {
        ASSERT_EQ(hio::_read(ra, buf, 40000), 40000);
        EXPECT_TRUE(std::equal(buf, buf + 40000, a.begin() + from)) << from;
        ASSERT_EQ(hio::_lseek(ra, -10000), from + 30000);
        ASSERT_EQ(hio::_read(rb, buf, 100), 100);
        EXPECT_TRUE(std::equal(buf, buf + 100, b.begin() + 100 + from / 300)) << from;
    }
    for (SSHORT h : {ra, rb, w1})
        EXPECT_EQ(hio::_close(h), 0);
}

}  // namespace
