// Fuzz target: the LZW decoder alone.
//
// The first input byte is the code size, any value 0 to 255; the rest is
// the raster data that follows the code size byte in a GIF file, arbitrary
// sub-blocks and whatever comes after them.  DELZW's result, the bytes it
// left in the output file and the input position it left must equal those
// of the reference decoder, read from a file and again from a pipe.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "model.h"
#include "delzw.h"
#include "creat.h"
#include "platform.h"

namespace {

const size_t LIMIT = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static harness::Scratch in("delzw.in");
    static harness::Scratch out("delzw.out");

    if (size < 1)
        return 0;
    const int n = data[0];
    model::Bytes raster(data + 1, data + size);

    model::Lzw want = model::delzw(raster, 0, n, LIMIT);
    if (want.result == INT64_MIN)
        return -1;

    want.decoded.resize(want.written);
    in.put(raster);
    // From a file, and from a pipe when the data fits into one.
    for (bool pipe : {false, true}) {
        SSHORT g = pipe ? harness::openpipe(raster) : hio::_open(in.path());
        if (pipe && g < 0)
            break;
        SSHORT h = tu::creat(out.path());
        if (g < 0 || h < 0)
            harness::fail("the handle layer cannot open the scratch files");
        const char *from = pipe ? "from a pipe" : "from a file";
        SQUAD got = DELZW(g, h, static_cast<SSHORT>(n));
        SQUAD at = hio::_lseek(g, 0);
        hio::_close(g);
        hio::_close(h);
        if (hio::_ioerr(g) || hio::_ioerr(h))
            harness::fail("a read or write failed %s", from);

        if (got != want.result)
            harness::fail("code size %d %s: DELZW returned %lld, expected %lld",
                          n, from, static_cast<long long>(got),
                          static_cast<long long>(want.result));
        if (at != static_cast<SQUAD>(want.end))
            harness::fail("code size %d %s, result %lld: input left at %lld, "
                          "expected %zu",
                          n, from, static_cast<long long>(got),
                          static_cast<long long>(at), want.end);
        harness::same(pipe ? "pixel block from a pipe" : "pixel block",
                      out.get(), want.decoded);
    }
    return 0;
}
