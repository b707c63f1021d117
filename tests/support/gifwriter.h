// A small GIF87a writer for test fixtures: an LZW encoder with the choices
// real encoders make (a leading clear code or none, a clear code when the
// table fills or none), raw code packing for hand-made streams, sub-block
// framing, and builders for headers, images, extensions and trailers.
#ifndef GIFWRITER_H
#define GIFWRITER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace gw {

typedef std::vector<uint8_t> Bytes;

// Packs codes least significant bit first, as GIF raster data holds them.
class Codes {
public:
    void put(unsigned code, int width);
    // The packed bytes, the last one padded with zero bits.
    Bytes bytes() const;

private:
    Bytes out_;
    uint32_t acc_ = 0;
    int nacc_ = 0;
};

struct LzwOptions {
    bool leadingclear = true;  // begin the data with a clear code
    bool clearwhenfull = true; // send a clear code once all 4096 codes are used
};

// LZW-encodes colour indices (each below 2^codesize) into packed codes,
// end code included, not yet cut into sub-blocks.
Bytes lzw(const Bytes &pixels, int codesize, LzwOptions opt = LzwOptions());

// Cuts data into sub-blocks of at most `size` bytes (1 to 255) and adds the
// block terminator.
Bytes subblocks(const Bytes &data, int size = 255);

// Width in bits of each code the decoder reads, given how many table
// entries it has defined so far: used to pack hand-made code streams.
int codewidth(int codesize, int nextfree);

// Builders for the pieces of a GIF stream.
Bytes header(uint16_t w, uint16_t h, uint8_t flags, uint8_t background = 0,
             uint8_t reserved = 0, const char *signature = "GIF87a");
// A colour table of 2^bits entries; entry i gets (i, 255 - i, i * 7) unless
// colours are given.
Bytes colortable(int bits, const Bytes &colours = Bytes());
Bytes descriptor(uint16_t l, uint16_t t, uint16_t w, uint16_t h, uint8_t flags);
Bytes extension(uint8_t code, const std::vector<int> &blocksizes);

// A whole one-image picture of w x h pixels with a global colour table of
// 2^bits entries, the indices LZW-coded with code size max(bits, 2).
Bytes picture(uint16_t w, uint16_t h, int bits, const Bytes &pixels,
              LzwOptions opt = LzwOptions(), int blocksize = 255);

// Deterministic test images.
Bytes noise(size_t n, int bits, uint32_t seed);
Bytes gradient(size_t n, int bits);

void append(Bytes &to, const Bytes &more);
// The pieces one after the other.
Bytes join(std::initializer_list<Bytes> parts);

}  // namespace gw

#endif
