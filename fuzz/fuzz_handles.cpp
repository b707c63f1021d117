// Fuzz target: the handle layer against direct system calls.
//
// The input chooses a file (its size, up to 512 KiB, so that the 64 KiB
// read-ahead refills several times, and its bytes, taken from a fixed
// noise pool so that a byte read from the wrong place shows) and a sequence
// of operations on it: block reads of 0 to 65535 bytes, single-byte reads,
// relative seeks of any size, end-of-file tests, closes and re-opens of two
// readers and their same-file test; and a writer on a file of its own,
// which opens, writes, truncates and closes it, and whose reads are
// refused: a file is either read or written.  Or the readers' bytes come
// through a pipe, which the layer must read like the file.
//
// The sequence runs twice, step by step: through the handle layer, and
// through a minimal model that makes the direct system calls on plain
// descriptors of a second file with the same bytes (for a pipe too, since a
// pipe must read like a file).  Every result, every byte read, the errno of
// every failed seek, the positions and in the end the file itself must be
// the same, and so must the file written.  The one freedom: on a pipe, a backward seek may be refused
// (-1 with ESPIPE, the position unchanged) when it would go back past the
// bytes the layer still holds, which only the layer knows; the model then
// leaves its position too, and the reads after it check that the layer
// really kept where it was.  A backward seek the layer does take must then
// read exactly the file's bytes from there on.
//
// Input layout: four header bytes, then operations of one code byte and
// 0 to 4 argument bytes each (see decode()); missing bytes read as 0.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "model.h"
#include "delzw.h"
#include "creat.h"
#include "platform.h"

