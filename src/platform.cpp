// Handle I/O over POSIX file descriptors.  A handle is the descriptor
// itself; the layer adds only what plain descriptors lack: whole-count
// block transfers, refusal of directories, a remembered write error, and a
// read-ahead buffer for input files.
//
// Read-ahead.  The converter reads its input in small pieces: a one-byte
// read for every sub-block length byte and a block read of at most 255 bytes
// for its data, so a direct system call for each would cost two calls per
// 256 bytes of picture.  One handle at a time, an ordinary file opened with
// _open, owns a 64 KiB buffer filled by large reads; block reads, single-byte
// reads, relative seeks and the end-of-file test on that handle are served
// from it.  Every result is the one the direct calls would give: the position
// a caller sees is the buffer's logical position, not the descriptor's, and
// when another handle takes the buffer over, the descriptor of the old owner
// is first moved to that logical position.  A write or a truncation through
// another handle to the same file empties the buffer, so that later reads
// see the change as direct calls would.  Pipes, devices and files made with
// _creat never use the buffer, so writes always go straight through.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hio {

namespace {

// Handles are limited to the descriptors this table can follow.
const int HMAX = 1024;

// Nonzero for a handle whose writes or close have failed.
UCHAR bad[HMAX];

// Nonzero for a handle opened with _open on an ordinary file: one that may
// read ahead, since its size is known and relative seeks cannot fail on it.
UCHAR ahead[HMAX];

// The file behind each handle, so that a write through one handle to the
// file another handle reads ahead of can empty that handle's buffer.
dev_t dev[HMAX];
ino_t ino[HMAX];

// The read-ahead buffer and its owner.  While owner is a handle, the file's
// bytes from position base to base + fill are in buf, and the handle's
// logical position is base + at; the descriptor itself stands at
// base + fill.  owner is -1 when no handle holds the buffer.
const SLONG BUFSIZE = 65536;
UCHAR buf[BUFSIZE];
SSHORT owner = -1;
SQUAD base = 0;
SLONG fill = 0;
SLONG at = 0;

// Gives up the buffer: the owner's descriptor goes back to the logical
// position, so that direct calls on it continue where the reader stands.
void release()
{
    if (owner < 0)
        return;
    if (at != fill)
        lseek(owner, static_cast<off_t>(base + at), SEEK_SET);
    owner = -1;
}

// Makes f the owner of the buffer, empty at f's current position.  False
// when f cannot have it; f is then served by direct calls.
bool claim(SSHORT f)
{
    if (owner == f)
        return true;
    if (!ahead[f])
        return false;
    release();
    off_t pos = lseek(f, 0, SEEK_CUR);
    if (pos < 0)
        return false;
    owner = f;
    base = static_cast<SQUAD>(pos);
    fill = 0;
    at = 0;
    return true;
}

// True when handle f reaches the file whose bytes the buffer holds.
bool aliases(SSHORT f)
{
    return owner >= 0 && dev[f] == dev[owner] && ino[f] == ino[owner];
}

// Takes a fresh descriptor as a handle, or gives it back and fails.  st is
// what fstat said of the descriptor.
SSHORT adopt(int fd, const struct stat &st, bool readahead)
{
    if (fd >= HMAX) {
        close(fd);
        return -1;
    }
    bad[fd] = 0;
    ahead[fd] = readahead ? 1 : 0;
    dev[fd] = st.st_dev;
    ino[fd] = st.st_ino;
    return static_cast<SSHORT>(fd);
}

bool valid(SSHORT f)
{
    return f >= 0 && f < HMAX;
}

// The direct block read: keeps reading after a short count, since a file
// read may return fewer bytes than asked for without being at its end (a
// signal, a pipe), so that a short result always means the end of the input.
SLONG direct(SSHORT f, UCHAR *p, USHORT n)
{
    SLONG got = 0;
    while (got < n) {
        ssize_t r = read(f, p + got, static_cast<size_t>(n - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got > 0 ? got : -1;
        }
        got += static_cast<SLONG>(r);
    }
    return got;
}

}  // namespace

SSHORT _open(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return adopt(fd, st, S_ISREG(st.st_mode));
}

SSHORT _creat(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
    if (fd < 0)
        return -1;
    // Should fstat fail, the handle gets an identity no file has (inode 0)
    // and is simply never taken for the file being read ahead.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        st.st_dev = 0;
        st.st_ino = 0;
    }
    SSHORT f = adopt(fd, st, false);
    // Truncating the file being read ahead makes the buffer stale.
    if (f >= 0 && aliases(f))
        release();
    return f;
}

SLONG _read(SSHORT f, void *b, USHORT n)
{
    if (!valid(f))
        return -1;
    UCHAR *p = static_cast<UCHAR *>(b);
    // The common case first: everything asked for is in the buffer.
    if (f == owner && n <= fill - at) {
        if (n == 1)
            *p = buf[at];
        else
            memcpy(p, buf + at, n);
        at += n;
        return n;
    }
    if (!claim(f))
        return direct(f, p, n);

    SLONG got = 0;
    for (;;) {
        SLONG k = fill - at;
        if (k > n - got)
            k = n - got;
        memcpy(p + got, buf + at, static_cast<size_t>(k));
        at += k;
        got += k;
        if (got == n)
            return got;
        // The buffer is used up: refill it from its end.
        ssize_t r = read(f, buf, static_cast<size_t>(BUFSIZE));
        if (r == 0)
            return got;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got > 0 ? got : -1;
        }
        base += fill;
        fill = static_cast<SLONG>(r);
        at = 0;
    }
}

SLONG _write(SSHORT f, const void *b, SLONG n)
{
    if (!valid(f) || n < 0)
        return -1;
    // The file being read ahead changes: what the buffer holds goes stale.
    if (aliases(f))
        release();
    const UCHAR *p = static_cast<const UCHAR *>(b);
    SLONG put = 0;
    while (put < n) {
        ssize_t r = write(f, p + put, static_cast<size_t>(n - put));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            bad[f] = 1;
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
    if (f == owner) {
        SQUAD to = base + at + d;
        // Before the start of the file: refused, the position stays.
        if (to < 0)
            return -1;
        if (to >= base && to <= base + fill) {
            at = static_cast<SLONG>(to - base);
            return to;
        }
        // Outside the buffer: empty it and move the descriptor there.
        off_t r = lseek(f, static_cast<off_t>(to), SEEK_SET);
        if (r < 0)
            return -1;
        base = static_cast<SQUAD>(r);
        fill = 0;
        at = 0;
        return base;
    }
    off_t r = lseek(f, static_cast<off_t>(d), SEEK_CUR);
    return r < 0 ? -1 : static_cast<SQUAD>(r);
}

SSHORT _eof(SSHORT f)
{
    if (!valid(f))
        return -1;
    struct stat st;
    SQUAD pos;
    if (f == owner) {
        pos = base + at;
    } else {
        off_t r = lseek(f, 0, SEEK_CUR);
        if (r < 0)
            return -1;
        pos = static_cast<SQUAD>(r);
    }
    if (fstat(f, &st) != 0)
        return -1;
    return pos >= st.st_size ? 1 : 0;
}

SSHORT _close(SSHORT f)
{
    if (!valid(f))
        return -1;
    if (f == owner)
        owner = -1;
    ahead[f] = 0;
    if (close(f) != 0) {
        bad[f] = 1;
        return -1;
    }
    return 0;
}

SSHORT _ioerr(SSHORT f)
{
    return static_cast<SSHORT>(valid(f) ? bad[f] : 1);
}

}  // namespace hio
