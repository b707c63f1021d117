// Writes the giflib part of the differential corpus: pictures encoded by
// giflib's own LZW writer, signed GIF87a.  One case, "p89", is written as
// GIF89a with extensions and then given the GIF87a signature, as the corpus
// does with every animated file.  The "g89" cases stay GIF89a, with what
// that version adds: a sorted global colour table, an aspect ratio byte, a
// looping animation's application extension, a comment and a graphic
// control extension with a transparent index before every image.
//
//   morvelt_diff_gifwrite OUTDIR
#include <cstdint>
#include <string>
#include <vector>

#include "giflibwrite.h"

namespace {

using gw::Bytes;
using gw::next;

enum Pattern { NOISE, FLAT, GRADIENT, CHECKER, STRIPES, RINGS };

struct Img {
    int l, t, w, h;
    bool interlace;
    int localbits;  // 0: no local colour map
    Pattern pattern;
    uint32_t seed;
};

struct Pic {
    std::string name;
    int sw, sh;
    int globalbits;  // 0: no global colour map
    bool gif89;      // written as GIF89a with extensions, then re-signed
    std::vector<Img> images;
    bool keep89 = false;  // with gif89: left signed GIF89a, with its fields
};

// The index of pixel (x, y) for a picture with 2^bits colours.
uint8_t pixel(const Img &im, int bits, int x, int y, uint32_t &rng)
{
    const unsigned n = 1u << bits;
    unsigned v = 0;
    switch (im.pattern) {
    case NOISE:
        v = next(rng) >> 7;
        break;
    case FLAT:  // large flat areas: long runs of one index
        v = static_cast<unsigned>(x / 97 + (y / 61) * 3);
        break;
    case GRADIENT:
        v = static_cast<unsigned>((x + y) * static_cast<int>(n) / (im.w + im.h));
        break;
    case CHECKER:
        v = static_cast<unsigned>(((x / 2) ^ (y / 2)) & 3);
        break;
    case STRIPES:
        v = static_cast<unsigned>((x / 3 + y) & 1);
        break;
    case RINGS: {
        long dx = x - im.w / 2, dy = y - im.h / 2;
        v = static_cast<unsigned>((dx * dx + dy * dy) / 200);
        break;
    }
    }
    return static_cast<uint8_t>(v % n);
}

ColorMapObject *colormap(int bits, uint32_t seed)
{
    const int n = 1 << bits;
    std::vector<GifColorType> c(static_cast<size_t>(n));
    uint32_t s = seed;
    for (int i = 0; i < n; i++) {
        uint32_t r = next(s);
        c[static_cast<size_t>(i)].Red = static_cast<GifByteType>(r);
        c[static_cast<size_t>(i)].Green = static_cast<GifByteType>(r >> 8);
        c[static_cast<size_t>(i)].Blue = static_cast<GifByteType>(r >> 16);
    }
    return GifMakeMapObject(n, c.data());
}

Bytes encode(const Pic &p)
{
    Bytes out;
    GifFileType *g = gw::open(out, p.name);
    EGifSetGifVersion(g, p.gif89);
    ColorMapObject *gm = p.globalbits ? colormap(p.globalbits, 99) : nullptr;
    if (p.keep89) {
        // Bit 3 of the screen's flags and the byte after the background
        // index, reserved in GIF87a.
        if (gm)
            gm->SortFlag = true;
        g->AspectByte = 49;
    }
    if (EGifPutScreenDesc(g, p.sw, p.sh, p.globalbits ? p.globalbits : 8, 0, gm) != GIF_OK)
        gw::die(p.name, "EGifPutScreenDesc", g->Error);
    if (p.gif89) {
        gw::putloop(g, p.name);
        if (EGifPutComment(g, "written by giflib for the differential corpus") != GIF_OK)
            gw::die(p.name, "EGifPutComment", g->Error);
    }
    for (size_t k = 0; k < p.images.size(); k++) {
        const Img &im = p.images[k];
        if (p.gif89) {
            // Disposal 1; with keep89 index 1 is transparent.
            const GifByteType gce[4] = {static_cast<GifByteType>(p.keep89 ? 0x05 : 0x04), 10,
                                        0, 1};
            if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_OK)
                gw::die(p.name, "graphics control extension", g->Error);
        }
        ColorMapObject *lm = im.localbits ? colormap(im.localbits, im.seed + 7) : nullptr;
        gw::dropstalemap(g, lm);
        const size_t at = out.size();
        if (EGifPutImageDesc(g, im.l, im.t, im.w, im.h, im.interlace, lm) != GIF_OK)
            gw::die(p.name, "EGifPutImageDesc", g->Error);
        // giflib writes no sort flag for a local colour table (bit 5 of the
        // descriptor's flags, after the separator and four 16-bit fields):
        // it is set here, as an encoder that sorts its tables sets it.
        if (p.keep89 && lm)
            out[at + 9] |= 0x20;
        const int bits = im.localbits ? im.localbits : p.globalbits;
        uint32_t rng = im.seed | 1;
        std::vector<GifPixelType> line(static_cast<size_t>(im.w));
        for (int y : gw::rows(im.h, im.interlace)) {
            for (int x = 0; x < im.w; x++)
                line[static_cast<size_t>(x)] = pixel(im, bits, x, y, rng);
            if (EGifPutLine(g, line.data(), im.w) != GIF_OK)
                gw::die(p.name, "EGifPutLine", g->Error);
        }
        if (lm)
            GifFreeMapObject(lm);
    }
    gw::close(g, gm, p.name);
    if (p.gif89 && !p.keep89)
        out[4] = '7';
    return out;
}

