// The converter against independent GIF decoders: every picture of the
// corpus (written by giflib, ImageMagick, Pillow, gifsicle and netpbm, see
// gencorpus.sh) must convert to exactly the DAT picture file that giflib's
// decoding of the same file implies, and, where Pillow is installed, that
// Pillow's decoding implies (oracle.h).  The report must be the one that
// giflib's reading of the blocks implies.  Pictures signed GIF89a are
// converted with --gif89a, and refused without.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "oracle.h"
#include "screens.h"
#include "testutil.h"

#ifndef DIFF_CORPUS_DIR
#error "DIFF_CORPUS_DIR must name the generated corpus"
#endif

namespace {

using tu::Bytes;

const std::string corpus = DIFF_CORPUS_DIR;
const std::vector<std::string> tools = {"giflib", "imagemagick", "pillow", "gifsicle", "netpbm"};

using tu::readtext;
using tu::signed89;

// Why a tool's cases are missing from the corpus, or "" when they are there.
std::string missing(const std::string &tool)
{
    std::string why = readtext(corpus + "/" + tool + "/MISSING");
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return why;
}

std::vector<std::string> gifs(const std::string &tool)
{
    return tu::gifsin(corpus + "/" + tool);
}

// A file's bytes handed to giflib through its input function, so that the
// position giflib has read to is known: the flag bytes of the header and
// of each image descriptor hold bits that giflib does not hand out.
struct Counted {
    Bytes data;
    size_t pos = 0;
};

int readcounted(GifFileType *g, GifByteType *to, int n)
{
    Counted *c = static_cast<Counted *>(g->UserData);
    size_t k = std::min(static_cast<size_t>(n), c->data.size() - c->pos);
    std::memcpy(to, c->data.data() + c->pos, k);
    c->pos += k;
    return static_cast<int>(k);
}

// The report the converter must print for a well-formed file, as giflib
// reads its blocks (oracle::report); "" when giflib cannot read the file.
std::string giflibreport(const std::string &path, bool screens = false,
                         const std::vector<long long> &nearest = {})
{
    const std::string r = oracle::report(path, screens, nearest);
    return r.empty() ? r : tu::announce("p") + r + tu::writtenline("p");
}

// giflib's reading of a file, as a DAT picture file.
struct Reference {
    std::string error;                 // empty when giflib read the whole file
    Bytes dat;
    std::vector<long long> pixels;     // width x height of each image
};

Reference giflibreference(const std::string &path)
{
    const oracle::Picture p = oracle::giflibfile(path);
    Reference r = {p.error, oracle::dat(p), {}};
    for (const Bytes &im : p.images)
        r.pixels.push_back(static_cast<long long>(im.size()));
    return r;
}

tu::Converted convert(const std::string &gif, bool screens = false)
{
    return tu::convertlinked(gif, screens);
}

// Where two DAT picture files first differ, told as image and pixel.
std::string firstdifference(const Bytes &got, const Bytes &want,
                            const std::vector<long long> &pixels)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    std::ostringstream s;
    s << "DAT files of " << got.size() << " and " << want.size()
      << " bytes first differ at byte " << i;
    size_t at = 0;
    for (size_t k = 0; k < pixels.size(); k++) {
        size_t end = at + 768 + static_cast<size_t>(pixels[k]);
        if (i < end) {
            if (i < at + 768)
                s << ", palette block of image " << k + 1 << " byte " << i - at;
            else
                s << ", image " << k + 1 << " pixel " << i - at - 768;
            if (i < got.size() && i < want.size())
                s << ": " << int(got[i]) << " instead of " << int(want[i]);
            break;
        }
        at = end;
    }
    return s.str();
}

