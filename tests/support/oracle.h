// The independent reference for DAT picture files: the file that a GIF's
// global colour table and its images' colour indices imply, per image the
// palette block (each 8-bit component shifted right by 2, zeros after the
// table) and then the indices in the order the GIF stores the rows.  The
// indices come from giflib's decoder (oracle_giflib.cpp, for the programs
// that link giflib) or from whoever gave them to an encoder.  Nothing here
// shares code with the converter.
#ifndef ORACLE_H
#define ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

typedef std::vector<uint8_t> Bytes;

// The 768-byte palette block made from a colour table of 8-bit components
// (red, green, blue, red, ...): each shifted right by 2, then zeros.
Bytes palette(const Bytes &table);

// A GIF as a decoder reads it.
struct Picture {
    Bytes table;                // the global colour table, empty when there is none
    std::vector<Bytes> images;  // each complete image's indices, rows as stored
    std::string error;          // why the reading stopped early, or empty
};

// The DAT picture file of a complete conversion of p.
Bytes dat(const Picture &p);

// giflib's reading of a GIF stream in memory or in a file: every image
// that giflib decodes in full, and its reason for stopping early, if any.
Picture giflib(const Bytes &gif);
Picture giflibfile(const std::string &path);

// The report the converter prints on a well-formed file as giflib reads
// its blocks, from the screen line to the termination line and the blank
// line after it: every extension with its function code and data size,
// every image with its warnings, colour map, code size and size.  A GIF89a
// file's sort flags and aspect ratio byte are not reserved bits.  With
// `screens`, the lines of --screens: an image placed off the corner or of
// another size than the screen, interlaced rows and a local colour map say
// what was done, and an image whose count in `nearest` is not 0 says how
// many pixels show a nearest colour.  "" when giflib cannot read the file.
std::string report(const std::string &path, bool screens = false,
                   const std::vector<long long> &nearest = {});

// giflib's reading (DGifSlurp) of an animation's pace, as the timing file
// holds it: the loop count of the first looping extension before the
// first image (NETSCAPE2.0 or ANIMEXTS1.0, sub-block 1), -1 for none, and
// each image's delay from the last graphic control before it (0 for
// none, or when a plain text extension took it up).
struct Pace {
    long loops = -1;
    std::vector<int> delays;
};
Pace giflibpace(const std::string &path);

// Decodes the first n indices of LZW raster data (code size, then the data
// sub-blocks as they lie in the file, up to wherever they end) with giflib.
// Returns false with a reason when giflib cannot; `ended` tells whether
// giflib finds the data's end code right after those n indices.
bool decodeprefix(int codesize, const Bytes &subblocks, size_t n, Bytes &out, bool &ended,
                  std::string &why);

}  // namespace oracle

#endif
