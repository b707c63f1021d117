// The preview pictures: which images get one, their names, the identity
// checks, and reading the DAT file back.  The PNG encoding itself is
// pngwriter.cpp's.
#include "preview.h"

#include <dirent.h>
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>  // realpath
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>  // getpid

#include "conversion.h"
#include "platform.h"
#include "report.h"
#include "runfiles.h"

namespace {

const SLONG PALBYTES = static_cast<SLONG>(sizeof(PALETTE));
// A PNG picture has at most 2^31 - 1 rows.
const SQUAD MAXROWS = 0x7FFFFFFF;

// One row of a picture, and the palette block read back: working storage
// that every picture sets up before it reads it.
UCHAR row[65535];
PALETTE pal;
// The file that a picture's name leads to through symbolic links, and the
// name the picture is written under until it is complete: an ordinary
// file appears under its name only whole, in one step, and after a
// failure an older picture of that name is still there.  Working storage
// too, off the small stack.
char target[PATH_MAX + 32];
char temp[PATH_MAX + 64];

// The name of image n's picture, in c.pv.name.
void picturename(conversion &c, SQUAD n)
{
    if (n == 1)
        (void)snprintf(c.pv.name, sizeof c.pv.name, "%s.preview.png", c.base);
    else
        (void)snprintf(c.pv.name, sizeof c.pv.name, "%s.preview-%" PRId64 ".png", c.base, n);
}

// No further picture is made once one has failed.
void givenup(conversion &c)
{
    c.pv.on = false;
    c.pv.failed = c.pv.images;
}

// "Morvelt: cannot write pic.preview.png: No space left on device".
void cannotmake(conversion &c, const char *verb, const char *why)
{
    DIAGNOSE(c.muted, "cannot %s %s: %s", verb, c.pv.name, why);
    givenup(c);
}

// "Morvelt: cannot read pic.dat back for pic.preview.png: Input/output error".
void cannotreadback(conversion &c, int e)
{
    DIAGNOSE(c.muted, "cannot read %s back for %s: %s", c.outfile, c.pv.name,
             strerror(e != 0 ? e : EIO));
    givenup(c);
}

// Moves the reader over d bytes of the DAT file that make no picture.
bool pass(conversion &c, SQUAD d)
{
    while (d > 0) {
        SLONG step = d > 0x40000000 ? 0x40000000 : static_cast<SLONG>(d);
        if (hio::_lseek(c.pv.r, step) == -1)
            return false;
        d -= step;
        c.pv.done += step;
    }
    return true;
}

// What the picture's file may not be, by the mask m of hio::_shares over
// the input and the DAT file: their names, or a standard stream's.
const char *forbidden(const conversion &c, SSHORT m)
{
    if (m & hio::SHARES_HANDLE)
        return c.infile;
    if (m & hio::SHARES_HANDLE << 1)
        return c.outfile;
    if (m & hio::SHARES_STDOUT)
        return "standard output";
    if (m & hio::SHARES_STDERR)
        return "standard error";
    return nullptr;
}

// What an existing picture file may not be: the input, the DAT file, a
// standard stream, or a file the run has written.  Its name, or null.
const char *forbiddenfile(const conversion &c, const hio::fileid &id)
{
    hio::fileid f;
    if (hio::_fileid(c.h, f) == 0 && f.dev == id.dev && f.ino == id.ino)
        return c.infile;
    if (hio::_fileid(c.w, f) == 0 && f.dev == id.dev && f.ino == id.ino)
        return c.outfile;
    SSHORT m = hio::_nameshares(target);
    if (m & hio::SHARES_STDOUT)
        return "standard output";
    if (m & hio::SHARES_STDERR)
        return "standard error";
    return RUNCONFLICT(c, id, false);
}

// Opens a device or FIFO that the picture's name leads to, to be written
// in place, refusing another name of the input, the DAT file, a standard
// stream or a file the run has written before anything is truncated.
bool openinplace(conversion &c)
{
    int e = errno;
    c.pv.p = hio::_openw(c.pv.name);
    if (c.pv.p == -1) {
        cannotmake(c, "create", strerror(errno));
        return false;
    }
    errno = e;
    const SSHORT files[2] = {c.h, c.w};
    const char *other = forbidden(c, hio::_shares(c.pv.p, files, 2));
    if (other == nullptr)
        other = RUNCONFLICTS(c, c.pv.p);
    if (other != nullptr) {
        DIAGNOSE(c.muted, "%s is the same file as %s", c.pv.name, other);
        givenup(c);
    } else if (hio::_trunc(c.pv.p) == -1) {
        cannotmake(c, "create", strerror(errno));
    } else {
        RUNWRITES(*c.written, c.pv.p, c.pv.images);
        return true;
    }
    // A refused picture that this run created is removed again.
    (void)hio::_discard(c.pv.p, c.pv.name);
    c.pv.p = -1;
    return false;
}

// How many names a picture's file tries before it gives up.  Each is new
// and random, so a name is taken only by the part of a run that was
// killed, or by a file put there on purpose.
const int TRIES = 64;

// Ten characters that no other run is likely to pick: 50 bits of the
// system's random source or, where it has none, of the clock and the
// process number, mixed (the finaliser of SplitMix64) so that no two
// tries of one run give the same.
void randompart(char out[11], int attempt)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    UQUAD v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
        v = static_cast<UQUAD>(hio::_now()) ^ static_cast<UQUAD>(getpid()) << 40;
    const UQUAD step = 0x9E3779B97F4A7C15ULL;
    const UQUAD mix1 = 0xBF58476D1CE4E5B9ULL;
    const UQUAD mix2 = 0x94D049BB133111EBULL;
    v += static_cast<UQUAD>(attempt) * step;
    v = (v ^ v >> 30) * mix1;
    v = (v ^ v >> 27) * mix2;
    v ^= v >> 31;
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
SSHORT opentemp()
{
    const char *slash = strrchr(target, '/');
    int dir = slash != nullptr ? static_cast<int>(slash - target) + 1 : 0;
    int keep = tempkeeps(target + dir);
    for (int i = 0; i < TRIES; i++) {
        char part[11];
        randompart(part, i);
        (void)snprintf(temp, sizeof temp, "%.*s.%.*s.%s.png", dir, target, keep, target + dir, part);
        SSHORT f = hio::_opennew(temp);
        if (f != -1 || errno != EEXIST)
            return f;
    }
    return -1;
}

// The picture is made in the folder of the file its name leads to, also
// when that file is there and could be written: a folder that takes no
// new file stops it.  "Morvelt: cannot create pic.preview.png: no new file
// can be made in its folder /home/me/pics: Permission denied".
void foldertakesnone(conversion &c, int why)
{
    static char dir[PATH_MAX + 32];
    static char full[PATH_MAX];
    const char *slash = strrchr(target, '/');
    if (slash == nullptr)
        strcpy(dir, ".");
    else if (slash == target)
        strcpy(dir, "/");
    else
        (void)snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - target), target);
    const char *folder = realpath(dir, full) != nullptr ? full : dir;
    DIAGNOSE(c.muted, "cannot create %s: no new file can be made in its folder %s: %s", c.pv.name,
             folder, strerror(why));
    givenup(c);
}

