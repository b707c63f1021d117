// A library preloaded into the converter (LD_PRELOAD) that makes the system
// fail as failing hardware does, for the tests of failing reads, seeks,
// status calls, writes and closes.  The faults are set in the environment:
//
//   MORVELT_FAIL_READ_AT=N  a file whose name ends in ".gif" has a bad spot
//                           at byte offset N: a read that starts before N
//                           returns the bytes before it, and every read from
//                           N on fails with EIO.  On a pipe or FIFO, whose
//                           descriptor has no offset, N counts the bytes
//                           read from it so far.
//   MORVELT_FAIL_READBACK_AT=N  the same bad spot at offset N of a file
//                           whose name ends in ".dat", for a DAT file that
//                           is read back.
//   MORVELT_FAIL_READ_ONCE=1  with MORVELT_FAIL_READ_AT, the bad spot
//                           fails one read, and every read after it works,
//                           as a disk that retries does.
//   MORVELT_FAIL_PREAD=E    every pread of a ".dat" file (the canvas of
//                           --screens read back) fails with errno E.
//   MORVELT_LOG_DAT=FILE    each write, pwrite and pread on a ".dat" file
//                           appends a line to FILE ("write", "pwrite",
//                           "pread"): how often a run touches its DAT file.
//   MORVELT_FAIL_SEEK=1     every lseek on a ".gif" file fails with EIO.
//   MORVELT_FAIL_FSTAT=1    fstat on a ".gif" file fails with EIO once its
//                           offset is past the start (the open's own fstat
//                           at offset 0 passes).
//   MORVELT_FAIL_WRITE=E    every write to a ".dat" file fails with errno E
//                           (a number: ENOSPC, EFBIG, EPIPE, ...); with 0
//                           it returns 0, writing nothing.  With E,F the
//                           first such write fails with E and every later
//                           one with F.
//   MORVELT_FAIL_WRITE_TAIL=TAIL  the writes that fail are those to a file
//                           whose name ends in TAIL (".png") instead.
//   MORVELT_FAIL_CLOSE=TAIL closing a file whose name ends in TAIL (".dat",
//                           ".png", ".gif") closes it and then reports EIO,
//                           as a delayed write error on a network file
//                           system does.
//   MORVELT_FAIL_CLOSE_ERRNO=E  such a close reports errno E instead (a
//                           number), for a close failing for another reason
//                           than an earlier call on the same file.
//   MORVELT_FAIL_DLOPEN=NAME loading the shared library NAME fails, as on
//                           a machine that does not have it.
//   MORVELT_FAIL_STDOUT_ONCE=E  the first write to standard output fails
//                           with errno E (a number), writing nothing, as a
//                           full non-blocking pipe does (EAGAIN); every
//                           later write goes through, as once the pipe has
//                           been drained.
//   MORVELT_KILL_AT_WRITE=TAIL  the first write to a file whose name ends
//                           in TAIL ends the process with SIGKILL, as a run
//                           killed in the middle of that file.  Process 1
//                           of a PID namespace ignores a kill it sends
//                           itself, and ends with _exit(137) instead, which
//                           leaves the files as a kill does.
//   MORVELT_SAME_RANDOM=1   getrandom gives the same bytes in every run:
//                           the k-th call fills its buffer with the value
//                           k, so that two runs try the same names.
//   MORVELT_LOG_OPENDIR=FILE  each opendir appends the folder's name, as
//                           given, and a newline to FILE: which folders a
//                           run reads, and how often.
//
// Everything else passes through to the C library unchanged.
//
// The shim defines read() itself, so the C library's fortified inline
// wrapper of it must not be in sight: a hardened build's _FORTIFY_SOURCE
// would otherwise make this a second definition of read.
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real lseek, also for the shim's own use: its own would fail.
off_t reallseek(int fd, off_t d, int whence)
{
    static auto real = next<off_t (*)(int, off_t, int)>("lseek");
    return real(fd, d, whence);
}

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

bool failing(const char *fault, int fd, const char *tail)
{
    return getenv(fault) && named(fd, tail);
}

// Bytes read so far from ".gif" descriptors that have no offset.
off_t streamed = 0;
// The bad spot has failed its one read (MORVELT_FAIL_READ_ONCE).
bool failedonce = false;

// Appends the call's name to MORVELT_LOG_DAT's file when fd is a ".dat" file.
void logdat(int fd, const char *call)
{
    const char *log = getenv("MORVELT_LOG_DAT");
    if (log == nullptr || !named(fd, ".dat"))
        return;
    FILE *f = fopen(log, "a");
    if (f != nullptr) {
        fprintf(f, "%s\n", call);
        fclose(f);
    }
}

