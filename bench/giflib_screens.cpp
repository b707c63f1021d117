// The giflib peer of --screens, for the benchmark: a small compositor the
// way a viewer composes an animation.  giflib's DGifSlurp reads the whole
// stream (its images decoded, interlaced rows already in display order);
// then each image is drawn on a canvas at its place, clipped to the screen,
// with its own colour map, its transparent index and its disposal (in a
// GIF89a stream), and the screen is written as the converter's --screens
// writes it: a 768-byte palette block of 6-bit entries and one index per
// screen pixel.  The bytes are the converter's where its rules need no
// nearest colour, and in the rules' nearest colour otherwise:
//
// - a drawn pixel keeps the image's own index, and the block is the image's
//   map at 6 bits, the entries past its size 0, 0, 0;
// - a canvas pixel is shown with the lowest map entry of its 6-bit colour,
//   else with the next entry past the map's size that no drawn pixel uses
//   (the colours in the order they first appear, rows from the top), else
//   with the nearest entry of the block (squared distance, lowest index);
// - the canvas starts as the background colour (the global table's entry at
//   the background index, black without one); disposal 2 restores the
//   image's rectangle to it, disposal 3 the canvas the image was drawn on.
//
// The canvas is the previous screen's indices with that screen's palette,
// so that a canvas pixel costs one look-up in a 256-entry table, plus the
// one rectangle that disposal 2 restored; the two index buffers take turns.
//
//   giflib_screens in.gif out.dat
#include <fcntl.h>
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

typedef uint32_t Colour;  // 6-bit red << 12 | green << 6 | blue

Colour colour6(const GifColorType &c)
{
    return static_cast<Colour>((c.Red >> 2) << 12 | (c.Green >> 2) << 6 | (c.Blue >> 2));
}

// The screen written last, or the one before it after disposal 3: its
// indices, its palette, and the rectangle that shows the background
// colour instead (x0 == x1 when none).
struct Canvas {
    std::vector<uint8_t> index;
    Colour palette[256] = {};
    int high = 0;  // no index is higher
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One image's graphic control, from the extensions giflib saved before it.
struct Control {
    int disposal = 0;
    int transparent = -1;
};

Control control(const SavedImage &im, bool gif89a)
{
    Control c;
    for (int i = 0; gif89a && i < im.ExtensionBlockCount; i++) {
        const ExtensionBlock &e = im.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount >= 4) {
            c.disposal = (e.Bytes[0] >> 2) & 7;
            c.transparent = (e.Bytes[0] & 1) ? e.Bytes[3] : -1;
        } else if (e.Function == PLAINTEXT_EXT_FUNC_CODE) {
            c = Control();  // the plain text took the graphic control
        }
    }
    return c;
}

// The block entry of each colour (-1: none yet); the colours set are
// cleared for the next image.
struct Entries {
    std::vector<int16_t> of = std::vector<int16_t>(1u << 18, -1);
    std::vector<Colour> set;
};

// Maps the canvas's colours into one image's block as the rules say.
struct Mapper {
    Colour *palette;      // the block being made
    Entries &entries;
    uint8_t spare[256];   // the entries past the map's size no drawn pixel uses
    int spares = 0, nextspare = 0;
    long long nearest = 0;
    // The second way: the entries a colour is looked up in, those the
    // drawn pixels and the canvas pixels show, and the map's size.
    bool second = false;
    bool holds[256] = {};
    bool drawn[256] = {};
    bool canvas[256] = {};
    int size = 0;

    // The second way: an entry that shows c already, else a spare below
    // the map's size; -1 for none.
    int below(Colour c)
    {
        for (int i = 0; i < 256; i++)
            if ((holds[i] || canvas[i]) && palette[i] == c)
                return i;
        if (nextspare < spares)
            return -1;
        for (int i = 0; i < size; i++)
            if (!drawn[i] && !canvas[i])
                return i;
        return -1;
    }

    // The entry that shows c, plus 0x100 when it is a nearest colour.
    int16_t entry(Colour c)
    {
        const int16_t known = entries.of[c];
        if (known >= 0 && (!second || (known & 0x100) || palette[known] == c)) {
            if (second && !(known & 0x100))
                canvas[known] = true;
            return known;
        }
        int e = second ? below(c) : -1;
        if (e >= 0) {
            palette[e] = c;
            canvas[e] = true;
        } else if (nextspare < spares) {
            e = spare[nextspare++];
            palette[e] = c;
            canvas[e] = true;
        } else {
            e = 0;
            long best = -1;
            for (int i = 0; i < 256; i++) {
                long d = 0;
                for (int shift : {12, 6, 0}) {
                    const long x = static_cast<long>((palette[i] >> shift) & 63) -
                                   static_cast<long>((c >> shift) & 63);
                    d += x * x;
                }
                if (best < 0 || d < best)
                    best = d, e = i;
            }
            e |= 0x100;  // remembered as a nearest entry
        }
        entries.of[c] = static_cast<int16_t>(e);
        entries.set.push_back(c);
        return static_cast<int16_t>(e);
    }
};