// Opens the file the picture is written to: a new file beside the one its
// name leads to (opentemp), or, when the name leads to a device or FIFO,
// that file itself.  An existing picture that is the input, the DAT file,
// a standard stream or a file the run has written is refused first.
bool create(conversion &c)
{
    c.pv.renamed = false;
    if (!hio::_resolve(c.pv.name, target, sizeof target)) {
        cannotmake(c, "create", strerror(ENAMETOOLONG));
        return false;
    }
    hio::fileid id;
    if (hio::_pathid(target, id) == 0) {
        const char *other = forbiddenfile(c, id);
        if (other != nullptr) {
            DIAGNOSE(c.muted, "%s is the same file as %s", c.pv.name, other);
            givenup(c);
            return false;
        }
        if (id.folder) {
            cannotmake(c, "create", strerror(EISDIR));
            return false;
        }
        if (!id.regular)
            return openinplace(c);
    }
    // A name longer than the system takes cannot be given to the picture
    // at the end, so nothing is made for it.
    const char *file = strrchr(target, '/');
    if (strlen(file != nullptr ? file + 1 : target) > NAME_MAX) {
        cannotmake(c, "create", strerror(ENAMETOOLONG));
        return false;
    }
    int e = errno;
    c.pv.p = opentemp();
    if (c.pv.p == -1) {
        int why = errno;
        if (why == EACCES || why == EPERM || why == EROFS)
            foldertakesnone(c, why);
        else
            cannotmake(c, "create", strerror(why));
        return false;
    }
    errno = e;
    c.pv.renamed = true;
    RUNWRITES(*c.written, c.pv.p, c.pv.images);
    return true;
}

