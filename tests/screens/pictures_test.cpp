// The converter with --screens on pictures written by independent encoders
// (genpictures.sh): the DAT file and the report must be exactly what the
// reference (screens.h) composes from giflib's reading of each file.  Then
// Pillow's and ImageMagick's own composed frames, at 6 bits, must equal the
// DAT file's screens, and the reference's, except where a convention of
// theirs differs from the rules; each difference allowed is put down to one
// of those conventions, by name, and any other fails.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "screens.h"
#include "testutil.h"

#ifndef SCREENS_PICTURES_DIR
#error "SCREENS_PICTURES_DIR must name the generated pictures"
#endif

namespace {

using tu::Bytes;

const std::string folder = SCREENS_PICTURES_DIR;

std::vector<std::string> pictures()
{
    return tu::gifsin(folder);
}

using tu::signed89;
using tu::readtext;

tu::Converted convert(const std::string &gif)
{
    return tu::convertlinked(gif, true);
}

// Where two DAT files first differ, as image, row and column.
std::string firstdifference(const Bytes &got, const Bytes &want, int w, int h)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    std::ostringstream s;
    s << "DAT files of " << got.size() << " and " << want.size() << " bytes first differ at byte "
      << i;
    const size_t block = 768 + static_cast<size_t>(w) * static_cast<size_t>(h);
    if (i < got.size() && i < want.size()) {
        const size_t k = i / block, at = i % block;
        s << ", image " << k + 1;
        if (at < 768)
            s << " palette byte " << at;
        else
            s << " pixel " << (at - 768) % static_cast<size_t>(w) << ","
              << (at - 768) / static_cast<size_t>(w);
        s << ": " << int(got[i]) << " instead of " << int(want[i]);
    }
    return s.str();
}

TEST(ScreensPictures, MatchTheReference)
{
    const std::vector<std::string> gifs = pictures();
    ASSERT_FALSE(gifs.empty()) << "no pictures under " << folder;
    for (const std::string &gif : gifs) {
        SCOPED_TRACE(gif);
        const oracle::Stream s = oracle::giflibstream(gif, signed89(gif));
        const oracle::Screens want = oracle::screens(s);
        const tu::Converted c = convert(gif);
        EXPECT_EQ(c.run.status, 0) << c.run.err;
        EXPECT_EQ(c.run.err, "");
        EXPECT_EQ(c.run.out, tu::announce("p") + oracle::report(gif, true, want.nearest) +
                                 tu::writtenline("p"));
        EXPECT_TRUE(c.dat == want.dat) << firstdifference(c.dat, want.dat, s.width, s.height);
        long long nearest = 0;
        for (long long n : want.nearest)
            nearest += n;
        // Each of its screens shows some 200 colours: none is shown in a
        // nearest one, full local maps notwithstanding.
        if (gif.find("im_g89_sprite_") != std::string::npos) {
            EXPECT_EQ(nearest, 0);
        }
        std::cout << gif.substr(folder.size() + 1) << ": " << s.frames.size() << " images on a "
                  << s.width << "x" << s.height << " screen, " << nearest
                  << " pixels in a nearest colour\n";
    }
}

