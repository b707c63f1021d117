// The giflib peer of the converter, for the whole-process comparison: reads
// a GIF with giflib's decoder and writes what the converter writes, the DAT
// picture file (tests/support/oracle.h).  It does the job the way a giflib
// user would: one line at a time into a buffer holding the image, then a
// write of the palette block and one of the image.
//
//   giflib_dat in.gif out.dat
#include <stdio.h>

#include "oracle.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "use: giflib_dat in.gif out.dat\n");
        return 2;
    }
    const oracle::Picture p = oracle::giflibfile(argv[1]);
    if (!p.error.empty()) {
        fprintf(stderr, "giflib_dat: %s: %s\n", argv[1], p.error.c_str());
        return 1;
    }
    FILE *o = fopen(argv[2], "wb");
    if (o == nullptr) {
        perror(argv[2]);
        return 1;
    }
    // The file as oracle::dat() makes it, written image by image, so that
    // no second copy of the pixels is made.
    const oracle::Bytes block = oracle::palette(p.table);
    for (const oracle::Bytes &image : p.images) {
        fwrite(block.data(), 1, block.size(), o);
        fwrite(image.data(), 1, image.size(), o);
    }
    return fclose(o) == 0 ? 0 : 1;
}
