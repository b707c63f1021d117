// Reference model of the converter; see model.h.
#include "model.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screens.h"

namespace model {

namespace {

// Sub-block reader and LSB-first bit queue over the whole input.  Every
// sub-block that is fetched is appended to `data`; `bit` counts the bits
// already taken from it.
struct Bits {
    const Bytes &in;
    size_t pos;
    Bytes data;
    size_t bit = 0;

    Bits(const Bytes &i, size_t p) : in(i), pos(p) {}

    size_t available() const { return data.size() * 8 - bit; }

    // Fetches one more sub-block.  False at a block terminator, at the end
    // of the input, or when the input ends inside the sub-block.
    bool fetch()
    {
        if (pos >= in.size())
            return false;
        size_t a = in[pos++];
        if (a == 0)
            return false;
        size_t got = in.size() - pos < a ? in.size() - pos : a;
        data.insert(data.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                    in.begin() + static_cast<std::ptrdiff_t>(pos + got));
        pos += got;
        return got == a;
    }

    // Takes a code of `width` bits, fetching sub-blocks only while bits are
    // missing.  -1 when they cannot be had.
    int take(int width)
    {
        while (available() < static_cast<size_t>(width))
            if (!fetch())
                return -1;
        int code = 0;
        for (int i = 0; i < width; i++, bit++)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        return code;
    }
};

}  // namespace

Lzw delzw(const Bytes &in, size_t pos, int n, size_t limit)
{
    Lzw r;
    r.end = pos;
    if (n < 2 || n > 8) {
        r.result = -5;
        return r;
    }

    const int clear = 1 << n;
    const int eoi = clear + 1;
    // Table entry x: the string of prefix[x] followed by suffix[x]; its
    // length and first index are kept beside it.
    std::vector<int> prefix(4096), length(4096);
    std::vector<uint8_t> suffix(4096), first(4096);
    for (int x = 0; x < clear; x++) {
        prefix[static_cast<size_t>(x)] = -1;
        length[static_cast<size_t>(x)] = 1;
        suffix[static_cast<size_t>(x)] = first[static_cast<size_t>(x)] =
            static_cast<uint8_t>(x);
    }

    Bits bits(in, pos);
    int next = clear + 2;
    int width = n + 1;
    int prev = -1;
    int64_t error = 0;

    for (;;) {
        int code = bits.take(width);
        if (code < 0) {
            error = -4;
            break;
        }
        if (code == eoi)
            break;
        if (code > next) {
            error = -3;
            break;
        }
        if (code == clear) {
            next = clear + 2;
            width = n + 1;
            prev = -1;
            continue;
        }

        // The string to output: a defined entry or root, or for the code
        // not yet defined the previous string and its own first index.
        int x = code;
        bool pending = false;
        if (code == next) {
            if (prev < 0) {
                error = -2;
                break;
            }
            x = prev;
            pending = true;
        }
        size_t len = static_cast<size_t>(length[static_cast<size_t>(x)]);
        size_t at = r.decoded.size();
        r.decoded.resize(at + len + (pending ? 1 : 0));
        for (int y = x; y >= 0; y = prefix[static_cast<size_t>(y)])
            r.decoded[at + static_cast<size_t>(length[static_cast<size_t>(y)]) - 1] =
                suffix[static_cast<size_t>(y)];
        uint8_t head = first[static_cast<size_t>(x)];
        if (pending)
            r.decoded.back() = head;

        if (prev >= 0 && next < 4096) {
            size_t k = static_cast<size_t>(next);
            prefix[k] = prev;
            suffix[k] = head;
            first[k] = first[static_cast<size_t>(prev)];
            length[k] = length[static_cast<size_t>(prev)] + 1;
            next++;
            if (next >= (1 << width) && width < 12)
                width++;
        }
        prev = code;

        if (r.decoded.size() > limit) {
            r.result = INT64_MIN;
            return r;
        }
    }

    r.end = bits.pos;
    if (error == 0) {
        // The end code must be followed at once by the block terminator.
        if (bits.pos < in.size() && in[bits.pos] == 0) {
            r.end = bits.pos + 1;
            r.result = static_cast<int64_t>(r.decoded.size());
            r.written = r.decoded.size();
            return r;
        }
        if (bits.pos < in.size())
            r.end = bits.pos + 1;
        error = -1;
    }
    r.result = error;
    r.written = r.decoded.size() / CHUNK * CHUNK;
    return r;
}

namespace {

void say(std::string &s, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

void say(std::string &s, const char *format, ...)
{
    char line[256];
    va_list a;
    va_start(a, format);
    int n = vsnprintf(line, sizeof line, format, a);
    va_end(a);
    if (n > 0)
        s.append(line, static_cast<size_t>(n) < sizeof line
                           ? static_cast<size_t>(n)
                           : sizeof line - 1);
}

// A cursor over the input that may move past its end, as a seek can.
struct Cursor {
    const Bytes &in;
    size_t pos = 0;

    explicit Cursor(const Bytes &i) : in(i) {}

    int byte()
    {
        return pos < in.size() ? in[pos++] : -1;
    }

    // Reads up to n bytes; the count read.
    size_t block(uint8_t *to, size_t n)
    {
        size_t got = pos < in.size() ? in.size() - pos : 0;
        if (got > n)
            got = n;
        if (got)
            memcpy(to, in.data() + pos, got);
        pos += got;
        return got;
    }
};

unsigned le16(const uint8_t *b)
{
    return static_cast<unsigned>(b[0] | b[1] << 8);
}

}  // namespace

namespace {

// What the walk gathers for --screens: the stream's structure, and where in
// the report each image's last line ends, for its count of pixels shown in
// a nearest colour.
struct Gathered {
    oracle::Stream stream;
    std::vector<size_t> ends;
};

Walk walkstream(const Bytes &in, size_t limit, bool gif89a, bool screens, Gathered &g);

}  // namespace

Walk walk(const Bytes &in, size_t limit, bool gif89a, bool screens)
{
    Gathered g;
    Walk r = walkstream(in, limit, gif89a, screens, g);
    if (!screens || r.refused || r.toolarge)
        return r;
    const size_t screen = static_cast<size_t>(g.stream.width) * static_cast<size_t>(g.stream.height);
    if (g.stream.frames.size() * (768 + screen) > limit) {
        r.toolarge = true;
        return r;
    }
    const oracle::Screens shown = oracle::screens(g.stream);
    r.dat = shown.dat;
    for (size_t i = g.ends.size(); i-- > 0;) {
        const oracle::Frame &f = g.stream.frames[i];
        std::string line;
        // Shown in a local map that was read, or else in the global table.
        if (!(f.local && f.stop != oracle::Frame::INMAP) && !g.stream.global)
            line += "  !no color map for this image---.pix file unusable\n";
        if (shown.nearest[i] != 0)
            say(line, "  !pixels shown in a nearest color: %lld\n", shown.nearest[i]);
        r.report.insert(g.ends[i], line);
    }
    return r;
}

namespace {

Walk walkstream(const Bytes &in, size_t limit, bool gif89a, bool screens, Gathered &g)
{
    Walk r;
    Cursor f(in);
    std::string &out = r.report;

    uint8_t head[13];
    bool whole = f.block(head, 13) == 13;
    // Asked for, a GIF89a stream is read too; it gives a meaning to the
    // screen's flag bit 3 and aspect byte and the image's flag bit 5.
    bool is89 = whole && gif89a && memcmp(head, "GIF89a", 6) == 0;
    if (!whole || (!is89 && memcmp(head, "GIF87a", 6) != 0)) {
        out = "Not a GIF87a file.\n";
        r.refused = true;
        return r;
    }
    unsigned sw = le16(head + 6), sh = le16(head + 8);
    unsigned flags = head[10];
    oracle::Stream &st = g.stream;
    st.width = static_cast<int>(sw);
    st.height = static_cast<int>(sh);
    st.background = head[11];
    say(out, "%ux%ux%u bits and %u bits/color with %sglobal color map\n", sw,
        sh, (flags & 7) + 1, ((flags >> 4) & 7) + 1,
        (flags & 0x80) ? "a " : "no ");
    if (!is89 && ((flags & 0x08) || head[12] != 0))
        out += "  !reserved bits were not all zero\n";

    Bytes palette(768, 0);
    if (flags & 0x80) {
        size_t n = 3u << ((flags & 7) + 1);
        if (f.block(palette.data(), n) != n) {
            out += " !file stopped in global color table\n";
            return r;
        }
        st.global = true;
        st.table.assign(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(n));
        for (size_t i = 0; i < n; i++)
            palette[i] = static_cast<uint8_t>(palette[i] >> 2);
        std::fill(palette.begin() + static_cast<std::ptrdiff_t>(n),
                  palette.end(), 0);
    } else if (!screens) {
        // With --screens the images without a map of their own are
        // flagged, each at its end.
        out += " !no global color table---.pix file unusable\n";
    }

    size_t decoded = 0;
    // The graphic control for the next image, when one is waiting.
    bool control = false;
    int disposal = 0, transparent = -1;
    int c;
    for (;;) {
        c = f.byte();
        if (c == 0x2C) {
            uint8_t d[9];
            if (f.block(d, 9) != 9) {
                out += " !file stopped in image descriptor\n";
                return r;
            }
            if (d[8] & (is89 ? 0x18 : 0x38))
                out += "  !reserved bits were not all zero\n";
            const bool placed = le16(d) != 0 || le16(d + 2) != 0 || le16(d + 4) != sw ||
                                le16(d + 6) != sh;
            oracle::Frame frame;
            frame.left = static_cast<int>(le16(d));
            frame.top = static_cast<int>(le16(d + 2));
            frame.width = static_cast<int>(le16(d + 4));
            frame.height = static_cast<int>(le16(d + 6));
            frame.interlaced = (d[8] & 0x40) != 0;
            frame.local = (d[8] & 0x80) != 0;
            if (control) {
                frame.disposal = disposal;
                frame.transparent = transparent >= 0;
                frame.transparentindex = transparent >= 0 ? transparent : 0;
                control = false;
            }
            if (!screens) {
                if (placed || frame.interlaced)
                    out += "  !image not standard---.pix file unusable\n";
            } else {
                if (placed)
                    say(out, "  %ux%u image placed at %u,%u on the %ux%u screen\n", le16(d + 4),
                        le16(d + 6), le16(d), le16(d + 2), sw, sh);
                if (frame.interlaced)
                    out += "  interlaced rows put in display order\n";
            }
            r.dat.insert(r.dat.end(), palette.begin(), palette.end());
            // Where the image's last line ends: moved on as lines are added.
            auto last = [&] {
                if (screens)
                    g.ends.back() = out.size();
            };
            if (screens) {
                st.frames.push_back(frame);
                g.ends.push_back(out.size());
            }
            if (d[8] & 0x80) {
                unsigned k = (d[8] & 7u) + 1;
                say(out, "  local color map with %u bits/pixel\n", k);
                if (!screens) {
                    f.pos += 3u << k;
                    out += "  !has local color map---.pix file unusable\n";
                } else {
                    last();
                    Bytes map(3u << k);
                    if (f.block(map.data(), map.size()) != map.size()) {
                        st.frames.back().stop = oracle::Frame::INMAP;
                        out += " !file stopped in local color map\n";
                        return r;
                    }
                    st.frames.back().map = map;
                    out += "  local color map used\n";
                }
            }
            last();
            int n = f.byte();
            if (n < 0) {
                if (screens)
                    st.frames.back().stop = oracle::Frame::ATCODESIZE;
                out += " !file stopped in raster data\n";
                return r;
            }
            say(out, "Code size = %d bits\n", n);
            Lzw z = delzw(in, f.pos, n, limit - decoded);
            if (z.result == INT64_MIN) {
                r.toolarge = true;
                return r;
            }
            decoded += z.decoded.size();
            f.pos = z.end;
            r.dat.insert(r.dat.end(), z.decoded.begin(),
                         z.decoded.begin() +
                             static_cast<std::ptrdiff_t>(z.written));
            // The screens draw every index decoded, also after an error.
            if (screens)
                st.frames.back().indices = z.decoded;
            if (z.result < 0)
                say(out, "  !error %" PRId64 " decompressing image\n",
                    z.result);
            else
                say(out, "Decompressed image = 768 + %" PRId64 " = %" PRId64
                         "\n",
                    z.result, 768 + z.result);
            // A count other than the descriptor's width times height.
            if (z.result >= 0 &&
                z.result != static_cast<int64_t>(le16(d + 4)) * le16(d + 6))
                out += "  !decoded size is not the image's size---.pix file "
                       "unusable\n";
            last();
        } else if (c == 0x21) {
            int x = f.byte();
            if (x < 0) {
                out += " !file stopped in extension block\n";
                return r;
            }
            say(out, " gif extension block with function code %d\n", x);
            if (is89 && x == 0x01)
                control = false;
            int64_t t = 0, blocks = 0;
            std::string pace;
            bool looping = false;
            for (;;) {
                int l = f.byte();
                if (l == 0)
                    break;
                if (l < 0) {
                    out += " !file stopped in extension data block\n";
                    return r;
                }
                // A GIF89a stream's graphic control: its first sub-block,
                // when whole and of 4 bytes or more, gives the next image
                // its disposal and transparent index (a plain text
                // extension, above, takes it up).
                if (is89 && blocks == 0 && x == 0xF9 && l >= 4 && f.pos + 4 <= in.size()) {
                    control = true;
                    disposal = (in[f.pos] >> 2) & 7;
                    transparent = (in[f.pos] & 1) ? in[f.pos + 3] : -1;
                    // Its pace line, printed once the extension has ended.
                    say(pace, "  delay = %u/100 s", le16(&in[f.pos + 1]));
                    if (screens && transparent >= 0)
                        say(pace, ", disposal %d, transparent index %d", disposal, transparent);
                    else if (screens)
                        say(pace, ", disposal %d, no transparent index", disposal);
                    pace += "\n";
                }
                // The looping extension: an application extension named
                // NETSCAPE2.0 or ANIMEXTS1.0, then sub-block 1 of 3 bytes
                // or more, the loop count.
                const bool inside = f.pos + static_cast<size_t>(l) <= in.size();
                if (is89 && blocks == 0 && x == 0xFF && l == 11 && inside)
                    looping = std::memcmp(&in[f.pos], "NETSCAPE2.0", 11) == 0 ||
                              std::memcmp(&in[f.pos], "ANIMEXTS1.0", 11) == 0;
                if (looping && blocks == 1 && l >= 3 && inside && in[f.pos] == 1) {
                    unsigned loops = le16(&in[f.pos + 1]);
                    say(pace, "  loop count = %u%s\n", loops, loops == 0 ? " (for ever)" : "");
                }
                f.pos += static_cast<size_t>(l);
                blocks++;
                t += l;
            }
            say(out,
                "  total extension data = %" PRId64 " bytes in %" PRId64
                " blocks\n",
                t, blocks);
            out += pace;
        } else {
            break;
        }
    }

    out += c == 0x3B ? "File" : " !file not";
    out += " properly terminated";
    if (f.pos < in.size())
        out += " (but extra data at end)";
    out += "\n\n";
    return r;
}

}  // namespace

}  // namespace model
