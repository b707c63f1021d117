#include "pictures.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fx {

namespace {

struct Img {
    int l, t, w, h;
    bool interlace;
    int localbits;
    int pattern;
};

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
            g->Image.ColorMap = nullptr;
        }
        check(EGifPutImageDesc(g, im.l, im.t, im.w, im.h, im.interlace, lm), "EGifPutImageDesc");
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
    check(EGifCloseFile(g, &err), "EGifCloseFile");
    GifFreeMapObject(gm);
    if (std::memcmp(out.data(), "GIF87a", 6) != 0)
        throw std::runtime_error("giflib did not write GIF87a");
    return out;
}

struct Reader {
    const Bytes *data;
    size_t pos;
};

int source(GifFileType *g, GifByteType *b, int n)
{
    Reader *r = static_cast<Reader *>(g->UserData);
    size_t k = std::min(static_cast<size_t>(n), r->data->size() - r->pos);
    std::memcpy(b, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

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

Layout layout(const Bytes &b)
{
    // Signature, screen descriptor, global colour table; then blocks.
    Layout l;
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
            p = skipsubblocks(b, p + 1);
            l.terminators.push_back(p);
            p++;
        } else {
            throw std::runtime_error("layout: not a well-formed stream");
        }
    }
    return l;
}

Decoded decode(const Bytes &gif)
{
    Reader r = {&gif, 0};
    int err = 0;
    GifFileType *g = DGifOpen(&r, source, &err);
    if (!g)
        throw std::runtime_error("DGifOpen");
    Decoded d;
    d.palette.assign(768, 0);
    for (int i = 0; g->SColorMap && i < g->SColorMap->ColorCount; i++) {
        const GifColorType &c = g->SColorMap->Colors[i];
        d.palette[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(c.Red >> 2);
        d.palette[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(c.Green >> 2);
        d.palette[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(c.Blue >> 2);
    }
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (type != TERMINATE_RECORD_TYPE) {
        check(DGifGetRecordType(g, &type), "DGifGetRecordType");
        if (type == IMAGE_DESC_RECORD_TYPE) {
            check(DGifGetImageDesc(g), "DGifGetImageDesc");
            const int w = g->Image.Width, h = g->Image.Height;
            Bytes px(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (int y = 0; y < h; y++)
                check(DGifGetLine(g, px.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w),
                      "DGifGetLine");
            d.images.push_back(px);
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *e = nullptr;
            check(DGifGetExtension(g, &code, &e), "DGifGetExtension");
            while (e)
                check(DGifGetExtensionNext(g, &e), "DGifGetExtensionNext");
        }
    }
    DGifCloseFile(g, &err);
    return d;
}

Bytes dat(const Decoded &d)
{
    Bytes out;
    for (const Bytes &im : d.images) {
        out.insert(out.end(), d.palette.begin(), d.palette.end());
        out.insert(out.end(), im.begin(), im.end());
    }
    return out;
}

bool decodeprefix(int codesize, const Bytes &subblocks, size_t n, Bytes &out, bool &ended,
                  std::string &why)
{
    // A stream of one 4096 x 4096 image around the raster data, so that
    // giflib decodes as many indices as asked for and no row ends early.
    Bytes s = {'G', 'I', 'F', '8', '7', 'a', 0x00, 0x10, 0x00, 0x10, 0x00, 0, 0,
               0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0x00, static_cast<uint8_t>(codesize)};
    // Room for the whole stream first: growing the vector inside insert
    // draws a false out-of-bounds warning from g++ 12 at -O2.
    s.reserve(s.size() + subblocks.size());
    s.insert(s.end(), subblocks.begin(), subblocks.end());
    Reader r = {&s, 0};
    int err = 0;
    GifFileType *g = DGifOpen(&r, source, &err);
    if (!g) {
        why = std::string("DGifOpen: ") + GifErrorString(err);
        return false;
    }
    GifRecordType type;
    bool ok = false;
    ended = false;
    if (DGifGetRecordType(g, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(g) != GIF_OK) {
        why = std::string("image descriptor: ") + GifErrorString(g->Error);
    } else {
        out.assign(n, 0);
        if (n > 0 && DGifGetLine(g, out.data(), static_cast<int>(n)) != GIF_OK) {
            why = "giflib decodes fewer indices: " + std::string(GifErrorString(g->Error));
        } else {
            ok = true;
            GifPixelType one;
            ended = DGifGetLine(g, &one, 1) != GIF_OK && g->Error == D_GIF_ERR_EOF_TOO_SOON;
        }
    }
    DGifCloseFile(g, &err);
    return ok;
}

}  // namespace fx
