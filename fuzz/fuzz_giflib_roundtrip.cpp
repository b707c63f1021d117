// Fuzz target: pictures written by giflib's encoder must convert to their
// own pixels.
//
// The input bytes choose a picture (width, height, bits per pixel, global
// and local colour maps, interlace flag, position, one or two images, a
// sub-block size) and supply its pixels.  giflib writes it as GIF87a into
// memory; the harness cuts the raster data into sub-blocks of the chosen
// size, converts the stream with MORVELT and requires, image by image, the
// palette block made from the global colour map and a pixel block equal to
// the pixels handed to giflib, and a report that gives each image's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <gif_lib.h>

#include "harness.h"
#include "model.h"
#include "oracle.h"

namespace {

typedef model::Bytes Bytes;

// At most 2^MAXLOG pixels per image: enough for the code table to fill and
// restart many times over, few enough to keep an execution cheap.
const int MAXLOG = 16;

int collect(GifFileType *g, const GifByteType *b, int n)
{
    Bytes *out = static_cast<Bytes *>(g->UserData);
    out->insert(out->end(), b, b + n);
    return n;
}

// A colour map of 2^bits entries, its colours drawn from `seed`.
ColorMapObject *colourmap(int bits, uint32_t seed)
{
    ColorMapObject *m = GifMakeMapObject(1 << bits, nullptr);
    if (!m)
        harness::fail("GifMakeMapObject failed");
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < m->ColorCount; i++) {
        x = x * 1103515245u + 12345u;
        m->Colors[i].Red = static_cast<GifByteType>(x >> 24);
        m->Colors[i].Green = static_cast<GifByteType>(x >> 16);
        m->Colors[i].Blue = static_cast<GifByteType>(x >> 8);
    }
    return m;
}

