// The fixture writer checked once against an independent decoder, giflib,
// so that the fixtures the other tests build are right GIF files.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include "gifwriter.h"
#include "testutil.h"

namespace {

using gw::Bytes;

struct Kind {
    std::string name;
    int bits;
    Bytes pixels;
    gw::LzwOptions opt;
    int blocksize;
};

// GoogleTest prints the parameter through this, so a failure shows the name instead of 60000 pixel
// bytes.
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

class WriterCheck : public ::testing::TestWithParam<Kind> {};

TEST_P(WriterCheck, GiflibReadsBackThePixels)
{
    const Kind &k = GetParam();
    const uint16_t w = 250;
    // The pixel count must be a multiple of 250, as in 60000 / 250 = 240; a cut remainder would
    // make the comparison below fail.
    const uint16_t h = static_cast<uint16_t>(k.pixels.size() / w);
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"),
                  gw::picture(w, h, k.bits, k.pixels, k.opt, k.blocksize));
    int err = 0;
    GifFileType *gif = DGifOpenFileName(dir.file("pic.gif").c_str(), &err);
    ASSERT_NE(gif, nullptr) << GifErrorString(err);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage &im = gif->SavedImages[0];
    // giflib keeps one index per byte even at 1 bit per pixel, so the two compare directly.
    Bytes got(im.RasterBits, im.RasterBits + static_cast<size_t>(w) * h);
    EXPECT_TRUE(got == k.pixels) << "giflib decodes other indices";
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->ColorCount, 1 << k.bits);
    DGifCloseFile(gif, &err);
}

std::vector<Kind> kinds()
{
    std::vector<Kind> v;
    const size_t n = 250 * 240;
    for (int bits = 1; bits <= 8; bits++) {
        std::string b = std::to_string(bits);
        v.push_back({"Noise" + b, bits, gw::noise(n, bits, static_cast<uint32_t>(bits)), {}, 255});
        v.push_back({"Gradient" + b, bits, gw::gradient(n, bits), {}, 255});
    }
    v.push_back({"NoClearWhenFull", 8, gw::noise(n, 8, 99), {true, false}, 255});
    v.push_back({"NoLeadingClear", 8, gw::noise(n, 8, 98), {false, true}, 255});
    // Codes for 8-bit pixels are at least 9 bits wide, so here every code crosses a sub-block
    // boundary.
    v.push_back({"OneByteSubBlocks", 8, gw::noise(n, 8, 97), {}, 1});
    // LZW takes runs of 1, 2, 3 and more pixels, each code after the first naming the entry just
    // being made; about 346 codes cover all 60000.
    v.push_back({"OneColour", 8, Bytes(n, 5), {}, 255});
    return v;
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Writer, WriterCheck, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind> &i) { return i.param.name; });

}  // namespace