// The report of a clean conversion: one "Decompressed image" line per image
// with that image's size, no error or stop, a properly terminated stream.
std::string reportproblem(const tu::Run &run, const std::vector<long long> &pixels)
{
    if (run.signal)
        return "ended by signal " + std::to_string(run.signal);
    if (run.status != 0)
        return "exit status " + std::to_string(run.status);
    if (!run.err.empty())
        return "printed on standard error: " + run.err;
    static const std::regex decoded("Decompressed image = 768 \\+ (\\d+) = (\\d+)");
    std::vector<long long> sizes;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), decoded);
         it != std::sregex_iterator(); ++it)
        sizes.push_back(std::stoll((*it)[1]));
    if (sizes != pixels)
        return "decompressed sizes in the report differ from the images' sizes";
    if (run.out.find("  !error") != std::string::npos ||
        run.out.find(" !file stopped") != std::string::npos)
        return "report gives an error";
    static const std::string tail = "File properly terminated\n\np.dat written.\n";
    if (run.out.size() < tail.size() ||
        run.out.compare(run.out.size() - tail.size(), tail.size(), tail) != 0)
        return "report does not end with a proper termination and the written line";
    return "";
}

struct Tally {
    int files = 0;
    int images = 0;
    int mismatches = 0;
};

class Differential : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        std::string why = missing(GetParam());
        if (!why.empty())
            GTEST_SKIP() << "skipping " << GetParam() << " cases: " << why;
        ASSERT_FALSE(gifs(GetParam()).empty()) << "no corpus under " << corpus;
    }

    void report(const Tally &t, const char *against)
    {
        std::cout << GetParam() << " against " << against << ": " << t.files << " files, "
                  << t.images << " images compared, " << t.mismatches << " mismatches\n";
        RecordProperty("files", t.files);
        RecordProperty("images", t.images);
        RecordProperty("mismatches", t.mismatches);
    }
};

TEST_P(Differential, MatchesGiflib)
{
    Tally t;
    for (const std::string &gif : gifs(GetParam())) {
        SCOPED_TRACE(gif);
        Reference ref = giflibreference(gif);
        ASSERT_EQ(ref.error, "") << "giflib cannot read a corpus file";
        tu::Converted c = convert(gif);
        std::string problem = reportproblem(c.run, ref.pixels);
        bool same = c.dat == ref.dat;
        t.files++;
        t.images += static_cast<int>(ref.pixels.size());
        if (!problem.empty() || !same)
            t.mismatches++;
        EXPECT_EQ(problem, "") << c.run.out;
        EXPECT_TRUE(same) << firstdifference(c.dat, ref.dat, ref.pixels);
        const std::string want = giflibreport(gif);
        EXPECT_EQ(c.run.out, want);
        if (c.run.out != want && problem.empty() && same)
            t.mismatches++;
    }
    report(t, "giflib");
    EXPECT_EQ(t.mismatches, 0);
}

// With --screens every image becomes the whole screen that the reference
// composes from giflib's reading of the file (screens.h), and the report
// says what was mended instead of flagging it.
TEST_P(Differential, ScreensMatchGiflib)
{
    Tally t;
    for (const std::string &gif : gifs(GetParam())) {
        SCOPED_TRACE(gif);
        const oracle::Stream s = oracle::giflibstream(gif, signed89(gif));
        const oracle::Screens want = oracle::screens(s);
        const tu::Converted c = convert(gif, true);
        std::vector<long long> pixels, blocks;
        for (const oracle::Frame &f : s.frames) {
            pixels.push_back(static_cast<long long>(f.width) * f.height);
            blocks.push_back(static_cast<long long>(s.width) * s.height);
        }
        const std::string problem = reportproblem(c.run, pixels);
        const std::string report = giflibreport(gif, true, want.nearest);
        const bool same = c.dat == want.dat && c.run.out == report && problem.empty();
        t.files++;
        t.images += static_cast<int>(s.frames.size());
        t.mismatches += !same;
        EXPECT_EQ(problem, "") << c.run.out;
        EXPECT_EQ(c.run.out, report);
        EXPECT_TRUE(c.dat == want.dat) << firstdifference(c.dat, want.dat, blocks);
    }
    report(t, "giflib's screens");
    EXPECT_EQ(t.mismatches, 0);
}