// Closes the picture's file after it was written (ok true) or failed:
// a complete picture gets its name, one that failed goes again.  False
// when the close or the naming failed, with the reason in the stream.
bool finishfile(conversion &c, bool ok)
{
    pngstream &s = c.pv.png;
    if (!ok) {
        if (c.pv.renamed)
            (void)hio::_discard(c.pv.p, temp);
        else
            hio::_close(c.pv.p);
        c.pv.p = -1;
        return false;
    }
    SSHORT r = hio::_close(c.pv.p);
    c.pv.p = -1;
    if (r == -1) {
        s.why = errno;
        if (c.pv.renamed)
            (void)hio::_remove(temp);
        return false;
    }
    if (c.pv.renamed && hio::_rename(temp, target) == -1) {
        s.why = errno;
        (void)hio::_remove(temp);
        return false;
    }
    return true;
}

// The PNG stream: palette, then the pixel block row by row from the DAT
// file.  False when it failed; a failed read back has already been named.
bool encode(conversion &c)
{
    UCHAR colours[768];
    for (size_t i = 0; i < 256; i++) {
        colours[3 * i] = EIGHTBITS(pal[i].r);
        colours[3 * i + 1] = EIGHTBITS(pal[i].g);
        colours[3 * i + 2] = EIGHTBITS(pal[i].b);
    }
    pngstream &s = c.pv.png;
    errno = 0;
    if (!PNGBEGIN(s, c.pv.p, c.pv.width, static_cast<ULONG>(c.pv.rows), colours))
        return false;
    SQUAD left = c.pv.pixels;
    for (SQUAD y = 0; y < c.pv.rows; y++) {
        USHORT n = left < c.pv.width ? static_cast<USHORT>(left) : c.pv.width;
        if (hio::_read(c.pv.r, row, n) != n) {
            cannotreadback(c, errno);
            (void)PNGEND(s, false);
            return false;
        }
        memset(row + n, 0, static_cast<size_t>(c.pv.width - n));
        left -= n;
        c.pv.done += n;
        if (!PNGROW(s, row))
            return false;
    }
    return PNGEND(s, true);
}

// Writes the picture of the image whose pixel block of c.pv.pixels bytes
// is next in the DAT file, after its palette block.
void picture(conversion &c)
{
    c.pv.rows = (c.pv.pixels + c.pv.width - 1) / c.pv.width;
    if (c.pv.rows > MAXROWS) {
        DIAGNOSE(c.muted, "cannot write %s: more than %" PRId64 " rows, the most a PNG picture has",
                 c.pv.name, MAXROWS);
        givenup(c);
        return;
    }
    if (!create(c))
        return;
    bool ok = encode(c);
    // A failed read back has been named already.
    bool named = !c.pv.on;
    if (!finishfile(c, ok) && !named) {
        pngstream &s = c.pv.png;
        cannotmake(c, "write", s.why != 0 ? strerror(s.why) : s.msg);
    }
}

