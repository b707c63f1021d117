// giflib's decoder as the reference reader of GIF streams.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "oracle.h"

namespace oracle {

namespace {

struct Source {
    const Bytes *data;
    size_t pos;
};

int frommemory(GifFileType *g, GifByteType *b, int n)
{
    Source *s = static_cast<Source *>(g->UserData);
    size_t k = std::min(static_cast<size_t>(n), s->data->size() - s->pos);
    std::memcpy(b, s->data->data() + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

std::string failure(const char *call, int error)
{
    return std::string(call) + ": " + GifErrorString(error);
}

// Reads the stream of g to its trailer, or to the first failure, and
// closes it.
Picture walk(GifFileType *g)
{
    Picture p;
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
                break;
            }
            const size_t w = static_cast<size_t>(g->Image.Width);
            const size_t h = static_cast<size_t>(g->Image.Height);
            Bytes px(w * h);
            // DGifGetLine hands out the rows in the order the file stores
            // them, interlaced or not, which is the order of the pixel block.
            for (size_t y = 0; y < h && p.error.empty(); y++)
                if (DGifGetLine(g, px.data() + y * w, static_cast<int>(w)) != GIF_OK)
                    p.error = failure("DGifGetLine", g->Error);
            if (p.error.empty())
                p.images.push_back(std::move(px));
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) != GIF_OK)
                p.error = failure("DGifGetExtension", g->Error);
            while (p.error.empty() && ext)
                if (DGifGetExtensionNext(g, &ext) != GIF_OK)
                    p.error = failure("DGifGetExtensionNext", g->Error);
        }
    }
    int err = 0;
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

}  // namespace oracle
