// Indexed PNG pictures written through the handle layer: the one file that
// knows the PNG library.  The library is loaded when first asked for, by
// its shared object's name, so that a run that makes no picture never
// loads it.  Replacing the library means replacing pngwriter.cpp alone.
#ifndef PNGWRITER_H
#define PNGWRITER_H

#include <setjmp.h>

#include "types.h"

// The shared object loaded for the pictures.
constexpr const char *PNGLIBRARY = "libpng16.so.16";

// One picture being written.
struct pngstream {
    void *png;       // the library's state for the picture; null when none
    void *info;
    SSHORT p;        // the handle the picture goes to
    int why;         // errno of the write that failed, or 0
    char msg[160];   // otherwise the library's own reason, or ""
    jmp_buf jump;    // where the library's failures come back to
};

// Loads the library: 0, or -1 with the loader's reason in why.
int PNGLOAD(const char *&why);

// Begins a picture of width x rows 8-bit indices on handle p, whose 256
// colours are pal's entries (8-bit red, green, blue).  Then PNGROW for each
// row of width indices, from the top, and PNGEND.  Each returns false when
// the picture failed, with s.why or s.msg saying why; after a failure the
// library's state is gone, and the later calls do nothing and give false.
// PNGEND with done false (the caller gave up) only lets the state go.
bool PNGBEGIN(pngstream &s, SSHORT p, USHORT width, ULONG rows, const UCHAR pal[768]);
bool PNGROW(pngstream &s, const UCHAR *row);
bool PNGEND(pngstream &s, bool done);

#endif