// True when the folder entry is a picture name of base name file:
// file.preview.png, or file.preview-N.png with N from 2 on, written as
// picturename writes it (no leading zero).  Image 1's picture has no
// number, so file.preview-1.png is none.
bool pictureof(const char *entry, const char *file)
{
    size_t k = strlen(file);
    if (strncmp(entry, file, k) != 0 || strncmp(entry + k, ".preview", 8) != 0)
        return false;
    const char *rest = entry + k + 8;
    if (*rest == '-') {
        const char *number = ++rest;
        if (*rest < '1' || *rest > '9')
            return false;
        while (*rest >= '0' && *rest <= '9')
            rest++;
        if (rest - number == 1 && *number == '1')
            return false;
    }
    return strcmp(rest, ".png") == 0;
}

// The entries of one folder whose names end like a picture's and that
// are a standard stream's file, found by one pass over the folder, so
// that a run of many names in one folder reads it once.  Working storage
// of the check of the standard streams before a run.
const SSHORT MAXFOUND = 32;
struct folderscan {
    bool valid;                        // dir has been read
    bool whole;                        // and every such entry is kept
    char dir[PATH_MAX];                // the folder, "" for the current one, else ending in /
    SSHORT count;
    char names[MAXFOUND][NAME_MAX + 1];
    SSHORT masks[MAXFOUND];           // hio::SHARES_STDOUT and SHARES_STDERR
};
folderscan found;

// True when the name ends as a picture's does: ".preview.png" or
// ".preview-N.png".
bool picturelike(const char *name)
{
    const char *p = strstr(name, ".preview");
    while (p != nullptr) {
        if (pictureof(p, ""))
            return true;
        p = strstr(p + 1, ".preview");
    }
    return false;
}

// Reads the folder found.dir for the entries that file (a base name
// without its folder) picks: picture names of that base name, or, with
// file null, every name that ends like a picture's.  Keeps those that are
// a standard stream's file; found.whole is false when there were more.
void scanfolder(const char *file)
{
    found.valid = true;
    found.whole = true;
    found.count = 0;
    DIR *d = opendir(found.dir[0] != '\0' ? found.dir : ".");
    if (d == nullptr)
        return;
    static char path[PATH_MAX];
    while (struct dirent *e = readdir(d)) {
        bool wanted = file != nullptr ? pictureof(e->d_name, file) : picturelike(e->d_name);
        if (!wanted ||
            snprintf(path, sizeof path, "%s%s", found.dir, e->d_name) >= static_cast<int>(sizeof path))
            continue;
        SSHORT s = hio::_nameshares(path);
        if (s == 0)
            continue;
        if (found.count == MAXFOUND) {
            found.whole = false;
            break;
        }
        (void)snprintf(found.names[found.count], sizeof found.names[0], "%s", e->d_name);
        found.masks[found.count++] = s;
    }
    closedir(d);
}

