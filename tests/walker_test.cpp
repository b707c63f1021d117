// The stream walker through the built program: the exact report for each
// kind of block and each way a stream can end, and the DAT bytes it leaves,
// with the picture in an ordinary file and in a FIFO.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "gifwriter.h"
#include "testutil.h"

namespace {

using gw::Bytes;
using gw::join;

// The 4 x 2 screen of 2 bits per pixel, colour resolution 2, with a global
// colour table, that most cases use.
const Bytes screen = join({gw::header(4, 2, 0x91), gw::colortable(2)});
const std::string screenline = "4x2x2 bits and 2 bits/color with a global color map\n";

const Bytes px1 = {0, 1, 2, 3, 3, 2, 1, 0};
const Bytes px2 = {3, 3, 3, 3, 0, 0, 0, 0};

// Code size byte and LZW data of an image's indices.
Bytes raster(const Bytes &px, int codesize = 2)
{
    return join({{static_cast<uint8_t>(codesize)}, gw::subblocks(gw::lzw(px, codesize))});
}

// A whole image that covers the screen, with descriptor flags m.
Bytes image(const Bytes &px, uint8_t m = 0)
{
    return join({gw::descriptor(0, 0, 4, 2, m), raster(px)});
}

const std::string decoded8 = "Code size = 2 bits\nDecompressed image = 768 + 8 = 776\n";
const std::string fileok = "File properly terminated\n\n";
const std::string filenot = " !file not properly terminated\n\n";

const Bytes pal = tu::palette(gw::colortable(2));
const Bytes zeropal(768, 0);

struct Case {
    std::string name;
    Bytes gif;
    std::string report;  // between the announcement and the closing line
    Bytes dat;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Where the converter reads the picture from.  A FIFO cannot seek and has
// no size: extension data and local colour maps are passed over by reading,
// and the end of the input is found by reading ahead, so that the report,
// the DAT file and the status are those of the same bytes in a file.
enum class Source { File, Fifo };

void PrintTo(Source s, std::ostream *os) { *os << (s == Source::File ? "file" : "FIFO"); }

// Makes dir/pic.gif a FIFO and feeds it gif from a thread of its own until
// the converter has read it all or stopped reading.
class Feeder {
public:
    Feeder(const tu::TempDir &dir, const Bytes &gif)
    {
        const std::string path = dir.file("pic.gif");
        made_ = mkfifo(path.c_str(), 0600) == 0;
        if (!made_)
            return;
        // A converter that stops early closes the FIFO under the writer.
        signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([path, gif] {
            int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            size_t done = 0;
            while (done < gif.size()) {
                ssize_t put = write(fd, gif.data() + done, gif.size() - done);
                if (put <= 0)
                    break;
                done += static_cast<size_t>(put);
            }
            close(fd);
        });
    }
    ~Feeder()
    {
        if (writer_.joinable())
            writer_.join();
    }
    Feeder(const Feeder &) = delete;
    Feeder &operator=(const Feeder &) = delete;
    bool made() const { return made_; }

private:
    bool made_ = false;
    std::thread writer_;
};

class Walk : public ::testing::TestWithParam<std::tuple<Case, Source>> {};

TEST_P(Walk, PrintsTheReportAndWritesTheDatFile)
{
    const Case &c = std::get<0>(GetParam());
    tu::TempDir dir;
    tu::Run r;
    if (std::get<1>(GetParam()) == Source::File) {
        tu::writefile(dir.file("pic.gif"), c.gif);
        r = tu::runconverter(dir.path(), {"pic"});
    } else {
        Feeder feed(dir, c.gif);
        ASSERT_TRUE(feed.made()) << "cannot make a FIFO";
        r = tu::runconverter(dir.path(), {"pic"});
    }
    EXPECT_EQ(r.out, tu::announce("pic") + c.report + tu::writtenline("pic"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == c.dat) << "DAT file differs";
}

std::vector<Case> cases()
{
    const Bytes t{0x3B};
    const std::string notstd = "  !image not standard---.pix file unusable\n";
    const std::string sizeflag = "  !decoded size is not the image's size---.pix file unusable\n";
    std::vector<Case> v = {
        {"OneImage", join({screen, image(px1), t}), screenline + decoded8 + fileok,
         join({pal, px1})},
        {"TwoImagesEachWithThePalette", join({screen, image(px1), image(px2), t}),
         screenline + decoded8 + decoded8 + fileok, join({pal, px1, pal, px2})},
        {"WideScreenWithoutColorMap", join({gw::header(40000, 3, 0x00), t}),
         "40000x3x1 bits and 1 bits/color with no global color map\n"
         " !no global color table---.pix file unusable\n" + fileok,
         {}},
        {"NoGlobalTableImagesStillConverted",
         join({gw::header(4, 2, 0x11), image(px1), image(px2), t}),
         "4x2x2 bits and 2 bits/color with no global color map\n"
         " !no global color table---.pix file unusable\n" + decoded8 + decoded8 + fileok,
         join({zeropal, px1, zeropal, px2})},
        {"OneBitBlackAndWhite",
         join({gw::header(4, 2, 0x80), {0, 0, 0, 255, 255, 255}, image({0, 1, 1, 0, 1, 0, 0, 1}), t}),
         "4x2x1 bits and 1 bits/color with a global color map\n" + decoded8 + fileok,
         join({tu::palette({0, 0, 0, 255, 255, 255}), {0, 1, 1, 0, 1, 0, 0, 1}})},
        {"ComponentsLoseTheirLowTwoBits",
         join({gw::header(4, 2, 0x91), gw::colortable(2, {3, 4, 128, 252, 255, 1}), image(px1), t}),
         screenline + decoded8 + fileok,
         join({Bytes{0, 1, 32, 63, 63, 0}, Bytes(762, 0), px1})},
        {"EightBitTableFillsThePalette",
         join({gw::header(4, 2, 0xF7), gw::colortable(8), gw::descriptor(0, 0, 4, 2, 0),
               raster({0, 255, 128, 7, 9, 200, 1, 2}, 8), t}),
         "4x2x8 bits and 8 bits/color with a global color map\nCode size = 8 bits\n"
         "Decompressed image = 768 + 8 = 776\n" + fileok,
         join({tu::palette(gw::colortable(8)), {0, 255, 128, 7, 9, 200, 1, 2}})},
        {"GlobalTableCutShort", join({gw::header(4, 2, 0x91), {1, 2, 3, 4, 5}}),
         screenline + " !file stopped in global color table\n", {}},
        {"EmptyExtension", join({screen, gw::extension(254, {}), t}),
         screenline + " gif extension block with function code 254\n"
         "  total extension data = 0 bytes in 0 blocks\n" + fileok, {}},
        {"ExtensionBetweenImages",
         join({screen, image(px1), gw::extension(1, {4, 255}), image(px2), t}),
         screenline + decoded8 + " gif extension block with function code 1\n"
         "  total extension data = 259 bytes in 2 blocks\n" + decoded8 + fileok,
         join({pal, px1, pal, px2})},
        // Each larger than a pipe's buffer and the read-ahead, on both
        // sides of an image.
        {"ExtensionsLargerThanTheReadAhead",
         join({screen, gw::extension(7, std::vector<int>(300, 255)), image(px1),
               gw::extension(8, std::vector<int>(300, 255)), t}),
         screenline + " gif extension block with function code 7\n"
         "  total extension data = 76500 bytes in 300 blocks\n" + decoded8 +
             " gif extension block with function code 8\n"
             "  total extension data = 76500 bytes in 300 blocks\n" + fileok,
         join({pal, px1})},
        {"StopAtExtensionFunctionCode", join({screen, image(px1), {0x21}}),
         screenline + decoded8 + " !file stopped in extension block\n", join({pal, px1})},
        {"StopAtExtensionLength", join({screen, {0x21, 5}}),
         screenline + " gif extension block with function code 5\n"
         " !file stopped in extension data block\n", {}},
        {"StopInsideExtensionSubBlock", join({screen, {0x21, 5, 10, 1, 2, 3}}),
         screenline + " gif extension block with function code 5\n"
         " !file stopped in extension data block\n", {}},
        {"StopInImageDescriptor", join({screen, image(px1), {0x2C, 0, 0, 0}}),
         screenline + decoded8 + " !file stopped in image descriptor\n", join({pal, px1})},
        {"StopAtCodeSize", join({screen, image(px1), gw::descriptor(0, 0, 4, 2, 0)}),
         screenline + decoded8 + " !file stopped in raster data\n", join({pal, px1, pal})},
        {"StopInsideLocalColorMap",
         join({screen, gw::descriptor(0, 0, 4, 2, 0x82), Bytes(10, 7)}),
         screenline + "  local color map with 3 bits/pixel\n"
         "  !has local color map---.pix file unusable\n !file stopped in raster data\n",
         pal},
        {"LocalColorMapPassedOver",
         join({screen, gw::descriptor(0, 0, 4, 2, 0x82), gw::colortable(3), raster(px1), t}),
         screenline + "  local color map with 3 bits/pixel\n"
         "  !has local color map---.pix file unusable\n" + decoded8 + fileok,
         join({pal, px1})},
        {"LocalColorMapsOfThreeAndEightBits",
         join({screen, gw::descriptor(0, 0, 4, 2, 0x82), gw::colortable(3), raster(px1),
               gw::descriptor(0, 0, 4, 2, 0x87), gw::colortable(8), raster(px2), t}),
         screenline + "  local color map with 3 bits/pixel\n"
         "  !has local color map---.pix file unusable\n" + decoded8 +
             "  local color map with 8 bits/pixel\n"
             "  !has local color map---.pix file unusable\n" + decoded8 + fileok,
         join({pal, px1, pal, px2})},
        // The size bits of the image's flags mean nothing without its
        // local colour map flag: no map is passed over, and no warning.
        {"ImageMapSizeWithoutTheMapFlag", join({screen, image(px1, 0x07), t}),
         screenline + decoded8 + fileok, join({pal, px1})},
        {"CodeSize9IsAnErrorAndTheDataAnIntroducer",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), {9}, gw::subblocks({0x2C}), t}),
         screenline + "Code size = 9 bits\n  !error -5 decompressing image\n"
         " !file not properly terminated (but extra data at end)\n\n",
         pal},
        {"DecodeErrorThenNextImage",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), {2}, gw::subblocks({0x0C}), image(px2), t}),
         screenline + "Code size = 2 bits\n  !error -4 decompressing image\n" + decoded8 + fileok,
         join({pal, pal, px2})},
        {"AfterAnErrorALengthByteOf3BIsTheTrailer",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), {2, 1, 0x07, 0x3B}, Bytes(59, 1), {0}}),
         screenline + "Code size = 2 bits\n  !error -3 decompressing image\n"
         "File properly terminated (but extra data at end)\n\n",
         pal},
        {"EndsRightAfterGlobalTable", screen, screenline + filenot, {}},
        {"EndsAfterImageWithoutTrailer", join({screen, image(px1)}),
         screenline + decoded8 + filenot, join({pal, px1})},
        {"TrailerThenMoreBytes", join({screen, t, {0, 0}}),
         screenline + "File properly terminated (but extra data at end)\n\n", {}},
        {"StrayByteThenMoreBytes", join({screen, {0x00, 0x3B}}),
         screenline + " !file not properly terminated (but extra data at end)\n\n", {}},
        {"StrayByteAsLastByte", join({screen, {0x00}}), screenline + filenot, {}},
        // Every decoded index is written, and a count other than the
        // descriptor's width times height is flagged: too few, too many,
        // and none at all.
        {"DecodedSizeTooSmallIsFlagged",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), raster({1, 2, 3, 1, 2}), t}),
         screenline + "Code size = 2 bits\nDecompressed image = 768 + 5 = 773\n" + sizeflag +
             fileok,
         join({pal, {1, 2, 3, 1, 2}})},
        {"DecodedSizeTooLargeIsFlagged",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), raster(join({px1, px2})), t}),
         screenline + "Code size = 2 bits\nDecompressed image = 768 + 16 = 784\n" + sizeflag +
             fileok,
         join({pal, px1, px2})},
        // A size past 16 bits, decoded in full.
        {"ImageOf65536Pixels",
         join({gw::header(256, 256, 0x91), gw::colortable(2), gw::descriptor(0, 0, 256, 256, 0),
               raster(gw::noise(65536, 2, 7)), t}),
         "256x256x2 bits and 2 bits/color with a global color map\nCode size = 2 bits\n"
         "Decompressed image = 768 + 65536 = 66304\n" + fileok,
         join({pal, gw::noise(65536, 2, 7)})},
        {"EmptyImageOfZeroSizeIsNotFlagged",
         join({screen, gw::descriptor(0, 0, 0, 2, 0), raster({}), t}),
         screenline + notstd + "Code size = 2 bits\nDecompressed image = 768 + 0 = 768\n" +
             fileok,
         pal},
        {"EmptyDataForAWholeImageIsFlagged",
         join({screen, gw::descriptor(0, 0, 4, 2, 0), raster({}), t}),
         screenline + "Code size = 2 bits\nDecompressed image = 768 + 0 = 768\n" + sizeflag +
             fileok,
         pal},
    };
    // Each reserved bit alone is flagged, once, and the stream converts:
    // bit 3 of the screen's flags, the byte that ends the screen
    // descriptor (its low and its high bit), and bits 5, 4 and 3 of an
    // image's flags.
    const std::string reserved = "  !reserved bits were not all zero\n";
    const struct {
        const char *name;
        uint8_t screenflags, screenbyte, imageflags;
    } bits[] = {
        {"ScreenReservedBit3", 0x99, 0, 0},   {"ScreenReservedByteLowBit", 0x91, 0x01, 0},
        {"ScreenReservedByteHighBit", 0x91, 0x80, 0}, {"ImageReservedBit5", 0x91, 0, 0x20},
        {"ImageReservedBit4", 0x91, 0, 0x10}, {"ImageReservedBit3", 0x91, 0, 0x08},
    };
    for (const auto &b : bits)
        v.push_back({b.name,
                     join({gw::header(4, 2, b.screenflags, 0, b.screenbyte), gw::colortable(2),
                           image(px1, b.imageflags), t}),
                     screenline + reserved + decoded8 + fileok, join({pal, px1})});
    // Each way an image can miss the screen warns once, and converts.  The
    // 8 indices decoded are too many for the smaller images.
    const std::pair<const char *, Bytes> offscreen[] = {
        {"ImageMovedDown", gw::descriptor(0, 1, 4, 2, 0)},
        {"ImageMovedRight", gw::descriptor(1, 0, 4, 2, 0)},
        {"ImageNarrower", gw::descriptor(0, 0, 2, 2, 0)},
        {"ImageShorter", gw::descriptor(0, 0, 4, 1, 0)},
        {"ImageWider", gw::descriptor(0, 0, 5, 2, 0)},
        {"ImageTaller", gw::descriptor(0, 0, 4, 3, 0)},
        {"ImageInterlaced", gw::descriptor(0, 0, 4, 2, 0x40)},
        {"ImageMovedAndInterlaced", gw::descriptor(3, 3, 1, 1, 0x40)},
        {"ImageOfTwoPixelsByFour", gw::descriptor(0, 0, 2, 4, 0)},
    };
    for (const auto &o : offscreen) {
        // Width and height follow the separator and the two edges.
        const bool eight = (o.second[5] | o.second[6] << 8) * (o.second[7] | o.second[8] << 8) == 8;
        v.push_back({o.first, join({screen, o.second, raster(px1), t}),
                     screenline + notstd + decoded8 + (eight ? "" : sizeflag) + fileok,
                     join({pal, px1})});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Walker, Walk, ::testing::Combine(::testing::ValuesIn(cases()),
                                     ::testing::Values(Source::File, Source::Fifo)),
    [](const ::testing::TestParamInfo<std::tuple<Case, Source>> &i) {
        return std::get<0>(i.param).name +
               (std::get<1>(i.param) == Source::File ? "_FromFile" : "_FromFifo");
    });

}  // namespace
