// The preview pictures: which images get one, their names, the identity
// checks, and reading the DAT file back.  The PNG encoding itself is
// pngwriter.cpp's.
#include "preview.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>  // realpath
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>  // getpid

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

// Takes p, just opened, as the picture's file, errno back as e was; or,
// when the open failed, names why.
bool took(previewstate &pv, SSHORT p, int e)
{
    pv.p = p;
    if (p == -1) {
        cannotmake(pv, "create", strerror(errno));
        return false;
    }
    errno = e;
    return true;
}

// Opens a device or FIFO that the picture's name leads to, to be written
// in place, refusing another name of the input, the DAT file, a standard
// stream or a file the run has written before anything is truncated.
bool openinplace(previewstate &pv)
{
    int e = errno;
    if (!took(pv, hio::_openw(pv.name), e))
        return false;
    hio::fileid id;
    const char *other =
        hio::_fileid(pv.p, id) == 0 ? RUNMAYWRITEPICTURE(*pv.f, id, hio::_made(pv.p)) : nullptr;
    if (other != nullptr) {
        RUNSAMEFILE(pv.f->muted, pv.name, other);
        givenup(pv);
    } else if (hio::_trunc(pv.p) == -1 || RUNWRITTEN(*pv.f, pv.p, pv.images) == -1) {
        cannotmake(pv, "create", strerror(errno));
    } else {
        return true;
    }
    // A refused picture that this run created is removed again.
    (void)hio::_discard(pv.p, pv.name);
    pv.p = -1;
    return false;
}

// How many names a picture's file tries before it gives up.  Each is new
// and random, so a name is taken only by the part of a run that was
// killed, or by a file put there on purpose.
const int TRIES = 64;

// Ten characters that no other run is likely to pick: 50 bits of the
// system's random source or, where it has none, of the clock and the
// process number, mixed (RUNMIX) so that no two tries of one run give the
// same.
void randompart(char out[11], int attempt)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    UQUAD v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
        v = static_cast<UQUAD>(time(nullptr)) ^ static_cast<UQUAD>(getpid()) << 40;
    v = RUNMIX(static_cast<UQUAD>(attempt), v);
    for (int i = 0; i < 10; i++, v >>= 5)
        out[i] = digits[v & 31];
    out[10] = '\0';
}

// What a temporary name adds to the part of the picture's name it keeps:
// the dot before, the dot and ten random characters after, and ".png".
const size_t TEMPADDS = 16;
// A temporary name is no longer than the picture's name, or than this
// when the picture's name is shorter, so that it fits wherever the
// picture's name does (every file system takes names of 64 bytes).
const size_t TEMPSHORT = 64;

// How much of file, the picture's name in its folder, a temporary name
// keeps: all of it when that is short, else as much as leaves the
// temporary name no longer than the picture's, cut between characters
// of UTF-8, not inside one.
int tempkeeps(const char *file)
{
    size_t f = strlen(file);
    size_t most = (f > TEMPSHORT ? f : TEMPSHORT) - TEMPADDS;
    if (f <= most)
        return static_cast<int>(f);
    while (most > 0 && (static_cast<UCHAR>(file[most]) & 0xC0) == 0x80)
        most--;
    return static_cast<int>(most);
}

// Opens a new file beside the one the picture's name leads to (target),
// hidden and named after it with a random part
// (".pic.preview.png.k3v9q0b2mz.png"): made new, never through a link or
// over a file that holds the name, so that no run's leftover stops
// another and nothing planted there is written.
SSHORT opentemp(previewstate &pv)
{
    const char *slash = strrchr(pv.target, '/');
    int dir = slash != nullptr ? static_cast<int>(slash - pv.target) + 1 : 0;
    int keep = tempkeeps(pv.target + dir);
    for (int i = 0; i < TRIES; i++) {
        char part[11];
        randompart(part, i);
        (void)snprintf(pv.temp, sizeof pv.temp, "%.*s.%.*s.%s.png", dir, pv.target, keep,
                       pv.target + dir, part);
        SSHORT f = hio::_opennew(pv.temp);
        if (f != -1 || errno != EEXIST)
            return f;
    }
    return -1;
}

