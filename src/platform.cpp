// Handle I/O over POSIX file descriptors.  A handle indexes a table of open
// files; each entry holds the descriptor and what the layer adds to plain
// descriptors: whole-count block transfers, refusal of directories, a
// remembered I/O error, and a read-ahead buffer for input.
//
// Descriptors.  A descriptor the system gives below 3 is moved to 3 or
// above before it becomes a handle.  With standard input and output closed,
// the input would otherwise open as descriptor 0 and the output as 1, and
// the report printed on standard output would land in the DAT file.
//
// Read-ahead.  The converter reads its input in small pieces: a one-byte
// read for every sub-block length byte and a block read of at most 255 bytes
// for its data, so a direct system call for each would cost two calls per
// 256 bytes of picture.  Every handle opened with _open on an ordinary file
// or on input that cannot seek has a 64 KiB buffer filled by large reads;
// block reads, single-byte reads, relative seeks and the end-of-file test on
// that handle are served from it.  Every result is the one the direct calls
// would give: the position a caller sees is the buffer's logical position,
// not the descriptor's.  A write or a truncation through another handle to
// an ordinary file that is being read ahead empties that reader's buffer,
// and its descriptor goes back to the logical position, so that later reads
// see the change as direct calls would.  Handles for writing never use the
// buffer, so writes always go straight through.
//
// Input that cannot seek.  A pipe or FIFO has no size and refuses lseek, so
// a forward seek reads the bytes it passes over into the buffer and drops
// them, and the end-of-file test reads ahead into the buffer: the walk over
// a pipe gives the same results as over a file with the same bytes.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hio {

namespace {

// How the layer reads a handle.
enum Kind : UCHAR {
    DIRECT,    // plain calls: files for writing, devices that can seek
    AHEAD,     // an ordinary file read ahead; seeks and the size are the system's
    STREAM     // input that cannot seek, read ahead; seeks read, the end is read ahead
};

const SLONG BUFSIZE = 65536;

// One open file.  While the buffer is in use, the file's bytes from
// position base to base + fill are in buf and the logical position is
// base + at; the descriptor itself stands at base + fill.
struct File {
    dev_t dev;   // the file's identity, from fstat
    ino_t ino;
    SQUAD base;
    int fd;
    SLONG fill;
    SLONG at;
    Kind kind;
    bool used;   // the entry is an open handle
    UCHAR bad;   // a read, write or close has failed
    bool regular;
};

File files[HANDLES];
UCHAR bufs[HANDLES][BUFSIZE];

bool valid(SSHORT f)
{
    return f >= 0 && f < HANDLES && files[f].used;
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
    if (fd <= STDERR_FILENO) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (high < 0)
            return giveup(fd);
        close(fd);
        fd = high;
    }
    File &e = files[f];
    e.used = true;
    e.fd = fd;
    e.kind = kind;
    e.bad = 0;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.regular = S_ISREG(st.st_mode);
    e.base = 0;
    e.fill = 0;
    e.at = 0;
    return f;
}

// Empties the buffer of every handle other than f that reads ahead of the
// ordinary file of handle f, which is about to change; each descriptor goes
// back to its logical position.
void forget(SSHORT f)
{
    const File &w = files[f];
    if (!w.regular)
        return;
    for (SSHORT g = 0; g < HANDLES; g++) {
        File &e = files[g];
        if (g == f || !e.used || e.kind != AHEAD || e.dev != w.dev || e.ino != w.ino)
            continue;
        if (e.at != e.fill)
            lseek(e.fd, static_cast<off_t>(e.base + e.at), SEEK_SET);
        e.base += e.at;
        e.fill = 0;
        e.at = 0;
    }
}

// One read from the descriptor, repeated when a signal interrupts it.  A
// failure is remembered.
ssize_t once(File &e, UCHAR *p, size_t n)
{
    for (;;) {
        ssize_t r = read(e.fd, p, n);
        if (r >= 0 || errno != EINTR) {
            if (r < 0)
                e.bad = 1;
            return r;
        }
    }
}

// Refills the empty buffer from the descriptor.  The count read, 0 at the
// end of the input, -1 on a failure.
ssize_t refill(File &e, UCHAR *buf)
{
    ssize_t r = once(e, buf, static_cast<size_t>(BUFSIZE));
    if (r > 0) {
        e.base += e.fill;
        e.fill = static_cast<SLONG>(r);
        e.at = 0;
    }
    return r;
}

// The direct block read: keeps reading after a short count, since a read
// may return fewer bytes than asked for without being at the end (a
// signal, a device), so that a short result always means the end of the
// input or a failure.
SLONG direct(File &e, UCHAR *p, USHORT n)
{
    SLONG got = 0;
    while (got < n) {
        ssize_t r = once(e, p + got, static_cast<size_t>(n - got));
        if (r == 0)
            break;
        if (r < 0)
            return got > 0 ? got : -1;
        got += static_cast<SLONG>(r);
    }
    return got;
}