// With --one-palette every block has the one palette the reference
// chooses from the screens, and the report is the same but for the lines
// after the walk that flag the images with pixels in a nearest colour.
TEST(ScreensPictures, OnePaletteMatchesTheReference)
{
    for (const std::string &gif : pictures()) {
        SCOPED_TRACE(gif);
        const oracle::Stream s = oracle::giflibstream(gif, signed89(gif));
        const oracle::Screens per = oracle::screens(s);
        const oracle::OnePalette want = oracle::onepalette(s, per);
        const tu::Converted c = tu::convertlinked(gif, true, true);
        std::string flagged;
        for (size_t i = 0; i < want.nearest.size(); i++)
            if (want.nearest[i] > 0)
                flagged += "  !pixels of image " + std::to_string(i + 1) +
                           " shown in a nearest color: " + std::to_string(want.nearest[i]) + "\n";
        EXPECT_EQ(c.run.out, tu::announce("p") + oracle::report(gif, true, per.nearest) + flagged +
                                 tu::writtenline("p"));
        EXPECT_TRUE(c.dat == want.dat) << firstdifference(c.dat, want.dat, s.width, s.height);
        std::set<Bytes> palettes;
        const size_t B = 768 + static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
        for (size_t at = 0; at + 768 <= c.dat.size(); at += B)
            palettes.insert(Bytes(c.dat.begin() + static_cast<std::ptrdiff_t>(at),
                                  c.dat.begin() + static_cast<std::ptrdiff_t>(at + 768)));
        EXPECT_EQ(palettes.size(), 1u);
    }
}

// One frame a peer composed: 8-bit red, green, blue and alpha.
struct Picture {
    int w = 0, h = 0;
    Bytes rgba;
};

// The RGBA PAM pictures one after the other in a file.
std::vector<Picture> pams(const std::string &path)
{
    const std::string b = readtext(path);
    std::vector<Picture> v;
    size_t at = 0;
    while (at < b.size()) {
        const size_t end = b.find("ENDHDR\n", at);
        if (b.compare(at, 3, "P7\n") != 0 || end == std::string::npos)
            throw std::runtime_error(path + ": not a PAM picture");
        std::istringstream head(b.substr(at + 3, end - at - 3));
        Picture p;
        std::string key, tuple;
        int depth = 0, maxval = 0;
        while (head >> key)
            if (key == "WIDTH")
                head >> p.w;
            else if (key == "HEIGHT")
                head >> p.h;
            else if (key == "DEPTH")
                head >> depth;
            else if (key == "MAXVAL")
                head >> maxval;
            else if (key == "TUPLTYPE")
                head >> tuple;
        if (depth != 4 || maxval != 255 || tuple != "RGB_ALPHA")
            throw std::runtime_error(path + ": not 8-bit RGBA");
        at = end + 7;
        const size_t n = 4 * static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
        if (b.size() - at < n)
            throw std::runtime_error(path + ": cut short");
        p.rgba.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        v.push_back(p);
    }
    return v;
}

// The conventions in which Pillow and ImageMagick compose frames otherwise
// than the rules, and the rules' own limit.
// They start from transparency or, composing without alpha, from one
// colour of their own; where disposal 2 restores, they show transparency or
// the colour of a colour map's entry at the background or at a transparent
// index.
const char *const FIRSTCANVAS =
    "the first frame's canvas: they start from nothing, not the background colour";
const char *const DISPOSAL2 =
    "the colour disposal 2 restores: they restore to nothing, not the background colour";
const char *const GIF87EXTENSIONS =
    "extensions honoured in GIF87a streams: they apply graphic controls a GIF87a stream "
    "passes over";
const char *const GROWN = "a canvas grown past the screen: they make room for a frame outside it";
const char *const NEAREST =
    "a nearest colour: the screen has more colours than one palette block holds";

// The 6-bit colour of every pixel of each screen of a DAT file.
std::vector<Bytes> colours(const Bytes &dat, int w, int h)
{
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h), block = 768 + n;
    std::vector<Bytes> v;
    for (size_t at = 0; at + block <= dat.size(); at += block) {
        Bytes c(3 * n);
        for (size_t p = 0; p < n; p++)
            for (size_t k = 0; k < 3; k++)
                c[3 * p + k] = dat[at + 3 * dat[at + 768 + p] + k];
        v.push_back(c);
    }
    return v;
}

