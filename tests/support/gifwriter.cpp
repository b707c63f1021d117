/*
 * Builds GIF byte streams in memory, as whole pictures or loose pieces. picture shows the full
 * path: header, colour table and image descriptor, then the pixels through lzw, which packs its
 * codes with Codes, then subblocks, which frames the packed bytes, then the trailer byte. The
 * functions share no state, and nothing checks that sizes, flags and pixel counts agree with each
 * other. Only lzw and subblocks test their arguments, throwing std::invalid_argument.
 */
#include "gifwriter.h"

#include <algorithm>
#include <stdexcept>

namespace gw {

void Codes::put(unsigned code, int width)
{
    // The code goes in above the bits still waiting and whole bytes leave from the bottom, so at
    // most 7 bits stay between calls. Nothing masks the code: a bit at or above width would spill
    // into the next one. Example: 4, 5 and 1 at 3 bits each make 4 | 5 << 3 | 1 << 6 = 108, so
    // 0x6C goes out and one zero bit waits.
    acc_ |= static_cast<uint32_t>(code) << nacc_;
    nacc_ += width;
    while (nacc_ >= 8) {
        out_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
        acc_ >>= 8;
        nacc_ -= 8;
    }
}

Bytes Codes::bytes() const
{
    // Works on a copy and leaves the waiting bits alone, so more codes can be put afterwards.
    Bytes b = out_;
    if (nacc_ > 0)
        b.push_back(static_cast<uint8_t>(acc_ & 0xFF));
    return b;
}

int codewidth(int codesize, int nextfree)
{
    // The decoder reads one bit wider as soon as its next free code reaches
    // a power of two, never narrower than codesize + 1 nor wider than 12.
    int w = codesize + 1;
    // With codesize 2 the width is 3 up to nextfree 7 and 4 from 8 on.
    while (w < 12 && nextfree >= (1 << w))
        w++;
    return w;
}

Bytes lzw(const Bytes &pixels, int codesize, LzwOptions opt)
{
    if (codesize < 2 || codesize > 8)
        throw std::invalid_argument("code size must be 2 to 8");
    const int clear = 1 << codesize;
    const int end = clear + 1;
    // dict[prefix * 256 + index] = code of that string, 0 when absent.
    std::vector<uint16_t> dict(4096 * 256, 0);
    Codes out;
    // The decoder's next free code, which sets the width of what it reads:
    // it defines one entry for every code it reads after the first.
    int next = clear + 2;
    bool first = true;

    // first is set again because the code after a clear defines no entry; otherwise next would run
    // one ahead and widths would grow too early.
    auto reset = [&]() {
        std::fill(dict.begin(), dict.end(), 0);
        next = clear + 2;
        first = true;
    };
    // The width is taken before next moves, as the decoder must know it before reading the code.
    // With codesize 2, next is 6, 6, 7 and 8 for the first four codes, so three take 3 bits and
    // the fourth takes 4.
    auto emit = [&](int code) {
        out.put(static_cast<unsigned>(code), codewidth(codesize, next));
        if (!first && next < 4096)
            next++;
        first = false;
    };

    // Put directly, not through emit, so that the clear code does not count as the first code.
    if (opt.leadingclear)
        out.put(static_cast<unsigned>(clear), codesize + 1);
    // The encoder's own next code runs one entry ahead of the decoder's.
    int enc = clear + 2;
    int prefix = -1;
    for (uint8_t px : pixels) {
        if (px >= clear)
            throw std::invalid_argument("index too large for the code size");
        if (prefix < 0) {
            prefix = px;
            continue;
        }
        // 0 can mean absent because stored codes start at clear + 2.
        uint16_t found = dict[static_cast<size_t>(prefix) * 256 + px];
        if (found) {
            prefix = found;
            continue;
        }
        emit(prefix);
        // Once enc reaches 4096 nothing more is stored: either a clear code restarts both tables,
        // or the dictionary stays as it is and coding goes on with 12-bit codes.
        if (enc < 4096) {
            dict[static_cast<size_t>(prefix) * 256 + px] = static_cast<uint16_t>(enc);
            enc++;
        } else if (opt.clearwhenfull) {
            out.put(static_cast<unsigned>(clear), codewidth(codesize, next));
            reset();
            enc = clear + 2;
        }
        // px has not been sent yet, so it begins the next string, also after a clear.
        prefix = px;
    }
    if (prefix >= 0)
        emit(prefix);
    out.put(static_cast<unsigned>(end), codewidth(codesize, next));
    return out.bytes();
}

Bytes subblocks(const Bytes &data, int size)
{
    // The length must fit one byte, and a size of 0 would never advance the loop.
    if (size < 1 || size > 255)
        throw std::invalid_argument("sub-block size must be 1 to 255");
    Bytes b;
    // 300 bytes at size 255 become blocks of 255 and 45; empty data gives the terminator alone.
    for (size_t i = 0; i < data.size(); i += static_cast<size_t>(size)) {
        size_t n = std::min(static_cast<size_t>(size), data.size() - i);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<long>(i),
                 data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
    return b;
}

Bytes header(uint16_t w, uint16_t h, uint8_t flags, uint8_t background,
             uint8_t reserved, const char *signature)
{
    // Reads six characters whatever the string's length, so signature must have that many.
    Bytes b(signature, signature + 6);
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(h & 0xFF));
    b.push_back(static_cast<uint8_t>(h >> 8));
    b.push_back(flags);
    b.push_back(background);
    b.push_back(reserved);
    return b;
}

Bytes colortable(int bits, const Bytes &colours)
{
    size_t n = 3u << bits;
    if (!colours.empty()) {
        Bytes b = colours;
        // Given colours are cut or filled with zeros to the exact table size, 12 bytes for 2 bits.
        b.resize(n, 0);
        return b;
    }
    Bytes b;
    for (size_t i = 0; i < (1u << bits); i++) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(255 - i));
        b.push_back(static_cast<uint8_t>(i * 7));
    }
    return b;
}

