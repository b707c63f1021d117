// The LZW decoder on real file handles: its result, where it leaves the
// input, and exactly what it writes to the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "gifwriter.h"
#include "delzw.h"
#include "creat.h"
#include "platform.h"
#include "testutil.h"

namespace {

using gw::Bytes;

struct Decoded {
    SQUAD result;
    SQUAD pos;   // input position after the call
    Bytes out;   // everything written to the output
};

Decoded decode(const Bytes &input, int n)
{
    tu::TempDir dir;
    tu::writefile(dir.file("in"), input);
    SSHORT g = hio::_open(dir.file("in").c_str());
    SSHORT h = tu::creat(dir.file("out").c_str());
    EXPECT_NE(g, -1);
    EXPECT_NE(h, -1);
    Decoded d;
    d.result = DELZW(g, h, static_cast<SSHORT>(n));
    d.pos = hio::_lseek(g, 0);
    hio::_close(g);
    hio::_close(h);
    d.out = tu::readfile(dir.file("out"));
    return d;
}

// Packs (code, width) pairs into bytes.
Bytes pack(std::initializer_list<std::pair<unsigned, int>> codes)
{
    gw::Codes c;
    for (auto &cw : codes)
        c.put(cw.first, cw.second);
    return c.bytes();
}

TEST(Delzw, DecodesTheTwoBitExampleWithCodesEqualToTheNextFreeCode)
{
    // Clear code, 1, then 6 and 7, each the next free code when read, then
    // the end code 5 in 4 bits.
    Decoded d = decode({0x02, 0x8C, 0x5F, 0x00}, 2);
    EXPECT_EQ(d.result, 6);
    EXPECT_EQ(d.out, Bytes(6, 1));
    EXPECT_EQ(d.pos, 4);
}

struct Case {
    const char *name;
    Bytes input;
    int n;
    SQUAD result;
    SQUAD pos;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Results : public ::testing::TestWithParam<Case> {};

TEST_P(Results, GiveTheResultAndInputPosition)
{
    const Case &c = GetParam();
    Decoded d = decode(c.input, c.n);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.pos, c.pos);
    // Every case here decodes fewer than 16384 indices, so an error leaves
    // nothing written and a success writes exactly its count.
    EXPECT_EQ(static_cast<SQUAD>(d.out.size()), c.result < 0 ? 0 : c.result);
}

const Bytes endonly = {0x01, 0x05, 0x00};                         // end code, 3 bits
const Bytes clearend = {0x01, 0x2C, 0x00};                        // clear, end
const Bytes firstfree8 = gw::subblocks(pack({{258, 9}}));  // next free code first
const Bytes above8 = gw::subblocks(pack({{259, 9}}));
const Bytes clearthenfree8 = gw::subblocks(pack({{256, 9}, {1, 9}, {256, 9}, {258, 9}}));
const Bytes clearthenabove8 = gw::subblocks(pack({{256, 9}, {1, 9}, {256, 9}, {259, 9}}));
// A 9-bit code 259 spread over two 1-byte sub-blocks, then one more
// sub-block that the decoder must not pass over.
const Bytes splitabove8 = {0x01, 0x03, 0x01, 0x01, 0x01, 0xAA, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Delzw, Results,
    ::testing::Values(
        Case{"CodeSize0", endonly, 0, DELZW_CODESIZE, 0},
        Case{"CodeSize1", endonly, 1, DELZW_CODESIZE, 0},
        Case{"CodeSize9", endonly, 9, DELZW_CODESIZE, 0},
        Case{"CodeSize255", endonly, 255, DELZW_CODESIZE, 0},
        Case{"OnlyTheEndCode", endonly, 2, 0, 3},
        Case{"ClearThenEnd", clearend, 2, 0, 3},
        Case{"BytesAfterTheEndCodeIgnored", {0x03, 0x2C, 0xFF, 0xFF, 0x00}, 2, 0, 5},
        Case{"FirstCodeIsNextFree", firstfree8, 8, DELZW_NOPREVIOUS, 3},
        Case{"FirstCodeAboveNextFree", above8, 8, DELZW_BADCODE, 3},
        Case{"NextFreeRightAfterClear", clearthenfree8, 8, DELZW_NOPREVIOUS, 6},
        Case{"AboveNextFreeRightAfterClear", clearthenabove8, 8, DELZW_BADCODE, 6},
        Case{"AboveNextFreeAcrossSubBlocks", splitabove8, 8, DELZW_BADCODE, 4},
        Case{"TerminatorBeforeEndCode", {0x01, 0x0C, 0x00, 0x3B}, 2, DELZW_NOEND, 3},
        Case{"InputEndsBeforeLengthByte", {0x01, 0x0C}, 2, DELZW_NOEND, 2},
        Case{"InputEndsInsideSubBlock", {0x05, 0x0C, 0x00}, 2, DELZW_NOEND, 3},
        Case{"NoInputAtAll", {}, 2, DELZW_NOEND, 0},
        Case{"AnotherSubBlockAfterEndCode", {0x01, 0x2C, 0x01, 0x00, 0x00}, 2, DELZW_TRAILING, 3},
        Case{"EndCodeAtEndOfInput", {0x01, 0x2C}, 2, DELZW_TRAILING, 2}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Root codes only, with the code widths written out as the decoder must
// step them: counting the first code after a clear code as code 1, with
// code size 2 codes 1-3 are 3 bits, 4-11 4 bits, 12-27 5 bits, and so on;
// with code size 8 codes 1-255 are 9 bits, 256-767 10, 768-1791 11, and 12
// bits from 1792 on, also once the table is full without a clear code.
struct Widths {
    int n;
    std::vector<std::pair<int, int>> steps;  // (first code number, width)
    int count;
};

void PrintTo(const Widths &w, std::ostream *os) { *os << "code size " << w.n; }

class WidthSteps : public ::testing::TestWithParam<Widths> {};

TEST_P(WidthSteps, FollowTheTableSize)
{
    const Widths &w = GetParam();
    gw::Codes codes;
    codes.put(1u << w.n, w.n + 1);
    Bytes expect;
    int width = w.n + 1;
    for (int i = 1; i <= w.count; i++) {
        for (auto &s : w.steps)
            if (i == s.first)
                width = s.second;
        unsigned root = static_cast<unsigned>((i * 37) % (1 << w.n));
        codes.put(root, width);
        expect.push_back(static_cast<uint8_t>(root));
    }
    for (auto &s : w.steps)
        if (w.count + 1 == s.first)
            width = s.second;
    codes.put((1u << w.n) + 1, width);
    Bytes data = gw::subblocks(codes.bytes());
    Decoded d = decode(data, w.n);
    EXPECT_EQ(d.result, w.count);
    EXPECT_EQ(d.out, expect);
    EXPECT_EQ(d.pos, static_cast<SQUAD>(data.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Delzw, WidthSteps,
    ::testing::Values(Widths{2, {{4, 4}, {12, 5}, {28, 6}, {60, 7}}, 70},
                      Widths{8, {{256, 10}, {768, 11}, {1792, 12}}, 6000}),
    [](const ::testing::TestParamInfo<Widths> &i) {
        return "CodeSize" + std::to_string(i.param.n);
    });

// Round trips through the fixture encoder: code sizes 2 to 8, the table's
// growth to 12 bits, full tables with and without a clear code, data without
// a leading clear code, and 1-byte sub-blocks, where a 12-bit code can span
// three sub-blocks.
struct Trip {
    std::string name;
    int bits;
    Bytes pixels;
    gw::LzwOptions opt;
    int blocksize;
};

void PrintTo(const Trip &t, std::ostream *os) { *os << t.name; }

class RoundTrip : public ::testing::TestWithParam<Trip> {};

TEST_P(RoundTrip, GivesBackThePixels)
{
    const Trip &t = GetParam();
    Bytes data = gw::subblocks(gw::lzw(t.pixels, t.bits, t.opt), t.blocksize);
    Decoded d = decode(data, t.bits);
    EXPECT_EQ(d.result, static_cast<SQUAD>(t.pixels.size()));
    EXPECT_TRUE(d.out == t.pixels) << "decoded indices differ";
    EXPECT_EQ(d.pos, static_cast<SQUAD>(data.size()));
}

std::vector<Trip> trips()
{
    std::vector<Trip> v;
    const gw::LzwOptions plain;
    const gw::LzwOptions noclear{true, false};
    const gw::LzwOptions nolead{false, true};
    for (int bits = 2; bits <= 8; bits++) {
        std::string b = std::to_string(bits);
        v.push_back({"Noise" + b, bits,
                     gw::noise(30000, bits, 11u * static_cast<uint32_t>(bits)), plain, 255});
        v.push_back({"Gradient" + b, bits, gw::gradient(50000, bits), plain, 255});
    }
    v.push_back({"FullTableWithoutClear", 8, gw::noise(60000, 8, 5), noclear, 255});
    v.push_back({"FullTableWithoutClearTwoBits", 2, gw::noise(60000, 2, 6), noclear, 255});
    v.push_back({"NoLeadingClear", 4, gw::noise(20000, 4, 7), nolead, 255});
    v.push_back({"OneByteSubBlocks", 8, gw::noise(20000, 8, 8), plain, 1});
    v.push_back({"OneByteSubBlocksNoClear", 8, gw::noise(20000, 8, 9), noclear, 1});
    v.push_back({"LongRun", 8, Bytes(100000, 42), plain, 255});
    {
        // Long strings learnt first, then 400000 indices of noise while the
        // table stays full, then the long strings twice more: the decoder
        // keeps only the last few hundred KiB of output to copy strings
        // from, so the first repeat must unwind them, the second copies.
        Bytes rows;
        for (int r = 0; r < 60; r++)
            for (int i = 0; i < 200; i++)
                rows.push_back(static_cast<uint8_t>(i));
        Bytes px = rows;
        gw::append(px, gw::noise(400000, 8, 12));
        gw::append(px, rows);
        gw::append(px, rows);
        v.push_back({"LongStringsAfterTheyLeftTheBuffer", 8, px, noclear, 255});
    }
    v.push_back({"Empty", 8, Bytes(), plain, 255});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Delzw, RoundTrip, ::testing::ValuesIn(trips()),
                         [](const ::testing::TestParamInfo<Trip> &i) {
                             return i.param.name;
                         });

TEST(Delzw, CopiesLongStringsDefinedJustBeforeTheOutputBufferMoves)
{
    // A run of 32640 indices 200 is coded as strings of 1, 2, ..., 255 of
    // them, each defining the entry for the next.  The decoder copies long
    // strings from its earlier output, which it keeps in a buffer that it
    // moves down by 128 KiB once 256 KiB have been decoded, and again every
    // 128 KiB after.  The run's last string, 255 long, crosses the 256 KiB
    // mark, so its entry is the last one defined before the first move.
    // After runs of other indices, past the second move, a second run of
    // 200 is coded with that entry: if its place was not moved with the
    // buffer, the copy takes bytes that later output has overwritten.  The
    // runs use about 1,500 entries, so the table never fills and keeps the
    // entry.
    const size_t move = 256 * 1024;
    const Bytes run(32640, 200);
    Bytes px(move + 128 - run.size(), 7);
    gw::append(px, run);
    px.resize(400000, 9);
    gw::append(px, Bytes(1000, 200));
    Decoded d = decode(gw::subblocks(gw::lzw(px, 8)), 8);
    EXPECT_EQ(d.result, static_cast<SQUAD>(px.size()));
    EXPECT_TRUE(d.out == px) << "decoded indices differ";
}

// A hand-made code stream for code size 8 with the decoder's table
// followed alongside: each code is packed at the width the decoder reads
// it with, and what it stands for is added to the indices the decoder
// must give.  Codes are either in the table or the one being defined.
class Script {
public:
    Script()
    {
        for (unsigned i = 0; i < 256; i++)
            table_.push_back({static_cast<uint8_t>(i)});
        table_.resize(258);  // the clear and end codes stand for nothing
        codes_.put(256, 9);
    }

    // The next free code: the one the next code defines.
    unsigned next() const { return static_cast<unsigned>(table_.size()); }

    void emit(unsigned c)
    {
        codes_.put(c, gw::codewidth(8, static_cast<int>(next())));
        Bytes s = c < next() ? table_[c] : table_[prev_];
        if (c == next())
            s.push_back(s[0]);
        if (started_ && next() < 4096) {
            Bytes entry = table_[prev_];
            entry.push_back(s[0]);
            table_.push_back(entry);
        }
        gw::append(out_, s);
        prev_ = c;
        started_ = true;
    }

    // Emits the next free code: the last string and its first index again.
    unsigned repeat()
    {
        unsigned c = next();
        emit(c);
        return c;
    }

    const Bytes &out() const { return out_; }

    // The raster data: the codes, the end code, the sub-blocks.
    Bytes data() const
    {
        gw::Codes c = codes_;
        c.put(257, gw::codewidth(8, static_cast<int>(next())));
        return gw::subblocks(c.bytes());
    }

private:
    std::vector<Bytes> table_;
    gw::Codes codes_;
    Bytes out_;
    unsigned prev_ = 0;
    bool started_ = false;
};

// A long entry whose string is first emitted right at the lower edge of
// the output the decoder keeps when its buffer moves, and used again
// after the move.  The buffer first moves once 256 KiB have been decoded,
// keeping output from 128 KiB on, and again every 128 KiB: the edge is
// then 256 KiB.  An entry whose string starts on the edge is moved with
// the buffer and copied from its new place; one that starts below it has
// left and is unwound through its prefix chain; and one that starts above
// it is copied.  The rows put the string on both sides of the edges and
// across one, short (8 indices: one piece of copy), medium and longer than
// the pieces copied through registers.
struct Edge {
    const char *name;
    size_t edge;   // output position of the kept output's lower edge
    long offset;   // where the entry's string starts, from the edge
    size_t len;    // the string's length, 8 or more
};

void PrintTo(const Edge &e, std::ostream *os) { *os << e.name; }

class KeptEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(KeptEdge, EntriesAroundItAreCopiedOrUnwoundRight)
{
    const Edge &e = GetParam();
    const size_t at = static_cast<size_t>(static_cast<long>(e.edge) + e.offset);
    const size_t move = e.edge + 128 * 1024;
    Script sc;
    // A code for a run of 255 indices 1, as filler: root 1, then codes
    // being defined, each one index longer.
    sc.emit(1);
    unsigned run = 1;
    for (int n = 2; n <= 255; n++)
        run = sc.repeat();
    // The prefix of the entry: the distinct indices 10, 11, ...,
    // len - 1 of them, learnt one index at a time; its first index is
    // neither 0 nor 1, so that a copy from the wrong place shows.
    sc.emit(10);
    unsigned prefix = 10;
    for (size_t n = 2; n < e.len; n++) {
        sc.emit(static_cast<unsigned>(10 + n - 1));
        // The code just emitted defined prefix + that index.
        unsigned longer = sc.next() - 1;
        sc.emit(longer);
        prefix = longer;
    }
    // Filler up to the string's position: runs, then roots 7 and 8.
    while (sc.out().size() + 255 + 300 <= at)
        sc.emit(run);
    while (sc.out().size() < at)
        sc.emit(7 + sc.out().size() % 2);
    ASSERT_EQ(sc.out().size(), at);
    sc.emit(prefix);
    ASSERT_EQ(sc.out().size(), at + e.len - 1);
    // The root after it defines the long entry: the prefix and index 3.
    const unsigned entry = sc.next();
    sc.emit(3);
    // Past the move, but before the next one, then the entry again.
    while (sc.out().size() < move + 300)
        sc.emit(run);
    ASSERT_LT(sc.out().size(), move + 128 * 1024);
    ASSERT_LT(entry, sc.next()) << "the table filled before the entry was defined";
    sc.emit(entry);
    sc.emit(4);
    const Bytes data = sc.data();
    Decoded d = decode(data, 8);
    EXPECT_EQ(d.result, static_cast<SQUAD>(sc.out().size()));
    ASSERT_EQ(d.out.size(), sc.out().size());
    // The entry's indices, then the root after it.
    const size_t use = sc.out().size() - e.len - 1;
    EXPECT_TRUE(std::equal(d.out.begin() + static_cast<std::ptrdiff_t>(use), d.out.end(),
                           sc.out().begin() + static_cast<std::ptrdiff_t>(use)))
        << "the entry used after the move differs";
    EXPECT_TRUE(d.out == sc.out()) << "decoded indices differ";
    EXPECT_EQ(d.pos, static_cast<SQUAD>(data.size()));
}

const size_t KIB128 = 128 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Delzw, KeptEdge,
    ::testing::Values(Edge{"OneBelowTheFirstEdge", KIB128, -1, 8},
                      Edge{"OnTheFirstEdge", KIB128, 0, 8},
                      Edge{"OneAboveTheFirstEdge", KIB128, 1, 8},
                      Edge{"AcrossTheFirstEdge", KIB128, -5, 20},
                      Edge{"OneBelowTheFirstEdgeLong", KIB128, -1, 150},
                      Edge{"OnTheFirstEdgeLong", KIB128, 0, 150},
                      Edge{"OneBelowTheSecondEdge", 2 * KIB128, -1, 8},
                      Edge{"OnTheSecondEdge", 2 * KIB128, 0, 8}),
    [](const ::testing::TestParamInfo<Edge> &i) { return std::string(i.param.name); });

// Root codes with code size 8, a clear code every 200 codes so the width
// stays 9, then the end code or an error (a clear code and the next free
// code, -2).  Gives exact control over how many indices precede the end.
Bytes roots(int count, bool fail)
{
    gw::Codes c;
    for (int i = 0; i < count; i++) {
        if (i % 200 == 0)
            c.put(256, 9);
        c.put(static_cast<unsigned>(i * 7 % 256), 9);
    }
    if (fail) {
        c.put(256, 9);
        c.put(258, 9);
    } else {
        c.put(257, 9);
    }
    return gw::subblocks(c.bytes());
}

struct Chunk {
    int count;
    bool fail;
    SQUAD result;
    size_t written;
};

void PrintTo(const Chunk &c, std::ostream *os)
{
    *os << c.count << (c.fail ? " indices then an error" : " indices");
}

class Chunks : public ::testing::TestWithParam<Chunk> {};

TEST_P(Chunks, OnlyWholeChunksSurviveAnError)
{
    const Chunk &c = GetParam();
    Decoded d = decode(roots(c.count, c.fail), 8);
    EXPECT_EQ(d.result, c.result);
    ASSERT_EQ(d.out.size(), c.written);
    for (size_t i = 0; i < d.out.size(); i++)
        ASSERT_EQ(d.out[i], static_cast<uint8_t>(i * 7 % 256)) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(Delzw, Chunks,
                         ::testing::Values(Chunk{16384, false, 16384, 16384},
                                           Chunk{40000, false, 40000, 40000},
                                           Chunk{16383, true, DELZW_NOPREVIOUS, 0},
                                           Chunk{16384, true, DELZW_NOPREVIOUS, 16384},
                                           Chunk{20000, true, DELZW_NOPREVIOUS, 16384},
                                           Chunk{40000, true, DELZW_NOPREVIOUS, 32768},
                                           Chunk{250000, false, 250000, 250000},
                                           Chunk{250000, true, DELZW_NOPREVIOUS, 245760}),
                         [](const ::testing::TestParamInfo<Chunk> &i) {
                             return std::to_string(i.param.count) +
                                    (i.param.fail ? "ThenError" : "");
                         });

TEST(Delzw, LeavesTheOutputWhereItWasAndNothingCarriesOverBetweenCalls)
{
    // Two images back to back on the same handles, as the walker makes
    // them: the second call starts afresh and appends.
    Bytes a = gw::noise(5000, 8, 1), b = gw::noise(3000, 3, 2);
    Bytes input = gw::subblocks(gw::lzw(a, 8));
    Bytes second = gw::subblocks(gw::lzw(b, 3));
    size_t split = input.size();
    gw::append(input, second);
    tu::TempDir dir;
    tu::writefile(dir.file("in"), input);
    SSHORT g = hio::_open(dir.file("in").c_str());
    SSHORT h = tu::creat(dir.file("out").c_str());
    EXPECT_EQ(DELZW(g, h, 8), 5000);
    EXPECT_EQ(hio::_lseek(g, 0), static_cast<SQUAD>(split));
    EXPECT_EQ(DELZW(g, h, 3), 3000);
    EXPECT_EQ(hio::_lseek(g, 0), static_cast<SQUAD>(input.size()));
    hio::_close(g);
    hio::_close(h);
    Bytes both = a;
    gw::append(both, b);
    EXPECT_TRUE(tu::readfile(dir.file("out")) == both);
}

}  // namespace
