// The command line: Morvelt [--preview] [--strict] [--] fn.
#ifndef OPTIONS_H
#define OPTIONS_H

struct options {
    bool preview;      // also write a PNG picture of each image
    bool strict;       // status 2 when the report flags a problem
    const char *name;  // the base name, as typed
};

// Reads the command line after --help and --version have been answered.
// The last argument is always the base name, also one that begins with a
// dash; the arguments before it are options, and "--" may stand right
// before the name.  Returns 0 with o filled in, or 1 for a wrong command
// line, after one line on standard error when an option was not known.
int OPTIONS(int argc, char **argv, options &o);

// When the input could not be opened and the base name itself names an
// existing file ending in ".gif" (the shell completed pic to pic.gif), the
// text to add to the diagnostic: " (the argument is the base name:
// Morvelt pic)".  Otherwise "".  errno is kept.
const char *BASEHINT(const char *name);

#endif
