// The command line through the built program: options before the base
// name, the statuses of --strict, and the hint for a base name typed with
// its extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cmdline.h"
#include "gifwriter.h"
#include "options.h"
#include "testutil.h"

namespace {

using gw::Bytes;
using cl::announce;
using cl::join;
using cl::entries;
using cl::umm;
using cl::usage;

const Bytes px = {0, 1, 2, 3, 3, 2, 1, 0};
const Bytes clean = gw::picture(4, 2, 2, px);
const std::string cleanreport =
    "4x2x2 bits and 2 bits/color with a global color map\n"
    "Code size = 2 bits\nDecompressed image = 768 + 8 = 776\nFile properly terminated\n\n";

// A 4 x 2 screen and an image with the given descriptor and raster data.
Bytes picture(const Bytes &head, const Bytes &desc, const Bytes &raster, bool trailer = true)
{
    Bytes b = join({head, desc, raster});
    if (trailer)
        b.push_back(0x3B);
    return b;
}

const Bytes head = join({gw::header(4, 2, 0x91), gw::colortable(2)});
const Bytes full = gw::descriptor(0, 0, 4, 2, 0);
Bytes raster(const Bytes &p)
{
    return join({{2}, gw::subblocks(gw::lzw(p, 2))});
}

TEST(Options, StrictEndsWithTwoOnEveryFlaggedLineAndChangesNothingElse)
{
    struct Case {
        const char *what;
        Bytes gif;
        int plain;   // status without --strict
        int strict;  // with it
    };
    const std::vector<Case> cases = {
        {"clean", clean, 0, 0},
        {"reserved screen bits", picture(join({gw::header(4, 2, 0x91, 0, 1), gw::colortable(2)}),
                                         full, raster(px)), 0, 2},
        {"no global colour table", picture(gw::header(4, 2, 0x11), full, raster(px)), 0, 2},
        {"image not standard", picture(head, gw::descriptor(0, 0, 2, 2, 0),
                                       raster({0, 1, 2, 3})), 0, 2},
        {"local colour map", picture(head, join({gw::descriptor(0, 0, 4, 2, 0x81),
                                                 gw::colortable(2)}), raster(px)), 0, 2},
        {"decoded size", picture(head, full, raster({0, 1, 2, 3, 3, 2})), 0, 2},
        {"decoder error", picture(head, full, join({{9}, gw::subblocks({1, 2, 3})})), 0, 2},
        {"stop in raster data", join({head, full}), 0, 2},
        {"stop in an extension", join({head, {0x21}}), 0, 2},
        {"not properly terminated", picture(head, full, raster(px), false), 0, 2},
        {"not GIF87a", gw::header(4, 2, 0x91, 0, 0, "GIF89a"), 1, 1},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file("pic.gif"), c.gif);
        tu::Run plain = tu::runconverter(dir.path(), {"pic"});
        Bytes dat = tu::readfile(dir.file("pic.dat"));
        tu::Run strict = tu::runconverter(dir.path(), {"--strict", "pic"});
        EXPECT_EQ(plain.status, c.plain) << c.what;
        EXPECT_EQ(strict.status, c.strict) << c.what;
        // The report, the diagnostics and the DAT file are those of a
        // run without the option.
        EXPECT_EQ(strict.out, plain.out) << c.what;
        EXPECT_EQ(strict.err, plain.err) << c.what;
        EXPECT_EQ(tu::readfile(dir.file("pic.dat")), dat) << c.what;
        EXPECT_EQ(plain.out.find('!') != std::string::npos, c.strict == 2) << c.what;
    }
}

TEST(Options, StrictKeepsStatusOneOfAFailure)
{
    tu::TempDir dir;
    tu::Run r = tu::runconverter(dir.path(), {"--strict", "gone"});
    EXPECT_EQ(r.out, announce("gone") + umm);
    EXPECT_EQ(r.status, 1);
}

