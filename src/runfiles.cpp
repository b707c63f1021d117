// The run's files: Bloom filters over device and inode numbers, and the
// checks that make sure of what they hold.
#include "runfiles.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "conversion.h"
#include "platform.h"

namespace {

// A 64-bit mix of an identity (the finaliser of splitmix64), whose three
// slices of `bits` bits choose the file's three bits in a filter.
UQUAD mix(UQUAD dev, UQUAD ino, SQUAD n)
{
    UQUAD x = (dev * 0x9E3779B97F4A7C15ULL ^ ino) + static_cast<UQUAD>(n) * 0xD6E8FEB86659FD93ULL;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

// The three bits of x in a filter of `bytes` bytes, a power of two: bit
// i is b[i] % 8 of byte b[i] / 8.
void choose(ULONG bytes, UQUAD x, ULONG b[3])
{
    const ULONG mask = bytes * 8 - 1;
    for (SSHORT i = 0; i < 3; i++)
        b[i] = static_cast<ULONG>(x >> (20 * i)) & mask;
}

void put(UCHAR *filter, ULONG bytes, UQUAD x)
{
    ULONG b[3];
    choose(bytes, x, b);
    for (ULONG i : b)
        filter[i / 8] = static_cast<UCHAR>(filter[i / 8] | 1 << (i % 8));
}

bool held(const UCHAR *filter, ULONG bytes, UQUAD x)
{
    ULONG b[3];
    choose(bytes, x, b);
    bool all = true;
    for (ULONG i : b)
        all = all && (filter[i / 8] & 1 << (i % 8)) != 0;
    return all;
}

// Working storage for the names built while making sure.
char name[PATH_MAX];
char found[PATH_MAX];

// The first of names[from] to names[to - 1] whose file base + ext is the
// file id, in found; null when none is.
const char *whichname(char **names, int from, int to, const char *ext, const hio::fileid &id)
{
    for (int i = from; i < to; i++) {
        hio::fileid other;
        if (snprintf(name, sizeof name, "%s%s", names[i], ext) < static_cast<int>(sizeof name) &&
            hio::_pathid(name, other) == 0 && other.dev == id.dev && other.ino == id.ino) {
            (void)snprintf(found, sizeof found, "%s", name);
            return found;
        }
    }
    return nullptr;
}

}  // namespace

void RUNFILESSTART(runfiles &r)
{
    memset(r.written, 0, sizeof r.written);
    memset(r.read, 0, sizeof r.read);
    r.start = hio::_now();
}

void RUNPICTURE(runfiles &r, const char *base)
{
    hio::fileid id;
    if (snprintf(name, sizeof name, "%s.gif", base) < static_cast<int>(sizeof name) &&
        hio::_pathid(name, id) == 0)
        put(r.read, sizeof r.read, mix(id.dev, id.ino, 0));
}

void RUNWRITES(runfiles &r, SSHORT f, SQUAD n)
{
    UQUAD dev;
    UQUAD ino;
    if (hio::_identity(f, dev, ino) != 0)
        return;
    put(r.written, sizeof r.written, mix(dev, ino, 0));
    if (n > 0)
        put(r.written, sizeof r.written, mix(dev, ino, n));
}

const char *RUNCONFLICT(const conversion &c, const hio::fileid &id, bool made)
{
    const runfiles &r = *c.written;
    const options &o = c.o;
    // Every name's GIF, the picture's own included (its DAT file and
    // pictures have their own checks, which name it as the input).
    if (held(r.read, sizeof r.read, mix(id.dev, id.ino, 0))) {
        const char *gif = whichname(o.names, 0, o.count, ".gif", id);
        if (gif != nullptr)
            return gif;
    }
    if (made || id.changed < r.start || !held(r.written, sizeof r.written, mix(id.dev, id.ino, 0)))
        return nullptr;
    const char *dat = whichname(o.names, 0, c.index, ".dat", id);
    if (dat != nullptr)
        return dat;
    // The pictures' names cannot be listed again: a file that changed since
    // the run began and that the filter holds is taken for one.
    return o.preview ? "a file this run has written" : nullptr;
}

const char *RUNCONFLICTS(const conversion &c, SSHORT f)
{
    const runfiles &r = *c.written;
    UQUAD dev;
    UQUAD ino;
    if (hio::_identity(f, dev, ino) != 0)
        return nullptr;
    UQUAD x = mix(dev, ino, 0);
    hio::fileid id;
    if (!held(r.read, sizeof r.read, x) && !held(r.written, sizeof r.written, x))
        return nullptr;
    return hio::_fileid(f, id) == 0 ? RUNCONFLICT(c, id, hio::_made(f)) : nullptr;
}

bool RUNPICTUREOF(const conversion &c, const hio::fileid &id, SQUAD n)
{
    return id.changed >= c.pv.start &&
           held(c.written->written, sizeof c.written->written, mix(id.dev, id.ino, n));
}
