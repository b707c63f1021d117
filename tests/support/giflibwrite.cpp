/*
 * Collects giflib's encoded output in a caller's byte vector and writes it to disk in one piece.
 * open gives giflib the vector's address and sink appends to it, so the vector must stay in place
 * until close. Saving comes after close, which adds the stream's trailer. Any failure ends the
 * process, so callers get no error codes.
 */
#include "giflibwrite.h"

#include <cstdio>
#include <cstdlib>

namespace gw {

uint32_t next(uint32_t &s)
{
    // A state of zero stays zero for ever, so the seed must not be zero.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

int sink(GifFileType *g, const GifByteType *b, int n)
{
    Bytes *out = static_cast<Bytes *>(g->UserData);
    out->insert(out->end(), b, b + n);
    // A count other than n would tell giflib that the write failed.
    return n;
}

std::vector<int> rows(int h, bool interlace)
{
    std::vector<int> r;
    if (!interlace) {
        for (int y = 0; y < h; y++)
            r.push_back(y);
        return r;
    }
    // With h = 10 the four passes give 0 8, 4, 2 6, 1 3 5 7 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
        for (int y = start[p]; y < h; y += step[p])
            r.push_back(y);
    return r;
}

void die(const std::string &name, const char *what, int err)
{
    std::fprintf(stderr, "%s: %s failed: %s\n", name.c_str(), what, GifErrorString(err));
    std::exit(1);
}

GifFileType *open(Bytes &out, const std::string &name)
{
    int err = 0;
    GifFileType *g = EGifOpen(&out, sink, &err);
    if (!g)
        die(name, "EGifOpen", err);
    return g;
}

void close(GifFileType *g, ColorMapObject *global, const std::string &name)
{
    int err = 0;
    if (EGifCloseFile(g, &err) != GIF_OK)
        die(name, "EGifCloseFile", err);
    if (global)
        GifFreeMapObject(global);
}

void putloop(GifFileType *g, const std::string &name)
{
    const char *app = "NETSCAPE2.0";
    // Sub-block number 1, then the loop count as two bytes, low byte first; 0 means no end.
    const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(g, 11, app) != GIF_OK || EGifPutExtensionBlock(g, 3, loop) != GIF_OK ||
        EGifPutExtensionTrailer(g) != GIF_OK)
        die(name, "application extension", g->Error);
}

void dropstalemap(GifFileType *g, const ColorMapObject *local)
{
    // Must run before the next image descriptor is put, while giflib still holds the old pointer.
    if (!local && g->Image.ColorMap) {
        GifFreeMapObject(g->Image.ColorMap);
        g->Image.ColorMap = nullptr;
    }
}

std::string outdir(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        std::exit(2);
    }
    return argv[1];
}

void save(const std::string &dir, const std::string &name, const Bytes &b)
{
    const std::string path = dir + "/" + name + ".gif";
    FILE *f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

}  // namespace gw