// Rewrites the raster data of every image of a GIF stream that giflib
// wrote into sub-blocks of `size` bytes.  Fails on any other structure
// than giflib's: header, colour maps, images and the trailer.
Bytes reblock(const Bytes &gif, size_t size)
{
    Bytes out;
    size_t p = 0;
    auto copy = [&](size_t n) {
        if (p + n > gif.size())
            harness::fail("giflib's stream ends early");
        out.insert(out.end(), gif.begin() + static_cast<std::ptrdiff_t>(p),
                   gif.begin() + static_cast<std::ptrdiff_t>(p + n));
        p += n;
    };
    copy(13);
    if (out[10] & 0x80)
        copy(3u << ((out[10] & 7) + 1));
    for (;;) {
        if (p >= gif.size())
            harness::fail("giflib's stream has no trailer");
        if (gif[p] == 0x3B) {
            copy(1);
            break;
        }
        if (gif[p] != 0x2C)
            harness::fail("unexpected block 0x%02x in giflib's stream", gif[p]);
        copy(10);
        uint8_t flags = out.back();
        if (flags & 0x80)
            copy(3u << ((flags & 7) + 1));
        copy(1);  // code size
        Bytes data;
        for (;;) {
            if (p >= gif.size())
                harness::fail("giflib's raster data ends early");
            size_t n = gif[p++];
            if (n == 0)
                break;
            if (p + n > gif.size())
                harness::fail("giflib's sub-block ends early");
            data.insert(data.end(), gif.begin() + static_cast<std::ptrdiff_t>(p),
                        gif.begin() + static_cast<std::ptrdiff_t>(p + n));
            p += n;
        }
        for (size_t i = 0; i < data.size(); i += size) {
            size_t n = data.size() - i < size ? data.size() - i : size;
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        out.push_back(0);
    }
    if (p != gif.size())
        harness::fail("giflib wrote bytes after the trailer");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool global = in.ConsumeBool();
    const int gbits = in.ConsumeIntegralInRange(1, 8);
    const bool local = in.ConsumeBool() || !global;
    const int lbits = in.ConsumeIntegralInRange(1, 8);
    const bool interlace = in.ConsumeBool();
    // Most pictures are small; a pixel budget of 2^0 to 2^16 keeps the
    // average execution cheap while some images still fill the code table
    // many times over.
    const size_t budget = size_t{1} << in.ConsumeIntegralInRange(0, MAXLOG);
    const int width = in.ConsumeIntegralInRange(
        1, static_cast<int>(budget < 640 ? budget : 640));
    const int height = in.ConsumeIntegralInRange(
        1, static_cast<int>(budget / static_cast<size_t>(width)));
    const int left = in.ConsumeIntegralInRange(0, 2);
    const int top = in.ConsumeIntegralInRange(0, 2);
    const int colorres = in.ConsumeIntegralInRange(1, 8);
    const size_t block = in.ConsumeIntegralInRange<size_t>(0, 255);
    const int images = in.ConsumeIntegralInRange(1, 2);
    const bool runs = in.ConsumeBool();
    const uint32_t seed = in.ConsumeIntegral<uint32_t>();
    Bytes source = in.ConsumeRemainingBytes<uint8_t>();
    if (source.empty())
        source.push_back(0);

    // The pixels: the source bytes over and over, or read as pairs of a
    // value and a run length for long runs.  Every value fits the colour
    // map the image uses.
    const int bits = local ? lbits : gbits;
    const uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    Bytes pixels;
    pixels.reserve(count);
    for (size_t i = 0; pixels.size() < count; i += runs ? 2 : 1) {
        uint8_t v = static_cast<uint8_t>(source[i % source.size()] & mask);
        size_t n = runs ? 1u + source[(i + 1) % source.size()] * 4u : 1u;
        while (n-- > 0 && pixels.size() < count)
            pixels.push_back(v);
    }

    ColorMapObject *gmap = global ? colourmap(gbits, seed) : nullptr;
    ColorMapObject *lmap = local ? colourmap(lbits, seed ^ 0x5555u) : nullptr;
    Bytes gif;
    int err = 0;
    GifFileType *g = EGifOpen(&gif, collect, &err);
    if (!g)
        harness::fail("EGifOpen failed: %d", err);
    EGifSetGifVersion(g, false);
    if (EGifPutScreenDesc(g, left + width, top + height, colorres, 0, gmap) !=
        GIF_OK)
        harness::fail("EGifPutScreenDesc failed: %d", g->Error);
    // The second image is the first one mirrored, so that the two differ.
    Bytes second(pixels.rbegin(), pixels.rend());
    for (int k = 0; k < images; k++) {
        Bytes &px = k == 0 ? pixels : second;
        if (EGifPutImageDesc(g, left, top, width, height, interlace, lmap) !=
            GIF_OK)
            harness::fail("EGifPutImageDesc failed: %d", g->Error);
        for (int y = 0; y < height; y++)
            if (EGifPutLine(g, px.data() + static_cast<size_t>(y) *
                                               static_cast<size_t>(width),
                            width) != GIF_OK)
                harness::fail("EGifPutLine failed: %d", g->Error);
    }
    if (EGifCloseFile(g, &err) != GIF_OK)
        harness::fail("EGifCloseFile failed: %d", err);
    GifFreeMapObject(gmap);
    GifFreeMapObject(lmap);

    if (gif.size() < 13 || memcmp(gif.data(), "GIF87a", 6) != 0)
        harness::fail("giflib did not write a GIF87a stream");
    if (block != 0)
        gif = reblock(gif, block);

    // What the DAT file must hold (oracle.h): per image the palette block
    // from the global colour map as giflib wrote it, and the pixels exactly
    // as handed to the encoder.
    oracle::Picture handed;
    if (global)
        handed.table.assign(gif.begin() + 13, gif.begin() + 13 + (3 << gbits));
    handed.images.push_back(pixels);
    if (images == 2)
        handed.images.push_back(second);
    const Bytes want = oracle::dat(handed);

    harness::Run got = harness::convert(gif);
    harness::same("DAT file against giflib's pixels", got.dat, want);
    // The report must give every image's full size and end the walk at the
    // trailer, which is the last byte.
    const std::string done = "File properly terminated\n\n";
    if (got.report.size() < done.size() ||
        got.report.compare(got.report.size() - done.size(), done.size(),
                           done) != 0)
        harness::fail("the report does not end at the trailer");
    const std::string line = "Decompressed image = 768 + " +
                             std::to_string(count) + " = " +
                             std::to_string(768 + count) + "\n";
    int sizes = 0;
    for (size_t at = got.report.find(line); at != std::string::npos;
         at = got.report.find(line, at + 1))
        sizes++;
    // A width or height of 65536 is 0 in the image descriptor, so that the
    // decoded size is flagged as not the image's.
    const bool flagged = static_cast<size_t>(width % 65536) *
                             static_cast<size_t>(height % 65536) != count;
    const std::string flag =
        line + "  !decoded size is not the image's size---.pix file unusable\n";
    int flags = 0;
    for (size_t at = got.report.find(flag); at != std::string::npos;
         at = got.report.find(flag, at + 1))
        flags++;
    if (flags != (flagged ? images : 0))
        harness::fail("the size of %d x %d pixels is %sflagged:\n%s", width,
                      height, flagged ? "not " : "", got.report.c_str());
    if (sizes != images || got.report.find("!error") != std::string::npos)
        harness::fail("the report does not give %d decoded image(s) of %zu "
                      "pixels:\n%s",
                      images, count, got.report.c_str());
    return 0;
}
