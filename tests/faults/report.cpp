/*
 * Turns the converter's printed output into a Report, accepting only lines that may stand where
 * they do. The announcement and the closing line are cut off first, and the rest is split into
 * lines that are consumed strictly in order, block by block. A conversion that ended early is an
 * allowed report and goes into stop; text that breaks the expected form goes into problem, which
 * check turns into a failure.
 */
#include "report.h"

#include <regex>

#include "testutil.h"

namespace fx {

namespace {

bool ends(const std::string &s, const std::string &tail)
{
    // The length test comes first, since the unsigned subtraction would wrap for a shorter s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A cursor over the report lines. A take moves on only when the line matches, so callers can try
// alternatives one after another.
struct Lines {
    std::vector<std::string> v;
    size_t i = 0;
    bool more() const { return i < v.size(); }
    const std::string &peek() const
    {
        static const std::string none;
        return more() ? v[i] : none;
    }
    bool take(const std::string &line)
    {
        // At the end peek gives an empty string, so without more() a take of an empty line would
        // succeed there.
        if (peek() != line || !more())
            return false;
        i++;
        return true;
    }
    // The pattern has to match the whole line. The matches point into v, which must not change
    // while m is in use, and the next attempt overwrites them.
    bool take(const std::regex &re, std::smatch &m)
    {
        if (!more() || !std::regex_match(v[i], m, re))
            return false;
        i++;
        return true;
    }
};

const std::string reserved = "  !reserved bits were not all zero";

// The image lines after a descriptor read in full.  False when the report
// stops inside the image.
bool image(Lines &l, Report &r)
{
    static const std::regex local("  local color map with ([1-8]) bits/pixel");
    static const std::regex code("Code size = (\\d+) bits");
    static const std::regex error("  !error (-\\d+) decompressing image");
    static const std::regex decoded("Decompressed image = 768 \\+ (\\d+) = (\\d+)");
    // Added to the report when the image is finished or the file stopped inside it, but dropped
    // when a line is not allowed.
    Block b;
    b.image = true;
    std::smatch m;
    // Both lines are optional but their order is fixed: swapped, the second one would be left over
    // and refused as the code size line.
    l.take(reserved);
    l.take("  !image not standard---.pix file unusable");
    if (l.take(local, m)) {
        b.localbits = std::stoi(m[1]);
        if (l.take(" !file stopped in local color map")) {
            r.blocks.push_back(b);
            r.stop = "local color map";
            return false;
        }
        if (!l.take("  !has local color map---.pix file unusable")) {
            r.problem = "no has-local-colour-map warning after the local colour map line";
            return false;
        }
    }
    if (l.take(" !file stopped in raster data")) {
        r.blocks.push_back(b);
        r.stop = "raster data";
        return false;
    }
    if (!l.take(code, m)) {
        r.problem = "line not allowed in an image: \"" + l.peek() + "\"";
        return false;
    }
    b.codesize = std::stoi(m[1]);
    // The code size is a single byte in the file.
    if (b.codesize > 255) {
        r.problem = "code size above 255";
        return false;
    }
    if (l.take(error, m)) {
        b.error = std::stoi(m[1]);
        bool outofrange = b.codesize < 2 || b.codesize > 8;
        // Error -5 must come with a code size outside 2 to 8, and only with one: size 9 with -5
        // passes, while 9 with -1 or 4 with -5 is refused.
        if (b.error < -5 || b.error > -1 || (b.error == -5) != outofrange) {
            r.problem = "error " + std::to_string(b.error) + " for code size " +
                        std::to_string(b.codesize);
            return false;
        }
    } else if (l.take(decoded, m)) {
        b.decoded = true;
        b.pixels = std::stoll(m[1]);
        // For 17408 pixels the line must read 768 + 17408 = 18176, the 768 being the palette
        // block.
        if (std::stoll(m[2]) != 768 + b.pixels || b.codesize < 2 || b.codesize > 8) {
            r.problem = "decompressed image line does not add up, or wrong code size";
            return false;
        }
        // Only records the flag; contents in check.cpp compares it with the descriptor's
        // dimensions.
        b.sizeflag = l.take("  !decoded size is not the image's size---.pix file unusable");
    } else {
        r.problem = "no decoding result after the code size line";
        return false;
    }
    // A decoding error also ends up here and returns true, because the report goes on with the
    // next block.
    r.blocks.push_back(b);
    return true;
}

}  // namespace

Report parse(const std::string &out, const std::string &base)
{
    Report r;
    const std::string announce = tu::announce(base);
    if (out.compare(0, announce.size(), announce) != 0) {
        r.problem = "no announcement";
        return r;
    }
    std::string body = out.substr(announce.size());
    // Must be all that follows the announcement, so it is tested before a closing line is
    // demanded.
    if (body == "Not a GIF87a file.\n") {
        r.notgif = true;
        return r;
    }
    const std::string written = tu::writtenline(base);
    const std::string failed = "Error writing " + base + ".dat.\n";
    if (ends(body, written)) {
        body.resize(body.size() - written.size());
    } else if (ends(body, failed)) {
        // The lines before a write error are still parsed in full.
        r.writeerror = true;
        body.resize(body.size() - failed.size());
    } else {
        r.problem = "does not end with the written line or the write error line";
        return r;
    }

    Lines l;
    size_t at = 0;
    while (at < body.size()) {
        size_t nl = body.find('\n', at);
        if (nl == std::string::npos) {
            r.problem = "report line without a line end";
            return r;
        }
        // Empty lines are kept, as a complete report has to end with one.
        l.v.push_back(body.substr(at, nl - at));
        at = nl + 1;
    }

    static const std::regex screen(
        "\\d+x\\d+x[1-8] bits and [1-8] bits/color with (a|no) global color map");
    static const std::regex extension(" gif extension block with function code (\\d+)");
    static const std::regex total("  total extension data = (\\d+) bytes in (\\d+) blocks");
    static const std::regex termination(
        "( !file not|File) properly terminated( \\(but extra data at end\\))?");
    std::smatch m;
    if (!l.take(screen, m)) {
        r.problem = "no screen line";
        return r;
    }
    r.global = m[1] == "a";
    l.take(reserved);
    // With a global table the only line that may follow is the stop; without one the warning is
    // compulsory.
    if (r.global) {
        if (l.take(" !file stopped in global color table"))
            r.stop = "global color table";
    } else if (!l.take(" !no global color table---.pix file unusable")) {
        r.problem = "no warning about the missing global colour table";
        return r;
    }
    // Each pass consumes at least one line or sets a problem, so the loop ends. A stop in the
    // global colour table skips it altogether.
    while (r.stop.empty() && r.problem.empty()) {
        if (l.take(extension, m)) {
            Block b;
            b.function = std::stoi(m[1]);
            if (l.take(total, m)) {
                b.complete = true;
                b.bytes = std::stoll(m[1]);
                b.blocks = std::stoll(m[2]);
            } else if (l.take(" !file stopped in extension data block")) {
                r.stop = "extension data block";
            } else {
                r.problem = "extension without its total or a stop";
            }
            // Kept even when its data was cut short, since its function code was already reported.
            r.blocks.push_back(b);
        } else if (l.take(" !file stopped in extension block")) {
            // Here and for the image descriptor no block is added; only the stop is recorded.
            r.stop = "extension block";
        } else if (l.take(" !file stopped in image descriptor")) {
            r.stop = "image descriptor";
        } else if (l.take(termination, m)) {
            r.complete = true;
            r.trailer = m[1] == "File";
            r.extra = m[2].matched;
            if (!l.take("") || l.more())
                r.problem = "termination line not followed by exactly one empty line";
            // An image has no opening line of its own, so it is tried last. Unknown lines and a
            // report that runs out early therefore end up in image too, which sets the problem.
            return r;
        } else if (!image(l, r)) {
            break;
        }
    }
    // A stop has to be the last line; an earlier problem is not overwritten.
    if (r.problem.empty() && l.more())
        r.problem = "line after the stop: \"" + l.peek() + "\"";
    return r;
}

}  // namespace fx
