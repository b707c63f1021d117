// The preview pictures: which images get one, their names, the identity
// checks, and reading the DAT file back.  The PNG encoding itself is
// pngwriter.cpp's.
#include "preview.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "report.h"
#include "runfiles.h"

namespace {

// A PNG picture has at most 2^31 - 1 rows.
const SQUAD PNGMAXROWS = 0x7FFFFFFF;

// One row of a picture, and the palette block read back: working storage
// that every picture sets up before it reads it.
UCHAR row[65535];
PALETTE blockpal;

// The name of image n's picture, in pv.name.
void picturename(previewstate &pv, SQUAD n)
{
    RUNPICTURENAME(pv.name, sizeof pv.name, pv.f->base, n);
}

// No further picture is made once one has failed.
void givenup(previewstate &pv)
{
    pv.on = false;
    pv.failed = pv.images;
}

// "Morvelt: cannot write pic.preview.png: No space left on device".
void cannotmake(previewstate &pv, const char *verb, const char *why)
{
    DIAGNOSE(pv.f->muted, "cannot %s %s: %s", verb, pv.name, why);
    givenup(pv);
}

// "Morvelt: cannot read pic.dat back for pic.preview.png: Input/output error".
void cannotreadback(previewstate &pv, int e)
{
    DIAGNOSE(pv.f->muted, "cannot read %s back for %s: %s", pv.f->outfile, pv.name,
             strerror(e != 0 ? e : EIO));
    givenup(pv);
}

// Opens the picture's file (newfile.h), named after image n.
bool create(previewstate &pv)
{
    newfile &n = pv.file;
    n.f = pv.f;
    n.name = pv.name;
    n.suffix = ".png";
    n.record = pv.images;
    if (NEWFILEOPEN(n))
        return true;
    givenup(pv);
    return false;
}

// Closes the picture's file after it was written (ok true) or failed:
// a complete picture gets its name, one that failed goes again.  False
// when the close or the naming failed, with the reason in the stream.
bool finishfile(previewstate &pv, bool ok)
{
    int why = 0;
    if (NEWFILECLOSE(pv.file, ok, why))
        return true;
    if (why != 0)
        pv.png.why = why;
    return false;
}

// The PNG stream: palette, then the pixel block row by row from the DAT
// file.  False when it failed; a failed read back has already been named.
bool encode(previewstate &pv)
{
    UCHAR colours[768];
    for (size_t i = 0; i < 256; i++) {
        colours[3 * i] = EIGHTBITS(blockpal[i].r);
        colours[3 * i + 1] = EIGHTBITS(blockpal[i].g);
        colours[3 * i + 2] = EIGHTBITS(blockpal[i].b);
    }
    pngstream &s = pv.png;
    errno = 0;
    if (!PNGBEGIN(s, pv.file.p, pv.width, static_cast<ULONG>(pv.rows), colours))
        return false;
    SQUAD left = pv.pixels;
    for (SQUAD y = 0; y < pv.rows; y++) {
        USHORT n = left < pv.width ? static_cast<USHORT>(left) : pv.width;
        if (!DATROW(pv.dat, row, n)) {
            cannotreadback(pv, errno);
            (void)PNGEND(s, false);
            return false;
        }
        memset(row + n, 0, static_cast<size_t>(pv.width - n));
        left -= n;
        if (!PNGROW(s, row))
            return false;
    }
    return PNGEND(s, true);
}

// Writes the picture of the image whose pixel block of pv.pixels bytes
// is next in the DAT file, after its palette block.
void picture(previewstate &pv)
{
    pv.rows = (pv.pixels + pv.width - 1) / pv.width;
    if (pv.rows > PNGMAXROWS) {
        DIAGNOSE(pv.f->muted, "cannot write %s: more than %" PRId64 " rows, the most a PNG picture has",
                 pv.name, PNGMAXROWS);
        givenup(pv);
        return;
    }
    if (!create(pv))
        return;
    bool ok = encode(pv);
    // A failed read back has been named already.
    bool named = !pv.on;
    if (!finishfile(pv, ok) && !named) {
        pngstream &s = pv.png;
        cannotmake(pv, "write", s.why != 0 ? strerror(s.why) : s.msg);
    }
}

// True when image n's picture was written by this conversion: it is
// there, and the run wrote it as image n's picture of this name (not, say,
// image 1's, which a link named after image 2 leads to).
bool made(previewstate &pv, SQUAD n)
{
    picturename(pv, n);
    return RUNWROTE(*pv.f, pv.name, n);
}

void closereader(previewstate &pv)
{
    if (pv.dat.r != -1)
        hio::_close(pv.dat.r);
    pv.dat.r = -1;
}

}  // namespace

int PREVIEWLOAD()
{
    const char *why = "";
    if (PNGLOAD(why) == 0)
        return 0;
    DIAGNOSE(0, "--preview needs the PNG library %s: %s", PNGLIBRARY, why);
    return 1;
}

int PREVIEWSTART(previewstate &pv, const picturefiles &f)
{
    pv.f = &f;
    pv.dat.r = hio::_open(f.outfile);
    if (pv.dat.r == -1) {
        DIAGNOSE(f.muted, "cannot open %s to read it back: %s", f.outfile, strerror(errno));
        return 1;
    }
    if ((hio::_shares(pv.dat.r, &f.w, 1) & hio::SHARES_HANDLE) == 0) {
        DIAGNOSE(f.muted, "%s changed while it was opened", f.outfile);
        closereader(pv);
        return 1;
    }
    pv.on = true;
    return 0;
}

void PREVIEWIMAGE(previewstate &pv, SQUAD n, USHORT width, SQUAD end)
{
    if (!pv.on)
        return;
    pv.images = n;
    picturename(pv, n);
    int e = errno;
    // Nothing to show on a screen 0 pixels wide, or in a block without a
    // pixel.
    SQUAD pixels = DATBLOCK(pv.dat, end, blockpal, width != 0);
    if (pixels < 0)
        cannotreadback(pv, errno);
    if (pixels > 0 && width > 0) {
        pv.width = width;
        pv.pixels = pixels;
        picture(pv);
    }
    errno = e;
}

int PREVIEWEND(previewstate &pv, bool report)
{
    closereader(pv);
    if (!report)
        return 0;
    SQUAD last = pv.failed != 0 ? pv.failed - 1 : pv.images;
    for (SQUAD n = 1; n <= last; n++)
        if (made(pv, n))
            printf("%s written.\n", pv.name);
    if (pv.failed == 0)
        return 0;
    picturename(pv, pv.failed);
    printf("Error writing %s.\n", pv.name);
    return 1;
}

void PREVIEWCLOSE(previewstate &pv)
{
    closereader(pv);
    NEWFILEDROP(pv.file);
}
