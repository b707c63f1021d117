// giflib's decoder as the reference reader of GIF streams.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "oracle.h"
#include "screens.h"

namespace oracle {

namespace {

// The read position behind a giflib handle. giflib holds only its address, as UserData, so both
// this object and the bytes it points to must outlive the handle.
struct Source {
    const Bytes *data;
    size_t pos;
};

// The read callback given to DGifOpen. It copies what is there and returns the count; a count
// below n, down to 0 at the end of the data, is how giflib learns that the stream is cut short.
int frommemory(GifFileType *g, GifByteType *b, int n)
{
    Source *s = static_cast<Source *>(g->UserData);
    // The subtraction cannot wrap, because pos only advances by k and so stops at the size. With
    // 10 bytes, pos 8 and n = 5, k is 2.
    size_t k = std::min(static_cast<size_t>(n), s->data->size() - s->pos);
    std::memcpy(b, s->data->data() + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

// Takes the error as a number because it comes from two places: from an argument when DGifOpen
// fails and there is no handle, and from g->Error afterwards.
std::string failure(const char *call, int error)
{
    return std::string(call) + ": " + GifErrorString(error);
}

// Reads the stream of g to its trailer, or to the first failure, and
// closes it.
Picture walk(GifFileType *g)
{
    Picture p;
    // A missing global map leaves the table empty, which is how Picture tells that there is none.
    // The bound of 256 colours keeps the table within the 768 bytes of a palette block.
    if (g->SColorMap)
        for (int i = 0; i < g->SColorMap->ColorCount && i < 256; i++) {
            const GifColorType &c = g->SColorMap->Colors[i];
            p.table.insert(p.table.end(), {c.Red, c.Green, c.Blue});
        }
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (p.error.empty() && type != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(g, &type) != GIF_OK) {
            p.error = failure("DGifGetRecordType", g->Error);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) != GIF_OK) {
                p.error = failure("DGifGetImageDesc", g->Error);
                // Leaves only the record loop, so that the handle is still closed below.
                break;
            }
            // The product is taken in size_t: two 16-bit sides can give 65535 * 65535 = 4294836225
            // pixels, too many for an int.
            const size_t w = static_cast<size_t>(g->Image.Width);
            const size_t h = static_cast<size_t>(g->Image.Height);
            Bytes px(w * h);
            // DGifGetLine hands out the rows in the order the file stores
            // them, interlaced or not, which is the order of the pixel block.
            for (size_t y = 0; y < h && p.error.empty(); y++)
                if (DGifGetLine(g, px.data() + y * w, static_cast<int>(w)) != GIF_OK)
                    p.error = failure("DGifGetLine", g->Error);
            // An image whose rows fail partway is dropped, while the complete images before it
            // stay in the result beside the error.
            if (p.error.empty())
                p.images.push_back(std::move(px));
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) != GIF_OK)
                p.error = failure("DGifGetExtension", g->Error);
            // The contents are not wanted, but the sub-blocks must be stepped through until giflib
            // hands out a null pointer; otherwise the next record type would be read from the
            // middle of the extension.
            while (p.error.empty() && ext)
                if (DGifGetExtensionNext(g, &ext) != GIF_OK)
                    p.error = failure("DGifGetExtensionNext", g->Error);
        }
    }
    int err = 0;
    // This frees g, so the error texts had to be built from g->Error before it. What the closing
    // itself reports is ignored.
    DGifCloseFile(g, &err);
    return p;
}

}  // namespace

Picture giflib(const Bytes &gif)
{
    Source s = {&gif, 0};
    int err = 0;
    GifFileType *g = DGifOpen(&s, frommemory, &err);
    if (!g) {
        Picture p;
        p.error = failure("DGifOpen", err);
        return p;
    }
    // walk takes over the handle and closes it before it returns, so s on this stack frame lives
    // long enough.
    return walk(g);
}

Picture giflibfile(const std::string &path)
{
    int err = 0;
    GifFileType *g = DGifOpenFileName(path.c_str(), &err);
    if (!g) {
        Picture p;
        p.error = failure("DGifOpenFileName", err);
        return p;
    }
    return walk(g);
}

