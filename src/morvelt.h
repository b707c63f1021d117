// The GIF stream walker and the records it reads from the stream.
//
// The converter is a short call chain:
//
//   main            (main.cpp)     the command line; for each base name in
//    |                              turn a conversion value, its two files
//    |                              opened, and its closing lines
//    +- MORVELT     (morvelt.cpp)  walks one GIF stream and prints its
//        |                          report; returns how the walk ended
//        +- k.out                  the output the front end chose once
//        |   |                      (output.h): the plain DAT file
//        |   |                      (datfile.cpp) or the screens of
//        |   |                      --screens (screen.cpp); makes each
//        |   |                      image's block of the DAT file
//        |   +- DELZW  (delzw.cpp) decodes one image's raster data into
//        |                          its pixel block
//        +- k.imagedone            after each image: the hook the front end
//                                   sets (the preview pictures), or none
//
// MORVELT and DELZW read single bytes through _READC (delzw.h).  The walker
// takes a small record of what it uses (walk, below): the two handles,
// which streams it reads, the output and the hook; the front end keeps
// everything else of a conversion (conversion.h).  All file access goes
// through the handle layer in platform.h.
#ifndef MORVELT_H
#define MORVELT_H

#include "output.h"
#include "picks.h"
#include "types.h"

// The first 13 bytes of a GIF stream: signature, version and logical screen
// descriptor.  Filled field by field from the bytes read (little-endian).
struct gifhead {
    char s[6];   // "GIF87a" (or "GIF89a" when asked for)
    USHORT w;    // logical screen width
    USHORT h;    // logical screen height
    UCHAR c;     // bit 7 global colour map, 6..4 colour resolution - 1,
                 // 3 reserved (GIF89a: sorted table), 2..0 bits per pixel - 1
    UCHAR b;     // background colour index
    UCHAR z;     // reserved, 0 (GIF89a: pixel aspect ratio)
};

// The 9 bytes of an image descriptor after the 0x2C image separator.
struct image {
    USHORT l;  // left edge on the logical screen
    USHORT t;  // top edge
    USHORT w;  // image width
    USHORT h;  // image height
    UCHAR m;   // bit 7 local colour map, 6 interlaced, 5..3 reserved
               // (GIF89a: 5 sorted table), 2..0 bits per pixel of the local
               // colour map - 1
};

// An image written to the DAT file, as the walker tells the caller's hook
// once its block is complete.
struct writtenimage {
    SQUAD n = 0;          // its number in the stream, from 1
    USHORT width = 0;     // the logical screen's width
    SQUAD end = 0;        // where its block ends in the DAT file
    USHORT delay = 0;     // from the graphic control before it
    // The loop count of the first looping extension before the first
    // image written, 0 for ever; -1 when there was none.
    SLONG loops = -1;
};

// What the walker uses of a conversion, built by the caller field by
// field.  The caller opens both handles before the walk and closes them
// after it, whichever way it ended.
struct walk {
    SSHORT h = -1;           // the picture, read
    SSHORT w = -1;           // the DAT file, written (opened with
                             // hio::_openrw for an output that reads it
                             // back, SCREENOUTPUT)
    bool gif89a = false;     // also walk streams signed GIF89a
    const output *out = nullptr;  // where the images go: DATOUTPUT or SCREENOUTPUT
    const picks *images = nullptr;  // the images written (--images); null for all
    bool warned = false;     // a report line has been flagged (WARN sets it)
    // Called after each image written, whether it was converted, failed
    // to decode or stopped the walk, with context; the stream's last
    // image, when only the list's "last" picks it, once the walk has
    // ended.  Null for none.
    void (*imagedone)(void *context, const writtenimage &i) = nullptr;
    void *context = nullptr;
    // Counted by the walk: the images whose descriptor was read, and of
    // them those written.
    SQUAD seen = 0;
    SQUAD written = 0;
    // The loop count of writtenimage.loops, once the walk has ended.
    SLONG loops = -1;
};

// How a walk ended.
enum WALKEND {
    WALKED,   // the stream was walked, to its end or to a "file stopped" message
    NOTGIF    // the header is not GIF87a: "Not a GIF87a file." was printed
};

// Walks the GIF87a stream on handle k.h, prints its report and hands
// every image to the output k.out, which writes the DAT picture file to
// handle k.w, keeping the images k.images picks.  After each image
// written calls k.imagedone when it is set.  With
// k.gif89a a GIF89a stream is walked too, its sort flags and aspect ratio
// not taken for reserved bits, and its graphic control extensions read
// into the image they come before.
WALKEND MORVELT(walk &k);

#endif
