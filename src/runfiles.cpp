// The run's files: the names' GIFs sorted by identity, the DAT files
// written in a table indexed by identity, and the preview pictures written
// in one that grows.
#include "runfiles.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conversion.h"
#include "platform.h"

namespace {

// A file of the run and the name it belongs to: o.names[index].  For a
// preview picture, n is its image; the DAT file's is 0.
struct entry {
    UQUAD dev;
    UQUAD ino;
    SQUAD n;
    SLONG index;  // -1: a free place of a table
};

// The record: the names' GIFs, gifs[0] to gifs[gifcount - 1], sorted by
// identity and then by name, so that a search finds the first name of a
// file; the DAT files in an open-addressing table of mask + 1 places; the
// pictures in another, which doubles when half of it is taken.  The names
// and their DAT table are one allocation.  malloc and free, not new: the
// program links the C library alone.
struct record {
    char **names;
    entry *block;       // the allocation: gifs, then the DAT table
    entry *gifs;
    SLONG gifcount;
    entry *dats;
    ULONG datmask;
    entry *pictures;
    ULONG picturemask;
    ULONG picturecount;
};
record run = {nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0};

// Where an identity's search begins in a table of mask + 1 places (the
// finaliser of splitmix64).
ULONG place(UQUAD dev, UQUAD ino, ULONG mask)
{
    UQUAD x = dev * 0x9E3779B97F4A7C15ULL ^ ino;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<ULONG>(x) & mask;
}

bool same(const entry &e, const hio::fileid &id)
{
    return e.dev == id.dev && e.ino == id.ino;
}

int order(const void *a, const void *b)
{
    const entry &x = *static_cast<const entry *>(a);
    const entry &y = *static_cast<const entry *>(b);
    if (x.dev != y.dev)
        return x.dev < y.dev ? -1 : 1;
    if (x.ino != y.ino)
        return x.ino < y.ino ? -1 : 1;
    return x.index < y.index ? -1 : x.index > y.index ? 1 : 0;
}

// The first name whose GIF is the file id, or -1.
SLONG gifof(const hio::fileid &id)
{
    SLONG lo = 0;
    SLONG hi = run.gifcount;
    while (lo < hi) {
        SLONG mid = lo + (hi - lo) / 2;
        const entry &e = run.gifs[mid];
        if (e.dev < id.dev || (e.dev == id.dev && e.ino < id.ino))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < run.gifcount && same(run.gifs[lo], id) ? run.gifs[lo].index : -1;
}

// The place in a table of mask + 1 places where a search for id stops:
// the first entry of that file, or a free place.
ULONG find(const entry *table, ULONG mask, const hio::fileid &id)
{
    ULONG i = place(id.dev, id.ino, mask);
    while (table[i].index != -1 && !same(table[i], id))
        i = (i + 1) & mask;
    return i;
}

void clear(entry *table, ULONG places)
{
    for (ULONG i = 0; i < places; i++)
        table[i].index = -1;
}

// Puts e into the pictures' table, after any entry of the same file (a
// file can be two pictures' only when the first is gone and its inode
// given again).
void putpicture(const entry &e)
{
    ULONG i = place(e.dev, e.ino, run.picturemask);
    while (run.pictures[i].index != -1)
        i = (i + 1) & run.picturemask;
    run.pictures[i] = e;
    run.picturecount++;
}

// Doubles the pictures' table (or makes its first) when half of it is
// taken.  False when there is no memory for it.
bool roomforpicture()
{
    ULONG places = run.pictures == nullptr ? 0 : run.picturemask + 1;
    if (run.picturecount < places / 2)
        return true;
    ULONG more = places == 0 ? 64 : 2 * places;
    entry *old = run.pictures;
    run.pictures = static_cast<entry *>(malloc(more * sizeof(entry)));  // NOLINT(cppcoreguidelines-no-malloc): see record
    if (run.pictures == nullptr) {
        run.pictures = old;
        return false;
    }
    clear(run.pictures, more);
    run.picturemask = more - 1;
    run.picturecount = 0;
    for (ULONG i = 0; i < places; i++)
        if (old[i].index != -1)
            putpicture(old[i]);
    free(old);  // NOLINT(cppcoreguidelines-no-malloc)
    return true;
}

// The name of a file of the run: names[index] and the extension.
const char *nameof(SLONG index, const char *ext)
{
    static char name[PATH_MAX];
    (void)snprintf(name, sizeof name, "%s%s", run.names[index], ext);
    return name;
}

}  // namespace

SSHORT RUNFILESSTART(char **names, int count)
{
    ULONG places = 1;
    while (places < static_cast<ULONG>(count) + static_cast<ULONG>(count) / 2 + 1)
        places *= 2;
    run.names = names;
    run.block = static_cast<entry *>(malloc((static_cast<size_t>(count) + places) * sizeof(entry)));  // NOLINT(cppcoreguidelines-no-malloc): see record
    if (run.block == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    run.gifs = run.block;
    run.dats = run.block + count;
    run.datmask = places - 1;
    clear(run.dats, places);
    run.gifcount = 0;
    static char name[PATH_MAX];
    for (int i = 0; i < count; i++) {
        hio::fileid id;
        if (snprintf(name, sizeof name, "%s.gif", names[i]) < static_cast<int>(sizeof name) &&
            hio::_pathid(name, id) == 0 && !id.device)
            run.gifs[run.gifcount++] = {id.dev, id.ino, 0, i};
    }
    qsort(run.gifs, static_cast<size_t>(run.gifcount), sizeof(entry), order);
    return 0;
}

void RUNFILESEND()
{
    free(run.block);     // NOLINT(cppcoreguidelines-no-malloc)
    free(run.pictures);  // NOLINT(cppcoreguidelines-no-malloc)
    run = {nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0};
}

SSHORT RUNWRITES(int index, SSHORT f, SQUAD n)
{
    hio::fileid id;
    if (hio::_fileid(f, id) != 0 || id.device)
        return 0;
    if (n == 0) {
        // At most one DAT file for each name, and never one the run has
        // written already: the table has room.
        ULONG i = find(run.dats, run.datmask, id);
        if (run.dats[i].index == -1)
            run.dats[i] = {id.dev, id.ino, 0, index};
        return 0;
    }
    if (!roomforpicture()) {
        errno = ENOMEM;
        return -1;
    }
    putpicture({id.dev, id.ino, n, index});
    return 0;
}

const char *RUNCONFLICT(const conversion &c, const hio::fileid &id, bool made)
{
    if (id.device)
        return nullptr;
    // Every name's GIF, the picture's own included (its DAT file and
    // pictures have their own checks, which name it as the input).
    SLONG gif = gifof(id);
    if (gif != -1)
        return nameof(gif, ".gif");
    if (made)
        return nullptr;
    const entry &dat = run.dats[find(run.dats, run.datmask, id)];
    if (dat.index != -1)
        return nameof(dat.index, ".dat");
    if (c.o.preview && run.pictures != nullptr &&
        run.pictures[find(run.pictures, run.picturemask, id)].index != -1)
        return "a file this run has written";
    return nullptr;
}

const char *RUNCONFLICTS(const conversion &c, SSHORT f)
{
    hio::fileid id;
    return hio::_fileid(f, id) == 0 ? RUNCONFLICT(c, id, hio::_made(f)) : nullptr;
}

bool RUNPICTUREOF(const conversion &c, const hio::fileid &id, SQUAD n)
{
    if (run.pictures == nullptr)
        return false;
    for (ULONG i = place(id.dev, id.ino, run.picturemask); run.pictures[i].index != -1;
         i = (i + 1) & run.picturemask) {
        const entry &e = run.pictures[i];
        if (same(e, id) && e.index == c.index && e.n == n)
            return true;
    }
    return false;
}