namespace {

// ---------------------------------------------------------------------------
// The input: a file and a sequence of operations on it.

const size_t MAXSIZE = 512 * 1024;  // largest file
const size_t MAXOPS = 2000;         // longest sequence
const size_t WRITTEN = 1 << 20;     // most bytes the writer writes in one run
const size_t POOL = 2 << 20;        // noise the file's bytes are taken from

enum Code : uint8_t {
    READ_SMALL,  // block read of 0 to 255 bytes
    READ_BIG,    // block read of 0 to 65535 bytes
    READ_BYTE,   // _READC
    SEEK_SMALL,  // relative seek by -128 to 127
    SEEK_MID,    // by -32768 to 32767
    SEEK_FAR,    // by a multiple of 4 KiB up to 512 KiB either way, plus a little
    SEEK_ANY,    // by any 32-bit distance
    END_TEST,    // _eof on a reader
    CLOSE,       // close a reader
    REOPEN,      // close a reader if it is open, and open it again
    SAME,        // _shares: a reader against the other reader, or the writer
    W_OPEN,      // close the writer if it is open, then _openw or tu::creat
    W_WRITE,     // write 0 to 65535 bytes of noise
    W_TRUNC,     // _trunc
    W_READ,      // a block read on the writer of 0 to 65535 bytes, refused
    W_CLOSE,     // close the writer
    CODES
};

const char *const NAMES[CODES] = {
    "block read", "block read", "single-byte read", "seek", "seek", "seek",
    "seek", "end-of-file test", "close", "re-open", "same-file test",
    "writer open", "write", "truncate", "writer read", "writer close"};

struct Op {
    Code code;
    int r;        // the reader, 0 or 1
    bool alt;     // SAME: against the writer; W_OPEN: tu::creat, not _openw
    SLONG n;      // count of a read or write, distance of a seek
    size_t from;  // where in the noise pool written bytes come from
};

// The operations on the writer; all others name a reader.
bool onwriter(const Op &op)
{
    return op.code >= W_OPEN;
}

// Whether an operation runs at all, given which handles are open: an
// operation on a closed handle is skipped, but for the opens.  Both runners
// decide alike.
bool runs(const Op &op, const bool reader[2], bool writer)
{
    if (onwriter(op))
        return op.code == W_OPEN || writer;
    if (op.code != REOPEN && !reader[op.r])
        return false;
    return op.code != SAME || (op.alt ? writer : reader[1 - op.r]);
}

struct Plan {
    bool pipe;      // the readers read pipes
    bool tell;      // compare positions after every operation
    size_t offset;  // the file's bytes are pool[offset, offset + size)
    size_t size;
    std::vector<Op> ops;
};

// Takes bytes off the input; past its end every byte is 0.
class Input {
public:
    Input(const uint8_t *d, size_t n) : d_(d), n_(n) {}
    bool more() const { return i_ < n_; }
    uint32_t u8() { return i_ < n_ ? d_[i_++] : 0; }
    uint32_t u16() { uint32_t lo = u8(); return lo | u8() << 8; }
    uint32_t u32() { uint32_t lo = u16(); return lo | u16() << 16; }

private:
    const uint8_t *d_;
    size_t n_;
    size_t i_ = 0;
};

// The size: with the top bit of a set, near a multiple of the 64 KiB
// read-ahead (k * 64 KiB - 2048 to + 2047); otherwise anything up to
// MAXSIZE.
size_t filesize(uint32_t a, uint32_t b, uint32_t c)
{
    if (a & 0x80) {
        long k = (a >> 4) & 7;
        long s = k * 65536 + static_cast<long>((a & 15) << 8 | b) - 2048;
        return s < 0 ? 0 : static_cast<size_t>(s);
    }
    return ((a & 0x7f) << 16 | b << 8 | c) % (MAXSIZE + 1);
}

// Header: flags (bit 0 pipe, bit 1 positions after every operation, bits
// 2-7 where in the noise pool the file's bytes begin), then three bytes of
// size.  Then each operation: a code byte (bits 0-3 the code, bit 4 the
// reader, bit 5 the variant) and its arguments.
Plan decode(const uint8_t *data, size_t size)
{
    Input in(data, size);
    Plan p;
    uint32_t flags = in.u8();
    p.pipe = flags & 1;
    p.tell = flags & 2;
    p.offset = (flags >> 2) * 8191;
    uint32_t a = in.u8(), b = in.u8(), c = in.u8();
    p.size = filesize(a, b, c);
    size_t written = 0;
    while (in.more() && p.ops.size() < MAXOPS) {
        uint32_t byte = in.u8();
        Op op{static_cast<Code>(byte & 15), static_cast<int>(byte >> 4 & 1),
              (byte & 32) != 0, 0, 0};
        switch (op.code) {
        case READ_SMALL: op.n = static_cast<SLONG>(in.u8()); break;
        case READ_BIG: op.n = static_cast<SLONG>(in.u16()); break;
        case SEEK_SMALL: op.n = static_cast<int8_t>(in.u8()); break;
        case SEEK_MID: op.n = static_cast<int16_t>(in.u16()); break;
        case W_READ: op.n = static_cast<SLONG>(in.u16()); break;
        case SEEK_FAR: {
            SLONG pages = static_cast<int8_t>(in.u8());
            op.n = pages * 4096 + static_cast<int8_t>(in.u8());
            break;
        }
        case SEEK_ANY: op.n = static_cast<SLONG>(in.u32()); break;
        case W_WRITE: {
            // Keeps a run's files small; the count stays a valid one.
            size_t n = in.u16();
            if (n > WRITTEN - written)
                n = WRITTEN - written;
            written += n;
            op.n = static_cast<SLONG>(n);
            op.from = in.u8() * 4099;
            break;
        }
        default: break;
        }
        p.ops.push_back(op);
    }
    return p;
}

std::string describe(const Op &op)
{
    std::string s = NAMES[op.code];
    switch (op.code) {
    case READ_SMALL:
    case READ_BIG:
    case W_READ:
    case W_WRITE: s += " of " + std::to_string(op.n) + " bytes"; break;
    case SEEK_SMALL:
    case SEEK_MID:
    case SEEK_FAR:
    case SEEK_ANY: s += " by " + std::to_string(op.n); break;
    case SAME: s += op.alt ? " against the writer" : " against the other reader"; break;
    case W_OPEN: s += op.alt ? " (tu::creat)" : " (_openw)"; break;
    default: break;
    }
    s += onwriter(op) ? std::string(" on the writer") : " on reader " + std::to_string(op.r);
    return s;
}

const UCHAR *pool()
{
    static std::vector<UCHAR> noise;
    if (noise.empty()) {
        noise.resize(POOL);
        uint32_t x = 2463534242u;
        for (UCHAR &b : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<UCHAR>(x >> 24);
        }
    }
    return noise.data();
}

// ---------------------------------------------------------------------------
// What one operation gave.

struct Result {
    bool done = false;             // false: skipped (handle closed)
    SQUAD value = 0;               // the call's result (0 or -1 for opens)
    SQUAD closed = 0;              // REOPEN, W_OPEN: the close before, 0 or -1
    int err = 0;                   // errno after a failed seek or writer read
    const UCHAR *bytes = nullptr;  // a block read's bytes, value of them
    SQUAD pos = -2;                // position afterwards (tell), -2 unchecked
};

// ---------------------------------------------------------------------------
// Runner 1: the handle layer.

class Layer {
public:
    Layer() : file_("handles.layer"), out_("handles.layer.out") {}
    const harness::Scratch &file() const { return file_; }
    const harness::Scratch &out() const { return out_; }

