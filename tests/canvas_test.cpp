// The row geometry of --screens: where the row shown in each display row
// of an image is stored (the four passes of an interlaced image), and
// which stored rows are kept, and where, when the image runs off the
// bottom of the screen.
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"

namespace {

// The display rows of an interlaced image of each height, 1 to 17, in
// the order its rows are stored: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
const std::vector<std::vector<SLONG>> INTERLACED = {
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 2, 1, 3},
    {0, 4, 2, 1, 3},
    {0, 4, 2, 1, 3, 5},
    {0, 4, 2, 6, 1, 3, 5},
    {0, 4, 2, 6, 1, 3, 5, 7},
    {0, 8, 4, 2, 6, 1, 3, 5, 7},
    {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
    {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9},
    {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9, 11},
    {0, 8, 4, 12, 2, 6, 10, 1, 3, 5, 7, 9, 11},
    {0, 8, 4, 12, 2, 6, 10, 1, 3, 5, 7, 9, 11, 13},
    {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13},
    {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15},
    {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15},
};

// The display rows in stored order of an image h rows high.
std::vector<SLONG> storedorder(USHORT h, bool interlaced)
{
    if (interlaced)
        return INTERLACED[h - 1];
    std::vector<SLONG> rows;
    for (SLONG y = 0; y < h; y++)
        rows.push_back(y);
    return rows;
}

frame image(USHORT t, USHORT h, bool interlaced)
{
    frame d;
    d.t = t;
    d.w = 5;
    d.h = h;
    d.interlaced = interlaced;
    return d;
}

TEST(RowGeometry, EachDisplayRowIsTheStoredRowOfItsPass)
{
    for (bool interlaced : {false, true}) {
        for (USHORT h = 1; h <= 17; h++) {
            SCOPED_TRACE(::testing::Message() << "height " << h << (interlaced ? " interlaced" : ""));
            const std::vector<SLONG> order = storedorder(h, interlaced);
            const frame d = image(0, h, interlaced);
            for (size_t r = 0; r < order.size(); r++)
                EXPECT_EQ(STREAMROW(d, order[r]), static_cast<SQUAD>(r)) << "display row " << order[r];
        }
    }
}

// Of an image at top t on a screen `screen` rows high, the rows above the
// screen's bottom are kept, numbered in display order (so that the block
// can be made from the top over them); the rest are not.
TEST(RowGeometry, TheRowsOnTheScreenAreKeptInDisplayOrder)
{
    for (bool interlaced : {false, true}) {
        for (USHORT h = 1; h <= 17; h++) {
            const std::vector<SLONG> order = storedorder(h, interlaced);
            for (USHORT t : {USHORT{0}, USHORT{3}}) {
                // From a screen that ends above the image to one that
                // holds it all and more.
                for (USHORT screen = 0; screen <= t + h + 1; screen++) {
                    SCOPED_TRACE(::testing::Message() << "height " << h << (interlaced ? " interlaced" : "")
                                                      << " at " << t << " on " << screen << " rows");
                    const SLONG shown = screen > t ? screen - t : 0;
                    const frame d = image(t, h, interlaced);
                    for (size_t r = 0; r < order.size(); r++) {
                        SQUAD want = order[r] < shown ? order[r] : -1;
                        EXPECT_EQ(KEPTROW(d, screen, static_cast<SQUAD>(r)), want) << "stored row " << r;
                    }
                }
            }
        }
    }
}

}  // namespace
