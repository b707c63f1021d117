// What the tests of the command line share: the texts of the front end,
// picture assembly and a folder listing.
#ifndef CMDLINE_H
#define CMDLINE_H

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "gifwriter.h"
#include "testutil.h"

namespace cl {

// The banner and usage text of a wrong command line, and the complaint
// about a file that cannot be used.
const std::string usage =
    "\n[Morvelt Picture Converter]\n"
    "Turns a GIF87a picture into 6-bit palettes and one-byte pixels.\n"
    "\n"
    "Use : Morvelt fn\nInfile : fn.gif\nOutfile : fn.dat\n";
using tu::umm;

using gw::join;

using tu::announce;

// The names in a folder, sorted.
inline std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> v;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            v.push_back(e->d_name);
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace cl

#endif
