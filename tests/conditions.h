// Runs of the built converter compared with a normal run of the same
// picture: what the hostile-condition tests and the preloaded-fault tests
// share.  A row of a table of shell conditions says what the run must print,
// its status and what it leaves in pic.dat.
#ifndef CONDITIONS_H
#define CONDITIONS_H

#include <gtest/gtest.h>

#include <string>

#include "gifwriter.h"
#include "testutil.h"

namespace cd {

using gw::Bytes;

// A picture of two 64 x 40 images between 120 extensions: a report of
// about 11 KB, more than standard output's buffer holds.
inline Bytes longreport()
{
    Bytes gif = gw::header(64, 40, 0xF7);
    gw::append(gif, gw::colortable(8));
    for (int i = 0; i < 60; i++)
        gw::append(gif, gw::extension(static_cast<uint8_t>(i), {1, 2}));
    for (uint32_t seed : {1u, 2u}) {
        gw::append(gif, gw::descriptor(0, 0, 64, 40, 0));
        gif.push_back(8);
        gw::append(gif, gw::subblocks(gw::lzw(gw::noise(2560, 8, seed), 8)));
        for (int i = 60; i < 120; i++)
            if (seed == 1)
                gw::append(gif, gw::extension(static_cast<uint8_t>(i), {3}));
    }
    gif.push_back(0x3B);
    return gif;
}

// What a plain run on gif prints and writes.
struct Normal {
    std::string out;
    Bytes dat;
};

// The report of a normal run up to its closing line "pic.dat written.".
inline std::string unclosed(const Normal &n)
{
    return tu::withoutclosing(n.out, "pic");
}

inline Normal normal(const Bytes &gif)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    tu::Run r = tu::runconverter(dir.path(), {"pic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return {r.out, tu::readfile(dir.file("pic.dat"))};
}

// What a condition leaves in pic.dat.
enum Dat {
    KEPT,     // the good DAT file that was there before, byte for byte
    WRITTEN,  // what a normal run writes
    EMPTIED,  // empty: the shell truncated it for a redirection
    NONE,     // no pic.dat at all
    DEVICE    // a link to a device, not read back
};

struct Condition {
    std::string script;  // run with pic.gif and, unless fresh, a good pic.dat
    bool fresh;          // no pic.dat before the run
    int status;
    std::string out;
    std::string err;
    Dat dat;
    bool picgone;        // the shell emptied pic.gif for the redirection
};

// Runs one shell condition in a fresh folder and compares the outcome
// with what the row says; a row that cannot run here (the script exits
// with 99) is added to skipped instead.
inline void expectcondition(const Condition &c, const Bytes &gif, const Normal &ok, std::string &skipped)
{
    SCOPED_TRACE(c.script + (c.fresh ? " (no DAT file before)" : ""));
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), gif);
    if (!c.fresh)
        tu::writefile(dir.file("pic.dat"), ok.dat);
    tu::Run r = tu::runshell(dir.path(), c.script);
    if (r.status == 99) {
        skipped += c.script + "\n";
        return;
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(tu::readfile(dir.file("pic.gif")) == (c.picgone ? Bytes() : gif)) << "picture changed";
    switch (c.dat) {
    case KEPT:
    case WRITTEN:
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")) == ok.dat) << "DAT file differs";
        break;
    case EMPTIED:
        EXPECT_TRUE(tu::readfile(dir.file("pic.dat")).empty()) << "DAT file written";
        break;
    case NONE:
        EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << "DAT file left behind";
        break;
    case DEVICE:
        break;
    }
}

inline const std::string refused = tu::announce("pic") + tu::umm;

}  // namespace cd

#endif
