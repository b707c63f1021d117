// Handle I/O over POSIX file descriptors.  A handle indexes a table of open
// files; each entry holds the descriptor and what the layer adds to plain
// descriptors: whole-count block transfers, refusal of directories, a
// remembered I/O error with its reason, and for a reader a read-ahead
// buffer, one of a pool of READERS that only readers take.
//
// Descriptors.  A descriptor the system gives below 3 is moved to 3 or
// above before it becomes a handle.  With standard input and output closed,
// the input would otherwise open as descriptor 0 and the output as 1, and
// the report printed on standard output would land in the DAT file.
//
// Read-ahead.  The converter reads its input in small pieces: a one-byte
// read for every sub-block length byte and a block read of at most 255 bytes
// for its data, so a direct system call for each would cost two calls per
// 256 bytes of picture.  Every reader has a 64 KiB buffer filled by large
// reads; block reads, single-byte reads, relative seeks and the end-of-file
// test are served from it.  Every result is the one the direct calls would
// give: the position a caller sees is the buffer's logical position, not
// the descriptor's.  No other handle writes a file that is being read (the
// converter refuses a DAT file that is its input), so what the buffer holds
// stays true.  Writers have no buffer: writes go straight through.
//
// Input that cannot seek.  A pipe or FIFO has no size and refuses lseek, so
// a forward seek reads the bytes it passes over into the buffer and drops
// them, and the end-of-file test reads ahead into the buffer: the walk over
// a pipe gives the same results as over a file with the same bytes.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hio {

namespace {

// How the layer uses a handle.
enum Kind : UCHAR {
    WRITER,    // written straight through; reads and seeks are refused
    AHEAD,     // a file or device that can seek, read ahead; seeks are the system's
    STREAM     // input that cannot seek, read ahead; seeks read, the end is read ahead
};

const SLONG BUFSIZE = 65536;

// One open file.  For a reader, the file's bytes from position base to
// base + fill are in buf and the logical position is base + at, with
// 0 <= at <= fill <= BUFSIZE; the descriptor itself stands at base + fill.
// For a writer, base counts the bytes written through the handle.
struct File {
    UCHAR *buf;  // a reader's read-ahead buffer, one of bufs; null for a writer
    dev_t dev;   // the file's identity, from fstat
    ino_t ino;
    SQUAD base;
    SQUAD size;  // a block device's size; fstat gives none
    mode_t mode;
    int fd;
    int why;     // errno of the first failure, 0 while there is none
    SLONG fill;
    SLONG at;
    Kind kind;
    bool used;   // the entry is an open handle
    bool made;   // _openw created the file
    bool both;   // a writer opened with _openrw, which also reads
};

File files[HANDLES];
UCHAR bufs[READERS][BUFSIZE];

bool valid(SSHORT f)
{
    return f >= 0 && f < HANDLES && files[f].used;
}

bool reader(SSHORT f)
{
    return valid(f) && files[f].kind != WRITER;
}

// Remembers a failure of a system call through handle e and gives -1.
// Only the first reason is kept: later failures usually follow from it.
int failed(File &e)
{
    if (e.why == 0)
        e.why = errno != 0 ? errno : EIO;
    return -1;
}

// Closes a descriptor that failed to become a handle, keeping the errno of
// the failure.
SSHORT giveup(int fd)
{
    int e = errno;
    close(fd);
    errno = e;
    return -1;
}

// A read-ahead buffer that no open reader holds, or null when all are held.
UCHAR *freebuffer()
{
    for (UCHAR *buf : bufs) {
        bool held = false;
        for (const File &e : files)
            held = held || (e.used && e.buf == buf);
        if (!held)
            return buf;
    }
    return nullptr;
}

// Takes a fresh descriptor as a handle of the given kind, moving it to 3 or
// above first, or gives it back and fails.
SSHORT adopt(int fd, const struct stat &st, Kind kind)
{
    SSHORT f = 0;
    while (f < HANDLES && files[f].used)
        f++;
    if (f == HANDLES) {
        errno = EMFILE;
        return giveup(fd);
    }
    UCHAR *buf = nullptr;
    if (kind != WRITER) {
        buf = freebuffer();
        if (buf == nullptr) {
            errno = EMFILE;
            return giveup(fd);
        }
    }
    if (fd <= STDERR_FILENO) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (high < 0) {
            // With a descriptor limit of 3 or less there is no number 3 or
            // above at all, which fcntl calls an invalid argument: the
            // cause is that no descriptor is left.
            if (errno == EINVAL)
                errno = EMFILE;
            return giveup(fd);
        }
        close(fd);
        fd = high;
    }
    File &e = files[f];
    e.buf = buf;
    e.used = true;
    e.made = false;
    e.fd = fd;
    e.kind = kind;
    e.why = 0;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.mode = st.st_mode;
    e.base = 0;
    e.size = 0;
    e.fill = 0;
    e.at = 0;
    e.both = false;
    return f;
}