// Each side of the made-up image is 0x1000, stored low byte first as 0x00, 0x10. That gives room
// for 16777216 indices, and n together with the one index probed after it has to stay within that.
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
    Source r = {&s, 0};
    int err = 0;
    GifFileType *g = DGifOpen(&r, frommemory, &err);
    if (!g) {
        why = std::string("DGifOpen: ") + GifErrorString(err);
        return false;
    }
    GifRecordType type;
    bool ok = false;
    ended = false;
    // type is not initialised, so the order of the tests matters: it is compared only once
    // DGifGetRecordType has succeeded and set it.
    if (DGifGetRecordType(g, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(g) != GIF_OK) {
        why = std::string("image descriptor: ") + GifErrorString(g->Error);
    } else {
        out.assign(n, 0);
        // n = 0 must not reach DGifGetLine, which takes a length of 0 to mean a whole image row
        // and would write 4096 indices into an empty vector.
        if (n > 0 && DGifGetLine(g, out.data(), static_cast<int>(n)) != GIF_OK) {
            why = "giflib decodes fewer indices: " + std::string(GifErrorString(g->Error));
        } else {
            ok = true;
            GifPixelType one;
            // Asks for one index more than wanted. giflib reports an end code met while an index
            // is still due as D_GIF_ERR_EOF_TOO_SOON; a further index, or a failure of another
            // kind, leaves `ended` false.
            ended = DGifGetLine(g, &one, 1) != GIF_OK && g->Error == D_GIF_ERR_EOF_TOO_SOON;
        }
    }
    DGifCloseFile(g, &err);
    return ok;
}

// Reads a whole file into the form that screens() composes. Unlike giflib(), it throws on a
// failure instead of returning the images read so far. Without `extensions`, graphic controls are
// passed over and the frames keep their default disposal and transparency.
Stream giflibstream(const std::string &path, bool extensions)
{
    int err = 0;
    GifFileType *g = DGifOpenFileName(path.c_str(), &err);
    if (!g)
        throw std::runtime_error(path + ": " + failure("DGifOpenFileName", err));
    Stream s;
    s.width = g->SWidth;
    s.height = g->SHeight;
    s.background = g->SBackGroundColor;
    if (g->SColorMap) {
        s.global = true;
        for (int i = 0; i < g->SColorMap->ColorCount; i++) {
            const GifColorType &c = g->SColorMap->Colors[i];
            s.table.insert(s.table.end(), {c.Red, c.Green, c.Blue});
        }
    }
    // The graphic control waiting for the next image: disposal, then the
    // transparent index or -1.
    bool pending = false;
    // These two mean something only while pending is true. Both are rewritten whenever it is set,
    // so values from an earlier control cannot reach a later image.
    int disposal = 0, transparent = -1;
    std::string error;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (error.empty() && type != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(g, &type) != GIF_OK) {
            error = failure("DGifGetRecordType", g->Error);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) != GIF_OK) {
                error = failure("DGifGetImageDesc", g->Error);
                break;
            }
            Frame f;
            f.left = g->Image.Left;
            f.top = g->Image.Top;
            f.width = g->Image.Width;
            f.height = g->Image.Height;
            f.interlaced = g->Image.Interlace;
            // The local map is copied at once, because giflib replaces g->Image.ColorMap when it
            // reads the next descriptor.
            if (g->Image.ColorMap) {
                f.local = true;
                for (int i = 0; i < g->Image.ColorMap->ColorCount; i++) {
                    const GifColorType &c = g->Image.ColorMap->Colors[i];
                    f.map.insert(f.map.end(), {c.Red, c.Green, c.Blue});
                }
            }
            // A graphic control serves one image: clearing pending makes the next image start
            // without one unless its own control comes first.
            if (pending) {
                f.disposal = disposal;
                f.transparent = transparent >= 0;
                f.transparentindex = transparent >= 0 ? transparent : 0;
                pending = false;
            }
            const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
            f.indices.assign(w * h, 0);
            for (size_t y = 0; y < h && error.empty(); y++)
                if (DGifGetLine(g, f.indices.data() + y * w, static_cast<int>(w)) != GIF_OK)
                    error = failure("DGifGetLine", g->Error);
            // A frame with a failed row is stored too, but the error then ends the loop and the
            // function throws, so no caller sees it.
            s.frames.push_back(std::move(f));
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) != GIF_OK)
                error = failure("DGifGetExtension", g->Error);
            // A graphic control counts when its first sub-block has the
            // four bytes of flags, delay and transparent index; a plain
            // text extension is a graphic block that uses one up.
            if (extensions && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                pending = true;
                // ext[0] is the sub-block's length, so the flags are ext[1] and the transparent
                // index ext[4]. Flags of 0x09 give disposal 2 and, as bit 0 is set, a transparent
                // index.
                disposal = (ext[1] >> 2) & 7;
                transparent = (ext[1] & 1) ? ext[4] : -1;
            } else if (extensions && code == PLAINTEXT_EXT_FUNC_CODE) {
                pending = false;
            }
            while (error.empty() && ext)
                if (DGifGetExtensionNext(g, &ext) != GIF_OK)
                    error = failure("DGifGetExtensionNext", g->Error);
        }
    }
    // Closed before the throw, so that a failure does not leak the handle; the message is already
    // a copy.
    DGifCloseFile(g, &err);
    if (!error.empty())
        throw std::runtime_error(path + ": " + error);
    return s;
}

