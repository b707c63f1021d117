// The images of a stream that are written to the DAT file (--images LIST):
// every image, or those that the list names.  A list is one or more
// pieces, commas between: N, image N; N-M, images N to M; N-, image N and
// every one after it; last, the stream's last image.  Images are numbered
// from 1, in stream order.  The list stays the command line's text, read
// again for each image, so that it has no length limit and takes no
// memory of its own.
#ifndef PICKS_H
#define PICKS_H

#include "types.h"

struct picks {
    const char *list = nullptr;  // the text; null for every image
    bool last = false;           // "last" is among its pieces
};

// Reads text as a list into p: null when it is one, else what is wrong
// with it ("images are numbered from 1"), for a line naming it.
const char *PICKSREAD(const char *text, picks &p);

// True when image n (from 1) is among those that p names by number; the
// last image, which only the stream's end makes known, is the walker's
// to add.
bool PICKED(const picks &p, SQUAD n);

#endif
