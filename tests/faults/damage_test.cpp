// Damaged input: a real multi-image GIF87a cut at every byte offset, and a
// small real picture with every byte changed in several ways.  Whatever the
// damage, the converter must end normally with a report it may print, and
// its DAT picture file must hold exactly what that report says was
// converted, with the contents giflib decodes.  A second pass converts the
// same damaged pictures with --screens, where the report, the screens in
// the DAT file and the exit status must be those of the fuzz targets' model
// of the converter.
//
// The runs are split into shards so that CTest can spread them over cores.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <tuple>

#include "check.h"

namespace {

using fx::Bytes;

const int SHARDS = 6;

// A shard, and whether the pass is the one with --screens.
typedef std::tuple<int, bool> Pass;

std::string passname(const ::testing::TestParamInfo<Pass> &p)
{
    return (std::get<1>(p.param) ? "Screens" : "Plain") + std::to_string(std::get<0>(p.param));
}

// A run with --screens costs about half as much again as a plain one (the
// converter writes whole screens, the model composes them), so that pass
// takes every offset where the stream's structure is, and every second one
// of its shard inside an image's raster data, which the plain pass checks
// the decoding of at every offset.
const size_t RASTEREVERY = 2;

bool screensrun(const fx::Layout &lay, size_t at)
{
    for (size_t i = 0; i < lay.codesizes.size(); i++)
        if (at > lay.codesizes[i] && at < lay.terminators[i])
            return at / SHARDS % RASTEREVERY == 0;
    return true;
}

void tally(const std::map<std::string, int> &seen, int runs)
{
    std::cout << runs << " runs:";
    for (auto &s : seen)
        std::cout << "\n  " << s.second << " x " << s.first;
    std::cout << "\n";
}

class Cut : public ::testing::TestWithParam<Pass> {};

TEST_P(Cut, AtEveryOffsetLosesAndMisreportsNothing)
{
    static const Bytes full = fx::multiimage();
    static const oracle::Picture ref = fx::decode(full);
    static const fx::Layout lay = fx::layout(full);
    ASSERT_EQ(ref.images.size(), 3u);
    ASSERT_EQ(lay.terminators.size(), 3u);

    tu::TempDir dir;
    std::map<std::string, int> seen;
    int runs = 0;
    for (size_t len = static_cast<size_t>(std::get<0>(GetParam())); len <= full.size();
         len += SHARDS) {
        SCOPED_TRACE("cut to " + std::to_string(len) + " of " + std::to_string(full.size()) +
                     " bytes");
        const Bytes gif(full.begin(), full.begin() + static_cast<long>(len));
        if (std::get<1>(GetParam())) {
            if (!screensrun(lay, len))
                continue;
            std::string what;
            runs++;
            ASSERT_EQ(fx::screens(dir.path(), gif, what), "");
            seen[what]++;
            continue;
        }
        fx::Outcome o = fx::convert(dir.path(), gif);
        runs++;
        seen[fx::summary(o)]++;
        ASSERT_EQ(fx::check(gif, o), "") << o.run.out;
        if (o.report.notgif)
            continue;

        // Exactly the images whose block terminator survived the cut are
        // decoded, each to the very indices of the whole picture.
        size_t whole = 0, decoded = 0, k = 0;
        for (size_t t : lay.terminators)
            whole += t < len;
        for (size_t b = 0; b < o.report.blocks.size(); b++) {
            const fx::Block &blk = o.report.blocks[b];
            if (!blk.image)
                continue;
            if (blk.decoded) {
                decoded++;
                EXPECT_EQ(Bytes(o.dat.begin() + static_cast<long>(o.at[b]),
                                o.dat.begin() + static_cast<long>(o.at[b] + o.length[b])),
                          ref.images[k])
                    << "image " << k + 1;
            }
            k++;
        }
        EXPECT_EQ(decoded, whole) << o.run.out;

        // Cut right before an image's terminator, all its codes are there:
        // the decoder fails only on the missing terminator, and every whole
        // chunk of the image is in the file.
        for (size_t i = 0; i < lay.terminators.size(); i++)
            if (len == lay.terminators[i]) {
                ASSERT_FALSE(o.report.blocks.empty());
                EXPECT_EQ(o.report.blocks.back().error, -1) << o.run.out;
                EXPECT_EQ(o.length.back(), ref.images[i].size() / 16384 * 16384);
            }
        if (len == full.size()) {
            EXPECT_TRUE(o.report.complete && o.report.trailer && !o.report.extra) << o.run.out;
            EXPECT_EQ(o.dat, oracle::dat(ref));
        }
    }
    tally(seen, runs);
}

INSTANTIATE_TEST_SUITE_P(Faults, Cut,
                         ::testing::Combine(::testing::Range(0, SHARDS), ::testing::Bool()),
                         passname);

class Mutate : public ::testing::TestWithParam<Pass> {};

TEST_P(Mutate, EveryByteLosesAndMisreportsNothing)
{
    static const Bytes original = fx::small();
    static const fx::Layout lay = fx::layout(original);
    tu::TempDir dir;
    std::map<std::string, int> seen;
    int runs = 0;
    for (size_t at = static_cast<size_t>(std::get<0>(GetParam())); at < original.size();
         at += SHARDS) {
        if (std::get<1>(GetParam()) && !screensrun(lay, at))
            continue;
        // A flipped low bit and high bit, and the two extreme values.
        const uint8_t was = original[at];
        const uint8_t values[] = {static_cast<uint8_t>(was ^ 0x01), static_cast<uint8_t>(was ^ 0x80),
                                  0x00, 0xFF};
        for (uint8_t v : values) {
            if (v == was)
                continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(original.size()) +
                         " changed from " + std::to_string(was) + " to " + std::to_string(v));
            Bytes gif = original;
            gif[at] = v;
            runs++;
            if (std::get<1>(GetParam())) {
                std::string what;
                ASSERT_EQ(fx::screens(dir.path(), gif, what), "");
                seen[what]++;
                continue;
            }
            fx::Outcome o = fx::convert(dir.path(), gif);
            seen[fx::summary(o)]++;
            ASSERT_EQ(fx::check(gif, o), "") << o.run.out;
        }
    }
    tally(seen, runs);
}

INSTANTIATE_TEST_SUITE_P(Faults, Mutate,
                         ::testing::Combine(::testing::Range(0, SHARDS), ::testing::Bool()),
                         passname);

// The pictures themselves, undamaged: the references above are only as good
// as the agreement between giflib and the converter on whole files.
TEST(Pictures, ConvertCompletelyToGiflibsDecoding)
{
    tu::TempDir dir;
    for (const Bytes &gif : {fx::multiimage(), fx::small()}) {
        fx::Outcome o = fx::convert(dir.path(), gif);
        ASSERT_EQ(fx::check(gif, o), "") << o.run.out;
        EXPECT_TRUE(o.report.complete && o.report.trailer) << o.run.out;
        EXPECT_EQ(o.dat, oracle::dat(fx::decode(gif)));
    }
    std::cout << "multi-image picture " << fx::multiimage().size() << " bytes, small picture "
              << fx::small().size() << " bytes\n";
}

}  // namespace
