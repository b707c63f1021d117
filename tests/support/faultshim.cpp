// A library preloaded into the converter (LD_PRELOAD) that makes the system
// fail as failing hardware does, for the tests of read errors and failing
// closes.  Both faults are set in the environment:
//
//   MORVELT_FAIL_READ_AT=N  a file whose name ends in ".gif" has a bad spot
//                           at byte offset N: a read that starts before N
//                           returns the bytes before it, and every read from
//                           N on fails with EIO.
//   MORVELT_FAIL_CLOSE=1    closing a file whose name ends in ".dat" closes
//                           it and then reports EIO, as a delayed write
//                           error on a network file system does.
//
// Everything else passes through to the C library unchanged.
//
// The shim defines read() itself, so the C library's fortified inline
// wrapper of it must not be in sight: a hardened build's _FORTIFY_SOURCE
// would otherwise make this a second definition of read.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// True when descriptor fd is open on a file whose name ends in tail.
bool named(int fd, const char *tail)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return false;
    path[n] = '\0';
    size_t k = strlen(tail);
    return static_cast<size_t>(n) >= k && strcmp(path + n - k, tail) == 0;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    const char *at = getenv("MORVELT_FAIL_READ_AT");
    if (at && named(fd, ".gif")) {
        off_t bad = static_cast<off_t>(atoll(at));
        off_t pos = lseek(fd, 0, SEEK_CUR);
        if (pos >= bad) {
            errno = EIO;
            return -1;
        }
        if (pos >= 0 && static_cast<off_t>(n) > bad - pos)
            n = static_cast<size_t>(bad - pos);
    }
    return real(fd, buf, n);
}

extern "C" int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    bool fail = getenv("MORVELT_FAIL_CLOSE") && named(fd, ".dat");
    int r = real(fd);
    if (r == 0 && fail) {
        errno = EIO;
        return -1;
    }
    return r;
}
