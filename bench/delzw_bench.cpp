// DELZW alone against giflib's decoder, in pixels per second, on the same
// GIF files in the same binary.  The pictures are made at start-up with
// ImageMagick's /usr/bin/convert into a fresh temporary folder:
//
//   dithered  plasma fractal quantised to 256 colours with dithering, the
//             kind a photograph gives: short strings, many codes per pixel;
//   flat      the same fractal without dithering: long runs, long strings;
//   noise     random colours: nearly every code a root or short string;
//   shapes    4000x3000, white with a few large filled rectangles and
//             circles, 16 colours: very long strings (its own size);
//   pixelart  a 320x200 16-colour plasma scaled 8x with -filter point to
//             2560x1600: long runs of blocks (its own size).
//
// Each DELZW iteration opens the file, seeks to the first sub-block and
// decodes into /dev/null, so the figure includes the converter's own input
// layer and its 64 KiB writes.  Each giflib iteration opens the same
// file and calls DGifGetLine for every row into one row buffer.
//
// The machine may be busy with other work, so the two decoders are run in
// alternation: every round measures DELZW and then giflib on each picture,
// and after the rounds a table gives each picture's median rates and their
// ratio, DELZW / giflib.
//
//   delzw_bench [--size=WxH] [--rounds=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "delzw.h"
#include "creat.h"
#include "platform.h"

namespace {

struct Picture {
    const char *name;
    const char *args;  // convert arguments after -size WxH
    const char *size;  // WxH, or nullptr for --size
    std::string path;
    SLONG offset = 0;  // first sub-block length byte
    SSHORT codesize = 0;
    SQUAD pixels = 0;
};

// The shapes and the pixel art, as bench/compare.py makes them.
#define SHAPES                                                                  \
    "xc:white -fill '#c03020' -draw 'rectangle 300,250 1900,1400' "            \
    "-fill '#2040b0' -draw 'circle 2900,1000 2900,250' "                       \
    "-fill '#20a040' -draw 'rectangle 1200,1700 3700,2750' "                   \
    "-fill '#e0c020' -draw 'circle 900,2200 900,1500' "                        \
    "-fill '#602080' -draw 'circle 2400,1900 2400,1500' +dither -colors 16"

Picture pictures[] = {
    {"dithered", "plasma:fractal -colors 256", nullptr, {}, 0, 0, 0},
    {"flat", "plasma:fractal +dither -colors 256", nullptr, {}, 0, 0, 0},
    {"noise", "xc: +noise Random -colors 256", nullptr, {}, 0, 0, 0},
    {"shapes", SHAPES, "4000x3000", {}, 0, 0, 0},
    {"pixelart", "plasma:fractal +dither -colors 16 -filter point -resize 800%", "320x200", {},
     0, 0, 0},
};

// Finds the first image's raster data in a GIF file: its offset, code size
// and pixel count.  False when the file holds no image.
bool locate(Picture &p)
{
    FILE *f = fopen(p.path.c_str(), "rb");
    if (f == nullptr)
        return false;
    unsigned char h[13];
    bool ok = fread(h, 1, 13, f) == 13;
    if (ok && (h[10] & 0x80))
        ok = fseek(f, 3L << ((h[10] & 7) + 1), SEEK_CUR) == 0;
    while (ok) {
        int c = fgetc(f);
        if (c == 0x21) {
            fgetc(f);
            int n;
            while ((n = fgetc(f)) > 0)
                fseek(f, n, SEEK_CUR);
            ok = n == 0;
        } else if (c == 0x2C) {
            unsigned char d[9];
            ok = fread(d, 1, 9, f) == 9;
            if (ok && (d[8] & 0x80))
                ok = fseek(f, 3L << ((d[8] & 7) + 1), SEEK_CUR) == 0;
            int n = ok ? fgetc(f) : -1;
            if (n < 0)
                break;
            p.codesize = static_cast<SSHORT>(n);
            p.pixels = static_cast<SQUAD>(d[4] | d[5] << 8) * (d[6] | d[7] << 8);
            p.offset = static_cast<SLONG>(ftell(f));
            fclose(f);
            return true;
        } else {
            ok = false;
        }
    }
    fclose(f);
    return false;
}

void BM_DELZW(benchmark::State &state, const Picture *p)
{
    for (auto _ : state) {
        SSHORT g = hio::_open(p->path.c_str());
        SSHORT h = tu::creat("/dev/null");
        hio::_lseek(g, p->offset);
        SQUAD r = DELZW(g, h, p->codesize);
        hio::_close(h);
        hio::_close(g);
        if (r != p->pixels) {
            state.SkipWithError("DELZW did not decode the whole image");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p->pixels);
}

void BM_giflib(benchmark::State &state, const Picture *p)
{
    std::vector<GifPixelType> line;
    for (auto _ : state) {
        int err = 0;
        GifFileType *g = DGifOpenFileName(p->path.c_str(), &err);
        GifRecordType t = UNDEFINED_RECORD_TYPE;
        bool ok = g != nullptr;
        while (ok && t != IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetRecordType(g, &t) != GIF_ERROR && t != TERMINATE_RECORD_TYPE;
            if (ok && t == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType *ext;
                ok = DGifGetExtension(g, &code, &ext) != GIF_ERROR;
                while (ok && ext != nullptr)
                    ok = DGifGetExtensionNext(g, &ext) != GIF_ERROR;
            }
        }
        ok = ok && DGifGetImageDesc(g) != GIF_ERROR;
        SQUAD n = 0;
        if (ok) {
            line.resize(static_cast<size_t>(g->Image.Width));
            for (int r = 0; r < g->Image.Height && ok; r++) {
                ok = DGifGetLine(g, line.data(), g->Image.Width) != GIF_ERROR;
                n += g->Image.Width;
            }
            benchmark::DoNotOptimize(line.data());
        }
        if (g != nullptr)
            DGifCloseFile(g, &err);
        if (!ok || n != p->pixels) {
            state.SkipWithError("giflib did not decode the whole image");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p->pixels);
}

// The console report, followed by the ratio of each picture's two rates.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate)
                continue;
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end())
                continue;
            // Names are BM_DELZW/<picture> and BM_giflib/<picture>.
            const std::string &name = r.run_name.function_name;
            size_t slash = name.find('/');
            if (slash != std::string::npos)
                rate[name.substr(0, slash)][name.substr(slash + 1)].push_back(
                    it->second.value);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nmedians of %zu rounds\n%-10s %14s %14s %8s\n",
               rate["BM_DELZW"].empty() ? size_t(0) : rate["BM_DELZW"].begin()->second.size(),
               "picture", "DELZW Mpx/s", "giflib Mpx/s", "ratio");
        for (auto &kv : rate["BM_DELZW"]) {
            auto g = rate["BM_giflib"].find(kv.first);
            if (g == rate["BM_giflib"].end())
                continue;
            double a = median(kv.second);
            double b = median(g->second);
            if (b > 0)
                printf("%-10s %14.1f %14.1f %8.2f\n", kv.first.c_str(), a / 1e6, b / 1e6,
                       a / b);
        }
    }