std::vector<Pic> pictures()
{
    std::vector<Pic> v;
    v.push_back({"gl_1x1_b1", 1, 1, 1, false, {{0, 0, 1, 1, false, 0, NOISE, 1}}});
    v.push_back({"gl_1x1_b8", 1, 1, 8, false, {{0, 0, 1, 1, false, 0, NOISE, 2}}});
    for (int b = 1; b <= 8; b++) {
        const uint32_t s = static_cast<uint32_t>(b) * 1000;
        const std::string n = std::to_string(b);
        v.push_back({"gl_noise_b" + n + "_213x157", 213, 157, b, false,
                     {{0, 0, 213, 157, false, 0, NOISE, s + 1}}});
        v.push_back({"gl_flat_b" + n + "_640x480", 640, 480, b, false,
                     {{0, 0, 640, 480, false, 0, FLAT, s + 2}}});
        v.push_back({"gl_gradient_b" + n + "_320x200", 320, 200, b, false,
                     {{0, 0, 320, 200, false, 0, GRADIENT, s + 3}}});
    }
    v.push_back({"gl_rings_b8_2560x1600", 2560, 1600, 8, false,
                 {{0, 0, 2560, 1600, false, 0, RINGS, 11}}});
    v.push_back({"gl_noise_b8_1600x1200", 1600, 1200, 8, false,
                 {{0, 0, 1600, 1200, false, 0, NOISE, 12}}});
    v.push_back({"gl_wide_b4_65535x2", 65535, 2, 4, false,
                 {{0, 0, 65535, 2, false, 0, GRADIENT, 13}}});
    v.push_back({"gl_tall_b3_1x40000", 1, 40000, 3, false,
                 {{0, 0, 1, 40000, false, 0, NOISE, 14}}});
    v.push_back({"gl_interlaced_b8_317x251", 317, 251, 8, false,
                 {{0, 0, 317, 251, true, 0, RINGS, 15}}});
    v.push_back({"gl_interlaced_b2_5x9", 5, 9, 2, false,
                 {{0, 0, 5, 9, true, 0, NOISE, 16}}});
    v.push_back({"gl_checker_b2_800x600", 800, 600, 2, false,
                 {{0, 0, 800, 600, false, 0, CHECKER, 17}}});
    v.push_back({"gl_stripes_b1_1024x768", 1024, 768, 1, false,
                 {{0, 0, 1024, 768, false, 0, STRIPES, 18}}});
    v.push_back({"gl_multi_local_400x300", 400, 300, 8, false,
                 {{0, 0, 400, 300, false, 0, FLAT, 19},
                  {10, 20, 100, 80, true, 4, NOISE, 20},
                  {0, 0, 400, 300, false, 1, STRIPES, 21},
                  {399, 299, 1, 1, false, 0, NOISE, 22}}});
    v.push_back({"gl_noglobal_local_64x64", 64, 64, 0, false,
                 {{0, 0, 64, 64, false, 5, RINGS, 23}}});
    v.push_back({"gl_p89_ext_local_300x200", 300, 200, 6, true,
                 {{0, 0, 300, 200, false, 0, NOISE, 24},
                  {50, 40, 200, 120, true, 3, GRADIENT, 25}}});
    v.push_back({"gl_g89_b8_320x200", 320, 200, 8, true,
                 {{0, 0, 320, 200, false, 0, RINGS, 26}}, true});
    v.push_back({"gl_g89_anim_local_300x200", 300, 200, 6, true,
                 {{0, 0, 300, 200, false, 0, NOISE, 27},
                  {50, 40, 200, 120, true, 3, GRADIENT, 28},
                  {0, 0, 300, 200, false, 0, FLAT, 29}}, true});
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string dir = gw::outdir(argc, argv);
    for (const Pic &p : pictures())
        gw::save(dir, p.name, encode(p));
    return 0;
}
