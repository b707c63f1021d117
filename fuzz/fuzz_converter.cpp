// Fuzz target: the whole converter, from the GIF header on.
//
// The input becomes a GIF stream that always begins with a GIF87a header
// (input that does not begin with "GIF87a" gets it put in front, and a
// stream shorter than the 13 header bytes is padded with zero bytes), so
// the converter never takes the refusal path that ends the program.  The
// report and the DAT file must equal those of the reference model byte for
// byte, and the converter must close both handles exactly when its walk
// ran to the termination line.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    model::Bytes gif;
    if (size < 6 || memcmp(data, "GIF87a", 6) != 0)
        gif.assign(reinterpret_cast<const uint8_t *>("GIF87a"),
                   reinterpret_cast<const uint8_t *>("GIF87a") + 6);
    gif.insert(gif.end(), data, data + size);
    if (gif.size() < 13)
        gif.resize(13, 0);

    model::Walk want = model::walk(gif, LIMIT);
    if (want.refused)
        harness::fail("the harness let a refused header through");
    if (want.toolarge)
        return -1;  // not added to the corpus

    harness::Run got = harness::convert(gif);
    harness::same("report", got.report, want.report);
    harness::same("DAT file", got.dat, want.dat);
    if (got.closed != want.complete)
        harness::fail(want.complete
                          ? "handles left open after a complete walk"
                          : "handles closed after a \"file stopped\" message");
    return 0;
}
