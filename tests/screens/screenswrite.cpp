// Writes giflib's part of the --screens pictures: animations encoded by
// giflib's own writer whose frames exercise what a viewer does with them,
// each frame with its own position, colour map, transparent index and
// disposal method.  Files named "g89" stay GIF89a; those named "p87" are
// the same animations given the GIF87a signature, whose extensions a
// GIF87a reading passes over.
//
//   morvelt_screens_write OUTDIR
#include <cstdint>
#include <string>
#include <vector>

#include "giflibwrite.h"

namespace {

using gw::Bytes;
using gw::next;

// Colour maps: random colours from a seed, or 256 shades of one hue, so
// that two frames' maps share no colour at all.
enum Palette { RANDOM, REDS, BLUES };

struct Map {
    int bits;  // 0: none
    Palette kind;
    uint32_t seed;
};

struct Frame {
    int l, t, w, h;
    bool interlace;
    Map local;
    int disposal;     // -1: no graphic control extension
    int transparent;  // -1: none
    uint32_t seed;    // of the frame's pixels
};

struct Pic {
    std::string name;
    int sw, sh;
    Map global;
    int background;
    std::vector<Frame> frames;
    bool as87;  // given the GIF87a signature afterwards
};

ColorMapObject *colormap(const Map &m)
{
    if (!m.bits)
        return nullptr;
    const int n = 1 << m.bits;
    std::vector<GifColorType> c(static_cast<size_t>(n));
    uint32_t s = m.seed | 1;
    for (int i = 0; i < n; i++) {
        GifColorType &e = c[static_cast<size_t>(i)];
        const uint32_t r = next(s);
        const GifByteType v = static_cast<GifByteType>(i * 255 / (n > 1 ? n - 1 : 1));
        if (m.kind == REDS)
            e = {v, static_cast<GifByteType>(v / 4), 16};
        else if (m.kind == BLUES)
            e = {32, static_cast<GifByteType>(v / 2), v};
        else
            e = {static_cast<GifByteType>(r), static_cast<GifByteType>(r >> 8),
                 static_cast<GifByteType>(r >> 16)};
    }
    return GifMakeMapObject(n, c.data());
}

Bytes encode(const Pic &p)
{
    Bytes out;
    GifFileType *g = gw::open(out, p.name);
    EGifSetGifVersion(g, true);
    ColorMapObject *gm = colormap(p.global);
    if (EGifPutScreenDesc(g, p.sw, p.sh, 8, p.background, gm) != GIF_OK)
        gw::die(p.name, "EGifPutScreenDesc", g->Error);
    gw::putloop(g, p.name);
    for (const Frame &f : p.frames) {
        if (f.disposal >= 0) {
            const GifByteType gce[4] = {
                static_cast<GifByteType>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0)), 8, 0,
                static_cast<GifByteType>(f.transparent >= 0 ? f.transparent : 0)};
            if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_OK)
                gw::die(p.name, "graphic control extension", g->Error);
        }
        ColorMapObject *lm = colormap(f.local);
        gw::dropstalemap(g, lm);
        if (EGifPutImageDesc(g, f.l, f.t, f.w, f.h, f.interlace, lm) != GIF_OK)
            gw::die(p.name, "EGifPutImageDesc", g->Error);
        const int n = 1 << (f.local.bits ? f.local.bits : p.global.bits);
        uint32_t rng = f.seed | 1;
        std::vector<GifPixelType> line(static_cast<size_t>(f.w));
        for (int y : gw::rows(f.h, f.interlace)) {
            // Bands of one index with some noise: each frame shows all of
            // its colours, and transparent runs where the index comes up.
            for (int x = 0; x < f.w; x++)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>(
                    (next(rng) % 4 == 0 ? next(rng) : static_cast<uint32_t>((x * 7 + y * 3) / 5)) %
                    static_cast<uint32_t>(n));
            if (EGifPutLine(g, line.data(), f.w) != GIF_OK)
                gw::die(p.name, "EGifPutLine", g->Error);
        }
        if (lm)
            GifFreeMapObject(lm);
    }
    gw::close(g, gm, p.name);
    if (p.as87)
        out[4] = '7';
    return out;
}

std::vector<Pic> pictures()
{
    const Map none = {0, RANDOM, 0};
    // Every disposal method, a transparent index, a local colour map, an
    // interlaced frame.
    const std::vector<Frame> disposals = {
        {0, 0, 64, 48, false, none, 1, -1, 1},
        {5, 5, 20, 10, false, none, 2, 0, 2},
        {30, 20, 16, 16, false, {4, RANDOM, 3}, 3, 5, 3},
        {8, 9, 40, 30, true, {3, RANDOM, 6}, 2, 2, 6},
        {0, 0, 64, 48, false, none, 0, 7, 7},
    };
    // The same with frames partly and entirely outside the screen, and
    // disposal 2 and 3 of such frames.
    std::vector<Frame> outside = disposals;
    outside.insert(outside.begin() + 3, {{50, 40, 20, 12, false, none, 2, -1, 4},
                                         {70, 10, 8, 8, false, none, 3, -1, 5},
                                         {60, 0, 10, 60, false, {2, RANDOM, 8}, 1, 3, 8}});
    // A first frame larger than the screen, then one inside it.
    const std::vector<Frame> grown = {
        {0, 0, 56, 40, false, none, 1, -1, 31},
        {10, 8, 20, 12, false, none, 1, 2, 32},
    };
    // 256 reds on the whole screen, then frames of 256 blues and of a
    // 16-colour global map over them: more colours than one block holds.
    const std::vector<Frame> manycolours = {
        {0, 0, 96, 64, false, {8, REDS, 0}, 1, -1, 11},
        {10, 10, 32, 32, false, {8, BLUES, 0}, 1, -1, 12},
        {40, 30, 50, 30, true, none, 0, 3, 13},
    };
    return {
        {"gl_g89_disposals_64x48", 64, 48, {4, RANDOM, 99}, 5, disposals, false},
        {"gl_p87_disposals_64x48", 64, 48, {4, RANDOM, 99}, 5, disposals, true},
        {"gl_g89_outside_64x48", 64, 48, {4, RANDOM, 99}, 5, outside, false},
        {"gl_g89_manycolours_96x64", 96, 64, {4, RANDOM, 98}, 200, manycolours, false},
        {"gl_g89_grown_40x30", 40, 30, {4, RANDOM, 97}, 3, grown, false},
        {"gl_g89_noglobal_40x30", 40, 30, none, 0,
         {{4, 3, 20, 20, false, {2, RANDOM, 21}, 2, 9, 21},
          {10, 10, 25, 15, true, {5, RANDOM, 22}, 3, 1, 22},
          {0, 0, 40, 30, false, {1, RANDOM, 23}, 0, 0, 23}},
         false},
    };
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string dir = gw::outdir(argc, argv);
    for (const Pic &p : pictures())
        gw::save(dir, p.name, encode(p));
    return 0;
}