// True when image n's picture was written by this conversion: it is
// there, it has changed since the pictures began, and the run wrote it as
// image n's picture (not, say, image 1's, which a link named after image
// 2 leads to).
bool made(conversion &c, SQUAD n)
{
    picturename(c, n);
    hio::fileid id;
    return hio::_pathid(c.pv.name, id) == 0 && RUNPICTUREOF(c, id, n);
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

SSHORT PREVIEWSHARES(const char *base, char *which, int n, bool fresh)
{
    // The pictures are base.preview.png and base.preview-N.png in the
    // folder of the base name.
    const char *slash = strrchr(base, '/');
    const char *file = slash != nullptr ? slash + 1 : base;
    size_t dirlen = slash != nullptr ? static_cast<size_t>(slash - base) + 1 : 0;
    if (dirlen >= sizeof found.dir)
        return 0;
    if (fresh || !found.valid || !found.whole || strlen(found.dir) != dirlen ||
        strncmp(found.dir, base, dirlen) != 0) {
        memcpy(found.dir, base, dirlen);
        found.dir[dirlen] = '\0';
        scanfolder(nullptr);
        // More of the folder's names are the streams' than are kept: this
        // base name's own pictures, read again.
        if (!found.whole) {
            scanfolder(file);
            // What was read for this base name alone serves no other.
            found.whole = false;
        }
    }
    SSHORT m = 0;
    for (SSHORT i = 0; i < found.count; i++)
        if (pictureof(found.names[i], file)) {
            m = static_cast<SSHORT>(m | found.masks[i]);
            (void)snprintf(which, static_cast<size_t>(n), "%s%s", found.dir, found.names[i]);
        }
    return m;
}

bool PREVIEWREFUSES(const conversion &c)
{
    struct stat st;
    if (stat(c.outfile, &st) != 0 || S_ISREG(st.st_mode))
        return false;
    DIAGNOSE(c.muted, "--preview reads %s back, and it is not an ordinary file", c.outfile);
    return true;
}

int PREVIEWSTART(conversion &c)
{
    previewstate &pv = c.pv;
    pv.on = false;
    pv.r = -1;
    pv.p = -1;
    pv.done = 0;
    pv.images = 0;
    pv.failed = 0;
    pv.png.png = nullptr;
    struct stat st;
    if (stat(c.outfile, &st) != 0 || !S_ISREG(st.st_mode)) {
        DIAGNOSE(c.muted, "--preview reads %s back, and it is not an ordinary file", c.outfile);
        return 1;
    }
    pv.r = hio::_open(c.outfile);
    if (pv.r == -1) {
        DIAGNOSE(c.muted, "cannot open %s to read it back: %s", c.outfile, strerror(errno));
        return 1;
    }
    if ((hio::_shares(pv.r, &c.w, 1) & hio::SHARES_HANDLE) == 0) {
        DIAGNOSE(c.muted, "%s changed while it was opened", c.outfile);
        hio::_close(pv.r);
        pv.r = -1;
        return 1;
    }
    pv.start = hio::_now();
    pv.on = true;
    return 0;
}

void PREVIEWIMAGE(conversion &c, USHORT width)
{
    previewstate &pv = c.pv;
    if (!pv.on)
        return;
    SQUAD n = ++pv.images;
    picturename(c, n);
    int e = errno;
    SQUAD end = hio::_written(c.w);
    SQUAD len = end - pv.done;
    // Nothing to show: no palette block, or one with no pixel after it.
    if (end < 0 || len <= PALBYTES || width == 0) {
        if (end < 0 || !pass(c, len))
            cannotreadback(c, errno);
        errno = e;
        return;
    }
    if (hio::_read(pv.r, pal, PALBYTES) != PALBYTES) {
        cannotreadback(c, errno);
        return;
    }
    pv.done += PALBYTES;
    pv.width = width;
    pv.pixels = len - PALBYTES;
    picture(c);
    errno = e;
}

int PREVIEWEND(conversion &c, bool report)
{
    previewstate &pv = c.pv;
    hio::_close(pv.r);
    pv.r = -1;
    if (!report)
        return 0;
    SQUAD last = pv.failed != 0 ? pv.failed - 1 : pv.images;
    for (SQUAD n = 1; n <= last; n++)
        if (made(c, n))
            printf("%s written.\n", pv.name);
    if (pv.failed == 0)
        return 0;
    picturename(c, pv.failed);
    printf("Error writing %s.\n", pv.name);
    return 1;
}

void PREVIEWCLOSE(conversion &c)
{
    hio::_close(c.pv.r);
    hio::_close(c.pv.p);
    c.pv.r = -1;
    c.pv.p = -1;
}
