// The command-line grammar and the hint for a base name typed with its
// extension.
#include "options.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// A word of the command line before the base name: true when it is one of
// the options, which sets it in o.
bool option(const char *a, options &o)
{
    if (strcmp(a, "--preview") == 0) {
#ifdef MORVELT_NO_PREVIEW
        (void)fprintf(stderr, "Morvelt: --preview is not built into this program\n");
        return false;
#else
        o.preview = true;
        return true;
#endif
    }
    if (strcmp(a, "--strict") == 0) {
        o.strict = true;
        return true;
    }
    if (strcmp(a, "--") == 0) {
        (void)fprintf(stderr, "Morvelt: -- stands right before the base name\n");
        return false;
    }
    if (strcmp(a, "--help") == 0 || strcmp(a, "--version") == 0) {
        (void)fprintf(stderr, "Morvelt: %s is the whole command line\n", a);
        return false;
    }
    if (strncmp(a, "--", 2) == 0)
        (void)fprintf(stderr, "Morvelt: unknown option %s\n", a);
    // Anything else before the base name (a second name, a single-dash
    // word) is a wrong command line as it always was, with the usage text
    // alone.
    return false;
}

}  // namespace

int OPTIONS(int argc, char **argv, options &o)
{
    o.preview = false;
    o.strict = false;
    o.name = nullptr;
    if (argc < 2)
        return 1;
    // One argument is the base name whatever it looks like, as it always
    // was: a picture named --x.gif is converted with Morvelt --x.
    int last = argc - 1;
    int end = last;
    if (last >= 2 && strcmp(argv[last - 1], "--") == 0)
        end = last - 1;
    for (int i = 1; i < end; i++)
        if (!option(argv[i], o))
            return 1;
    o.name = argv[last];
    return 0;
}

const char *BASEHINT(const char *name)
{
    // " (the argument is the base name: Morvelt -- " + the name + ")".
    static char hint[PATH_MAX + 64];
    const char *ext = ".gif";
    size_t n = strlen(name);
    size_t k = strlen(ext);
    if (n <= k || strcmp(name + n - k, ext) != 0)
        return "";
    int e = errno;
    struct stat st;
    bool there = stat(name, &st) == 0 && !S_ISDIR(st.st_mode);
    errno = e;
    if (!there)
        return "";
    // A stripped name that would read as an option needs "--" before it.
    const char *dashes = strncmp(name, "--", 2) == 0 ? "-- " : "";
    int len = static_cast<int>(n - k);
    int r = snprintf(hint, sizeof hint, " (the argument is the base name: Morvelt %s%.*s)",
                     dashes, len, name);
    if (r < 0 || static_cast<size_t>(r) >= sizeof hint)
        return "";
    return hint;
}
