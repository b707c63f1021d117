// Files written anew beside the DAT file (newfile.h): the hidden name,
// the checks before anything is made, and the naming once complete.
#include "newfile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>  // realpath
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>  // getpid

#include "platform.h"
#include "report.h"

namespace {

// "Morvelt: cannot create pic.tim: No space left on device".
void cannotmake(newfile &n, const char *verb, const char *why)
{
    DIAGNOSE(n.f->muted, "cannot %s %s: %s", verb, n.name, why);
}

// Takes p, just opened, as the file written, errno back as e was; or,
// when the open failed, names why.
bool took(newfile &n, SSHORT p, int e)
{
    n.p = p;
    if (p == -1) {
        cannotmake(n, "create", strerror(errno));
        return false;
    }
    errno = e;
    return true;
}

// Opens a device or FIFO that the file's name leads to, to be written
// in place, refusing another name of the input, the DAT file, a standard
// stream or a file the run has written before anything is truncated.
bool openinplace(newfile &n)
{
    int e = errno;
    if (!took(n, hio::_openw(n.name), e))
        return false;
    hio::fileid id;
    const char *other =
        hio::_fileid(n.p, id) == 0 ? RUNMAYWRITEPICTURE(*n.f, id, hio::_made(n.p)) : nullptr;
    if (other != nullptr) {
        RUNSAMEFILE(n.f->muted, n.name, other);
    } else if (hio::_trunc(n.p) == -1 || RUNWRITTEN(*n.f, n.p, n.record) == -1) {
        cannotmake(n, "create", strerror(errno));
    } else {
        return true;
    }
    // A refused file that this run created is removed again.
    (void)hio::_discard(n.p, n.name);
    n.p = -1;
    return false;
}

// How many names a new file tries before it gives up.  Each is new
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

// What a temporary name adds to the part of the file's name it keeps:
// the dot before, the dot and ten random characters after, and the
// suffix of 4 bytes (".png").
const size_t TEMPADDS = 16;
// A temporary name is no longer than the file's name, or than this
// when the file's name is shorter, so that it fits wherever the
// file's name does (every file system takes names of 64 bytes).
const size_t TEMPSHORT = 64;

// How much of file, the file's name in its folder, a temporary name
// keeps: all of it when that is short, else as much as leaves the
// temporary name no longer than the file's, cut between characters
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

// Opens a new file beside the one the name leads to (target),
// hidden and named after it with a random part
// (".pic.preview.png.k3v9q0b2mz.png"): made new, never through a link or
// over a file that holds the name, so that no run's leftover stops
// another and nothing planted there is written.
SSHORT opentemp(newfile &n)
{
    const char *slash = strrchr(n.target, '/');
    int dir = slash != nullptr ? static_cast<int>(slash - n.target) + 1 : 0;
    int keep = tempkeeps(n.target + dir);
    for (int i = 0; i < TRIES; i++) {
        char part[11];
        randompart(part, i);
        (void)snprintf(n.temp, sizeof n.temp, "%.*s.%.*s.%s%s", dir, n.target, keep,
                       n.target + dir, part, n.suffix);
        SSHORT f = hio::_opennew(n.temp);
        if (f != -1 || errno != EEXIST)
            return f;
    }
    return -1;
}

// The file is made in the folder of the file its name leads to, also
// when that file is there and could be written: a folder that takes no
// new file stops it.  "Morvelt: cannot create pic.preview.png: no new file
// can be made in its folder /home/me/pics: Permission denied".
void foldertakesnone(newfile &n, int why)
{
    static char dir[PATH_MAX + 32];
    static char full[PATH_MAX];
    const char *slash = strrchr(n.target, '/');
    if (slash == nullptr)
        strcpy(dir, ".");
    else if (slash == n.target)
        strcpy(dir, "/");
    else
        (void)snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - n.target), n.target);
    const char *folder = realpath(dir, full) != nullptr ? full : dir;
    DIAGNOSE(n.f->muted, "cannot create %s: no new file can be made in its folder %s: %s", n.name,
             folder, strerror(why));
}

}  // namespace

// The file is written to a new file beside the one its name leads to
// (opentemp), or, when the name leads to a device or FIFO, that file
// itself.  An existing file of the name that is the input, the DAT file,
// a standard stream or a file the run has written is refused first.
bool NEWFILEOPEN(newfile &n)
{
    n.renamed = false;
    if (!hio::_resolve(n.name, n.target, sizeof n.target)) {
        cannotmake(n, "create", strerror(ENAMETOOLONG));
        return false;
    }
    hio::fileid id;
    if (hio::_pathid(n.target, id) == 0) {
        const char *other = RUNMAYWRITEPICTURE(*n.f, id, false);
        if (other != nullptr) {
            RUNSAMEFILE(n.f->muted, n.name, other);
            return false;
        }
        if (id.folder) {
            cannotmake(n, "create", strerror(EISDIR));
            return false;
        }
        if (!id.regular)
            return openinplace(n);
    }
    // A name longer than the system takes cannot be given to the file
    // at the end, so nothing is made for it.
    const char *file = strrchr(n.target, '/');
    if (strlen(file != nullptr ? file + 1 : n.target) > NAME_MAX) {
        cannotmake(n, "create", strerror(ENAMETOOLONG));
        return false;
    }
    int e = errno;
    n.p = opentemp(n);
    if (n.p == -1) {
        int why = errno;
        if (why == EACCES || why == EPERM || why == EROFS)
            foldertakesnone(n, why);
        else
            cannotmake(n, "create", strerror(why));
        return false;
    }
    errno = e;
    n.renamed = true;
    return true;
}

bool NEWFILECLOSE(newfile &n, bool ok, int &why)
{
    why = 0;
    if (!ok) {
        if (n.renamed)
            (void)hio::_discard(n.p, n.temp);
        else
            hio::_close(n.p);
        n.p = -1;
        return false;
    }
    // A complete file is a file of the run before it gets its name.
    if (n.renamed && RUNWRITTEN(*n.f, n.p, n.record) == -1) {
        why = errno;
        (void)hio::_discard(n.p, n.temp);
        n.p = -1;
        return false;
    }
    SSHORT r = hio::_close(n.p);
    n.p = -1;
    if (r == -1) {
        why = errno;
        if (n.renamed)
            (void)hio::_remove(n.temp);
        return false;
    }
    if (n.renamed && hio::_rename(n.temp, n.target) == -1) {
        why = errno;
        (void)hio::_remove(n.temp);
        return false;
    }
    return true;
}

void NEWFILEDROP(newfile &n)
{
    if (n.p == -1)
        return;
    if (n.renamed)
        (void)hio::_discard(n.p, n.temp);
    else
        hio::_close(n.p);
    n.p = -1;
}