TEST(Options, GrammarOfTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char *converts;  // the base name converted, or null for usage
        std::string err;
        std::string after;     // report lines after "fn.dat written."
        std::vector<std::string> then = {};  // the names converted after it, in turn
    };
    const std::vector<Case> cases = {
        {{"--preview", "--strict", "pic"}, "pic", "", "pic.preview.png written.\n"},
        {{"--strict", "--preview", "pic"}, "pic", "", "pic.preview.png written.\n"},
        {{"--preview", "--preview", "pic"}, "pic", "", "pic.preview.png written.\n"},
        {{"--strict", "--", "-pic"}, "-pic", "", ""},
        {{"--", "--help"}, "--help", "", ""},
        {{"--", "--"}, "--", "", ""},
        // One argument is the base name, whatever it looks like.
        {{"--strict"}, "--strict", "", ""},
        {{"--preview"}, "--preview", "", ""},
        // The last argument is the base name, also one that is an option.
        {{"--strict", "--preview"}, "--preview", "", ""},
        {{"--frob", "pic"}, nullptr, "Morvelt: unknown option --frob\n", ""},
        {{"--strict", "--previews", "pic"}, nullptr, "Morvelt: unknown option --previews\n", ""},
        {{"--strict=yes", "pic"}, nullptr, "Morvelt: unknown option --strict=yes\n", ""},
        {{"--help", "pic"}, nullptr, "Morvelt: --help is the whole command line\n", ""},
        {{"--strict", "--version", "pic"}, nullptr,
         "Morvelt: --version is the whole command line\n", ""},
        {{"--strict", "--"}, "--", "", ""},
        // A single-dash word where an option stands is an unknown option.
        {{"-s", "pic"}, nullptr, "Morvelt: unknown option -s\n", ""},
        // --one-palette is an option of --screens, in either order.
        {{"--one-palette", "pic"}, nullptr, "Morvelt: --one-palette is given with --screens\n", ""},
        {{"--one-palette", "--screens", "pic"}, "pic", "", ""},
        {{"-p", "pic"}, nullptr, "Morvelt: unknown option -p\n", ""},
        // After the first name, a word that reads as an option is a
        // mistake, not a name: nothing is converted.
        {{"--strict", "pic", "--preview"}, nullptr,
         "Morvelt: --preview after a base name: options come first\n", ""},
        {{"--strict", "pic", "more", "-x"}, nullptr,
         "Morvelt: -x after a base name: options come first\n", ""},
        // Without an option first, more than one word is refused as it
        // always was, now with the reason.
        {{"pic", "--preview"}, nullptr,
         "Morvelt: --preview after a base name: options come first\n", ""},
        {{"pic", "--strict"}, nullptr,
         "Morvelt: --strict after a base name: options come first\n", ""},
        {{"pic", "more"}, nullptr,
         "Morvelt: several pictures are named after an option or --: Morvelt -- pic more\n", ""},
        {{"pic", "more", "pic"}, nullptr,
         "Morvelt: several pictures are named after an option or --: Morvelt -- pic more ...\n",
         ""},
        // A lone "-" is a name wherever it stands: first, among the names
        // and last.
        {{"--", "-", "pic"}, "-", "", "", {"pic"}},
        {{"--strict", "-", "pic"}, "-", "", "", {"pic"}},
        {{"--strict", "pic", "-", "more"}, "pic", "", "", {"-", "more"}},
        {{"--strict", "pic", "-"}, "pic", "", "", {"-"}},
        {{"--strict", "-"}, "-", "", ""},
        {{"-", "pic"}, nullptr,
         "Morvelt: several pictures are named after an option or --: Morvelt -- - pic\n", ""},
        // The command shown quotes an empty word.
        {{"", "pic"}, nullptr,
         "Morvelt: several pictures are named after an option or --: Morvelt -- '' pic\n", ""},
        {{"pic", ""}, nullptr,
         "Morvelt: several pictures are named after an option or --: Morvelt -- pic ''\n", ""},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += " " + a;
#ifdef MORVELT_NO_PREVIEW
        // A build without libpng refuses --preview as an option (see
        // ABuildWithoutLibpngSaysSo): the rows that give it before the
        // base name are left out, the base name --preview stays.
        if (std::find(c.args.begin(), c.args.end() - 1, "--preview") != c.args.end() - 1)
            continue;
#endif
        tu::TempDir dir;
        std::vector<std::string> before;
        for (const char *fn :
             {"pic", "-pic", "--help", "--", "--strict", "--preview", "more", "-"}) {
            tu::writefile(dir.file(std::string(fn) + ".gif"), clean);
            before.push_back(std::string(fn) + ".gif");
        }
        std::sort(before.begin(), before.end());
        tu::Run r = tu::runconverter(dir.path(), c.args);
        EXPECT_EQ(r.err, c.err) << line;
        if (c.converts == nullptr) {
            EXPECT_EQ(r.out, usage) << line;
            EXPECT_EQ(r.status, 1) << line;
            EXPECT_EQ(entries(dir.path()), before) << line;
            continue;
        }
        std::vector<std::string> names = {c.converts};
        names.insert(names.end(), c.then.begin(), c.then.end());
        std::string out;
        for (const std::string &fn : names)
            out += announce(fn) + cleanreport + fn + ".dat written.\n" + c.after;
        EXPECT_EQ(r.out, out) << line;
        EXPECT_EQ(r.status, 0) << line;
        for (const std::string &fn : names) {
            EXPECT_EQ(tu::readfile(dir.file(fn + ".dat")).size(), 776u) << line;
            EXPECT_EQ(tu::exists(dir.file(fn + ".preview.png")), !c.after.empty()) << line;
        }
    }
}

