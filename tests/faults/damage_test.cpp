// Damaged input: a real multi-image GIF87a cut at every byte offset, and a
// small real picture with every byte changed in several ways.  Whatever the
// damage, the converter must end normally with a report it may print, and
// its DAT picture file must hold exactly what that report says was
// converted, with the contents giflib decodes.  A second pass converts the
// same damaged pictures with --screens, where the report, the screens in
// the DAT file and the exit status must be those of the fuzz targets' model
// of the converter.  A third pass does both to a small GIF89a animation,
// converted with --gif89a --screens: graphic controls with each disposal
// and transparent indices, a plain text extension, a local colour map, an
// interlaced image and one partly off the screen.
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

// The plain conversions checked against giflib, the same pictures with
// --screens, and the GIF89a animation with --gif89a --screens.
enum Kind { PLAIN, SCREENS, SCREENS89A };

// A shard, and the pass.
typedef std::tuple<int, Kind> Pass;

std::string passname(const ::testing::TestParamInfo<Pass> &p)
{
    static const char *const names[] = {"Plain", "Screens", "Screens89a"};
    return names[std::get<1>(p.param)] + std::to_string(std::get<0>(p.param));
}

const auto PASSES = ::testing::Combine(::testing::Range(0, SHARDS),
                                       ::testing::Values(PLAIN, SCREENS, SCREENS89A));

// A run with --screens costs about half as much again as a plain one (the
// converter writes whole screens, the model composes them), so that pass
// takes every offset where the stream's structure is, and every second one
// of its shard inside an image's raster data, which the plain pass checks
// the decoding of at every offset.  The animation is small enough to take
// every offset: its pass is the only one that damages GIF89a streams.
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
    static const Bytes multi = fx::multiimage(), anim = fx::animation();
    static const oracle::Picture ref = fx::decode(multi);
    static const fx::Layout multilay = fx::layout(multi), animlay = fx::layout(anim);
    ASSERT_EQ(ref.images.size(), 3u);
    ASSERT_EQ(multilay.terminators.size(), 3u);
    const Kind kind = std::get<1>(GetParam());
    const Bytes &full = kind == SCREENS89A ? anim : multi;
    const fx::Layout &lay = kind == SCREENS89A ? animlay : multilay;

    tu::TempDir dir;
    std::map<std::string, int> seen;
    int runs = 0;
    for (size_t len = static_cast<size_t>(std::get<0>(GetParam())); len <= full.size();
         len += SHARDS) {
        SCOPED_TRACE("cut to " + std::to_string(len) + " of " + std::to_string(full.size()) +
                     " bytes");
        const Bytes gif(full.begin(), full.begin() + static_cast<long>(len));
        if (kind != PLAIN) {
            if (kind == SCREENS && !screensrun(lay, len))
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

INSTANTIATE_TEST_SUITE_P(Faults, Cut, PASSES, passname);

class Mutate : public ::testing::TestWithParam<Pass> {};

TEST_P(Mutate, EveryByteLosesAndMisreportsNothing)
{
    static const Bytes small = fx::small(), anim = fx::animation();
    static const fx::Layout smalllay = fx::layout(small), animlay = fx::layout(anim);
    const Kind kind = std::get<1>(GetParam());
    const Bytes &original = kind == SCREENS89A ? anim : small;
    const fx::Layout &lay = kind == SCREENS89A ? animlay : smalllay;
    tu::TempDir dir;
    std::map<std::string, int> seen;
    int runs = 0;
    for (size_t at = static_cast<size_t>(std::get<0>(GetParam())); at < original.size();
         at += SHARDS) {
        if (kind == SCREENS && !screensrun(lay, at))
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
            if (kind != PLAIN) {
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

INSTANTIATE_TEST_SUITE_P(Faults, Mutate, PASSES, passname);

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
              << fx::small().size() << " bytes, animation " << fx::animation().size()
              << " bytes\n";
}

// The whole animation agrees with the model and reaches the paths it was
// built for; damaged, it is only worth as much as the paths it reaches.
TEST(Pictures, AnimationReachesItsScreensPaths)
{
    tu::TempDir dir;
    const Bytes gif = fx::animation();
    std::string what;
    ASSERT_EQ(fx::screens(dir.path(), gif, what), "");
    fx::Outcome o = fx::convert(dir.path(), gif, "p", {"--gif89a", "--screens"});
    for (const char *line : {"  local color map used\n", "  interlaced rows put in display order\n",
                             "  20x16 image placed at 36,30 on the 48x40 screen\n"})
        EXPECT_NE(o.run.out.find(line), std::string::npos) << line << o.run.out;
    // Four screens of 768 + 48x40 bytes.
    EXPECT_EQ(o.dat.size(), 4u * (768 + 48 * 40));
}

}  // namespace