// Without --gif89a the GIF89a pictures are refused, as they always were.
TEST_P(Differential, Gif89aRefusedWithoutTheOption)
{
    int files = 0;
    for (const std::string &gif : gifs(GetParam())) {
        if (!signed89(gif))
            continue;
        SCOPED_TRACE(gif);
        tu::TempDir t;
        ASSERT_EQ(symlink(gif.c_str(), t.file("p.gif").c_str()), 0);
        tu::Run r = tu::runconverter(t.path(), {"p"});
        EXPECT_EQ(r.out, tu::announce("p") + "Not a GIF87a file.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(tu::readfile(t.file("p.dat")).empty());
        files++;
    }
    std::cout << GetParam() << ": " << files << " GIF89a files refused without --gif89a\n";
    EXPECT_GT(files, 0) << "no GIF89a picture of " << GetParam() << " in the corpus";
}

TEST_P(Differential, MatchesPillow)
{
    std::string why = readtext(corpus + "/PILLOW_REFERENCE_MISSING");
    if (!why.empty())
        GTEST_SKIP() << "skipping the Pillow reference: " << why;
    Tally t;
    for (const std::string &gif : gifs(GetParam())) {
        SCOPED_TRACE(gif);
        std::string refpath = gif.substr(0, gif.size() - 4) + ".pilref";
        ASSERT_TRUE(tu::exists(refpath)) << "no Pillow reference written";
        Bytes ref = tu::readfile(refpath);
        tu::Converted c = convert(gif);
        t.files++;
        for (size_t at = 0; (at = c.run.out.find("Code size = ", at)) != std::string::npos; at++)
            t.images++;
        if (c.dat != ref)
            t.mismatches++;
        EXPECT_EQ(c.run.status, 0) << c.run.out;
        EXPECT_TRUE(c.dat == ref) << firstdifference(c.dat, ref, {});
    }
    report(t, "Pillow");
    EXPECT_EQ(t.mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             return i.param;
                         });

// Reads the LZW codes of an image's raster data (as giflib hands out its
// sub-blocks) and counts those read while the code table is full and no
// clear code has come: the data of an encoder that does not clear a full
// table.
long fulltablecodes(int codesize, const Bytes &data)
{
    const unsigned clear = 1u << codesize;
    unsigned next = clear + 2, width = static_cast<unsigned>(codesize) + 1;
    bool first = true;
    unsigned long acc = 0;
    unsigned bits = 0;
    size_t pos = 0;
    long full = 0;
    for (;;) {
        while (bits < width && pos < data.size()) {
            acc |= static_cast<unsigned long>(data[pos++]) << bits;
            bits += 8;
        }
        if (bits < width)
            return full;
        unsigned code = static_cast<unsigned>(acc & ((1ul << width) - 1));
        acc >>= width;
        bits -= width;
        if (code == clear + 1)
            return full;
        if (code == clear) {
            next = clear + 2;
            width = static_cast<unsigned>(codesize) + 1;
            first = true;
            continue;
        }
        if (next == 4096)
            full++;
        else if (!first && ++next == (1u << width) && width < 12)
            width++;
        first = false;
    }
}

// What the corpus holds, gathered with giflib.
struct Coverage {
    std::set<int> tablebits;      // bits of the global and local colour tables
    long long smallest = -1, largest = 0;
    int interlaced = 0, multi = 0, local = 0, extensions = 0, fulltable = 0;
    // In the files signed GIF89a: the files, the extensions by function
    // code, graphic controls with a transparent index, the fields GIF87a
    // reserves, and frames smaller than the screen.
    int gif89 = 0, transparent = 0, screensort = 0, aspect = 0, imagesort = 0, partial = 0;
    std::set<int> codes89;
};

void survey(const std::string &path, Coverage &cov)
{
    Counted c;
    c.data = tu::readfile(path);
    int err = 0;
    GifFileType *g = DGifOpen(&c, readcounted, &err);
    ASSERT_NE(g, nullptr) << path;
    const bool v89 = signed89(path);
    cov.gif89 += v89;
    cov.screensort += v89 && (c.data[10] & 0x08);
    cov.aspect += v89 && c.data[12] != 0;
    if (g->SColorMap)
        cov.tablebits.insert(g->SColorMap->BitsPerPixel);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    int images = 0;
    bool ext = false, full = false;
    while (type != TERMINATE_RECORD_TYPE) {
        ASSERT_EQ(DGifGetRecordType(g, &type), GIF_OK) << path;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            cov.imagesort += v89 && (c.data[c.pos + 8] & 0x20);
            ASSERT_EQ(DGifGetImageDesc(g), GIF_OK) << path;
            images++;
            cov.partial += v89 && (g->Image.Width != g->SWidth || g->Image.Height != g->SHeight);
            long long n = static_cast<long long>(g->Image.Width) * g->Image.Height;
            cov.smallest = cov.smallest < 0 ? n : std::min(cov.smallest, n);
            cov.largest = std::max(cov.largest, n);
            cov.interlaced += g->Image.Interlace;
            if (g->Image.ColorMap) {
                cov.local++;
                cov.tablebits.insert(g->Image.ColorMap->BitsPerPixel);
            }
            int codesize = 0;
            GifByteType *block = nullptr;
            Bytes data;
            ASSERT_EQ(DGifGetCode(g, &codesize, &block), GIF_OK) << path;
            while (block) {
                data.insert(data.end(), block + 1, block + 1 + block[0]);
                ASSERT_EQ(DGifGetCodeNext(g, &block), GIF_OK) << path;
            }
            full = full || fulltablecodes(codesize, data) > 0;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *e = nullptr;
            ASSERT_EQ(DGifGetExtension(g, &code, &e), GIF_OK) << path;
            ext = true;
            if (v89)
                cov.codes89.insert(code);
            cov.transparent += v89 && code == GRAPHICS_EXT_FUNC_CODE && e && e[0] == 4 && (e[1] & 1);
            while (e)
                ASSERT_EQ(DGifGetExtensionNext(g, &e), GIF_OK) << path;
        }
    }
    DGifCloseFile(g, &err);
    cov.multi += images > 1;
    cov.extensions += ext;
    cov.fulltable += full;
}