// The options that --help lists, from its lines "  --name  what it does"
// or "  --name VALUE  what it does", "--" left out: each as the help shows
// it, with the name of its value.  The help's wording is checked in the
// front end's tests.
std::vector<std::string> listedoptions(const std::string &help)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < help.size()) {
        size_t end = help.find('\n', at);
        std::string line = help.substr(at, end - at);
        at = end == std::string::npos ? help.size() : end + 1;
        if (line.rfind("  --", 0) == 0 && line.size() > 4 && line[4] != ' ')
            v.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    return v;
}

// An option as the command line gives it: its name, and a value of the
// kind that its help names (a list of every image for LIST).
std::vector<std::string> given(const std::string &shown)
{
    size_t blank = shown.find(' ');
    if (blank == std::string::npos)
        return {shown};
    EXPECT_EQ(shown.substr(blank + 1), "LIST") << "a value this test has no example of";
    return {shown.substr(0, blank), "1-"};
}

TEST(Options, EveryOptionTheHelpListsStandsBeforeTheNames)
{
    tu::TempDir here;
    const std::string help = tu::runconverter(here.path(), {"--help"}).out;
    const std::vector<std::string> listed = listedoptions(help);
    ASSERT_FALSE(listed.empty()) << help;
    // The synopsis names the same options, in the same order.
    std::string synopsis = "Options : Morvelt";
    for (const std::string &o : listed)
        synopsis += " [" + o + "]";
    EXPECT_NE(help.find("\n" + synopsis + " [--] fn...\n"), std::string::npos) << help;

    struct Case {
        std::vector<std::string> args;  // OPT stands for the option
        const char *converts;           // the base name converted, or null for usage
        std::string err;                // OPT stands for the option
    };
    const std::vector<Case> cases = {
        {{"OPT", "pic"}, "pic", ""},
        {{"OPT", "OPT", "pic"}, "pic", ""},
        {{"OPT", "--", "-pic"}, "-pic", ""},
        // Alone, or last, it is the base name.
        {{"OPT"}, "OPT", ""},
        {{"--", "OPT"}, "OPT", ""},
        {{"OPT=yes", "pic"}, nullptr, "Morvelt: unknown option OPT=yes\n"},
        {{"pic", "OPT"}, nullptr, "Morvelt: OPT after a base name: options come first\n"},
        {{"OPT", "pic", "OPT"}, nullptr, "Morvelt: OPT after a base name: options come first\n"},
    };
    auto with = [](std::string s, const std::string &o) {
        for (size_t at; (at = s.find("OPT")) != std::string::npos;)
            s.replace(at, 3, o);
        return s;
    };
    for (const std::string &shown : listed)
        for (const Case &c : cases) {
            // The option's name; where it stands as an option, with its
            // value.
            const std::vector<std::string> option = given(shown);
            const std::string &o = option[0];
            std::vector<std::string> args;
            // --one-palette is an option of --screens, which comes first.
            if (o == "--one-palette")
                args.push_back("--screens");
            bool options = true;
            for (size_t i = 0; i < c.args.size(); i++) {
                const std::string &a = c.args[i];
                if (a == "OPT" && options && i + 1 < c.args.size())
                    args.insert(args.end(), option.begin(), option.end());
                else
                    args.push_back(with(a, o));
                options = options && a == "OPT";
            }
            std::string line;
            for (const std::string &a : args)
                line += " " + a;
            tu::TempDir dir;
            for (const std::string &fn : {std::string("pic"), std::string("-pic"), o})
                tu::writefile(dir.file(fn + ".gif"), clean);
            tu::Run r = tu::runconverter(dir.path(), args);
            std::string err = with(c.err, o);
            const std::string fn = c.converts == nullptr ? "" : with(c.converts, o);
#ifdef MORVELT_NO_PREVIEW
            // A build without libpng lists --preview and refuses it where
            // it stands as an option.
            if (o == "--preview" && c.args.size() > 1 && c.args[0] == "OPT") {
                EXPECT_EQ(r.err, "Morvelt: --preview is not built into this program\n") << line;
                EXPECT_EQ(r.status, 1) << line;
                continue;
            }
#endif
            EXPECT_EQ(r.err, err) << line;
            if (c.converts == nullptr) {
                EXPECT_EQ(r.out, usage) << line;
                EXPECT_EQ(r.status, 1) << line;
                EXPECT_FALSE(tu::exists(dir.file("pic.dat"))) << line;
                continue;
            }
            // What the option adds comes after the closing line.
            const std::string before = announce(fn) + cleanreport + fn + ".dat written.\n";
            EXPECT_EQ(r.out.substr(0, before.size()), before) << line;
            EXPECT_EQ(r.status, 0) << line;
            EXPECT_EQ(tu::readfile(dir.file(fn + ".dat")).size(), 776u) << line;
        }
}