// The canvas pixels x0 <= x < x1 of row y into out: each through the
// entry its canvas palette index has in this block (lut, -1 until met),
// those in the restored rectangle through the background colour's.
struct Row {
    const Canvas &cv;
    Colour background;
    int16_t *lut;
    int16_t bgentry;
    Mapper &m;
    bool same;  // every canvas index is its own entry in this block

    void indices(const uint8_t *in, uint8_t *out, int x0, int x1)
    {
        if (same) {
            memcpy(out + x0, in + x0, static_cast<size_t>(x1 - x0));
            return;
        }
        long long nearest = 0;
        for (int x = x0; x < x1; x++) {
            int16_t e = lut[in[x]];
            if (e < 0)
                e = lut[in[x]] = m.entry(cv.palette[in[x]]);
            out[x] = static_cast<uint8_t>(e);
            nearest += e >> 8;
        }
        m.nearest += nearest;
    }

    void run(int W, int y, int x0, int x1, uint8_t *out)
    {
        const uint8_t *in = cv.index.data() + static_cast<size_t>(y) * static_cast<size_t>(W);
        if (y < cv.y0 || y >= cv.y1 || x1 <= cv.x0 || x0 >= cv.x1) {
            indices(in, out, x0, x1);
            return;
        }
        const int r0 = std::max(x0, cv.x0), r1 = std::min(x1, cv.x1);
        indices(in, out, x0, r0);
        if (bgentry < 0)
            bgentry = m.entry(background);
        memset(out + r0, bgentry & 0xff, static_cast<size_t>(r1 - r0));
        m.nearest += (bgentry >> 8) * (r1 - r0);
        indices(in, out, r1, x1);
    }
};

// Writes the block of image k and sets the highest index its screen holds.
void finishblock(int fd, const char *name, uint8_t *block, const Colour *palette, Canvas *screen,
                 size_t pixels, int k, const Mapper &m, const bool *taken, const int16_t *lut,
                 const Row &canvasrow, bool same)
{
    const Canvas *canvas = &canvasrow.cv;
        for (int i = 0; i < 256; i++) {
            block[3 * i] = static_cast<uint8_t>(palette[i] >> 12);
            block[3 * i + 1] = static_cast<uint8_t>(palette[i] >> 6 & 63);
            block[3 * i + 2] = static_cast<uint8_t>(palette[i] & 63);
        }
        if (write(fd, block, 768) != 768 ||
            write(fd, screen->index.data(), pixels) != static_cast<ssize_t>(pixels)) {
            perror(name);
            exit(1);
        }
        if (m.nearest)
            printf("image %d: %lld pixels shown in a nearest colour\n", k + 1, m.nearest);

        // The highest index on this screen, or higher: the drawn ones, the
        // canvas's as copied, or the entries it was shown with.
        int high = same ? canvas->high : 0;
        for (int i = 0; i < 256; i++) {
            if (taken[i])
                high = std::max(high, i);
            if (lut[i] >= 0)
                high = std::max(high, lut[i] & 0xff);
        }
        if (canvasrow.bgentry >= 0)
            high = std::max(high, canvasrow.bgentry & 0xff);
        screen->high = high;
}