// A read from fd, which has a bad spot at offset bad: the bytes before
// it, then EIO.  A descriptor without an offset (a pipe or a FIFO) counts
// the bytes read from it so far in streamed.
ssize_t beforebadspot(ssize_t (*real)(int, void *, size_t), int fd, void *buf, size_t n,
                      off_t bad)
{
    off_t pos = reallseek(fd, 0, SEEK_CUR);
    bool stream = pos < 0;
    if (stream)
        pos = streamed;
    if (pos >= bad && !(failedonce && getenv("MORVELT_FAIL_READ_ONCE"))) {
        failedonce = true;
        errno = EIO;
        return -1;
    }
    if (failedonce && getenv("MORVELT_FAIL_READ_ONCE"))
        bad = pos + static_cast<off_t>(n);
    if (static_cast<off_t>(n) > bad - pos)
        n = static_cast<size_t>(bad - pos);
    ssize_t r = real(fd, buf, n);
    if (stream && r > 0)
        streamed += r;
    return r;
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    const char *at = getenv("MORVELT_FAIL_READ_AT");
    if (at && named(fd, ".gif"))
        return beforebadspot(real, fd, buf, n, static_cast<off_t>(atoll(at)));
    const char *back = getenv("MORVELT_FAIL_READBACK_AT");
    if (back && named(fd, ".dat"))
        return beforebadspot(real, fd, buf, n, static_cast<off_t>(atoll(back)));
    return real(fd, buf, n);
}

extern "C" off_t lseek(int fd, off_t d, int whence)
{
    if (failing("MORVELT_FAIL_SEEK", fd, ".gif")) {
        errno = EIO;
        return -1;
    }
    return reallseek(fd, d, whence);
}

extern "C" int fstat(int fd, struct stat *st)
{
    static auto real = next<int (*)(int, struct stat *)>("fstat");
    if (failing("MORVELT_FAIL_FSTAT", fd, ".gif") && reallseek(fd, 0, SEEK_CUR) > 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, st);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    static bool failedbefore = false;
    static bool stdoutfailed = false;
    const char *once = getenv("MORVELT_FAIL_STDOUT_ONCE");
    if (once && fd == STDOUT_FILENO && !stdoutfailed) {
        stdoutfailed = true;
        errno = atoi(once);
        return -1;
    }
    const char *killed = getenv("MORVELT_KILL_AT_WRITE");
    if (killed && named(fd, killed)) {
        raise(SIGKILL);
        _exit(128 + SIGKILL);
    }
    logdat(fd, "write");
    const char *e = getenv("MORVELT_FAIL_WRITE");
    const char *tail = getenv("MORVELT_FAIL_WRITE_TAIL");
    if (e && named(fd, tail ? tail : ".dat")) {
        const char *later = strchr(e, ',');
        errno = atoi(failedbefore && later ? later + 1 : e);
        failedbefore = true;
        return errno != 0 ? -1 : 0;
    }
    return real(fd, buf, n);
}

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    logdat(fd, "pwrite");
    return real(fd, buf, n, at);
}

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t at)
{
    static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    logdat(fd, "pread");
    const char *e = getenv("MORVELT_FAIL_PREAD");
    if (e && named(fd, ".dat")) {
        errno = atoi(e);
        return -1;
    }
    return real(fd, buf, n, at);
}

extern "C" int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    const char *tail = getenv("MORVELT_FAIL_CLOSE");
    bool fail = tail && named(fd, tail);
    int r = real(fd);
    if (r == 0 && fail) {
        const char *e = getenv("MORVELT_FAIL_CLOSE_ERRNO");
        errno = e ? atoi(e) : EIO;
        return -1;
    }
    return r;
}

extern "C" ssize_t getrandom(void *buf, size_t n, unsigned int flags)
{
    static auto real = next<ssize_t (*)(void *, size_t, unsigned int)>("getrandom");
    static unsigned char calls = 0;
    if (!getenv("MORVELT_SAME_RANDOM"))
        return real(buf, n, flags);
    memset(buf, ++calls, n);
    return static_cast<ssize_t>(n);
}

extern "C" void *dlopen(const char *file, int mode)
{
    static auto real = next<void *(*)(const char *, int)>("dlopen");
    const char *missing = getenv("MORVELT_FAIL_DLOPEN");
    // A library that is not there gives the loader's own reason.
    if (file != nullptr && missing != nullptr && strcmp(file, missing) == 0)
        return real("libmorvelt-fault-missing.so.0", mode);
    return real(file, mode);
}

extern "C" DIR *opendir(const char *name)
{
    static auto real = next<DIR *(*)(const char *)>("opendir");
    const char *log = getenv("MORVELT_LOG_OPENDIR");
    FILE *f = log != nullptr ? fopen(log, "a") : nullptr;
    if (f != nullptr) {
        fprintf(f, "%s\n", name);
        fclose(f);
    }
    return real(name);
}