TEST(Options, Gif89aStandsWhereTheOtherOptionsStand)
{
    // A GIF89a picture with the sort flags and the aspect ratio set: with
    // the option it converts with the report of the GIF87a picture, and
    // --strict finds nothing to flag in it.
    const Bytes gif89 = picture(join({gw::header(4, 2, 0x99, 0, 49, "GIF89a"), gw::colortable(2)}),
                                gw::descriptor(0, 0, 4, 2, 0x20), raster(px));
    struct Case {
        std::vector<std::string> args;
        const char *converts;  // the base name read, or null for usage
        int status;
        std::string err;
        std::string after;     // report lines after "fn.dat written."
    };
    std::vector<Case> cases = {
        {{"--gif89a", "pic"}, "pic", 0, "", ""},
        {{"--strict", "--gif89a", "pic"}, "pic", 0, "", ""},
        {{"--gif89a", "--strict", "--", "-pic"}, "-pic", 0, "", ""},
        {{"--gif89a", "--gif89a", "pic"}, "pic", 0, "", ""},
        // Alone, or last, it is the base name: --gif89a.gif is read as
        // GIF87a, and refused.
        {{"--gif89a"}, "--gif89a", 1, "", ""},
        {{"--strict", "--gif89a"}, "--gif89a", 1, "", ""},
        {{"--gif89a=yes", "pic"}, nullptr, 1, "Morvelt: unknown option --gif89a=yes\n", ""},
        {{"--GIF89a", "pic"}, nullptr, 1, "Morvelt: unknown option --GIF89a\n", ""},
        {{"--gif89", "pic"}, nullptr, 1, "Morvelt: unknown option --gif89\n", ""},
    };
#ifndef MORVELT_NO_PREVIEW
    cases.push_back({{"--preview", "--gif89a", "pic"}, "pic", 0, "", "pic.preview.png written.\n"});
#endif
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += " " + a;
        tu::TempDir dir;
        for (const char *fn : {"pic", "-pic", "--gif89a"})
            tu::writefile(dir.file(std::string(fn) + ".gif"), gif89);
        tu::Run r = tu::runconverter(dir.path(), c.args);
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.status, c.status) << line;
        if (c.converts == nullptr) {
            EXPECT_EQ(r.out, usage) << line;
            continue;
        }
        const std::string fn = c.converts;
        if (c.status == 1) {
            EXPECT_EQ(r.out, announce(fn) + "Not a GIF87a file.\n") << line;
            continue;
        }
        EXPECT_EQ(r.out, announce(fn) + cleanreport + fn + ".dat written.\n" + c.after) << line;
        EXPECT_EQ(tu::readfile(dir.file(fn + ".dat")).size(), 776u) << line;
    }
}

