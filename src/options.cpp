// The command-line grammar, and the hint for a base name typed with its
// extension.
#include "options.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "report.h"
#include "runfiles.h"

namespace {

// A word that reads as an option: a dash and something after it.  A lone
// "-" is a name.
bool looksoption(const char *a)
{
    return a[0] == '-' && a[1] != '\0';
}

#ifdef MORVELT_NO_PREVIEW
const bool previewbuilt = false;
#else
const bool previewbuilt = true;
#endif

// The value of --images, read into o: null, or what is wrong with it.
const char *readimages(const char *value, options &o)
{
    return PICKSREAD(value, o.images);
}

// One word of the option part of the command line, and the word after it
// for an option that takes a value.
struct optionrow {
    const char *name;       // as it must be typed, whole
    bool options::*choice;  // what it sets; null for "--", which ends the options
    bool built;             // false when this build leaves the option out
    const char *help;       // its text in --help; a newline begins a further line
    // An option with a value: the value's name in --help ("LIST"), and
    // what reads it into the options (null, or what is wrong with it).
    const char *value = nullptr;
    const char *(*read)(const char *value, options &o) = nullptr;
};

// The options, in the order --help lists them.  Every choice is off until
// its option is given; a new option is a row here and its field in options.
const optionrow optiontable[] = {
    {"--preview", &options::preview, previewbuilt,
     "also write fn.preview.png, the picture the DAT file shows\n"
     "(fn.preview-N.png for image N)"},
    {"--strict", &options::strict, true,
     "end with status 2 when the report flags a problem (!)"},
    {"--gif89a", &options::gif89a, true,
     "also read GIF89a pictures, as most programs write them"},
    {"--screens", &options::screens, true,
     "each image as the whole screen a viewer shows after it:\n"
     "768 + width x height bytes per image (transparency and\n"
     "disposal with --gif89a, local colour maps, interlacing)"},
    {"--one-palette", &options::onepalette, true,
     "with --screens: the same palette block before every screen,\n"
     "so that a player loads it once (exact when all the screens\n"
     "show at most 256 colours)"},
    {"--images", &options::picked, true,
     "write only these images, numbered from 1 in stream order:\n"
     "N, N-M, N- and last, commas between (--images 1,last);\n"
     "every image is still read and reported",
     "LIST", readimages},
    {"--timing", &options::timing, true,
     "also write fn.tim: the loop count, then each image's delay\n"
     "in hundredths of a second, one a line"},
    {"--", nullptr, true,
     "ends the options: one or more base names follow, each\n"
     "converted in turn (Morvelt -- a b converts a.gif and b.gif)"},
};

// Option r as --help shows it: its name, and the name of its value after
// a blank ("--images LIST").
const char *shown(const optionrow &r)
{
    static char word[64];
    (void)snprintf(word, sizeof word, "%s%s%s", r.name, r.value != nullptr ? " " : "",
                   r.value != nullptr ? r.value : "");
    return word;
}

// The row of word a, or null when it is none of the options.
const optionrow *findoption(const char *a)
{
    for (const optionrow &r : optiontable)
        if (strcmp(a, r.name) == 0)
            return &r;
    return nullptr;
}

// The value of option r, the word after it: true when it is one, which
// r reads into o; otherwise false after a line on standard error that
// names it.
bool setvalue(const optionrow &r, const char *value, options &o)
{
    if (value == nullptr) {
        DIAGNOSE(0, "%s needs a %s before the base name", r.name, r.value);
        return false;
    }
    if (*value == '\0') {
        DIAGNOSE(0, "%s is given an empty %s", r.name, r.value);
        return false;
    }
    const char *why = r.read(value, o);
    if (why != nullptr) {
        DIAGNOSE(0, "%s %s: %s", r.name, value, why);
        return false;
    }
    return true;
}

// A word of the option part of the command line other than "--", and
// the word after it, null when there is none before the last argument:
// true when it is one of the options, which sets it in o (taking the word
// after it for an option with a value: used is then 2); otherwise false
// after a line on standard error that says why.
bool setoption(const char *a, const char *next, options &o, int &used)
{
    const optionrow *r = findoption(a);
    used = 1;
    if (r != nullptr && !r->built) {
        DIAGNOSE(0, "%s is not built into this program", a);
        return false;
    }
    if (r != nullptr) {
        o.*r->choice = true;
        if (r->value == nullptr)
            return true;
        used = 2;
        return setvalue(*r, next, o);
    }
    if (strcmp(a, "--help") == 0 || strcmp(a, "--version") == 0) {
        DIAGNOSE(0, "%s is the whole command line", a);
        return false;
    }
    DIAGNOSE(0, "unknown option %s", a);
    return false;
}

// True when the first len bytes of s are a shell word as they stand.
bool plainword(const char *s, int len)
{
    if (len == 0)
        return false;
    for (int i = 0; i < len; i++)
        if (s[i] == '\0' ||
            strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./,:+=@%",
                   s[i]) == nullptr)
            return false;
    return true;
}