Bytes descriptor(uint16_t l, uint16_t t, uint16_t w, uint16_t h, uint8_t flags)
{
    Bytes b{0x2C};
    for (uint16_t v : {l, t, w, h}) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    b.push_back(flags);
    return b;
}

Bytes extension(uint8_t code, const std::vector<int> &blocksizes)
{
    // Each size should be 1 to 255: a 0 would read as the terminator. Sizes {3} give the payload
    // 0, 1, 2 after the length byte.
    Bytes b{0x21, code};
    for (int n : blocksizes) {
        b.push_back(static_cast<uint8_t>(n));
        for (int i = 0; i < n; i++)
            b.push_back(static_cast<uint8_t>(i));
    }
    b.push_back(0);
    return b;
}

Bytes picture(uint16_t w, uint16_t h, int bits, const Bytes &pixels,
              LzwOptions opt, int blocksize)
{
    // GIF has no code size below 2, so one-bit pictures use 2 as well.
    int codesize = bits < 2 ? 2 : bits;
    // For 4 bits this is 0x80 | 0x30 | 0x03 = 0xB3: a global table, with bits - 1 in both size
    // fields.
    Bytes b = header(w, h, static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));
    append(b, colortable(bits));
    append(b, descriptor(0, 0, w, h, 0));
    b.push_back(static_cast<uint8_t>(codesize));
    append(b, subblocks(lzw(pixels, codesize, opt), blocksize));
    b.push_back(0x3B);
    return b;
}

Bytes noise(size_t n, int bits, uint32_t seed)
{
    Bytes b(n);
    // Xorshift never leaves a state of 0, so seed 0 is replaced by 1 and gives the same bytes as
    // seed 1.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x & ((1u << bits) - 1));
    }
    return b;
}

Bytes gradient(size_t n, int bits)
{
    Bytes b(n);
    // Runs of 97 equal indices; with 2 bits the values return to 0 at index 388.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i / 97) & ((1u << bits) - 1));
    return b;
}

void append(Bytes &to, const Bytes &more)
{
    // more must not be the same vector as to, since insert may not take a range from its own
    // vector.
    to.insert(to.end(), more.begin(), more.end());
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        append(b, p);
    return b;
}

}  // namespace gw