// One read from the descriptor, repeated when a signal interrupts it.  A
// failure is remembered.
ssize_t once(File &e, UCHAR *p, size_t n)
{
    for (;;) {
        ssize_t r = read(e.fd, p, n);
        if (r >= 0)
            return r;
        if (errno != EINTR)
            return failed(e);
    }
}

// Refills the used-up buffer from the descriptor.  The count read, 0 at the
// end of the input, -1 on a failure.
ssize_t refillbuffer(File &e)
{
    ssize_t r = once(e, e.buf, static_cast<size_t>(BUFSIZE));
    if (r > 0) {
        e.base += e.fill;
        e.fill = static_cast<SLONG>(r);
        e.at = 0;
    }
    return r;
}

// A forward seek on input that cannot seek: the bytes passed over are read
// and dropped.  Past the end of the input the position still moves, as a
// seek past the end of a file does.
SQUAD skip(File &e, SLONG d)
{
    SQUAD to = e.base + e.at + d;
    while (to > e.base + e.fill) {
        e.at = e.fill;
        ssize_t r = refillbuffer(e);
        if (r < 0)
            return -1;
        if (r == 0) {
            e.base = to;
            e.fill = 0;
            e.at = 0;
            return to;
        }
    }
    e.at = static_cast<SLONG>(to - e.base);
    return to;
}

// The size of a block device, found by seeking to its end and back to
// the start, where a fresh descriptor stands.
bool devicesize(File &e)
{
    off_t end = lseek(e.fd, 0, SEEK_END);
    if (end < 0 || lseek(e.fd, 0, SEEK_SET) != 0)
        return false;
    e.size = static_cast<SQUAD>(end);
    return true;
}

// The standard streams' files as _keepstreams found them, so that a run
// of many pictures asks the system once.
struct Stream {
    bool open;  // and not a character device
    bool pipe;  // one made by pipe(), which no name leads to but /dev/fd's
    dev_t dev;
    ino_t ino;
};
Stream kept[2];
bool keeping = false;

// The file of standard output (fd 1) or standard error (fd 2), when it is
// one that could be another name of one of the converter's files: open,
// and not a character device, which stores nothing.
bool streamfile(int fd, dev_t &dev, ino_t &ino)
{
    if (keeping) {
        const Stream &k = kept[fd - STDOUT_FILENO];
        dev = k.dev;
        ino = k.ino;
        return k.open;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISCHR(st.st_mode))
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// True when standard stream fd is open on the file with this identity.
bool isstream(int fd, dev_t dev, ino_t ino)
{
    dev_t d;
    ino_t i;
    return streamfile(fd, d, i) && d == dev && i == ino;
}

// Which of standard output and standard error are the file with this
// identity, as SHARES_STDOUT and SHARES_STDERR.
SSHORT streamsof(dev_t dev, ino_t ino)
{
    SSHORT m = 0;
    if (isstream(STDOUT_FILENO, dev, ino))
        m = static_cast<SSHORT>(m | SHARES_STDOUT);
    if (isstream(STDERR_FILENO, dev, ino))
        m = static_cast<SSHORT>(m | SHARES_STDERR);
    return m;
}

}  // namespace

SSHORT _open(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return giveup(fd);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return giveup(fd);
    }
    Kind kind = AHEAD;
    if (!S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) < 0)
        kind = STREAM;
    SSHORT f = adopt(fd, st, kind);
    if (f >= 0 && S_ISBLK(st.st_mode) && !devicesize(files[f])) {
        int e = errno;
        _close(f);
        errno = e;
        return -1;
    }
    return f;
}