int fail(const char *what, const char *name, int error)
{
    fprintf(stderr, "giflib_screens: %s: %s: %s\n", name, what, GifErrorString(error));
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "use: giflib_screens in.gif out.dat\n");
        return 2;
    }
    int error = 0;
    GifFileType *g = DGifOpenFileName(argv[1], &error);
    if (g == nullptr)
        return fail("DGifOpenFileName", argv[1], error);
    if (DGifSlurp(g) != GIF_OK)
        return fail("DGifSlurp", argv[1], g->Error);
    char signature[7] = {};
    FILE *in = fopen(argv[1], "rb");
    const bool gif89a = in && fread(signature, 1, 6, in) == 6 && strcmp(signature, "GIF89a") == 0;
    if (in)
        fclose(in);
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(argv[2]);
        return 1;
    }

    const int W = g->SWidth, H = g->SHeight;
    const size_t pixels = static_cast<size_t>(W) * static_cast<size_t>(H);
    const ColorMapObject *global = g->SColorMap;
    const Colour background = global && g->SBackGroundColor < global->ColorCount
                                  ? colour6(global->Colors[g->SBackGroundColor])
                                  : 0;
    // The first canvas: the background everywhere.
    Canvas a, b;
    a.index.assign(pixels, 0);
    b.index.assign(pixels, 0);
    a.x1 = W, a.y1 = H;
    Canvas *canvas = &a, *screen = &b;
    Entries entries;
    uint8_t block[768];

    for (int k = 0; k < g->ImageCount; k++) {
        const SavedImage &im = g->SavedImages[k];
        const GifImageDesc &d = im.ImageDesc;
        const Control c = control(im, gif89a);
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : global;
        const int size = map ? map->ColorCount : 0;
        Colour *palette = screen->palette;
        for (int i = 0; i < 256; i++)
            palette[i] = i < size ? colour6(map->Colors[i]) : 0;
        // The image's part of the screen, and the indices its drawn pixels use.
        const int x0 = std::max(d.Left, 0), x1 = std::min(d.Left + d.Width, W);
        const int y0 = std::max(d.Top, 0), y1 = std::min(d.Top + d.Height, H);
        bool taken[256] = {};
        for (int y = y0; y < y1; y++) {
            const uint8_t *row = im.RasterBits + static_cast<size_t>(y - d.Top) * static_cast<size_t>(d.Width);
            for (int x = x0; x < x1; x++)
                taken[row[x - d.Left]] = true;
        }
        if (c.transparent >= 0)
            taken[c.transparent] = false;
        // The first way; when it runs short of entries, the second: each
        // drawn colour in its lowest entry (not the transparent index),
        // the entries no pixel shows spare below the map's size too.
        Colour map6[256];
        memcpy(map6, palette, sizeof map6);
        uint8_t as[256];
        for (int i = 0; i < 256; i++)
            as[i] = static_cast<uint8_t>(i);
        for (int pass = 0; pass < 2; pass++) {
        const bool second = pass == 1;
        memcpy(palette, map6, sizeof map6);
        Mapper m{palette, entries, {}, 0, 0, 0};
        m.second = second;
        m.size = size;
        if (second) {
            for (int i = 0; i < 256; i++)
                for (int j = 0; j < i && as[i] == i; j++)
                    if (j != c.transparent && map6[j] == map6[i])
                        as[i] = static_cast<uint8_t>(j);
            for (int i = 0; i < 256; i++)
                if (taken[i])
                    m.drawn[as[i]] = true;
            for (int i = 0; i < 256; i++)
                m.holds[i] = (i < size || m.drawn[i]) && i != c.transparent;
        }
        for (int i = size; i < 256; i++)
            if (!(second ? m.drawn[i] : taken[i]))
                m.spare[m.spares++] = static_cast<uint8_t>(i);
        for (Colour col : entries.set)
            entries.of[col] = -1;
        entries.set.clear();
        for (int i = 256; i-- > 0;) {
            if (second ? !m.holds[i] : i >= size)
                continue;
            entries.of[palette[i]] = static_cast<int16_t>(i);
            entries.set.push_back(palette[i]);
        }
        int16_t lut[256];
        memset(lut, 0xff, sizeof lut);
        // When the canvas's colours have their own indices in this block
        // (the same map, as in most animations), its rows are copied as
        // they stand: no colour then needs a spare entry, so nothing
        // depends on the order in which they are met.
        bool same = !second && canvas->high < size;
        for (int i = 0; same && i <= canvas->high; i++)
            same = entries.of[canvas->palette[i]] == i;
        Row canvasrow{*canvas, background, lut, -1, m, same};

        for (int y = 0; y < H; y++) {
            uint8_t *out = screen->index.data() + static_cast<size_t>(y) * static_cast<size_t>(W);
            if (y < y0 || y >= y1 || x0 >= x1) {
                canvasrow.run(W, y, 0, W, out);
                continue;
            }
            canvasrow.run(W, y, 0, x0, out);
            const uint8_t *row = im.RasterBits + static_cast<size_t>(y - d.Top) * static_cast<size_t>(d.Width) -
                                 d.Left;
            if (c.transparent < 0 && !second) {
                memcpy(out + x0, row + x0, static_cast<size_t>(x1 - x0));
            } else {
                for (int x = x0; x < x1; x++) {
                    if (row[x] != c.transparent)
                        out[x] = as[row[x]];
                    else
                        canvasrow.run(W, y, x, x + 1, out);
                }
            }
            canvasrow.run(W, y, x1, W, out);
        }
        if (pass == 0 && m.nearest == 0) {
            finishblock(fd, argv[2], block, palette, screen, pixels, k, m, taken, lut, canvasrow, same);
            break;
        }
        if (pass == 1)
            finishblock(fd, argv[2], block, palette, screen, pixels, k, m, taken, lut, canvasrow, same);
        }

        // The next canvas: this screen, with its rectangle restored after
        // disposal 2; after disposal 3 the canvas this image was drawn on.
        if (c.disposal != 3) {
            screen->x0 = x0, screen->y0 = y0, screen->x1 = x1, screen->y1 = y1;
            if (c.disposal != 2 || x0 >= x1 || y0 >= y1)
                screen->x0 = screen->x1 = 0;
            std::swap(canvas, screen);
        }
    }
    DGifCloseFile(g, &error);
    return close(fd) == 0 ? 0 : 1;
}
