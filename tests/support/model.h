// A reference model of the converter for the fuzz targets and the fault
// tests: what the report
// and the DAT file must be for a given GIF stream, computed in memory from
// the bytes of the file alone, without the handle layer and without sharing
// any code with the converter.
//
// The model is written for clarity rather than speed: the LZW decoder keeps
// whole byte vectors for the input and output, reads codes through a plain
// bit queue and expands table entries by their stored lengths, so that its
// mistakes and the converter's are unlikely to coincide.
#ifndef MORVELT_TESTS_MODEL_H
#define MORVELT_TESTS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

typedef std::vector<uint8_t> Bytes;

// Size of the chunks in which the decoder writes its pixel block.
const size_t CHUNK = 16384;

// Outcome of decoding one image's raster data.
struct Lzw {
    int64_t result = 0;   // count of indices, or -1 to -5
    Bytes decoded;        // every index decoded, also those lost on error
    size_t written = 0;   // how many of them reach the DAT file
    size_t end = 0;       // input position after the call
};

// Decodes the sub-blocks of `in` that start at position `pos`, with code
// size n (any byte value).  Stops early, without filling `decoded` further,
// once `limit` indices have been decoded, and sets `result` to INT64_MIN
// then: the caller skips its checks for such an input.
Lzw delzw(const Bytes &in, size_t pos, int n, size_t limit);

// Outcome of a walk of a whole GIF stream.
struct Walk {
    bool refused = false;   // header refused: the program would end
    bool toolarge = false;  // the images passed the decoding limit
    std::string report;     // everything printed on standard output
    Bytes dat;              // the DAT file
};

// Walks `in` as the converter does, with --gif89a when `gif89a` is set and
// --screens when `screens` is.  `limit` bounds the indices decoded for all
// images together (see delzw), and with `screens` the DAT file's size too.
// The screens follow the reference of tests/support/screens.h: the model
// reads the stream's structure, that reference composes the screens.
Walk walk(const Bytes &in, size_t limit, bool gif89a = false, bool screens = false);

}  // namespace model

#endif