// Appends text to out (n bytes, at used), false when it does not fit.
bool put(char *out, int n, int &at, const char *text, int len)
{
    if (len >= n - at)
        return false;
    memcpy(out + at, text, static_cast<size_t>(len));
    at += len;
    out[at] = '\0';
    return true;
}

// Appends a blank and the first len bytes of s as one shell word: as they
// stand when that is safe, else in single quotes, each quote in them
// written '\''.
bool putword(char *out, int n, int &at, const char *s, int len)
{
    const bool plain = plainword(s, len);
    if (!put(out, n, at, plain ? " " : " '", plain ? 1 : 2))
        return false;
    for (int i = 0; i < len; i++)
        if (!(s[i] == '\'' && !plain ? put(out, n, at, "'\\''", 4) : put(out, n, at, s + i, 1)))
            return false;
    return plain || put(out, n, at, "'", 1);
}

// True, after the reason on standard error, when a word from argv[from]
// on reads as an option: after the first name it is a mistake, not a name
// (Morvelt --strict pic --preview does not convert --preview.gif).
bool optionamongnames(int from, int argc, char **argv)
{
    for (int i = from; i < argc; i++)
        if (looksoption(argv[i])) {
            DIAGNOSE(0, "%s after a base name: options come first", argv[i]);
            return true;
        }
    return false;
}

// The command line without an option first that is more than one word:
// says what is wrong with it.
void onlynames(int argc, char **argv)
{
    if (optionamongnames(2, argc, argv))
        return;
    char line[512];
    int at = 0;
    line[0] = '\0';
    for (int i = 1; i < argc && i <= 2; i++)
        if (!putword(line, sizeof line, at, argv[i], static_cast<int>(strlen(argv[i])))) {
            (void)snprintf(line, sizeof line, " a b");
            break;
        }
    DIAGNOSE(0, "several pictures are named after an option or --: Morvelt --%s%s", line,
             argc > 3 ? " ..." : "");
}

}  // namespace

int OPTIONS(int argc, char **argv, options &o)
{
    for (const optionrow &r : optiontable)
        if (r.choice != nullptr)
            o.*r.choice = false;
    o.images = picks{};
    o.names = nullptr;
    o.count = 0;
    o.first = 0;
    if (argc < 2) {
        DIAGNOSE(0, "no base name");
        return 1;
    }
    // One argument is the base name whatever it looks like, as it always
    // was: a picture named --x.gif is converted with Morvelt --x.
    if (argc > 2 && !looksoption(argv[1])) {
        onlynames(argc, argv);
        return 1;
    }
    // The last argument is always a name, so that Morvelt --strict
    // --preview converts --preview.gif as it always did.
    int i = 1;
    bool ended = false;
    while (i < argc - 1 && looksoption(argv[i])) {
        const optionrow *r = findoption(argv[i]);
        if (r != nullptr && r->choice == nullptr) {
            ended = true;
            i++;
            break;
        }
        int used = 1;
        if (!setoption(argv[i], i + 1 < argc - 1 ? argv[i + 1] : nullptr, o, used))
            return 1;
        i += used;
    }
    if (!ended && optionamongnames(i + 1, argc, argv))
        return 1;
    if (o.onepalette && !o.screens) {
        DIAGNOSE(0, "--one-palette is given with --screens");
        return 1;
    }
    o.first = i;
    o.names = argv + i;
    o.count = argc - i;
    return 0;
}

void OPTIONLINES()
{
    int width = 0;
    printf("Options : Morvelt");
    for (const optionrow &r : optiontable) {
        const char *word = shown(r);
        printf(" [%s]", word);
        int len = static_cast<int>(strlen(word));
        width = len > width ? len : width;
    }
    printf(" fn...\n");
    // The name, then its text in a column of its own: "  --strict   end ..."
    for (const optionrow &r : optiontable) {
        printf("  %-*s  ", width, shown(r));
        for (const char *line = r.help; *line != '\0';) {
            const char *end = strchr(line, '\n');
            size_t len = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
            printf("%.*s\n", static_cast<int>(len), line);
            if (end == nullptr)
                break;
            line = end + 1;
            printf("  %*s  ", width, "");
        }
    }
}

const char *BASEHINT(const options &o, char **argv, const char *name, char *out, int n)
{
    size_t base = RUNGIFBASE(name);
    if (base == 0)
        return "";
    int e = errno;
    struct stat st;
    bool there = stat(name, &st) == 0 && !S_ISDIR(st.st_mode);
    errno = e;
    if (!there)
        return "";
    int at = 0;
    const char *lead = " (the argument is the base name: Morvelt";
    if (!put(out, n, at, lead, static_cast<int>(strlen(lead))))
        return "";
    // The options as they were typed, "--" left out: it is put back only
    // where the name needs it.
    for (int i = 1; i < o.first; i++)
        if (strcmp(argv[i], "--") != 0 &&
            !putword(out, n, at, argv[i], static_cast<int>(strlen(argv[i]))))
            return "";
    if (name[0] == '-' && !putword(out, n, at, "--", 2))
        return "";
    if (!putword(out, n, at, name, static_cast<int>(base)))
        return "";
    return put(out, n, at, ")", 1) ? out : "";
}