    void start(const Plan &p, const model::Bytes &content)
    {
        pipe_ = p.pipe;
        tell_ = p.tell;
        content_ = &content;
        file_.put(content);
        out_.put(model::Bytes());
        for (SSHORT &h : r_)
            h = open();
        w_ = -1;
    }

    Result run(const Op &op)
    {
        Result res;
        const bool live[2] = {r_[0] >= 0, r_[1] >= 0};
        if (!runs(op, live, w_ >= 0))
            return res;
        SSHORT &h = r_[op.r];
        res.done = true;
        switch (op.code) {
        case READ_SMALL:
        case READ_BIG:
            res.value = hio::_read(h, buf_, static_cast<USHORT>(op.n));
            res.bytes = buf_;
            break;
        case READ_BYTE: res.value = _READC(h); break;
        case SEEK_SMALL:
        case SEEK_MID:
        case SEEK_FAR:
        case SEEK_ANY:
            errno = 0;
            res.value = hio::_lseek(h, op.n);
            res.err = res.value < 0 ? errno : 0;
            break;
        case END_TEST: res.value = hio::_eof(h); break;
        case CLOSE:
            res.value = hio::_close(h);
            h = -1;
            break;
        case REOPEN:
            if (h >= 0)
                res.closed = hio::_close(h);
            h = open();
            res.value = h >= 0 ? 0 : -1;
            break;
        case SAME: res.value = hio::_shares(h, op.alt ? &w_ : &r_[1 - op.r], 1); break;
        case W_OPEN:
            if (w_ >= 0)
                res.closed = hio::_close(w_);
            w_ = op.alt ? tu::creat(out_.path()) : hio::_openw(out_.path());
            res.value = w_ >= 0 ? 0 : -1;
            break;
        case W_WRITE: res.value = hio::_write(w_, pool() + op.from, op.n); break;
        case W_TRUNC: res.value = hio::_trunc(w_); break;
        case W_READ:
            errno = 0;
            res.value = hio::_read(w_, buf_, static_cast<USHORT>(op.n));
            res.err = res.value < 0 ? errno : 0;
            break;
        case W_CLOSE:
            res.value = hio::_close(w_);
            w_ = -1;
            break;
        default: break;
        }
        if (tell_ && !onwriter(op) && h >= 0)
            res.pos = hio::_lseek(h, 0);
        return res;
    }

    // Closes what is open; fails when a handle saw an I/O error or a close
    // of an open handle failed.
    void finish()
    {
        for (SSHORT *h : {&r_[0], &r_[1], &w_}) {
            if (*h < 0)
                continue;
            if (hio::_ioerr(*h))
                harness::fail("the layer remembers an I/O error on handle %d", *h);
            if (hio::_close(*h) != 0)
                harness::fail("closing handle %d failed", *h);
            *h = -1;
        }
    }

private:
    SSHORT open()
    {
        if (!pipe_)
            return hio::_open(file_.path());
        SSHORT h = harness::openpipe(*content_);
        if (h < 0)
            harness::fail("a pipe cannot take the file's %zu bytes", content_->size());
        return h;
    }