Pace giflibpace(const std::string &path)
{
    int err = 0;
    GifFileType *g = DGifOpenFileName(path.c_str(), &err);
    if (!g)
        throw std::runtime_error(path + ": " + failure("DGifOpenFileName", err));
    // DGifSlurp files the extensions that precede an image under that image's SavedImage, so the
    // loops below need to look only at an image's own blocks.
    if (DGifSlurp(g) != GIF_OK) {
        std::string why = failure("DGifSlurp", g->Error);
        DGifCloseFile(g, &err);
        throw std::runtime_error(path + ": " + why);
    }
    Pace p;
    for (int i = 0; i < g->ImageCount; i++) {
        const SavedImage &im = g->SavedImages[i];
        // Starts at 0 for each image, so a delay does not carry over. The blocks are visited in
        // file order: a later graphic control replaces an earlier one, and a plain text extension
        // after it resets the delay.
        int delay = 0;
        for (int k = 0; k < im.ExtensionBlockCount; k++) {
            const ExtensionBlock &e = im.ExtensionBlocks[k];
            GraphicsControlBlock gcb;
            if (e.Function == GRAPHICS_EXT_FUNC_CODE &&
                DGifExtensionToGCB(static_cast<size_t>(e.ByteCount), e.Bytes, &gcb) == GIF_OK)
                delay = gcb.DelayTime;
            else if (e.Function == PLAINTEXT_EXT_FUNC_CODE)
                delay = 0;
            // The looping extension: its identifier, then the next data
            // sub-block.
            const ExtensionBlock *next = k + 1 < im.ExtensionBlockCount ? &e + 1 : nullptr;
            // p.loops < 0 lets the first looping extension win. The lengths and the null test come
            // before the bytes they guard. The count is stored low byte first: 0x2C, 0x01 gives 44
            // | 256 = 300.
            if (i == 0 && p.loops < 0 && e.Function == APPLICATION_EXT_FUNC_CODE &&
                e.ByteCount == 11 &&
                (std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(e.Bytes, "ANIMEXTS1.0", 11) == 0) &&
                next != nullptr && next->Function == CONTINUE_EXT_FUNC_CODE && next->ByteCount >= 3 &&
                next->Bytes[0] == 1)
                p.loops = next->Bytes[1] | next->Bytes[2] << 8;
        }
        p.delays.push_back(delay);
    }
    DGifCloseFile(g, &err);
    return p;
}

