// The run's files and the checks that keep them apart: the names' GIFs
// sorted by identity, the DAT files written in a table indexed by
// identity, the preview pictures written in one that grows, and the
// standard streams compared with all of them.
#include "runfiles.h"

#include <dirent.h>
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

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
    bool previews;       // the run writes preview pictures
    bool timing;         // and timing files
    entry *block;       // the allocation: gifs, then the DAT table
    entry *gifs;
    SLONG gifcount;
    entry *dats;
    ULONG datmask;
    entry *pictures;
    ULONG picturemask;
    ULONG picturecount;
};
record run = {nullptr, false, false, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0};

// Where an identity's search begins in a table of mask + 1 places.
ULONG place(UQUAD dev, UQUAD ino, ULONG mask)
{
    return static_cast<ULONG>(RUNMIX(dev, ino)) & mask;
}

bool sameid(const entry &e, const hio::fileid &id)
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
    return lo < run.gifcount && sameid(run.gifs[lo], id) ? run.gifs[lo].index : -1;
}

// The place in a table of mask + 1 places where a search for id stops:
// the first entry of that file, or a free place.
ULONG lookup(const entry *table, ULONG mask, const hio::fileid &id)
{
    ULONG i = place(id.dev, id.ino, mask);
    while (table[i].index != -1 && !sameid(table[i], id))
        i = (i + 1) & mask;
    return i;
}

// Every place free: index -1, all its bits set.
void clear(entry *table, ULONG places)
{
    memset(table, 0xFF, places * sizeof(entry));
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

const char *const gifext = ".gif";
const char *const datext = ".dat";
const char *const timext = ".tim";

// The name of a standard stream, by its bit: the first of the mask m.
const char *streamname(SSHORT m)
{
    return (m & hio::SHARES_STDOUT) ? "standard output" : "standard error";
}

// Whether the file id is a picture that the run has written.
bool apicture(const hio::fileid &id)
{
    return run.pictures != nullptr && run.pictures[lookup(run.pictures, run.picturemask, id)].index != -1;
}

// What the file id, to be written by picture p, may not be, after p's own
// GIF and DAT file: a standard stream, a GIF of the run, or, unless its
// open has just made it, a file that the run has written.
const char *ofthisrun(const hio::fileid &id, bool made, SSHORT &streams)
{
    streams = hio::_idshares(id);
    if (streams != 0)
        return streamname(streams);
    // Every name's GIF, the picture's own included (named as the input
    // before this is asked).
    SLONG gif = gifof(id);
    if (gif != -1)
        return nameof(gif, gifext);
    if (made)
        return nullptr;
    const entry &dat = run.dats[lookup(run.dats, run.datmask, id)];
    if (dat.index != -1)
        return nameof(dat.index, datext);
    return apicture(id) ? "a file this run has written" : nullptr;
}

// True when the folder entry is a picture name of base name file:
// file.preview.png, or file.preview-N.png with N from 2 on (the names
// that RUNPICTURENAME gives).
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
        // Image 1's picture has no number: pic.preview-1.png is none.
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

// Which standard streams are one of the existing pictures of base name
// base, as a mask; the name of the last such picture goes to which (n
// bytes).  A folder is read once for the names in it that follow one
// another, unless fresh is true.
SSHORT picturestreams(const char *base, char *which, int n, bool fresh)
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

}  // namespace

SSHORT RUNSTART(char **names, int count, bool previews, bool timing)
{
    ULONG places = 1;
    while (places < static_cast<ULONG>(count) + static_cast<ULONG>(count) / 2 + 1)
        places *= 2;
    run.names = names;
    run.previews = previews;
    run.timing = timing;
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
        if (snprintf(name, sizeof name, "%s%s", names[i], gifext) < static_cast<int>(sizeof name) &&
            hio::_pathid(name, id) == 0 && !id.device)
            run.gifs[run.gifcount++] = {id.dev, id.ino, 0, i};
    }
    qsort(run.gifs, static_cast<size_t>(run.gifcount), sizeof(entry), order);

    // The streams are compared with every name's files before the first
    // picture is converted, so that no report line or diagnostic of one
    // picture can land in another's files.
    hio::_keepstreams();
    if (!hio::_streamsarefiles())
        return 0;
    SSHORT m = 0;
    for (int i = 0; i < count; i++)
        m = static_cast<SSHORT>(m | RUNSTREAMS(names[i]));
    return m;
}

void RUNEND()
{
    free(run.block);     // NOLINT(cppcoreguidelines-no-malloc)
    free(run.pictures);  // NOLINT(cppcoreguidelines-no-malloc)
    run = {nullptr, false, false, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0};
}

