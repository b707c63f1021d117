// Reading the converter's console output back: which lines it may print in
// which order, and what they say was converted.
#ifndef FAULTS_REPORT_H
#define FAULTS_REPORT_H

#include <string>
#include <vector>

namespace fx {

// One block of the stream, as the report tells it.
struct Block {
    bool image = false;     // an image (else an extension)
    // Extension: function code, and data size when its terminator was read.
    int function = -1;
    bool complete = false;
    long long bytes = 0, blocks = 0;
    // Image whose descriptor was read in full, so its palette block was
    // written.  codesize is -1 when the report stopped before it.
    int localbits = 0;
    int codesize = -1;
    bool decoded = false;   // "Decompressed image = 768 + pixels = ..."
    long long pixels = 0;
    bool sizeflag = false;  // pixels is not the descriptor's width x height
    int error = 0;          // "  !error N decompressing image", N < 0
};

struct Report {
    std::string problem;    // why the output is not one the program may print
    bool notgif = false;    // "Not a GIF87a file."
    bool global = false;    // the screen line says "a global color map"
    std::vector<Block> blocks;
    std::string stop;       // where " !file stopped in ..." said, or ""
    bool complete = false;  // termination line printed
    bool trailer = false;   // "File properly terminated"
    bool extra = false;     // " (but extra data at end)"
    bool writeerror = false;  // "Error writing %s." instead of "%s written."
};

// Parses the whole standard output of `Morvelt base`.
Report parse(const std::string &out, const std::string &base);

}  // namespace fx

#endif