std::string report(const std::string &path, bool screens, const std::vector<long long> &nearest)
{
    Bytes b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Read from memory, so that the position giflib has read to is known:
    // the flag bytes of the header and of each image descriptor hold bits
    // that giflib does not hand out.
    Source c = {&b, 0};
    int err = 0;
    GifFileType *g = DGifOpen(&c, frommemory, &err);
    // The header and screen descriptor take 13 bytes, and b[10] (flags) and b[12] (aspect ratio)
    // are read below. A file that cannot be opened leaves b empty and ends here too.
    if (!g || b.size() < 13)
        return "";
    const bool v89 = std::memcmp(b.data(), "GIF89a", 6) == 0;
    std::ostringstream s;
    // The bit count comes from the flag byte, not from a colour map, so it is printed even without
    // a map: flags of 0xF7 give 7 + 1 = 8.
    s << g->SWidth << "x" << g->SHeight << "x" << (b[10] & 7) + 1 << " bits and "
      << g->SColorResolution << " bits/color with " << (g->SColorMap ? "a " : "no ")
      << "global color map\n";
    if (!v89 && ((b[10] & 0x08) || b[12] != 0))
        s << "  !reserved bits were not all zero\n";
    // With --screens an image without a map of its own is flagged itself.
    if (!g->SColorMap && !screens)
        s << " !no global color table---.pix file unusable\n";
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    bool ok = true;
    size_t images = 0;
    while (ok && type != TERMINATE_RECORD_TYPE) {
        ok = DGifGetRecordType(g, &type) == GIF_OK;
        if (ok && type == IMAGE_DESC_RECORD_TYPE) {
            // Must be read before DGifGetImageDesc moves c.pos on. Left, top, width and height
            // take two bytes each, which puts the flags at offset 8.
            const unsigned flags = b[c.pos + 8];  // after the separator
            ok = DGifGetImageDesc(g) == GIF_OK;
            const GifImageDesc &d = g->Image;
            // The masks differ by 0x20, the sort flag: set, it draws the warning in a GIF87a file
            // but not in a GIF89a one.
            if (flags & (v89 ? 0x18 : 0x38))
                s << "  !reserved bits were not all zero\n";
            const bool placed =
                d.Left != 0 || d.Top != 0 || d.Width != g->SWidth || d.Height != g->SHeight;
            // Without `screens` one line covers both placement and interlacing; with it each has a
            // line of its own, and an image can get both.
            if (!screens) {
                if (placed || d.Interlace)
                    s << "  !image not standard---.pix file unusable\n";
            } else {
                if (placed)
                    s << "  " << d.Width << "x" << d.Height << " image placed at " << d.Left << ","
                      << d.Top << " on the " << g->SWidth << "x" << g->SHeight << " screen\n";
                if (d.Interlace)
                    s << "  interlaced rows put in display order\n";
            }
            if (d.ColorMap)
                s << "  local color map with " << d.ColorMap->BitsPerPixel << " bits/pixel\n"
                  << (screens ? "  local color map used\n"
                              : "  !has local color map---.pix file unusable\n");
            int codesize = 0;
            GifByteType *block = nullptr;
            // Steps through the raw sub-blocks without decoding them. The size printed below
            // therefore follows from the descriptor: a 320x200 image gives 768 + 64000 = 64768.
            ok = ok && DGifGetCode(g, &codesize, &block) == GIF_OK;
            while (ok && block)
                ok = DGifGetCodeNext(g, &block) == GIF_OK;
            const long long n = static_cast<long long>(d.Width) * d.Height;
            s << "Code size = " << codesize << " bits\nDecompressed image = 768 + " << n
              << " = " << 768 + n << "\n";
            if (screens && !d.ColorMap && !g->SColorMap)
                s << "  !no color map for this image---.pix file unusable\n";
            // `nearest` may be shorter than the list of images; those past its end count as 0 and
            // get no line.
            if (screens && images < nearest.size() && nearest[images] > 0)
                s << "  !pixels shown in a nearest color: " << nearest[images] << "\n";
            images++;
        } else if (ok && type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *e = nullptr;
            // Data bytes only, without the length bytes: a looping extension with sub-blocks of 11
            // and 3 bytes counts as 14 bytes in 2 blocks.
            long bytes = 0, blocks = 0;
            // The pace of a GIF89a stream: a graphic control's first
            // sub-block of 4 bytes or more, a looping extension's
            // identifier and then its sub-block 1 of 3 bytes or more.
            std::ostringstream pace;
            bool looping = false;
            ok = DGifGetExtension(g, &code, &e) == GIF_OK;
            while (ok && e) {
                if (v89 && code == GRAPHICS_EXT_FUNC_CODE && blocks == 0 && e[0] >= 4) {
                    // e[0] is the length here, so the data sits one index higher than in the
                    // ExtensionBlock bytes that giflibpace reads. The delay is low byte first:
                    // 0x0A, 0x00 prints 10/100 s.
                    pace << "  delay = " << (e[2] | e[3] << 8) << "/100 s";
                    if (screens)
                        pace << ", disposal " << ((e[1] >> 2) & 7)
                             << ((e[1] & 1) ? ", transparent index " + std::to_string(e[4])
                                            : ", no transparent index");
                    pace << "\n";
                }
                if (v89 && code == APPLICATION_EXT_FUNC_CODE && blocks == 0 && e[0] == 11)
                    looping = std::memcmp(e + 1, "NETSCAPE2.0", 11) == 0 ||
                              std::memcmp(e + 1, "ANIMEXTS1.0", 11) == 0;
                // looping was set by sub-block 0, so this can hold only for the sub-block right
                // after the identifier.
                if (looping && blocks == 1 && e[0] >= 3 && e[1] == 1) {
                    const int loops = e[2] | e[3] << 8;
                    pace << "  loop count = " << loops << (loops == 0 ? " (for ever)" : "") << "\n";
                }
                bytes += e[0];
                blocks++;
                ok = DGifGetExtensionNext(g, &e) == GIF_OK;
            }
            // The totals are known only after the last sub-block but are printed ahead of the pace
            // lines, which is why those were gathered in a stream of their own.
            s << " gif extension block with function code " << code
              << "\n  total extension data = " << bytes << " bytes in " << blocks << " blocks\n"
              << pace.str();
        }
    }
    DGifCloseFile(g, &err);
    // A failure anywhere discards the text gathered so far, so a caller gets a whole report or "".
    if (!ok)
        return "";
    // After the trailer c.pos is one past it: in a 100-byte file whose trailer is the last byte it
    // equals 100, and nothing is added.
    s << "File properly terminated" << (c.pos < b.size() ? " (but extra data at end)" : "")
      << "\n\n";
    return s.str();
}

}  // namespace oracle
