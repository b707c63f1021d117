// The run's files and the checks that keep them apart: the names' GIFs
// sorted by identity, the DAT files written in a table indexed by
// identity, the preview pictures written in one that grows, and the
// standard streams compared with all of them, with the existing pictures
// found by one read of each of the names' folders.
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

// An open-addressing table of mask + 1 places that doubles when half of
// it is taken.  keyed: an entry's n is part of its key (see slot).
struct table {
    entry *places;
    ULONG mask;
    ULONG count;
    bool keyed;
};

// A folder's entry that ends as a picture's name does and is a standard
// stream's file (hio::SHARES_STDOUT, SHARES_STDERR in streams).
struct seen {
    SSHORT streams;
    char name[NAME_MAX + 1];
};

// The record: the names' GIFs, gifs[0] to gifs[gifcount - 1], sorted by
// identity and then by name, so that a search finds the first name of a
// file; the DAT files in an open-addressing table of mask + 1 places; with
// previews, the names' folders read so far in another (a name has one
// folder, so neither fills); the pictures written in a table that grows;
// and the entries of the folders read that are a standard stream's file,
// in a list that grows (each a folder's name for that file, so the
// folders bound them) and a table that finds them by folder and base name.
// The names, their DAT table and their folders' are one allocation.
// malloc and free, not new: the program links the C library alone.
struct record {
    char **names;
    bool previews;       // the run writes preview pictures
    bool timing;         // and timing files
    entry *block;       // the allocation: gifs, the DAT table, the folders'
    entry *gifs;
    SLONG gifcount;
    entry *dats;
    ULONG datmask;
    entry *folders;      // n: 1 when every such entry of it is in seens
    ULONG foldermask;
    table pictures;
    table shown;         // folder, n: the base name's key, index: in seens
    seen *seens;
    ULONG seencount;
    ULONG seenroom;
};
record run = {};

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

// The place of the first GIF of the file id, or of the first GIF after
// it when there is none.
SLONG firstgif(const hio::fileid &id)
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
    return lo;
}

// The first name whose GIF is the file id, or -1 (also when that GIF is
// gone, see forgetgif).
SLONG gifof(const hio::fileid &id)
{
    SLONG lo = firstgif(id);
    return lo < run.gifcount && sameid(run.gifs[lo], id) ? run.gifs[lo].index : -1;
}