// A forward seek on input that cannot seek: the bytes passed over are read
// and dropped.  Past the end of the input the position still moves, as a
// seek past the end of a file does.
SQUAD skip(File &e, UCHAR *buf, SLONG d)
{
    SQUAD to = e.base + e.at + d;
    while (to > e.base + e.fill) {
        e.at = e.fill;
        ssize_t r = refill(e, buf);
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
    Kind kind = DIRECT;
    if (S_ISREG(st.st_mode))
        kind = AHEAD;
    else if (lseek(fd, 0, SEEK_CUR) < 0)
        kind = STREAM;
    return adopt(fd, st, kind);
}

SSHORT _openw(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return giveup(fd);
    return adopt(fd, st, DIRECT);
}

SSHORT _trunc(SSHORT f)
{
    if (!valid(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    if (!e.regular)
        return 0;
    // The file being read ahead through another handle changes.
    forget(f);
    return ftruncate(e.fd, 0) == 0 ? 0 : -1;
}

SSHORT _creat(const char *path)
{
    SSHORT f = _openw(path);
    if (f >= 0 && _trunc(f) != 0) {
        int e = errno;
        _close(f);
        errno = e;
        return -1;
    }
    return f;
}

SSHORT _same(SSHORT f, SSHORT g)
{
    if (!valid(f) || !valid(g))
        return -1;
    return static_cast<SSHORT>(files[f].dev == files[g].dev && files[f].ino == files[g].ino);
}

SSHORT _isstdout(SSHORT f)
{
    if (!valid(f))
        return -1;
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0)
        return 0;
    return static_cast<SSHORT>(files[f].dev == st.st_dev && files[f].ino == st.st_ino);
}

SLONG _read(SSHORT f, void *b, USHORT n)
{
    if (!valid(f))
        return -1;
    File &e = files[f];
    UCHAR *p = static_cast<UCHAR *>(b);
    UCHAR *buf = bufs[f];
    // The common case first: everything asked for is in the buffer.
    if (n <= e.fill - e.at) {
        if (n == 1)
            *p = buf[e.at];
        else
            memcpy(p, buf + e.at, n);
        e.at += n;
        return n;
    }
    if (e.kind == DIRECT)
        return direct(e, p, n);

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
        ssize_t r = refill(e, buf);
        if (r == 0)
            return got;
        if (r < 0)
            return got > 0 ? got : -1;
    }
}

SLONG _write(SSHORT f, const void *b, SLONG n)
{
    if (!valid(f) || n < 0)
        return -1;
    File &e = files[f];
    // A file being read ahead through another handle changes.
    forget(f);
    const UCHAR *p = static_cast<const UCHAR *>(b);
    SLONG put = 0;
    while (put < n) {
        ssize_t r = write(e.fd, p + put, static_cast<size_t>(n - put));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            e.bad = 1;
            return put > 0 ? put : -1;
        }
        put += static_cast<SLONG>(r);
    }
    return put;
}

SQUAD _lseek(SSHORT f, SLONG d)
{
    if (!valid(f))
        return -1;
    File &e = files[f];
    if (e.kind == DIRECT) {
        off_t r = lseek(e.fd, static_cast<off_t>(d), SEEK_CUR);
        return r < 0 ? -1 : static_cast<SQUAD>(r);
    }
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
        return skip(e, bufs[f], d);
    }
    // Outside the buffer: empty it and move the descriptor there.
    off_t r = lseek(e.fd, static_cast<off_t>(to), SEEK_SET);
    if (r < 0)
        return -1;
    e.base = static_cast<SQUAD>(r);
    e.fill = 0;
    e.at = 0;
    return e.base;
}

SSHORT _eof(SSHORT f)
{
    if (!valid(f))
        return -1;
    File &e = files[f];
    if (e.kind == STREAM) {
        if (e.at < e.fill)
            return 0;
        ssize_t r = refill(e, bufs[f]);
        return static_cast<SSHORT>(r > 0 ? 0 : r == 0 ? 1 : -1);
    }
    SQUAD pos;
    if (e.kind == AHEAD) {
        pos = e.base + e.at;
    } else {
        off_t r = lseek(e.fd, 0, SEEK_CUR);
        if (r < 0)
            return -1;
        pos = static_cast<SQUAD>(r);
    }
    struct stat st;
    if (fstat(e.fd, &st) != 0)
        return -1;
    return pos >= st.st_size ? 1 : 0;
}

SSHORT _close(SSHORT f)
{
    if (!valid(f)) {
        errno = EBADF;
        return -1;
    }
    File &e = files[f];
    int fd = e.fd;
    e.used = false;
    e.fill = 0;
    e.at = 0;
    if (close(fd) != 0) {
        e.bad = 1;
        return -1;
    }
    return 0;
}

SSHORT _ioerr(SSHORT f)
{
    return static_cast<SSHORT>(f >= 0 && f < HANDLES ? files[f].bad : 1);
}

}  // namespace hio