bool RUNNAMES(picturefiles &f)
{
    // Room for any path the system accepts, terminating zero included.
    size_t n = strlen(f.base);
    if (n + strlen(gifext) >= sizeof f.infile)
        return false;
    memcpy(f.infile, f.base, n);
    memcpy(f.outfile, f.base, n);
    strcpy(f.infile + n, gifext);
    strcpy(f.outfile + n, datext);
    return true;
}

SSHORT RUNSTREAMS(const char *base)
{
    static char name[PATH_MAX];
    SSHORT m = 0;
    const char *exts[3] = {gifext, datext, run.timing ? timext : nullptr};
    for (const char *ext : exts)
        if (ext != nullptr && snprintf(name, sizeof name, "%s%s", base, ext) < static_cast<int>(sizeof name))
            m = static_cast<SSHORT>(m | hio::_nameshares(name));
    if (run.previews)
        m = static_cast<SSHORT>(m | picturestreams(base, name, sizeof name, false));
    return m;
}

const char *RUNMAYREAD(const picturefiles &f, SSHORT &streams)
{
    hio::fileid id;
    streams = 0;
    if (hio::_fileid(f.h, id) == 0)
        streams = hio::_idshares(id);
    return streams != 0 ? streamname(streams) : nullptr;
}

const char *RUNMAYWRITEDAT(const picturefiles &f, SSHORT &streams)
{
    hio::fileid id;
    hio::fileid in;
    streams = 0;
    if (hio::_fileid(f.w, id) != 0 || id.device)
        return nullptr;
    if (hio::_fileid(f.h, in) == 0 && in.dev == id.dev && in.ino == id.ino) {
        streams = hio::_idshares(id);
        return f.infile;
    }
    return ofthisrun(id, hio::_made(f.w), streams);
}

const char *RUNMAYWRITEPICTURES(const picturefiles &f, char *which, int n, SSHORT &streams)
{
    streams = picturestreams(f.base, which, n, true);
    return streams != 0 ? streamname(streams) : nullptr;
}

const char *RUNMAYWRITEPICTURE(const picturefiles &f, const hio::fileid &id, bool made)
{
    if (id.device)
        return nullptr;
    hio::fileid own;
    if (hio::_fileid(f.h, own) == 0 && own.dev == id.dev && own.ino == id.ino)
        return f.infile;
    if (hio::_fileid(f.w, own) == 0 && own.dev == id.dev && own.ino == id.ino)
        return f.outfile;
    SSHORT streams;
    return ofthisrun(id, made, streams);
}

SSHORT RUNWRITTEN(const picturefiles &p, SSHORT f, SQUAD n)
{
    hio::fileid id;
    if (hio::_fileid(f, id) != 0 || id.device)
        return 0;
    if (n == 0) {
        // At most one DAT file for each name, and never one the run has
        // written already: the table has room.
        ULONG i = lookup(run.dats, run.datmask, id);
        if (run.dats[i].index == -1)
            run.dats[i] = {id.dev, id.ino, 0, p.index};
        return 0;
    }
    if (!roomforpicture()) {
        errno = ENOMEM;
        return -1;
    }
    putpicture({id.dev, id.ino, n, p.index});
    return 0;
}

bool RUNWROTE(const picturefiles &p, const char *path, SQUAD n)
{
    hio::fileid id;
    if (run.pictures == nullptr || hio::_pathid(path, id) != 0)
        return false;
    for (ULONG i = place(id.dev, id.ino, run.picturemask); run.pictures[i].index != -1;
         i = (i + 1) & run.picturemask) {
        const entry &e = run.pictures[i];
        if (sameid(e, id) && e.index == p.index && e.n == n)
            return true;
    }
    return false;
}

void RUNSAMEFILE(SSHORT muted, const char *file, const char *other)
{
    // A name given twice: its file is one that this run has written.
    if (strcmp(file, other) == 0)
        DIAGNOSE(muted, "%s was written earlier in this run", file);
    else
        DIAGNOSE(muted, "%s is the same file as %s", file, other);
}

UQUAD RUNMIX(UQUAD a, UQUAD b)
{
    // The finaliser of SplitMix64, on a spread by the golden ratio's odd
    // multiplier with b over it.
    UQUAD x = a * 0x9E3779B97F4A7C15ULL ^ b;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

void RUNPICTURENAME(char *out, size_t n, const char *base, SQUAD image)
{
    // Image 1's picture has no number, and pictureof knows no other.
    if (image == 1)
        (void)snprintf(out, n, "%s.preview.png", base);
    else
        (void)snprintf(out, n, "%s.preview-%" PRId64 ".png", base, image);
}

size_t RUNGIFBASE(const char *name)
{
    size_t len = strlen(name);
    size_t k = strlen(gifext);
    return len > k && strcmp(name + len - k, gifext) == 0 ? len - k : 0;
}
