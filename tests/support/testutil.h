// Helpers shared by the tests: scratch folders, whole-file reads and
// writes, and running the built converter as a user would.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "oracle.h"

// MORVELT_TESTS_SANITIZED: the tests and the converter are built with
// AddressSanitizer, whose runtime needs descriptors and libraries of its
// own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELT_TESTS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVELT_TESTS_SANITIZED 1
#endif

namespace tu {

typedef std::vector<uint8_t> Bytes;

// A fresh folder under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writefile(const std::string &path, const Bytes &data);
Bytes readfile(const std::string &path);
bool exists(const std::string &path);

// What a run of the converter produced.
struct Run {
    std::string out;   // everything printed on standard output
    std::string err;   // everything printed on standard error
    int status = -1;   // exit status, or -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, if one did
};

// Runs the built converter with the given arguments (the program name is
// supplied) in folder dir.  An optional file size limit in bytes is set
// for the child, with SIGXFSZ ignored so that writes past it fail short.
// When the tests run as root, uid names an unprivileged user for the child
// to become, so that file permissions apply to it.  exe is the converter
// to run: the built one, or a copy of it.
std::string converter();

// For a test of file permissions, which root passes by: as root, the
// unprivileged user "nobody" (65534) to run the converter as; otherwise
// -1, the user running the tests, to whom permissions apply already.
long unprivileged();
// A copy of the converter in folder dir, which is opened to every user:
// the build may lie where that user cannot go (a clone under /root).  The
// copy's path, for runconverter's exe.
std::string sharedconverter(const TempDir &dir);
Run runconverter(const std::string &dir, const std::vector<std::string> &args,
                 long fsizelimit = -1, long uid = -1, const std::string &exe = converter());

// Runs a bash script in folder dir, with $MORVELT naming the built
// converter and the NAME=value entries of env added to the environment:
// for redirections, closed descriptors and limits as a shell user sets
// them.  Standard input is /dev/null unless the script changes it.
Run runshell(const std::string &dir, const std::string &script,
             const std::vector<std::string> &env = {});

// The shell words that preload the library at path into the one command
// they stand before.  ld.so splits LD_PRELOAD at blanks and colons, so the
// library goes by its file name, found through LD_LIBRARY_PATH, and a
// build folder with blanks in its name still works; both are quoted for
// the shell.
std::string preloading(const std::string &path);

// The lines the converter prints around its report for base name fn: the
// announcement of the two file names, and the closing line of a run that
// wrote the DAT file in full.
std::string announce(const std::string &fn);
std::string writtenline(const std::string &fn);
// The two report lines of an extension: its function code, then its data
// bytes and sub-blocks.
std::string extensionlines(int code, int bytes, int blocks);
// The complaint printed when the picture or the DAT file cannot be used.
// Defined here, not in testutil.cpp, so that a test file's own constants
// built from it at namespace scope are initialised after it.
inline const std::string umm = "Umm, does this look right? Cause somethin' ain't workin'!\n";

// The output of a run that wrote fn.dat, without its closing line: what a
// run of the same picture that fails at the end prints before its own
// closing line.  A test failure when out does not end with that line.
std::string withoutclosing(const std::string &out, const std::string &fn);

// For the suites run on pictures written at test time: a file's whole
// text ("" when it cannot be read), the GIF files in a folder in name
// order, and whether a file is signed GIF89a.
std::string readtext(const std::string &path);
std::vector<std::string> gifsin(const std::string &dir);
bool signed89(const std::string &path);

// A run of the converter on picture gif, linked into a scratch folder as
// p.gif, with --gif89a where the file is signed so and --screens on
// request, and the DAT file it left (empty when none).
struct Converted {
    Run run;
    Bytes dat;
};
Converted convertlinked(const std::string &gif, bool screens, bool onepalette = false);

// The 768-byte palette block the converter makes from a colour table of
// 8-bit components (oracle.h).
using oracle::palette;

}  // namespace tu

#endif
