// What the test-time writers of pictures encoded by giflib share: a
// seeded generator, giflib's output into memory, the order of an
// interlaced image's rows, the looping application extension, and the
// command line that names the folder the pictures go to.
#ifndef GIFLIBWRITE_H
#define GIFLIBWRITE_H

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gw {

typedef std::vector<uint8_t> Bytes;

// The next number of a xorshift generator whose state is s.
uint32_t next(uint32_t &s);

// giflib's output function: appends to the Bytes that UserData points to.
int sink(GifFileType *g, const GifByteType *b, int n);

// The order in which an image of h rows stores them.
std::vector<int> rows(int h, bool interlace);

// Says which giflib call failed on picture name and why, and exits 1.
[[noreturn]] void die(const std::string &name, const char *what, int err);

// giflib's writer, into out; gw::die on failure.
GifFileType *open(Bytes &out, const std::string &name);
// Ends the stream and frees the global colour map given to it, if any.
void close(GifFileType *g, ColorMapObject *global, const std::string &name);

// The application extension of an animation that loops for ever.
void putloop(GifFileType *g, const std::string &name);

// giflib 5.2 drops the previous image's local colour map without freeing
// it when an image has none (local is null); frees it here.
void dropstalemap(GifFileType *g, const ColorMapObject *local);

// The folder of the command line "PROGRAM OUTDIR"; a usage line and exit
// status 2 otherwise.
std::string outdir(int argc, char **argv);

// Writes picture name into folder dir as name.gif; says why and exits 1
// when it cannot.
void save(const std::string &dir, const std::string &name, const Bytes &b);

}  // namespace gw

#endif