// The picture is made in the folder of the file its name leads to, also
// when that file is there and could be written: a folder that takes no
// new file stops it.  "Morvelt: cannot create pic.preview.png: no new file
// can be made in its folder /home/me/pics: Permission denied".
void foldertakesnone(previewstate &pv, int why)
{
    static char dir[PATH_MAX + 32];
    static char full[PATH_MAX];
    const char *slash = strrchr(pv.target, '/');
    if (slash == nullptr)
        strcpy(dir, ".");
    else if (slash == pv.target)
        strcpy(dir, "/");
    else
        (void)snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - pv.target), pv.target);
    const char *folder = realpath(dir, full) != nullptr ? full : dir;
    DIAGNOSE(pv.f->muted, "cannot create %s: no new file can be made in its folder %s: %s", pv.name,
             folder, strerror(why));
    givenup(pv);
}

// Opens the file the picture is written to: a new file beside the one its
// name leads to (opentemp), or, when the name leads to a device or FIFO,
// that file itself.  An existing picture that is the input, the DAT file,
// a standard stream or a file the run has written is refused first.
bool create(previewstate &pv)
{
    pv.renamed = false;
    if (!hio::_resolve(pv.name, pv.target, sizeof pv.target)) {
        cannotmake(pv, "create", strerror(ENAMETOOLONG));
        return false;
    }
    hio::fileid id;
    if (hio::_pathid(pv.target, id) == 0) {
        const char *other = RUNMAYWRITEPICTURE(*pv.f, id, false);
        if (other != nullptr) {
            RUNSAMEFILE(pv.f->muted, pv.name, other);
            givenup(pv);
            return false;
        }
        if (id.folder) {
            cannotmake(pv, "create", strerror(EISDIR));
            return false;
        }
        if (!id.regular)
            return openinplace(pv);
    }
    // A name longer than the system takes cannot be given to the picture
    // at the end, so nothing is made for it.
    const char *file = strrchr(pv.target, '/');
    if (strlen(file != nullptr ? file + 1 : pv.target) > NAME_MAX) {
        cannotmake(pv, "create", strerror(ENAMETOOLONG));
        return false;
    }
    int e = errno;
    pv.p = opentemp(pv);
    if (pv.p == -1) {
        int why = errno;
        if (why == EACCES || why == EPERM || why == EROFS)
            foldertakesnone(pv, why);
        else
            cannotmake(pv, "create", strerror(why));
        return false;
    }
    errno = e;
    pv.renamed = true;
    return true;
}

// Closes the picture's file after it was written (ok true) or failed:
// a complete picture gets its name, one that failed goes again.  False
// when the close or the naming failed, with the reason in the stream.
bool finishfile(previewstate &pv, bool ok)
{
    pngstream &s = pv.png;
    if (!ok) {
        if (pv.renamed)
            (void)hio::_discard(pv.p, pv.temp);
        else
            hio::_close(pv.p);
        pv.p = -1;
        return false;
    }
    // A complete picture is a file of the run before it gets its name.
    if (pv.renamed && RUNWRITTEN(*pv.f, pv.p, pv.images) == -1) {
        s.why = errno;
        (void)hio::_discard(pv.p, pv.temp);
        pv.p = -1;
        return false;
    }
    SSHORT r = hio::_close(pv.p);
    pv.p = -1;
    if (r == -1) {
        s.why = errno;
        if (pv.renamed)
            (void)hio::_remove(pv.temp);
        return false;
    }
    if (pv.renamed && hio::_rename(pv.temp, pv.target) == -1) {
        s.why = errno;
        (void)hio::_remove(pv.temp);
        return false;
    }
    return true;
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
    if (!PNGBEGIN(s, pv.p, pv.width, static_cast<ULONG>(pv.rows), colours))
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

void PREVIEWIMAGE(void *context, USHORT width)
{
    previewstate &pv = *static_cast<previewstate *>(context);
    if (!pv.on)
        return;
    SQUAD n = ++pv.images;
    picturename(pv, n);
    int e = errno;
    // Nothing to show on a screen 0 pixels wide, or in a block without a
    // pixel.
    SQUAD pixels = DATBLOCK(pv.dat, pv.f->w, blockpal, width != 0);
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
    if (pv.p != -1)
        hio::_close(pv.p);
    pv.p = -1;
}
