#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "model.h"

namespace fx {

namespace {

const size_t CHUNK = 16384;

// The palette block of gif: its global colour table with every component
// shifted right by 2, zero-filled to 768 bytes.  A stream without a global
// colour table gets an all-black block from this program.
Bytes palette(const Bytes &gif)
{
    if (gif.size() <= 13 || !(gif[10] & 0x80))
        return tu::palette({});
    const size_t n = std::min(size_t{3} << ((gif[10] & 7) + 1), gif.size() - 13);
    return tu::palette(Bytes(gif.begin() + 13, gif.begin() + static_cast<long>(13 + n)));
}

// Lays the blocks of the report over the DAT file: a palette block for
// every image, then its pixels; an image that failed leaves a whole number
// of chunks, found here so that the blocks fill the file exactly.
bool place(const Report &r, size_t k, size_t pos, const Bytes &dat, const Bytes &pal,
           Outcome &o)
{
    if (k == r.blocks.size())
        return pos == dat.size();
    const Block &b = r.blocks[k];
    o.at[k] = pos;
    o.length[k] = 0;
    if (!b.image)
        return place(r, k + 1, pos, dat, pal, o);
    if (dat.size() - pos < 768 || !std::equal(pal.begin(), pal.end(), dat.begin() + static_cast<long>(pos)))
        return false;
    pos += 768;
    o.at[k] = pos;
    if (b.decoded) {
        if (dat.size() - pos < static_cast<size_t>(b.pixels))
            return false;
        o.length[k] = static_cast<size_t>(b.pixels);
        return place(r, k + 1, pos + o.length[k], dat, pal, o);
    }
    if (b.error == 0 || b.error == -5)  // stopped before decoding, or refused code size
        return place(r, k + 1, pos, dat, pal, o);
    for (size_t n = 0; pos + n <= dat.size(); n += CHUNK) {
        o.length[k] = n;
        if (place(r, k + 1, pos + n, dat, pal, o))
            return true;
    }
    return false;
}

size_t skipsubblocks(const Bytes &g, size_t p)
{
    while (p < g.size() && g[p] != 0)
        p += 1u + g[p];
    return p;
}

std::string num(size_t n) { return std::to_string(n); }

// The last line of a report that is not empty.
std::string lastline(const std::string &report)
{
    const size_t end = report.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    const size_t nl = report.rfind('\n', end);
    const size_t start = nl == std::string::npos ? 0 : nl + 1;
    return report.substr(start, end + 1 - start);
}

// Follows the report through the file, block by block, checking that each
// block is where the report puts it, and compares the pixel blocks with
// giflib's decoding of the same raster data.  The position of the input
// after a decoding error depends on where the offending code lay, so the
// walk ends at the first such error; the blocks after it were checked for
// their layout only.
std::string contents(const Bytes &g, const Outcome &o)
{
    const Report &r = o.report;
    size_t p = 13;
    if (r.global)
        p += 3u << ((g[10] & 7) + 1);
    for (size_t k = 0; k < r.blocks.size(); k++) {
        const Block &b = r.blocks[k];
        const std::string where = "block " + num(k + 1) + " at offset " + num(p) + ": ";
        if (!b.image) {
            if (p + 1 >= g.size() || g[p] != 0x21 || g[p + 1] != b.function)
                return where + "no extension with function code " + std::to_string(b.function);
            size_t q = p + 2;
            long long bytes = 0, blocks = 0;
            while (q < g.size() && g[q] != 0) {
                bytes += g[q];
                blocks++;
                q += 1u + g[q];
            }
            if (b.complete != (q < g.size()))
                return where + "extension reported " + (b.complete ? "complete" : "stopped");
            if (b.complete && (bytes != b.bytes || blocks != b.blocks))
                return where + "extension data misreported";
            p = q + 1;
            continue;
        }
        if (p + 9 >= g.size() || g[p] != 0x2C)
            return where + "no image descriptor where the report has one";
        const uint8_t m = g[p + 9];
        const long long size = (g[p + 5] | g[p + 6] << 8) * static_cast<long long>(g[p + 7] | g[p + 8] << 8);
        if (b.decoded && b.sizeflag != (b.pixels != size))
            return where + "decoded size of " + std::to_string(b.pixels) + " for " +
                   std::to_string(size) + " pixels " + (b.sizeflag ? "" : "not ") + "flagged";
        p += 10;
        if ((m & 0x80 ? (m & 7) + 1 : 0) != b.localbits)
            return where + "local colour map misreported";
        if (m & 0x80)
            p += 3u << ((m & 7) + 1);
        if (b.codesize < 0)
            return "";  // the report stopped here
        if (p >= g.size() || g[p] != b.codesize)
            return where + "code size misreported";
        p++;
        if (b.error == -5)
            continue;  // the decoder read nothing
        const size_t n = o.length[k];
        Bytes data(g.begin() + static_cast<long>(p), g.end());
        Bytes want;
        bool ended = false;
        std::string why;
        if (!oracle::decodeprefix(b.codesize, data, n, want, ended, why))
            return where + "the DAT file holds " + num(n) + " indices, but " + why;
        if (!std::equal(want.begin(), want.end(), o.dat.begin() + static_cast<long>(o.at[k])))
            return where + "pixel block differs from giflib's decoding";
        if (b.decoded && !ended)
            return where + "giflib finds no end code after the " + num(n) + " indices reported";
        if (!b.decoded)
            return "";  // a decoding error: the walk ends here
        p = skipsubblocks(g, p) + 1;
    }
    return "";
}

}  // namespace

Outcome convert(const std::string &dir, const Bytes &gif, const std::string &base,
                const std::vector<std::string> &options)
{
    const std::string in = dir + "/" + base + ".gif", out = dir + "/" + base + ".dat";
    std::remove(out.c_str());
    tu::writefile(in, gif);
    Outcome o;
    std::vector<std::string> args = options;
    args.push_back(base);
    o.run = tu::runconverter(dir, args);
    o.report = parse(o.run.out, base);
    o.datexists = tu::exists(out);
    if (o.datexists)
        o.dat = tu::readfile(out);
    return o;
}

std::string check(const Bytes &gif, Outcome &o)
{
    if (o.run.signal)
        return "ended by signal " + std::to_string(o.run.signal);
    if (!o.run.err.empty())
        return "printed on standard error: " + o.run.err;
    const Report &r = o.report;
    if (!r.problem.empty())
        return "report not allowed (" + r.problem + ")";
    const bool gif87 = gif.size() >= 13 && std::memcmp(gif.data(), "GIF87a", 6) == 0;
    if (r.notgif != !gif87)
        return r.notgif ? "refused a GIF87a header" : "accepted a header that is not GIF87a";
    if (r.notgif)
        return o.run.status != 1 ? "exit status " + std::to_string(o.run.status)
               : !o.datexists || !o.dat.empty() ? "DAT file not left empty"
                                                : "";
    if (r.writeerror)
        return "write error reported";
    if (o.run.status != 0)
        return "exit status " + std::to_string(o.run.status);
    if (!o.datexists)
        return "no DAT file";
    o.at.assign(r.blocks.size(), 0);
    o.length.assign(r.blocks.size(), 0);
    if (!place(r, 0, 0, o.dat, palette(gif), o))
        return "DAT file of " + num(o.dat.size()) +
               " bytes does not hold the palette and pixel blocks the report gives";
    return contents(gif, o);
}

std::string screens(const std::string &dir, const Bytes &gif, std::string &tally)
{
    // Bound on the model's DAT file and decoded indices: a changed byte of a
    // screen's size gives a screen of up to 65535 rows of the picture's width.
    const size_t LIMIT = size_t{64} << 20;
    const bool gif89a = gif.size() >= 6 && std::memcmp(gif.data(), "GIF89a", 6) == 0;
    const model::Walk want = model::walk(gif, LIMIT, gif89a, true);
#ifdef __GLIBC__
    // The model's pages for a large screen go back to the system before the
    // converter is started, or every fork after it copies their tables.
    malloc_trim(0);
#endif
    if (want.toolarge)
        return "the model's screens pass its bound of " + num(LIMIT) + " bytes";
    std::vector<std::string> options = {"--screens"};
    if (gif89a)
        options.insert(options.begin(), "--gif89a");
    const std::string base = "p";
    const Outcome o = convert(dir, gif, base, options);

    tally = lastline(want.report);
    if (want.report.find("  !pixels shown in a nearest color") != std::string::npos)
        tally += ", nearest colours";

    if (o.run.signal)
        return "ended by signal " + std::to_string(o.run.signal);
    if (!o.run.err.empty())
        return "printed on standard error: " + o.run.err;
    const std::string report =
        tu::announce(base) + want.report + (want.refused ? "" : tu::writtenline(base));
    if (o.run.out != report)
        return "report differs from the model's:\n" + o.run.out + "--- the model's:\n" + report;
    if (o.run.status != (want.refused ? 1 : 0))
        return "exit status " + std::to_string(o.run.status);
    if (!o.datexists)
        return "no DAT file";
    if (o.dat != want.dat) {
        size_t at = 0;
        while (at < o.dat.size() && at < want.dat.size() && o.dat[at] == want.dat[at])
            at++;
        return "DAT file of " + num(o.dat.size()) + " bytes differs from the model's of " +
               num(want.dat.size()) + " bytes from byte " + num(at) + " on";
    }
    return "";
}

std::string summary(const Outcome &o)
{
    const Report &r = o.report;
    if (r.notgif)
        return "not GIF87a";
    std::string s = r.complete ? (r.trailer ? "complete, trailer" : "complete, no trailer")
                               : "stopped in " + r.stop;
    for (const Block &b : r.blocks)
        if (b.error)
            s += ", error " + std::to_string(b.error);
        else if (b.sizeflag)
            s += ", size flagged";
    return s;
}

}  // namespace fx
