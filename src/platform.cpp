// Handle I/O over POSIX file descriptors.  A handle is the descriptor
// itself; the layer adds only what plain descriptors lack: whole-count
// block transfers, refusal of directories, and a remembered write error.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hio {

namespace {

// Handles are limited to the descriptors this table can follow.
const int HMAX = 1024;

// Nonzero for a handle whose writes or close have failed.
UCHAR bad[HMAX];

// Takes a fresh descriptor as a handle, or gives it back and fails.
SSHORT adopt(int fd)
{
    if (fd < 0)
        return -1;
    if (fd >= HMAX) {
        close(fd);
        return -1;
    }
    bad[fd] = 0;
    return static_cast<SSHORT>(fd);
}

bool valid(SSHORT f)
{
    return f >= 0 && f < HMAX;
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
    return adopt(fd);
}

SSHORT _creat(const char *path)
{
    return adopt(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666));
}

SLONG _read(SSHORT f, void *b, USHORT n)
{
    if (!valid(f))
        return -1;
    // A file read may return fewer bytes than asked for without being at
    // its end (a signal, a pipe); keep reading so that a short count always
    // means the end of the input.
    UCHAR *p = static_cast<UCHAR *>(b);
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

SLONG _write(SSHORT f, const void *b, USHORT n)
{
    if (!valid(f))
        return -1;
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
    off_t r = lseek(f, static_cast<off_t>(d), SEEK_CUR);
    return r < 0 ? -1 : static_cast<SQUAD>(r);
}

SSHORT _eof(SSHORT f)
{
    if (!valid(f))
        return -1;
    struct stat st;
    off_t pos = lseek(f, 0, SEEK_CUR);
    if (pos < 0 || fstat(f, &st) != 0)
        return -1;
    return pos >= st.st_size ? 1 : 0;
}

SSHORT _close(SSHORT f)
{
    if (!valid(f))
        return -1;
    if (close(f) != 0) {
        bad[f] = 1;
        return -1;
    }
    return 0;
}

SSHORT _ioerr(SSHORT f)
{
    return valid(f) ? bad[f] : 1;
}

}  // namespace hio