// Compares the screens of a DAT file with a peer's frames and counts the
// differences by the convention that explains them; "" when each has one.
// `honoured` is the reference composed with the graphic controls applied,
// for a GIF87a stream that has them; `backgrounds` the 8-bit colours of the
// global and each local colour map at the screen's background index and at
// each transparent index, and black.
std::string compare(const std::vector<Bytes> &screens, const std::vector<Picture> &peer,
                    const std::set<uint32_t> &backgrounds, const oracle::Screens &ref,
                    const oracle::Screens *honoured,
                    const std::vector<Bytes> &honouredcolours, int w, int h,
                    std::map<std::string, long long> &why)
{
    if (screens.size() != peer.size())
        return std::to_string(screens.size()) + " screens, " + std::to_string(peer.size()) +
               " frames";
    std::ostringstream fault;
    for (size_t k = 0; k < screens.size(); k++) {
        const Picture &f = peer[k];
        if (f.w < w || f.h < h)
            return "frame " + std::to_string(k + 1) + " smaller than the screen";
        if (f.w != w || f.h != h)
            why[GROWN]++;
        long long unexplained = 0;
        std::set<uint32_t> start;  // the opaque colours shown for the first canvas
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t p = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                const uint8_t *q = &f.rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(f.w) +
                                                static_cast<size_t>(x))];
                auto same = [&](const Bytes &c) {
                    return c[3 * p] == q[0] >> 2 && c[3 * p + 1] == q[1] >> 2 &&
                           c[3 * p + 2] == q[2] >> 2;
                };
                if (same(screens[k]))
                    continue;
                // A GIF87a stream: first what the graphic controls would have
                // shown, then the origin of the pixel as they compose it.
                const oracle::Screens &by = honoured ? *honoured : ref;
                if (honoured && same(honouredcolours[k])) {
                    why[GIF87EXTENSIONS]++;
                    continue;
                }
                const uint32_t shown = static_cast<uint32_t>(q[0] << 16 | q[1] << 8 | q[2]);
                const uint8_t origin = by.from[k][p];
                if (origin == oracle::CANVAS && (q[3] == 0 || (start.insert(shown), true)))
                    why[FIRSTCANVAS]++;
                else if (origin == oracle::RESTORED && (q[3] == 0 || backgrounds.count(shown)))
                    why[DISPOSAL2]++;
                else if (origin == oracle::NEAREST)
                    why[NEAREST]++;
                else if (unexplained++ == 0)
                    fault << "frame " << k + 1 << " pixel " << x << "," << y << " (from "
                          << int(origin) << ") shows " << int(q[0]) << "," << int(q[1]) << ","
                          << int(q[2]) << " alpha " << int(q[3]) << ", the screen "
                          << int(screens[k][3 * p]) << "," << int(screens[k][3 * p + 1]) << ","
                          << int(screens[k][3 * p + 2]) << " at 6 bits; ";
            }
        if (unexplained)
            fault << unexplained << " such pixels in frame " << k + 1 << "; ";
        if (start.size() > 1)
            fault << "frame " << k + 1 << " shows " << start.size()
                  << " colours on the first canvas, which has one; ";
    }
    return fault.str();
}
// What the two peers compose, against the reference's screens and the DAT
// file's.
// The timing file of each GIF89a picture, against giflib's reading of its
// delays and loop count; with --images, the lines of the images picked.
TEST(ScreensPictures, TheTimingFileIsGiflibsReadingOfThePace)
{
    size_t animations = 0;
    for (const std::string &gif : pictures()) {
        if (!signed89(gif))
            continue;
        const oracle::Pace pace = oracle::giflibpace(gif);
        std::string want = (pace.loops < 0 ? "none" : std::to_string(pace.loops)) + "\n";
        std::string last = want;
        for (int d : pace.delays)
            want += std::to_string(d) + "\n";
        if (!pace.delays.empty())
            last += std::to_string(pace.delays.back()) + "\n";
        animations += pace.delays.size() > 1 && pace.loops >= 0;
        for (bool picked : {false, true}) {
            tu::TempDir dir;
            ASSERT_EQ(symlink(gif.c_str(), dir.file("p.gif").c_str()), 0);
            std::vector<std::string> args = {"--gif89a", "--timing"};
            if (picked)
                args.insert(args.end(), {"--images", "last"});
            args.push_back("p");
            tu::Run r = tu::runconverter(dir.path(), args);
            EXPECT_EQ(r.status, 0) << gif << r.err;
            EXPECT_EQ(readtext(dir.file("p.tim")), picked ? last : want) << gif;
        }
    }
    // The encoders wrote looping animations of several frames.
    EXPECT_GE(animations, 5u);
}

