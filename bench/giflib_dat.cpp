// The giflib peer of the converter, for the whole-process comparison: reads
// a GIF with giflib's decoder and writes what the converter writes, for each
// image the 768-byte palette block (global colour table shifted right by 2,
// zero-filled) followed by the decoded indices.  It does the job the way a
// giflib user would: one line at a time into a buffer holding the image,
// then one write of the buffer.
//
//   giflib_dat in.gif out.dat
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "use: giflib_dat in.gif out.dat\n");
        return 2;
    }
    int err = 0;
    GifFileType *g = DGifOpenFileName(argv[1], &err);
    if (g == nullptr) {
        fprintf(stderr, "giflib_dat: %s\n", GifErrorString(err));
        return 1;
    }
    FILE *o = fopen(argv[2], "wb");
    if (o == nullptr) {
        perror(argv[2]);
        return 1;
    }

    unsigned char pal[768] = {};
    if (g->SColorMap != nullptr) {
        for (int i = 0; i < g->SColorMap->ColorCount && i < 256; i++) {
            const GifColorType &c = g->SColorMap->Colors[i];
            pal[3 * i] = static_cast<unsigned char>(c.Red >> 2);
            pal[3 * i + 1] = static_cast<unsigned char>(c.Green >> 2);
            pal[3 * i + 2] = static_cast<unsigned char>(c.Blue >> 2);
        }
    }

    GifRecordType t;
    do {
        if (DGifGetRecordType(g, &t) == GIF_ERROR)
            break;
        if (t == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) == GIF_ERROR)
                break;
            int w = g->Image.Width;
            int h = g->Image.Height;
            size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
            GifPixelType *px = static_cast<GifPixelType *>(malloc(n ? n : 1));
            if (px == nullptr)
                return 1;
            fwrite(pal, 1, sizeof pal, o);
            bool ok = true;
            for (int r = 0; r < h && ok; r++)
                ok = DGifGetLine(g, px + static_cast<size_t>(r) * static_cast<size_t>(w), w) != GIF_ERROR;
            fwrite(px, 1, n, o);
            free(px);
            if (!ok)
                break;
        } else if (t == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR)
                break;
            while (ext != nullptr)
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR)
                    break;
        }
    } while (t != TERMINATE_RECORD_TYPE);

    DGifCloseFile(g, &err);
    return fclose(o) == 0 ? 0 : 1;
}