    harness::Scratch file_;
    harness::Scratch out_;
    bool pipe_ = false;
    bool tell_ = false;
    const model::Bytes *content_ = nullptr;
    SSHORT r_[2] = {-1, -1};
    SSHORT w_ = -1;
    UCHAR buf_[65535];
};

// ---------------------------------------------------------------------------
// Runner 2: the model, direct system calls on plain descriptors of a file
// with the same bytes.  Each layer operation is the call or calls it
// stands for; only what the layer promises beyond them (whole counts, a
// relative seek that reports the new position) is spelled out here.

class Direct {
public:
    Direct() : file_("handles.direct"), out_("handles.direct.out") {}
    const harness::Scratch &file() const { return file_; }
    const harness::Scratch &out() const { return out_; }

    void start(const Plan &p, const model::Bytes &content)
    {
        pipe_ = p.pipe;
        tell_ = p.tell;
        file_.put(content);
        out_.put(model::Bytes());
        for (int &fd : r_)
            fd = ::open(file_.path(), O_RDONLY);
        w_ = -1;
    }

    // `layer` is what the layer gave for the same operation: it decides
    // only whether a backward seek on a pipe was refused.
    Result run(const Op &op, const Result &layer)
    {
        Result res;
        const bool live[2] = {r_[0] >= 0, r_[1] >= 0};
        if (!runs(op, live, w_ >= 0))
            return res;
        int &fd = r_[op.r];
        res.done = true;
        switch (op.code) {
        case READ_SMALL:
        case READ_BIG:
            res.value = readall(fd, buf_, static_cast<size_t>(op.n));
            res.bytes = buf_;
            break;
        case READ_BYTE: {
            UCHAR c;
            res.value = read(fd, &c, 1) == 1 ? c : -1;
            break;
        }
        case SEEK_SMALL:
        case SEEK_MID:
        case SEEK_FAR:
        case SEEK_ANY:
            res.value = seek(fd, op.n, layer, &res.err);
            break;
        case END_TEST: {
            struct stat st;
            off_t at = lseek(fd, 0, SEEK_CUR);
            res.value = at < 0 || fstat(fd, &st) != 0 ? -1 : at >= st.st_size ? 1 : 0;
            break;
        }
        case CLOSE:
            res.value = close(fd);
            fd = -1;
            break;
        case REOPEN:
            if (fd >= 0)
                res.closed = close(fd);
            fd = ::open(file_.path(), O_RDONLY);
            res.value = fd >= 0 ? 0 : -1;
            break;
        case SAME: {
            // Two pipes are never the same file, nor is the writer's file
            // a reader's; two open descriptors of the readers' one file
            // always are.  Neither is standard output or error.
            struct stat a, b;
            int other = op.alt ? w_ : r_[1 - op.r];
            if (fstat(fd, &a) != 0)
                res.value = -1;
            else if (!pipe_ && other >= 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
                     a.st_ino == b.st_ino)
                res.value = hio::SHARES_HANDLE;
            else
                res.value = 0;
            break;
        }
        case W_OPEN:
            if (w_ >= 0)
                res.closed = close(w_);
            w_ = ::open(out_.path(), O_WRONLY | O_CREAT, 0666);
            if (w_ >= 0 && op.alt && ftruncate(w_, 0) != 0) {
                close(w_);
                w_ = -1;
            }
            res.value = w_ >= 0 ? 0 : -1;
            break;
        case W_WRITE: res.value = writeall(w_, pool() + op.from, static_cast<size_t>(op.n)); break;
        case W_TRUNC: res.value = ftruncate(w_, 0) == 0 ? 0 : -1; break;
        case W_READ: {
            // A descriptor open for writing only refuses reads.
            ssize_t r = read(w_, buf_, static_cast<size_t>(op.n));
            res.value = r < 0 ? -1 : r;
            res.err = r < 0 ? errno : 0;
            break;
        }
        case W_CLOSE:
            res.value = close(w_);
            w_ = -1;
            break;
        default: break;
        }
        if (tell_ && !onwriter(op) && fd >= 0)
            res.pos = lseek(fd, 0, SEEK_CUR);
        return res;
    }