TEST(Options, ABaseNameTypedWithItsExtensionGetsAHint)
{
    struct Case {
        const char *arg;
        const char *make;  // a file or, ending in /, a folder made first
        std::string hint;
        std::string why = "No such file or directory";
    };
    const std::vector<Case> cases = {
        {"pic.gif", "pic.gif", " (the argument is the base name: Morvelt pic)"},
        {"sub/a b.gif", "sub/a b.gif", " (the argument is the base name: Morvelt 'sub/a b')"},
        // Typed as shown, the command converts the picture: the name is
        // quoted for the shell wherever it needs it.
        {"it's $HOME;x.gif", "it's $HOME;x.gif",
         " (the argument is the base name: Morvelt 'it'\\''s $HOME;x')"},
        {"-x.gif", "-x.gif", " (the argument is the base name: Morvelt -- -x)"},
        {"--x.gif", "--x.gif", " (the argument is the base name: Morvelt -- --x)"},
        {"-.gif", "-.gif", " (the argument is the base name: Morvelt -- -)"},
        {"gone.gif", nullptr, ""},
        {"folder.gif", "folder.gif/", ""},
        // Looking for the hint's file keeps the reason the input failed.
        {"pic.gif", "pic.gif.gif/", "", "Is a directory"},
        {".gif", ".gif", ""},
        {"pic", "pic", ""},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        mkdir(dir.file("sub").c_str(), 0755);
        if (c.make != nullptr) {
            std::string m = c.make;
            if (m.back() == '/')
                mkdir(dir.file(m).c_str(), 0755);
            else
                tu::writefile(dir.file(m), clean);
        }
        tu::Run r = tu::runconverter(dir.path(), {c.arg});
        const std::string fn = c.arg;
        // Standard output and the status are as without the hint.
        EXPECT_EQ(r.out, announce(fn) + umm) << fn;
        EXPECT_EQ(r.status, 1) << fn;
        EXPECT_EQ(r.err, "Morvelt: cannot open " + fn + ".gif: " + c.why + c.hint + "\n") << fn;
        EXPECT_FALSE(tu::exists(dir.file(fn + ".dat"))) << fn;
    }
}

TEST(Options, TheHintKeepsTheOptionsOfTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {{"--strict", "my pic.gif"}, " (the argument is the base name: Morvelt --strict 'my pic')"},
        {{"--strict", "--", "-my.gif"}, " (the argument is the base name: Morvelt --strict -- -my)"},
        {{"--strict", "--", "ok", "my pic.gif"},
         " (the argument is the base name: Morvelt --strict 'my pic')"},
    };
    for (const Case &c : cases) {
        tu::TempDir dir;
        tu::writefile(dir.file(c.args.back()), clean);
        tu::writefile(dir.file("ok.gif"), clean);
        tu::Run r = tu::runconverter(dir.path(), c.args);
        const std::string &fn = c.args.back();
        EXPECT_NE(r.err.find("Morvelt: cannot open " + fn + ".gif: No such file or directory" +
                             c.hint + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 1) << fn;
    }
}

TEST(Options, AHintIsShownWholeOrNotAtAll)
{
    // The hint of each command line, written into buffers of every size up
    // to one byte more than it needs: it is there only when it fits with its
    // terminating zero, else "", and nothing is written past the buffer,
    // wherever the limit falls (in a quote, in a '\'' of it, at the end).
    const std::vector<std::vector<std::string>> cases = {
        {"pic.gif"},
        {"--strict", "--", "-it's a pic.gif"},
        {"--strict", "--gif89a", "--", "ok", "'''.gif"},
    };
    for (const auto &c : cases) {
        tu::TempDir dir;
        std::vector<std::string> words = {"Morvelt"};
        words.insert(words.end(), c.begin(), c.end());
        words.back() = dir.file(words.back());
        tu::writefile(words.back(), clean);
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        options o;
        ASSERT_EQ(OPTIONS(static_cast<int>(words.size()), argv.data(), o), 0) << words.back();
        const char *name = o.names[o.count - 1];
        char big[8192];
        const std::string whole = BASEHINT(o, argv.data(), name, big, sizeof big);
        ASSERT_NE(whole.find(" (the argument is the base name: Morvelt"), std::string::npos)
            << whole;
        for (size_t n = 1; n <= whole.size() + 1; n++) {
            char buf[8192];
            std::fill(buf, buf + sizeof buf, 'X');
            const std::string hint = BASEHINT(o, argv.data(), name, buf, static_cast<int>(n));
            EXPECT_EQ(hint, n == whole.size() + 1 ? whole : "") << whole << ": " << n << " bytes";
            EXPECT_EQ(std::count(buf + n, buf + sizeof buf, 'X'),
                      static_cast<long>(sizeof buf - n)) << whole << ": " << n << " bytes";
        }
    }
}

// Only a build without libpng has this path; a normal build has no test
// for it rather than one that shows as skipped.
#ifdef MORVELT_NO_PREVIEW
TEST(Options, ABuildWithoutLibpngSaysSo)
{
    tu::TempDir dir;
    tu::writefile(dir.file("pic.gif"), clean);
    tu::Run r = tu::runconverter(dir.path(), {"--preview", "pic"});
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "Morvelt: --preview is not built into this program\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(tu::exists(dir.file("pic.dat")));
}
#endif

}  // namespace