TEST(ScreensPictures, PeersComposeTheSameScreens)
{
    const std::string missing = readtext(folder + "/MISSING");
    if (!missing.empty())
        std::cout << "not compared: " << missing;
    int compared = 0;
    for (const std::string &gif : pictures()) {
        SCOPED_TRACE(gif);
        const bool v89 = signed89(gif);
        const oracle::Stream s = oracle::giflibstream(gif, v89);
        const oracle::Screens ref = oracle::screens(s, true);
        // A GIF87a stream with graphic controls, as the peers read it.
        oracle::Screens honoured;
        const bool controls = !v89 && [&] {
            for (const oracle::Frame &f : oracle::giflibstream(gif, true).frames)
                if (f.disposal || f.transparent)
                    return true;
            return false;
        }();
        if (controls)
            honoured = oracle::screens(oracle::giflibstream(gif, true), true);
        std::set<uint32_t> backgrounds = {0};
        auto background = [&](const Bytes &map, int index) {
            const size_t i = 3 * static_cast<size_t>(index);
            if (i + 2 < map.size())
                backgrounds.insert(static_cast<uint32_t>(map[i] << 16 | map[i + 1] << 8 | map[i + 2]));
        };
        for (const oracle::Frame &f : oracle::giflibstream(gif, true).frames)
            for (const Bytes *map : {&s.table, &f.map}) {
                background(*map, s.background);
                if (f.transparent)
                    background(*map, f.transparentindex);
            }
        const std::vector<Bytes> refscreens = colours(ref.dat, s.width, s.height);
        const std::vector<Bytes> honouredscreens = colours(honoured.dat, s.width, s.height);
        const tu::Converted c = convert(gif);
        const std::vector<Bytes> datscreens = colours(c.dat, s.width, s.height);
        for (const char *peer : {"pil", "im"}) {
            const std::string base = gif.substr(0, gif.size() - 4) + "." + peer;
            const std::string name = std::string(peer) == "pil" ? "Pillow" : "ImageMagick";
            const std::string cannot = readtext(base + ".fail");
            if (!cannot.empty()) {
                std::cout << gif.substr(folder.size() + 1) << ": " << name
                          << " cannot compose it: " << cannot;
                continue;
            }
            if (!tu::exists(base + ".pam"))
                continue;
            const std::vector<Picture> frames = pams(base + ".pam");
            for (const auto &which : {std::make_pair("reference", &refscreens),
                                      std::make_pair("DAT file", &datscreens)}) {
                std::map<std::string, long long> why;
                const std::string fault = compare(*which.second, frames, backgrounds, ref,
                                                  controls ? &honoured : nullptr, honouredscreens,
                                                  s.width, s.height, why);
                EXPECT_EQ(fault, "") << name << " against the " << which.first;
                if (std::string(which.first) == "DAT file" || !fault.empty())
                    continue;
                std::cout << gif.substr(folder.size() + 1) << ", " << name << ": "
                          << (why.empty() ? "every pixel equal" : "differences allowed:") << "\n";
                for (const auto &w : why)
                    std::cout << "    " << w.second << (w.first == GROWN ? " frames: " : " pixels: ")
                              << w.first << "\n";
            }
            compared++;
        }
    }
    EXPECT_GT(compared, 0) << "no peer's frames to compare with";
}

}  // namespace