private:
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    }

    std::map<std::string, std::map<std::string, std::vector<double>>> rate;
};

}  // namespace

int main(int argc, char **argv)
{
    std::string size = "2000x1500";
    int rounds = 5;
    std::vector<char *> rest;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "--size=", 7) == 0)
            size = argv[i] + 7;
        else if (strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = atoi(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());

    char dir[] = "/tmp/delzw_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    for (Picture &p : pictures) {
        p.path = std::string(dir) + "/" + p.name + ".gif";
        std::string cmd = "/usr/bin/convert -seed 1 -size " +
                          std::string(p.size != nullptr ? p.size : size.c_str()) + " " + p.args +
                          " GIF87:" + p.path;
        if (system(cmd.c_str()) != 0 || !locate(p)) {
            fprintf(stderr, "could not make %s with: %s\n", p.name, cmd.c_str());
            return 1;
        }
    }
    for (int round = 0; round < rounds; round++) {
        for (Picture &p : pictures) {
            benchmark::RegisterBenchmark(("BM_DELZW/" + std::string(p.name)).c_str(),
                                         BM_DELZW, &p)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_giflib/" + std::string(p.name)).c_str(),
                                         BM_giflib, &p)
                ->Unit(benchmark::kMillisecond);
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (Picture &p : pictures)
        unlink(p.path.c_str());
    rmdir(dir);
    return 0;
}