// The corpus holds what the suite claims to compare: every colour table
// size, pictures from 1 pixel to several megapixels, interlaced images,
// several images per file, local colour maps, re-signed animations with
// extensions, raster data that goes on with a full code table, and GIF89a
// pictures with graphic control, comment and application extensions,
// transparent indices, sort flags, an aspect ratio and partial frames.
TEST(Corpus, CoversWhatTheSuiteClaims)
{
    Coverage cov;
    int files = 0;
    for (const std::string &tool : tools)
        for (const std::string &gif : gifs(tool)) {
            survey(gif, cov);
            files++;
        }
    ASSERT_GT(files, 0) << "no corpus under " << corpus;
    std::cout << files << " files; largest image " << cov.largest << " pixels; "
              << cov.interlaced << " interlaced images; " << cov.multi
              << " files with several images; " << cov.local << " local colour maps; "
              << cov.extensions << " files with extensions; " << cov.fulltable
              << " files that go on with a full code table; " << cov.gif89
              << " GIF89a files with " << cov.transparent << " transparent indices, "
              << cov.screensort << " screen and " << cov.imagesort << " image sort flags, "
              << cov.aspect << " aspect ratios and " << cov.partial << " partial frames\n";
    EXPECT_EQ(cov.tablebits, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cov.smallest, 1);
    EXPECT_GE(cov.largest, 2000000);
    EXPECT_GT(cov.interlaced, 0);
    EXPECT_GT(cov.multi, 0);
    EXPECT_GT(cov.local, 0);
    EXPECT_GT(cov.extensions, 0);
    EXPECT_GT(cov.gif89, 0);
    EXPECT_EQ(cov.codes89, (std::set<int>{GRAPHICS_EXT_FUNC_CODE, COMMENT_EXT_FUNC_CODE,
                                          APPLICATION_EXT_FUNC_CODE}));
    EXPECT_GT(cov.transparent, 0);
    EXPECT_GT(cov.screensort, 0);
    EXPECT_GT(cov.imagesort, 0);
    EXPECT_GT(cov.aspect, 0);
    EXPECT_GT(cov.partial, 0);
    if (missing("gifsicle").empty())
        EXPECT_GT(cov.fulltable, 0) << "gifsicle's pictures should go on with a full table";
    else
        std::cout << "not checked: data that goes on with a full code table, "
                  << missing("gifsicle") << "\n";
}

}  // namespace
