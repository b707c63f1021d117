// Running the converter on one input and checking that what it printed is
// a report the program may print, and that the DAT picture file holds
// exactly what that report says was converted.
#ifndef FAULTS_CHECK_H
#define FAULTS_CHECK_H

#include <string>
#include <vector>

#include "pictures.h"
#include "report.h"
#include "testutil.h"

namespace fx {

struct Outcome {
    tu::Run run;
    Report report;
    bool datexists = false;
    Bytes dat;
    // For each block of the report, where its pixel block starts in the DAT
    // file and how long it is (0 for extensions and stopped images).
    std::vector<size_t> at, length;
};

// Writes gif as base.gif in dir, runs `Morvelt options... base` there and
// reads back base.dat.
Outcome convert(const std::string &dir, const Bytes &gif, const std::string &base = "p",
                const std::vector<std::string> &options = {});

// "" when the outcome is right for input gif: the program ended normally
// with an allowed report; a refused header left an empty DAT file; every
// image whose descriptor was read has a palette block made from the global
// colour table; a decoded image is followed by exactly the indices giflib
// decodes from the same raster data, up to its end code; an image that
// failed to decode by whole 16384-byte chunks of those indices only.  Fills
// o.at and o.length.  Otherwise a description of the first fault.
std::string check(const Bytes &gif, Outcome &o);

// Converts gif with --screens (and --gif89a for a GIF89a stream) in dir.
// "" when the report, the DAT file and the exit status are the ones the
// fuzz targets' model of the converter gives for the same bytes, and
// nothing went to standard error; otherwise the first difference.  `tally`
// gets a short summary: the report's last line, and whether some pixels
// were shown in a nearest colour.
std::string screens(const std::string &dir, const Bytes &gif, std::string &tally);

// A short summary of an outcome, for tallies: "not GIF87a", "stopped in
// raster data", "complete", with the decoder errors seen.
std::string summary(const Outcome &o);

}  // namespace fx

#endif
