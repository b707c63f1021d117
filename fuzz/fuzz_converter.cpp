// Fuzz target: the whole converter, from the GIF header on.
//
// The input becomes a GIF stream that always begins with a header the
// converter accepts: input that begins with "GIF89a" is converted as with
// --gif89a, other input that does not begin with "GIF87a" gets "GIF87a"
// put in front, and a stream shorter than the 13 header bytes is padded
// with zero bytes, so the converter never takes the refusal path that ends
// the program.  The report and the DAT file must equal those of the
// reference model byte for byte, read from a file and again from a pipe,
// and the converter must close both handles exactly when its walk ran to
// the termination line.  The pipe run sets --gif89a for a GIF87a stream
// too, where it must change nothing.  Then the same with --screens, against
// the model's screens.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "harness.h"
#include "model.h"

namespace {

// Bound on the indices one image may decode to.  A few KB of LZW codes can
// decode to tens of MB; inputs beyond the bound are skipped rather than
// slowing every worker down.
const size_t LIMIT = 64u << 20;

// Bound on the DAT file of a --screens run (and on the indices it
// decodes): a small input may name a screen of 65535 x 65535.
const size_t SCREENSLIMIT = 16u << 20;

// Inputs up to this size are also read from a pipe: a pipe's buffer holds
// 64 KiB wherever its size cannot be raised.
const size_t PIPED = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool gif89a = size >= 6 && memcmp(data, "GIF89a", 6) == 0;
    model::Bytes gif;
    if (!gif89a && (size < 6 || memcmp(data, "GIF87a", 6) != 0))
        gif.assign(reinterpret_cast<const uint8_t *>("GIF87a"),
                   reinterpret_cast<const uint8_t *>("GIF87a") + 6);
    gif.insert(gif.end(), data, data + size);
    if (gif.size() < 13)
        gif.resize(13, 0);

    model::Walk want = model::walk(gif, LIMIT, gif89a);
    if (want.refused)
        harness::fail("the harness let a refused header through");
    if (want.toolarge)
        return -1;  // not added to the corpus

    // From a file, and from a pipe, which must give the same.  An input
    // too large for the pipe's buffer is converted from the file only.
    for (bool pipe : {false, true}) {
        if (pipe && gif.size() > PIPED)
            break;
        harness::Run got = harness::convert(gif, pipe, gif89a || pipe);
        harness::same(pipe ? "report from a pipe" : "report", got.report, want.report);
        harness::same(pipe ? "DAT file from a pipe" : "DAT file", got.dat, want.dat);
    }

    // With --screens, the screens the model's reading of the stream
    // composes (through the tests' reference), from a file and again from
    // a pipe.  An input whose DAT file would pass the bound is left out of
    // this check only.
    const model::Walk screens = model::walk(gif, SCREENSLIMIT, gif89a, true);
    if (screens.toolarge)
        return 0;
    for (bool pipe : {false, true}) {
        if (pipe && gif.size() > PIPED)
            break;
        harness::Run got = harness::convert(gif, pipe, gif89a, true);
        harness::same(pipe ? "--screens report from a pipe" : "--screens report", got.report,
                      screens.report);
        harness::same(pipe ? "--screens DAT file from a pipe" : "--screens DAT file", got.dat,
                      screens.dat);
    }
    return 0;
}