namespace {

// _openw, or with fresh true _opennew, or with both true _openrw.
SSHORT openwriter(const char *path, bool fresh, bool both = false)
{
    const int mode = both ? O_RDWR : O_WRONLY;
    // Made new when the name is free, opened as it is when it is not; the
    // two steps tell the two apart, so that only a file made here is ever
    // removed again.
    const char *name = path;
    bool made = true;
    int fd = open(name, mode | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && !fresh) {
        made = false;
        fd = open(name, mode | O_NOCTTY | O_CLOEXEC);
        // A symbolic link whose file is not there yet: followed to the
        // name it leads to, which is made, as the shell's > does.
        static char target[PATH_MAX];
        if (fd < 0 && errno == ENOENT && _resolve(path, target, sizeof target) &&
            strcmp(target, path) != 0) {
            name = target;
            made = true;
            fd = open(name, mode | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        }
    }
    if (fd < 0)
        return -1;
    struct stat st;
    SSHORT f = -1;
    if (fstat(fd, &st) == 0)
        f = adopt(fd, st, WRITER);
    else
        giveup(fd);
    if (f < 0) {
        int e = errno;
        if (made)
            unlink(name);
        errno = e;
        return -1;
    }
    files[f].made = made;
    files[f].both = both;
    return f;
}

}  // namespace

SSHORT _openw(const char *path)
{
    return openwriter(path, false);
}

SSHORT _openrw(const char *path)
{
    return openwriter(path, false, true);
}

SSHORT _opennew(const char *path)
{
    return openwriter(path, true);
}

SSHORT _discard(SSHORT f, const char *path)
{
    if (!valid(f)) {
        errno = EBADF;
        return -1;
    }
    // What _openw made is the file the name leads to.  The name is checked
    // while the file is still open, so that its inode cannot have gone to
    // another file in between.
    static char target[PATH_MAX];
    const char *name = _resolve(path, target, sizeof target) ? target : path;
    struct stat st;
    bool remove = files[f].made && lstat(name, &st) == 0 && st.st_dev == files[f].dev &&
                  st.st_ino == files[f].ino;
    SSHORT r = _close(f);
    if (remove && unlink(name) != 0)
        r = -1;
    return r;
}

bool _resolve(const char *path, char *out, SSHORT n)
{
    // The kernel's own limit on links in a row.
    const int MAXLINKS = 40;
    static char link[PATH_MAX];
    struct stat st;
    if (strlen(path) >= static_cast<size_t>(n))
        return false;
    // A name that leads to a file: the system's own resolution, which also
    // knows /proc's links to descriptors; a pipe's or a device's name stays
    // as it is, to be opened as it is.
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode) || realpath(path, link) == nullptr ||
            strlen(link) >= static_cast<size_t>(n))
            strcpy(out, path);
        else
            strcpy(out, link);
        return true;
    }
    // A name that leads nowhere yet: its links followed by hand, up to the
    // name that is not there.
    strcpy(out, path);
    for (int i = 0; i < MAXLINKS; i++) {
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        ssize_t k = readlink(out, link, sizeof link - 1);
        if (k < 0)
            return false;
        link[k] = '\0';
        // A relative link is relative to the folder that holds it.
        const char *slash = link[0] == '/' ? nullptr : strrchr(out, '/');
        size_t dir = slash != nullptr ? static_cast<size_t>(slash - out) + 1 : 0;
        if (dir + static_cast<size_t>(k) >= static_cast<size_t>(n))
            return false;
        memcpy(out + dir, link, static_cast<size_t>(k) + 1);
    }
    return false;
}

