// The command line: Morvelt fn, or Morvelt [OPTION...] [--] fn...; the
// options are those of the table in options.cpp.
#ifndef OPTIONS_H
#define OPTIONS_H

#include "picks.h"

struct options {
    bool preview;       // also write a PNG picture of each image
    bool strict;        // status 2 when a report flags a problem
    bool gif89a;        // also read pictures signed GIF89a
    bool screens;       // each image as the whole screen a viewer shows
    bool onepalette;    // with screens: one palette block for all of them
    bool picked;        // only the images of `images` are written
    picks images;       // --images LIST
    bool timing;        // also write the timing file fn.tim
    char **names;       // the base names, as typed: names[0] to names[count - 1]
    int count;          // at least 1
    int first;          // argv index of names[0]: the words before it are options
};

// Reads the command line after --help and --version have been answered.
// One argument is the base name whatever it looks like.  A command line
// that begins with an option or "--" gives the options, then one or more
// base names; "--" ends the options, and the last argument is always a
// name, also one that looks like an option.  Without an option first, a
// second word is a wrong command line.  Returns 0 with o filled in, or 1
// for a wrong command line, after one line on standard error that says
// what is wrong.
int OPTIONS(int argc, char **argv, options &o);

// The option lines of --help, from the table of options: the synopsis
// "Options : Morvelt [--preview] ... [--] fn..." and a line or more for
// each option, on standard output.
void OPTIONLINES();

// When the input could not be opened and the base name itself names an
// existing file ending in ".gif" (the shell completed pic to pic.gif), the
// text to add to the diagnostic, written into out (n bytes): " (the
// argument is the base name: Morvelt --strict pic)", the command as it
// should be typed: the options as given, "--" before a name that begins
// with a dash, and the name without ".gif", quoted for the shell where it
// needs it.  Otherwise, or when it does not fit, "".  errno is kept.
const char *BASEHINT(const options &o, char **argv, const char *name, char *out, int n);

#endif
