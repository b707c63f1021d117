#include "pictures.h"

#include <gif_lib.h>

#include <cstring>
#include <stdexcept>

#include "gifwriter.h"

namespace fx {

namespace {

// A localbits of 0 means no local colour map; the pixels then index the global one.
struct Img {
    int l, t, w, h;
    bool interlace;
    int localbits;
    int pattern;
};

// EGifOpen's write callback; giflib takes a return value other than n as a failed write.
int sink(GifFileType *g, const GifByteType *b, int n)
{
    Bytes *out = static_cast<Bytes *>(g->UserData);
    out->insert(out->end(), b, b + n);
    return n;
}

ColorMapObject *colormap(int bits, unsigned seed)
{
    std::vector<GifColorType> c(static_cast<size_t>(1) << bits);
    for (size_t i = 0; i < c.size(); i++) {
        // The multiplier scatters neighbouring entries: with seed 7, entry 1 gives 0x9E3779B8, so
        // red 0x9E, green 0x37, blue 0x79.
        unsigned v = static_cast<unsigned>(i) * 2654435761u + seed;
        c[i].Red = static_cast<GifByteType>(v >> 24);
        c[i].Green = static_cast<GifByteType>(v >> 16);
        c[i].Blue = static_cast<GifByteType>(v >> 8);
    }
    return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

uint8_t pixel(const Img &im, int bits, int x, int y)
{
    unsigned v;
    switch (im.pattern) {
    case 0:  // slanted bands of four colours
        v = static_cast<unsigned>(((x / 32 + y / 17) & 3) * 5);
        break;
    case 1:  // diagonal gradient
        v = static_cast<unsigned>((x + 2 * y) / 5);
        break;
    default:  // a staircase of flat areas
        v = static_cast<unsigned>((x / 48 + y / 40) & 3);
        break;
    }
    // The remainder keeps the index inside the colour table: the gradient at (39, 23) gives 85 / 5
    // = 17, which 3 bits wrap to 1.
    return static_cast<uint8_t>(v % (1u << bits));
}

void check(int r, const char *what)
{
    if (r != GIF_OK)
        throw std::runtime_error(std::string("giflib: ") + what);
}

Bytes encode(int sw, int sh, int globalbits, const std::vector<Img> &images, bool comment)
{
    Bytes out;
    int err = 0;
    GifFileType *g = EGifOpen(&out, sink, &err);
    if (!g)
        throw std::runtime_error("EGifOpen");
    // Has to precede EGifPutScreenDesc, which writes the signature.
    EGifSetGifVersion(g, false);
    ColorMapObject *gm = colormap(globalbits, 7);
    check(EGifPutScreenDesc(g, sw, sh, globalbits, 0, gm), "EGifPutScreenDesc");
    if (comment)
        check(EGifPutComment(g, std::string(258, 'c').c_str()), "EGifPutComment");
    for (const Img &im : images) {
        ColorMapObject *lm = im.localbits ? colormap(im.localbits, 99) : nullptr;
        // giflib 5.2 drops the previous image's local colour map without freeing
        // it when an image has none; free it here.
        if (!lm && g->Image.ColorMap) {
            GifFreeMapObject(g->Image.ColorMap);
            // Without this, giflib would later free the same map again.
            g->Image.ColorMap = nullptr;
        }
        check(EGifPutImageDesc(g, im.l, im.t, im.w, im.h, im.interlace, lm), "EGifPutImageDesc");
        // The local map decides how many colours the pixels may use.
        const int bits = im.localbits ? im.localbits : globalbits;
        std::vector<GifPixelType> line(static_cast<size_t>(im.w));
        // Rows go to the encoder, and so to the file, in the order given
        // here, interlaced or not; decoders hand them out in that order.
        for (int y = 0; y < im.h; y++) {
            for (int x = 0; x < im.w; x++)
                line[static_cast<size_t>(x)] = pixel(im, bits, x, y);
            check(EGifPutLine(g, line.data(), im.w), "EGifPutLine");
        }
        if (lm)
            GifFreeMapObject(lm);
    }
    // Closing writes the trailer, so the stream in out is whole only after this call.
    check(EGifCloseFile(g, &err), "EGifCloseFile");
    GifFreeMapObject(gm);
    if (std::memcmp(out.data(), "GIF87a", 6) != 0)
        throw std::runtime_error("giflib did not write GIF87a");
    return out;
}

// Returns the offset of the zero length byte that ends the chain, or one at or past the end of b
// when there is none.
size_t skipsubblocks(const Bytes &b, size_t p)
{
    while (p < b.size() && b[p] != 0)
        p += 1u + b[p];
    return p;
}

}  // namespace

Bytes multiimage()
{
    return encode(128, 136, 4,
                  {{0, 0, 128, 136, false, 0, 0},
                   {16, 16, 40, 24, true, 3, 1},
                   {0, 0, 128, 136, false, 0, 2}},
                  true);
}

Bytes small()
{
    return encode(144, 120, 2, {{0, 0, 144, 120, false, 0, 2}}, false);
}

Bytes animation()
{
    // A graphic control extension: disposal, transparent index (-1: none).
    auto control = [](int disposal, int transparent) {
        return Bytes{0x21, 0xF9, 4, static_cast<uint8_t>(disposal << 2 | (transparent >= 0)),
                     10, 0, static_cast<uint8_t>(transparent < 0 ? 0 : transparent), 0};
    };
    // An image whose indices run through every value of the map in
    // diagonal bands, so that each transparent index is drawn somewhere.
    // The bands of each image are shifted against those of the first one
    // under it, or a pixel let through would show the very colour it hides.
    auto image = [](uint16_t l, uint16_t t, uint16_t w, uint16_t h, uint8_t flags,
                    const Bytes &map, unsigned shift) {
        Bytes px;
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x++)
                px.push_back(static_cast<uint8_t>((x / 3 + y / 2 + shift) % 8));
        return gw::join({gw::descriptor(l, t, w, h, flags), map, {3}, gw::subblocks(gw::lzw(px, 3))});
    };
    // The local map shares two colours with the global one (entries 1 and
    // 6 of the global table as its 6 and 2), so that some of the canvas is
    // shown with the map's own entries and the rest with spare ones.
    const Bytes global = gw::colortable(3);
    Bytes local;
    for (unsigned i = 0; i < 8; i++) {
        const unsigned from = i == 6 ? 1 : i == 2 ? 6 : 8;
        for (unsigned c = 0; c < 3; c++)
            local.push_back(from < 8 ? global[from * 3 + c]
                                     : static_cast<uint8_t>(40 + 25 * i + 70 * c));
    }
    // A plain text extension: a 12-byte grid and colour block, then text.
    const Bytes text = {0x21, 0x01, 12, 8, 0, 8, 0, 24, 0, 8, 0, 8, 8, 3, 2,
                        5, 'M', 'o', 'r', 'v', 'e', 0};
    const Bytes shortcontrol = {0x21, 0xF9, 3, 3 << 2 | 1, 0, 0, 0};
    return gw::join({gw::header(48, 40, 0xF2, 2, 0, "GIF89a"), global,
                     control(1, 0), image(0, 0, 48, 40, 0, {}, 0),
                     control(3, 5), image(20, 16, 24, 20, 0xC2, local, 1),
                     control(2, 1), image(4, 4, 32, 24, 0, {}, 2),
                     control(3, 2), text, shortcontrol,
                     image(36, 30, 20, 16, 0, {}, 0),
                     {0x3B}});
}

// Needs at least a complete screen descriptor, as b[10] is read at once.
Layout layout(const Bytes &b)
{
    // Signature, screen descriptor, global colour table; then blocks.
    Layout l;
    // With 16 colours the size field is 3, the table takes 3 << 4 = 48 bytes and the first block
    // starts at 61.
    size_t p = 13;
    if (b[10] & 0x80)
        p += 3u << ((b[10] & 7) + 1);
    while (p < b.size() && b[p] != 0x3B) {
        if (b[p] == 0x21) {
            p = skipsubblocks(b, p + 2) + 1;
        } else if (b[p] == 0x2C) {
            uint8_t m = b[p + 9];
            p += 10;
            if (m & 0x80)
                p += 3u << ((m & 7) + 1);
            l.codesizes.push_back(p);
            // Starts past the code size byte, which is no sub-block length.
            p = skipsubblocks(b, p + 1);
            l.terminators.push_back(p);
            p++;
        } else {
            throw std::runtime_error("layout: not a well-formed stream");
        }
    }
    return l;
}

// Throwing here keeps a partial decoding from serving as a reference.
oracle::Picture decode(const Bytes &gif)
{
    oracle::Picture p = oracle::giflib(gif);
    if (!p.error.empty())
        throw std::runtime_error("giflib: " + p.error);
    return p;
}

}  // namespace fx