SSHORT _remove(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

SSHORT _rename(const char *from, const char *to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

SSHORT _trunc(SSHORT f)
{
    if (!valid(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    if (!S_ISREG(e.mode))
        return 0;
    // A file that _openw has just made is empty and is left alone:
    // truncating it changes nothing, and some file systems (ext4) start
    // writing a file back when a file truncated to zero is closed.
    if (e.made)
        return 0;
    return ftruncate(e.fd, 0) == 0 ? 0 : -1;
}

SSHORT _shares(SSHORT f, const SSHORT *g, SSHORT n)
{
    if (!valid(f))
        return -1;
    const File &e = files[f];
    // Nothing written to a character device is kept, so two names of one
    // lose nothing; a file, a FIFO or a block device would mix the streams.
    if (S_ISCHR(e.mode))
        return 0;
    SSHORT m = streamsof(e.dev, e.ino);
    for (SSHORT i = 0; i < n && i < 8; i++)
        if (valid(g[i]) && files[g[i]].dev == e.dev && files[g[i]].ino == e.ino)
            m = static_cast<SSHORT>(m | SHARES_HANDLE << i);
    return m;
}

SLONG _read(SSHORT f, void *b, USHORT n)
{
    if (!reader(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    UCHAR *p = static_cast<UCHAR *>(b);
    UCHAR *buf = e.buf;
    // The common case first: everything asked for is in the buffer.
    if (n <= e.fill - e.at) {
        if (n == 1)
            *p = buf[e.at];
        else
            memcpy(p, buf + e.at, n);
        e.at += n;
        return n;
    }
    SLONG got = 0;
    for (;;) {
        SLONG k = e.fill - e.at;
        if (k > n - got)
            k = n - got;
        memcpy(p + got, buf + e.at, static_cast<size_t>(k));
        e.at += k;
        got += k;
        if (got == n)
            return got;
        // The buffer is used up: refill it from its end.
        ssize_t r = refillbuffer(e);
        if (r == 0)
            return got;
        if (r < 0)
            return got > 0 ? got : -1;
    }
}

namespace {

// Writes n bytes through writer e: at position at, or with at -1 where
// the descriptor stands.  The count written; a failure is remembered.
SLONG putall(File &e, const UCHAR *p, SLONG n, SQUAD at)
{
    SLONG put = 0;
    while (put < n) {
        size_t k = static_cast<size_t>(n - put);
        ssize_t r = at < 0 ? write(e.fd, p + put, k)
                           : pwrite(e.fd, p + put, k, static_cast<off_t>(at + put));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            // write gives 0 only when it cannot go on, and then no errno.
            if (r == 0)
                errno = EIO;
            failed(e);
            break;
        }
        put += static_cast<SLONG>(r);
    }
    return put;
}

// The writer f, or null after EBADF for anything else (or a bad count).
File *writer(SSHORT f, SLONG n)
{
    if (!valid(f) || files[f].kind != WRITER || n < 0) {
        errno = EBADF;
        return nullptr;
    }
    return &files[f];
}

}  // namespace

SLONG _write(SSHORT f, const void *b, SLONG n)
{
    File *e = writer(f, n);
    if (e == nullptr)
        return -1;
    SLONG put = putall(*e, static_cast<const UCHAR *>(b), n, -1);
    e->base += put;
    return put > 0 || n == 0 ? put : -1;
}

SLONG _pwrite(SSHORT f, const void *b, SLONG n, SQUAD at)
{
    File *e = writer(f, at < 0 ? -1 : n);
    if (e == nullptr)
        return -1;
    SLONG put = putall(*e, static_cast<const UCHAR *>(b), n, at);
    if (at + put > e->base)
        e->base = at + put;
    return put > 0 || n == 0 ? put : -1;
}

void _reserve(SSHORT f, SQUAD at, SQUAD n)
{
    File *e = writer(f, at < 0 || n <= 0 ? -1 : 0);
    if (e == nullptr || !S_ISREG(e->mode))
        return;
    int keep = errno;
    (void)fallocate(e->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n));
    errno = keep;
}

SSHORT _cut(SSHORT f, SQUAD n)
{
    File *e = writer(f, n < 0 ? -1 : 0);
    if (e == nullptr)
        return -1;
    if (e->base <= n)
        return 0;
    if (ftruncate(e->fd, static_cast<off_t>(n)) != 0)
        return static_cast<SSHORT>(failed(*e));
    // _write goes on where the file now ends.
    if (!e->both && lseek(e->fd, static_cast<off_t>(n), SEEK_SET) < 0)
        return static_cast<SSHORT>(failed(*e));
    e->base = n;
    return 0;
}

bool _readback(SSHORT f)
{
    if (!valid(f))
        return false;
    const File &w = files[f];
    SSHORT k = 0;
    while (k < HANDLES && !(files[k].used && files[k].kind != WRITER && files[k].dev == w.dev &&
                            files[k].ino == w.ino))
        k++;
    return k < HANDLES;
}

namespace {

// What a caught signal cuts: the descriptor (-1 for none) and the length,
// which is one of two, each written before `which` points at it, so that
// a signal between the two never finds half a 64-bit value.
volatile sig_atomic_t cutfd = -1;
volatile sig_atomic_t which = 0;
volatile SQUAD cutlength[2] = {0, 0};
bool handling = false;

// The signal's handler, installed once with its action reset to the
// default and the signal not blocked while it runs (SA_RESETHAND,
// SA_NODEFER): the file cut, the signal raised again, which ends the run.
// Process 1 of a PID namespace outlives a signal it raises itself with
// the default action: it ends as that signal would have.
void cutandend(int sig)
{
    const int fd = cutfd;
    if (fd >= 0) {
        // Nothing is left to do when the cut fails: the run ends all the same.
        const int failed = ftruncate(fd, static_cast<off_t>(cutlength[which]));
        (void)failed;
    }
    (void)raise(sig);
    _exit(128 + sig);
}

// Installs cutandend for each of the signals that the run does not
// ignore: nohup's SIGHUP, a background job's SIGINT stay ignored.
void catchsignals()
{
    handling = true;
    const int caught[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : caught) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = cutandend;
        // The other signals wait while the file is cut; this one, raised
        // again, must not.
        sigfillset(&act.sa_mask);
        sigdelset(&act.sa_mask, sig);
        act.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        (void)sigaction(sig, &act, nullptr);
    }
}

}  // namespace

void _cutwhenkilled(SSHORT f, SQUAD n)
{
    if (!valid(f) || files[f].kind != WRITER) {
        cutfd = -1;
        return;
    }
    if (!handling)
        catchsignals();
    int next = 1 - which;
    cutlength[next] = n;
    which = next;
    cutfd = files[f].fd;
}

SLONG _pread(SSHORT f, void *b, SLONG n, SQUAD at)
{
    File *w = writer(f, at < 0 ? -1 : n);
    if (w == nullptr || !w->both) {
        errno = EBADF;
        return -1;
    }
    File &e = *w;
    UCHAR *p = static_cast<UCHAR *>(b);
    SLONG got = 0;
    while (got < n) {
        ssize_t r = pread(e.fd, p + got, static_cast<size_t>(n - got),
                          static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return got > 0 ? got : failed(e);
        if (r == 0)
            break;
        got += static_cast<SLONG>(r);
    }
    return got;
}

SQUAD _written(SSHORT f)
{
    if (!valid(f) || files[f].kind != WRITER) {
        errno = EBADF;
        return -1;
    }
    return files[f].base;
}

SQUAD _lseek(SSHORT f, SLONG d)
{
    if (!reader(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    SQUAD to = e.base + e.at + d;
    // Before the start of the file: refused, the position stays.
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    if (to >= e.base && to <= e.base + e.fill) {
        e.at = static_cast<SLONG>(to - e.base);
        return to;
    }
    if (e.kind == STREAM) {
        if (to < e.base) {
            errno = ESPIPE;
            return -1;
        }
        return skip(e, d);
    }
    // Outside the buffer: empty it and move the descriptor there.
    off_t r = lseek(e.fd, static_cast<off_t>(to), SEEK_SET);
    if (r < 0)
        return failed(e);
    e.base = static_cast<SQUAD>(r);
    e.fill = 0;
    e.at = 0;
    return e.base;
}

SSHORT _drop(SSHORT f)
{
    if (!reader(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    if (e.kind != AHEAD || e.at == e.fill)
        return 0;
    off_t r = lseek(e.fd, static_cast<off_t>(e.base + e.at), SEEK_SET);
    if (r < 0)
        return static_cast<SSHORT>(failed(e));
    e.base = static_cast<SQUAD>(r);
    e.fill = 0;
    e.at = 0;
    return 0;
}

SSHORT _eof(SSHORT f)
{
    if (!reader(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    if (e.kind == STREAM) {
        if (e.at < e.fill)
            return 0;
        ssize_t r = refillbuffer(e);
        return static_cast<SSHORT>(r > 0 ? 0 : r == 0 ? 1 : -1);
    }
    SQUAD size = e.size;
    if (!S_ISBLK(e.mode)) {
        // A file may grow while it is read: its size now.
        struct stat st;
        if (fstat(e.fd, &st) != 0)
            return static_cast<SSHORT>(failed(e));
        size = static_cast<SQUAD>(st.st_size);
    }
    return static_cast<SSHORT>(e.base + e.at >= size ? 1 : 0);
}

SSHORT _close(SSHORT f)
{
    if (!valid(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    int fd = e.fd;
    // A signal no longer cuts a file once it is closed: its descriptor
    // may soon be another file's.
    if (cutfd == fd)
        cutfd = -1;
    e.used = false;
    e.fill = 0;
    e.at = 0;
    if (close(fd) != 0)
        return static_cast<SSHORT>(failed(e));
    return 0;
}

SSHORT _ioerr(SSHORT f)
{
    return static_cast<SSHORT>(f < 0 || f >= HANDLES || files[f].why != 0);
}

int _why(SSHORT f)
{
    return f >= 0 && f < HANDLES ? files[f].why : 0;
}

namespace {

void identify(const struct stat &st, fileid &id)
{
    id.dev = static_cast<UQUAD>(st.st_dev);
    id.ino = static_cast<UQUAD>(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.device = S_ISCHR(st.st_mode);
}

}  // namespace

SSHORT _nameshares(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISCHR(st.st_mode))
        return 0;
    return streamsof(st.st_dev, st.st_ino);
}

bool _streamsarefiles()
{
    if (keeping)
        return (kept[0].open && !kept[0].pipe) || (kept[1].open && !kept[1].pipe);
    dev_t d;
    ino_t i;
    return streamfile(STDOUT_FILENO, d, i) || streamfile(STDERR_FILENO, d, i);
}

void _keepstreams()
{
    // A pipe made by pipe() (a shell's |) has no name but /dev/stdout and
    // the like, so no report line can land in a picture's file through it:
    // it lives on the pipes' own file system, which a fresh pipe shows.  A
    // named FIFO does not.
    struct stat pipes;
    bool known = false;
    int p[2];
    if (pipe(p) == 0) {
        known = fstat(p[0], &pipes) == 0;
        close(p[0]);
        close(p[1]);
    }
    keeping = false;
    for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; fd++) {
        Stream &k = kept[fd - STDOUT_FILENO];
        k.open = streamfile(fd, k.dev, k.ino);
        struct stat st;
        k.pipe = k.open && known && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
                 st.st_dev == pipes.st_dev;
    }
    keeping = true;
}

SSHORT _fileid(SSHORT f, fileid &id)
{
    if (!valid(f))
        return -1;
    const File &e = files[f];
    id.dev = static_cast<UQUAD>(e.dev);
    id.ino = static_cast<UQUAD>(e.ino);
    id.regular = S_ISREG(e.mode);
    id.folder = S_ISDIR(e.mode);
    id.device = S_ISCHR(e.mode);
    return 0;
}

SSHORT _pathid(const char *path, fileid &id)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    identify(st, id);
    return 0;
}

SSHORT _idshares(const fileid &id)
{
    if (id.device)
        return 0;
    return streamsof(static_cast<dev_t>(id.dev), static_cast<ino_t>(id.ino));
}

bool _made(SSHORT f)
{
    return valid(f) && files[f].made;
}

// A write, not a read, makes the fault give memory of the process's own
// (a read maps the shared page of zeros); mincore then tells whether the
// one fault brought in the rest.
bool _largepages(void *b, SQUAD n)
{
    static unsigned char in[LARGEPAGE / 4096];
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || n <= 0 || n > static_cast<SQUAD>(sizeof in) * page)
        return false;
    int keep = errno;
#ifdef MADV_HUGEPAGE
    (void)madvise(b, static_cast<size_t>(n), MADV_HUGEPAGE);
#endif
    *static_cast<volatile unsigned char *>(b) = 0;
    bool all = mincore(b, static_cast<size_t>(n), in) == 0;
    for (SQUAD i = 0; all && i < (n + page - 1) / page; i++)
        all = (in[i] & 1) != 0;
    errno = keep;
    return all;
}

}  // namespace hio
