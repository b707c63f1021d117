// Plumbing shared by the fuzz targets: scratch files on a memory file
// system for the converter's handles, capture of the report printed on
// standard output, and a checked run of the whole converter.
#ifndef MORVELT_FUZZ_HARNESS_H
#define MORVELT_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "model.h"
#include "types.h"

namespace harness {

// A scratch file private to this process, in $TMPDIR, /dev/shm or /tmp.  It
// keeps one descriptor of its own for filling and reading it back; the code
// under test opens it by name through the handle layer.
class Scratch {
public:
    explicit Scratch(const char *tag);
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const char *path() const { return path_.c_str(); }
    // Replaces the content.
    void put(const uint8_t *b, size_t n) const;
    void put(const model::Bytes &b) const { put(b.data(), b.size()); }
    // The whole content.
    model::Bytes get() const;

private:
    std::string path_;
    int fd_;
};

// Prints the message to standard error and aborts, which libFuzzer records
// as a finding with the input that caused it.
[[noreturn]] void fail(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// Standard output redirected into memory between begin() and end().
class Capture {
public:
    void begin();
    std::string end();

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    void *saved_ = nullptr;
    void *stream_ = nullptr;
};

// What a run of the converter produced.
struct Run {
    std::string report;
    model::Bytes dat;
};

// A handle of the handle layer reading the bytes b from a pipe, which
// cannot seek and has no size; -1 when b does not fit into the pipe's
// buffer (the bytes are written before anything is read, without a
// thread).
SSHORT openpipe(const model::Bytes &b);

// Runs MORVELT on the GIF stream `gif`, which must begin with a GIF87a
// header of 13 bytes, or a GIF89a one with `gif89a` (the converter ends the
// program otherwise), read from a file or, with `pipe`, from a pipe (gif
// must fit into it, see openpipe).  `gif89a` is the choice of --gif89a,
// `screens` that of --screens.
// Fails when the walker closed a handle (they are the caller's), or when
// a read or write failed; then closes both.
Run convert(const model::Bytes &gif, bool pipe = false, bool gif89a = false,
            bool screens = false);

// Fails with a readable account when the two differ.
void same(const char *what, const std::string &got, const std::string &want);
void same(const char *what, const model::Bytes &got, const model::Bytes &want);

}  // namespace harness

#endif