    void finish()
    {
        for (int *fd : {&r_[0], &r_[1], &w_}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

private:
    // A relative seek.  On a pipe a backward seek that stays at or after
    // the start of the input may be refused, as the layer's contract
    // allows; whether it was, only the layer knows.
    SQUAD seek(int fd, SLONG d, const Result &layer, int *err)
    {
        if (pipe_ && d < 0 && layer.value == -1 && layer.err == ESPIPE) {
            off_t at = lseek(fd, 0, SEEK_CUR);
            if (at + d >= 0) {
                *err = ESPIPE;
                return -1;
            }
        }
        off_t r = lseek(fd, d, SEEK_CUR);
        *err = r < 0 ? errno : 0;
        return r;
    }

    static SQUAD readall(int fd, UCHAR *b, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            ssize_t r = read(fd, b + got, n - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return got > 0 ? static_cast<SQUAD>(got) : r;
            got += static_cast<size_t>(r);
        }
        return static_cast<SQUAD>(got);
    }

    static SQUAD writeall(int fd, const UCHAR *b, size_t n)
    {
        size_t put = 0;
        while (put < n) {
            ssize_t r = write(fd, b + put, n - put);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return put > 0 ? static_cast<SQUAD>(put) : -1;
            put += static_cast<size_t>(r);
        }
        return static_cast<SQUAD>(put);
    }

    harness::Scratch file_;
    harness::Scratch out_;
    bool pipe_ = false;
    bool tell_ = false;
    int r_[2] = {-1, -1};
    int w_ = -1;
    UCHAR buf_[65535];
};

// ---------------------------------------------------------------------------
// The comparison.

void compare(size_t i, const Op &op, const Result &got, const Result &want)
{
    const std::string what = describe(op);
    auto ll = [](SQUAD v) { return static_cast<long long>(v); };
    if (got.done != want.done)
        harness::fail("operation %zu, %s: %s by the layer only", i, what.c_str(),
                      got.done ? "run" : "skipped");
    if (got.value != want.value)
        harness::fail("operation %zu, %s: the layer gave %lld, direct calls %lld",
                      i, what.c_str(), ll(got.value), ll(want.value));
    if (got.closed != want.closed)
        harness::fail("operation %zu, %s: closing first gave %lld, direct calls %lld",
                      i, what.c_str(), ll(got.closed), ll(want.closed));
    if (got.err != want.err)
        harness::fail("operation %zu, %s: errno %d (%s), direct calls %d (%s)", i,
                      what.c_str(), got.err, strerror(got.err), want.err,
                      strerror(want.err));
    if (got.bytes && got.value > 0 &&
        memcmp(got.bytes, want.bytes, static_cast<size_t>(got.value)) != 0) {
        size_t k = 0;
        while (got.bytes[k] == want.bytes[k])
            k++;
        harness::fail("operation %zu, %s: byte %zu of %lld read is %d, direct "
                      "calls read %d",
                      i, what.c_str(), k, ll(got.value), got.bytes[k], want.bytes[k]);
    }
    if (got.pos != want.pos)
        harness::fail("operation %zu, %s: position afterwards %lld, direct calls %lld",
                      i, what.c_str(), ll(got.pos), ll(want.pos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Layer layer;
    static Direct direct;

    static model::Bytes content;
    Plan plan = decode(data, size);
    content.assign(pool() + plan.offset, pool() + plan.offset + plan.size);
    layer.start(plan, content);
    direct.start(plan, content);
    for (size_t i = 0; i < plan.ops.size(); i++) {
        const Op &op = plan.ops[i];
        Result got = layer.run(op);
        compare(i, op, got, direct.run(op, got));
    }
    layer.finish();
    direct.finish();
    harness::same("file written through the layer", layer.out().get(), direct.out().get());
    if (!plan.pipe)
        harness::same("file read through the layer", layer.file().get(), content);
    return 0;
}
