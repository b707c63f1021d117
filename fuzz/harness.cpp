// Plumbing shared by the fuzz targets; see harness.h.
#include "harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "creat.h"
#include "datfile.h"
#include "morvelt.h"
#include "platform.h"
#include "screen.h"

namespace harness {

namespace {

// The scratch files go away when the fuzzer ends normally.
const int MAXSCRATCH = 8;
std::string scratchpaths[MAXSCRATCH];
int nscratch = 0;

void removescratch()
{
    for (int i = 0; i < nscratch; i++)
        unlink(scratchpaths[i].c_str());
}

// $TMPDIR when set; else /dev/shm, a memory file system, when it has room
// for the largest DAT file a target lets through (a container's /dev/shm is
// often only 64 MB); else /tmp.
const char *scratchdir()
{
    const char *dir = getenv("TMPDIR");
    if (dir && *dir)
        return dir;
    struct statvfs fs;
    if (statvfs("/dev/shm", &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= 1ull << 30)
        return "/dev/shm";
    return "/tmp";
}

}  // namespace

void fail(const char *format, ...)
{
    fflush(stdout);
    va_list a;
    va_start(a, format);
    fputs("\n*** MORVELT FUZZ FINDING: ", stderr);
    vfprintf(stderr, format, a);
    fputs("\n", stderr);
    va_end(a);
    abort();
}

Scratch::Scratch(const char *tag)
{
    path_ = std::string(scratchdir()) + "/morvelt-fuzz-" +
            std::to_string(getpid()) + "-" + tag;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd_ < 0)
        fail("cannot create scratch file %s: %s", path_.c_str(),
             strerror(errno));
    if (nscratch == 0)
        atexit(removescratch);
    if (nscratch < MAXSCRATCH)
        scratchpaths[nscratch++] = path_;
}

void Scratch::put(const uint8_t *b, size_t n) const
{
    if (ftruncate(fd_, 0) != 0)
        fail("cannot truncate %s", path_.c_str());
    size_t done = 0;
    while (done < n) {
        ssize_t r = pwrite(fd_, b + done, n - done, static_cast<off_t>(done));
        if (r <= 0)
            fail("cannot write %s: %s", path_.c_str(), strerror(errno));
        done += static_cast<size_t>(r);
    }
}

model::Bytes Scratch::get() const
{
    struct stat st;
    if (fstat(fd_, &st) != 0)
        fail("cannot stat %s", path_.c_str());
    model::Bytes b(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < b.size()) {
        ssize_t r = pread(fd_, b.data() + done, b.size() - done,
                          static_cast<off_t>(done));
        if (r <= 0)
            fail("cannot read %s: %s", path_.c_str(), strerror(errno));
        done += static_cast<size_t>(r);
    }
    return b;
}

// glibc lets a program point stdout at another stream; printf, puts and
// putchar then write there.
void Capture::begin()
{
    fflush(stdout);
    FILE *s = open_memstream(&buf_, &len_);
    if (!s)
        fail("open_memstream failed");
    saved_ = stdout;
    stream_ = s;
    stdout = s;
}

std::string Capture::end()
{
    FILE *s = static_cast<FILE *>(stream_);
    stdout = static_cast<FILE *>(saved_);
    fclose(s);
    std::string r(buf_, len_);
    free(buf_);
    buf_ = nullptr;
    len_ = 0;
    return r;
}

SSHORT openpipe(const model::Bytes &b)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        fail("pipe failed: %s", strerror(errno));
    // Room for the largest input libFuzzer hands over by default, and more
    // where the system allows it.
    fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
    int room = fcntl(p[1], F_GETPIPE_SZ);
    SSHORT f = -1;
    if (room >= 0 && b.size() <= static_cast<size_t>(room)) {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t r = write(p[1], b.data() + done, b.size() - done);
            if (r <= 0)
                fail("cannot fill the pipe: %s", strerror(errno));
            done += static_cast<size_t>(r);
        }
        close(p[1]);
        p[1] = -1;
        // The layer opens files by name; /dev/fd names the read end.
        std::string name = "/dev/fd/" + std::to_string(p[0]);
        f = hio::_open(name.c_str());
        if (f < 0)
            fail("the handle layer cannot open %s: %s", name.c_str(),
                 strerror(errno));
    }
    close(p[0]);
    if (p[1] >= 0)
        close(p[1]);
    return f;
}

Run convert(const model::Bytes &gif, bool pipe, bool gif89a, bool screens)
{
    static Scratch in("in.gif");
    static Scratch out("out.dat");
    static Capture capture;

    SSHORT f;
    if (pipe) {
        f = openpipe(gif);
    } else {
        in.put(gif);
        f = hio::_open(in.path());
    }
    // --screens reads the DAT file back: a handle that writes and reads at
    // positions, on the scratch file emptied first.
    if (screens)
        out.put(nullptr, 0);
    SSHORT w = screens ? hio::_openrw(out.path()) : tu::creat(out.path());
    if (f < 0 || w < 0)
        fail("the handle layer cannot open the scratch files");

    capture.begin();
    walk k;
    k.h = f;
    k.w = w;
    k.gif89a = gif89a;
    k.out = screens ? &SCREENOUTPUT : &DATOUTPUT;
    (void)MORVELT(k);
    Run r;
    r.report = capture.end();

    // The walker closes nothing: the handles are the caller's, and a
    // handle it closed gives -1 here.
    bool fopen = hio::_close(f) == 0;
    bool wopen = hio::_close(w) == 0;
    if (!fopen || !wopen)
        fail("the walker closed the %s handle, which is its caller's",
             fopen ? "output" : wopen ? "input" : "input and the output");
    if (hio::_ioerr(f))
        fail("a read of the GIF stream failed");
    if (hio::_ioerr(w))
        fail("a write to the DAT file failed");
    r.dat = out.get();
    return r;
}

namespace {

void show(const char *label, const std::string &s, size_t from)
{
    fprintf(stderr, "--- %s (from byte %zu):\n", label, from);
    fwrite(s.data() + from, 1, s.size() - from, stderr);
    fputs("\n---\n", stderr);
}

}  // namespace

void same(const char *what, const std::string &got, const std::string &want)
{
    if (got == want)
        return;
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    // Start the account at the beginning of the first line that differs.
    while (i > 0 && got[i - 1] != '\n')
        i--;
    show("got", got, i);
    show("expected", want, i);
    fail("%s differs", what);
}

void same(const char *what, const model::Bytes &got, const model::Bytes &want)
{
    if (got == want)
        return;
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    fail("%s differs: %zu bytes, expected %zu; first difference at byte %zu "
         "(%d, expected %d)",
         what, got.size(), want.size(), i, i < got.size() ? got[i] : -1,
         i < want.size() ? want[i] : -1);
}

}  // namespace harness