// A file that the run has just made has the identity id: whatever GIF
// had it at the start is gone (a FIFO unlinked once opened, a picture
// deleted once converted), and the file system has given its inode to
// the new file, which is no name's GIF.
void forgetgif(const hio::fileid &id)
{
    for (SLONG i = firstgif(id); i < run.gifcount && sameid(run.gifs[i], id); i++)
        run.gifs[i].index = -1;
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

// Where the search for a key begins in table t: its file's identity and,
// in a keyed table, n too.
ULONG slot(const table &t, UQUAD dev, UQUAD ino, SQUAD n)
{
    return place(t.keyed ? dev ^ static_cast<UQUAD>(n) : dev, ino, t.mask);
}

// Puts e into table t, after any entry of the same key (a file can be two
// pictures' only when the first is gone and its inode given again).
void putin(table &t, const entry &e)
{
    ULONG i = slot(t, e.dev, e.ino, e.n);
    while (t.places[i].index != -1)
        i = (i + 1) & t.mask;
    t.places[i] = e;
    t.count++;
}

// Doubles table t (or makes its first) when half of it is taken.  False
// when there is no memory for it.
bool roomin(table &t)
{
    ULONG places = t.places == nullptr ? 0 : t.mask + 1;
    if (t.count < places / 2)
        return true;
    ULONG more = places == 0 ? 64 : 2 * places;
    entry *old = t.places;
    t.places = static_cast<entry *>(malloc(more * sizeof(entry)));  // NOLINT(cppcoreguidelines-no-malloc): see record
    if (t.places == nullptr) {
        t.places = old;
        return false;
    }
    clear(t.places, more);
    t.mask = more - 1;
    t.count = 0;
    for (ULONG i = 0; i < places; i++)
        if (old[i].index != -1)
            putin(t, old[i]);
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
    const table &t = run.pictures;
    return t.places != nullptr && t.places[lookup(t.places, t.mask, id)].index != -1;
}

// What the file id, to be written by picture p, may not be, after p's own
// GIF and DAT file: a standard stream, a GIF of the run, or, unless its
// open has just made it, a file that the run has written.
const char *ofthisrun(const hio::fileid &id, bool made, SSHORT &streams)
{
    streams = hio::_idshares(id);
    if (streams != 0)
        return streamname(streams);
    // A file that its open has just made is new: no file of the run had
    // been it, whatever its inode number was before.
    if (made)
        return nullptr;
    // Every name's GIF, the picture's own included (named as the input
    // before this is asked).
    SLONG gif = gifof(id);
    if (gif != -1)
        return nameof(gif, gifext);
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

// The length of the base name whose picture name is name
// (base.preview.png or base.preview-N.png), in k; false when name is no
// picture's.
bool picturebase(const char *name, size_t &k)
{
    for (const char *p = strstr(name, ".preview"); p != nullptr; p = strstr(p + 1, ".preview"))
        if (pictureof(p, "")) {
            k = static_cast<size_t>(p - name);
            return true;
        }
    return false;
}

// The key of a base name (its first k bytes) among a folder's entries:
// FNV-1a, which the table's place mixes further.
SQUAD namekey(const char *name, size_t k)
{
    UQUAD h = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < k; i++)
        h = (h ^ static_cast<UCHAR>(name[i])) * 0x100000001B3ULL;
    return static_cast<SQUAD>(h);
}

// Keeps the entry name of folder id, a picture of the base name of its
// first k bytes, as the streams' file: false when there is no memory.
bool keep(const hio::fileid &id, const char *name, size_t k, SSHORT streams)
{
    if (run.seencount == run.seenroom) {
        ULONG more = run.seenroom == 0 ? 8 : 2 * run.seenroom;
        seen *list = static_cast<seen *>(realloc(run.seens, more * sizeof(seen)));  // NOLINT(cppcoreguidelines-no-malloc): see record
        if (list == nullptr)
            return false;
        run.seens = list;
        run.seenroom = more;
    }
    if (!roomin(run.shown))
        return false;
    seen &s = run.seens[run.seencount];
    s.streams = streams;
    (void)snprintf(s.name, sizeof s.name, "%s", name);
    putin(run.shown, {id.dev, id.ino, namekey(name, k), static_cast<SLONG>(run.seencount++)});
    return true;
}

// The next entry of the open folder d (dir: "" for the current one, else
// ending in /) that is a picture of base name file, or of any base name
// (its length in k) when file is null, and is a standard stream's file,
// with the streams in streams; null at the folder's end.
const char *nextshared(DIR *d, const char *dir, const char *file, size_t &k, SSHORT &streams)
{
    static char path[PATH_MAX];
    while (struct dirent *e = readdir(d)) {
        bool wanted = file != nullptr ? pictureof(e->d_name, file) : picturebase(e->d_name, k);
        if (!wanted ||
            snprintf(path, sizeof path, "%s%s", dir, e->d_name) >= static_cast<int>(sizeof path))
            continue;
        streams = hio::_nameshares(path);
        if (streams != 0)
            return e->d_name;
    }
    return nullptr;
}

DIR *openfolder(const char *dir)
{
    return opendir(dir[0] != '\0' ? dir : ".");
}

// The one read of folder dir, whose identity is id: keeps each entry that
// ends as a picture's name does and is a standard stream's file.  False
// when one could not be kept.
bool readfolder(const char *dir, const hio::fileid &id)
{
    DIR *d = openfolder(dir);
    if (d == nullptr)
        return true;
    bool whole = true;
    size_t k = 0;
    SSHORT streams = 0;
    while (const char *name = nextshared(d, dir, nullptr, k, streams))
        if (!keep(id, name, k, streams)) {
            whole = false;
            break;
        }
    closedir(d);
    return whole;
}

// Which standard streams the pictures of base name file in folder dir
// are, as a mask, with the name of the last in which (n bytes): from a
// read of the folder for file alone, when the folder's one read could not
// keep every entry it should have.
SSHORT readfor(const char *dir, const char *file, char *which, int n)
{
    DIR *d = openfolder(dir);
    if (d == nullptr)
        return 0;
    SSHORT m = 0;
    size_t k = 0;
    SSHORT streams = 0;
    while (const char *name = nextshared(d, dir, file, k, streams)) {
        m = static_cast<SSHORT>(m | streams);
        (void)snprintf(which, static_cast<size_t>(n), "%s%s", dir, name);
    }
    closedir(d);
    return m;
}

// The same, from what the one read of folder id kept.
SSHORT keptfor(const hio::fileid &id, const char *dir, const char *file, char *which, int n)
{
    const table &t = run.shown;
    if (t.places == nullptr)
        return 0;
    SSHORT m = 0;
    SQUAD key = namekey(file, strlen(file));
    for (ULONG i = slot(t, id.dev, id.ino, key); t.places[i].index != -1; i = (i + 1) & t.mask) {
        const entry &e = t.places[i];
        const seen &s = run.seens[e.index];
        if (sameid(e, id) && e.n == key && pictureof(s.name, file)) {
            m = static_cast<SSHORT>(m | s.streams);
            (void)snprintf(which, static_cast<size_t>(n), "%s%s", dir, s.name);
        }
    }
    return m;
}

// Which standard streams are one of the existing pictures of base name
// base, as a mask; the name of the last such picture goes to which (n
// bytes).  Each folder is read once a run, the first time one of its
// names asks, and known by its identity, however it is spelt.
SSHORT picturestreams(const char *base, char *which, int n)
{
    // The pictures are base.preview.png and base.preview-N.png in the
    // folder of the base name.
    static char dir[PATH_MAX];
    const char *slash = strrchr(base, '/');
    const char *file = slash != nullptr ? slash + 1 : base;
    size_t dirlen = slash != nullptr ? static_cast<size_t>(slash - base) + 1 : 0;
    hio::fileid id;
    if (dirlen >= sizeof dir)
        return 0;
    memcpy(dir, base, dirlen);
    dir[dirlen] = '\0';
    if (hio::_pathid(dirlen != 0 ? dir : ".", id) != 0)
        return 0;
    entry &folder = run.folders[lookup(run.folders, run.foldermask, id)];
    if (folder.index == -1) {
        folder = {id.dev, id.ino, 1, 0};
        folder.n = readfolder(dir, id) ? 1 : 0;
    }
    return folder.n == 1 ? keptfor(id, dir, file, which, n) : readfor(dir, file, which, n);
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
    // The folders' table only when there are pictures to find.
    ULONG folders = previews ? places : 0;
    run.block = static_cast<entry *>(malloc((static_cast<size_t>(count) + places + folders) * sizeof(entry)));  // NOLINT(cppcoreguidelines-no-malloc): see record
    if (run.block == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    run.gifs = run.block;
    run.dats = run.block + count;
    run.datmask = places - 1;
    run.folders = run.dats + places;
    run.foldermask = places - 1;
    run.shown.keyed = true;
    clear(run.dats, places + folders);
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
    free(run.block);            // NOLINT(cppcoreguidelines-no-malloc)
    free(run.pictures.places);  // NOLINT(cppcoreguidelines-no-malloc)
    free(run.shown.places);     // NOLINT(cppcoreguidelines-no-malloc)
    free(run.seens);            // NOLINT(cppcoreguidelines-no-malloc)
    run = {};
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
        m = static_cast<SSHORT>(m | picturestreams(base, name, sizeof name));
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
    streams = picturestreams(f.base, which, n);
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
    bool made = hio::_made(f);
    if (made)
        forgetgif(id);
    if (n == 0) {
        // At most one DAT file for each name, and never one the run has
        // written already, unless it is gone and its inode given to this
        // new file: the table has room.
        ULONG i = lookup(run.dats, run.datmask, id);
        if (run.dats[i].index == -1 || made)
            run.dats[i] = {id.dev, id.ino, 0, p.index};
        return 0;
    }
    if (!roomin(run.pictures)) {
        errno = ENOMEM;
        return -1;
    }
    putin(run.pictures, {id.dev, id.ino, n, p.index});
    return 0;
}

bool RUNWROTE(const picturefiles &p, const char *path, SQUAD n)
{
    hio::fileid id;
    const table &t = run.pictures;
    if (t.places == nullptr || hio::_pathid(path, id) != 0)
        return false;
    for (ULONG i = slot(t, id.dev, id.ino, n); t.places[i].index != -1; i = (i + 1) & t.mask) {
        const entry &e = t.places[i];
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
