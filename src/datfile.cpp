// The DAT picture file (datfile.h): the plain output, and the reader of
// blocks that the preview pictures read the file back with.
#include "datfile.h"

#include "delzw.h"
#include "platform.h"
#include "report.h"

namespace {

// The plain output's walk: the DAT file and the logical screen's size;
// where the blocks kept end, and whether the block of an image not kept
// is past them, to be written over.
SSHORT datw = -1;
USHORT datwidth = 0;
USHORT datheight = 0;
SQUAD datkept = 0;
bool datover = false;

void datstart(SSHORT w, USHORT width, USHORT height, RGB /*background*/)
{
    datw = w;
    datwidth = width;
    datheight = height;
    datkept = 0;
    datover = false;
}

// The block of the image not kept goes: the next block is written where
// it began.  Its length is not known before it is decoded.
void datcut()
{
    if (datover)
        (void)hio::_cut(datw, datkept);
    datover = false;
}

// An image that does not cover the screen exactly, or is interlaced, is
// written all the same, but the pixel block cannot be shown as the screen.
// The palette block is the global colour table's, whatever the image has.
void datbegin(const frame &d, bool &warned)
{
    if (d.l != 0 || d.t != 0 || d.w != datwidth || d.h != datheight || d.interlaced)
        WARN(warned, "  !image not standard---.pix file unusable\n");
    datcut();
    hio::_write(datw, d.map, static_cast<SLONG>(DATPALBYTES));
}

void datlocalmap(bool &warned)
{
    WARN(warned, "  !has local color map---.pix file unusable\n");
}

// The indices go straight from the decoder to the handle, DELZWCHUNK at a
// time or more.
SQUAD datpixels(SSHORT f, SSHORT n)
{
    return DELZW(f, datw, n);
}

// Nothing is left to write once the indices are there.
SQUAD datend(const frame &d, bool & /*warned*/)
{
    SQUAD end = hio::_written(datw);
    if (d.kept)
        datkept = end;
    datover = !d.kept;
    return end;
}

SQUAD datfinish(bool keeplast, bool & /*warned*/)
{
    if (keeplast)
        datkept = hio::_written(datw);
    datcut();
    return datkept;
}

// Moves the reader over n bytes of the DAT file.
bool passover(datreader &d, SQUAD n)
{
    while (n > 0) {
        SLONG step = n > 0x40000000 ? 0x40000000 : static_cast<SLONG>(n);
        if (hio::_lseek(d.r, step) == -1)
            return false;
        n -= step;
        d.done += step;
    }
    return true;
}

}  // namespace

const output DATOUTPUT = {
    false,        // readsmaps
    false,        // composes
    datstart,     // start
    datbegin,     // begin
    datlocalmap,  // localmap
    datpixels,    // pixels
    datend,       // end
    datfinish     // finish
};

SQUAD DATBLOCK(datreader &d, SQUAD end, PALETTE p, bool wanted)
{
    // What was read ahead past the blocks read may have been written over.
    if (hio::_drop(d.r) != 0)
        return -1;
    SQUAD len = end - d.done;
    if (len <= DATPALBYTES || !wanted)
        return passover(d, len) ? 0 : -1;
    if (hio::_read(d.r, p, static_cast<USHORT>(DATPALBYTES)) != DATPALBYTES)
        return -1;
    d.done += DATPALBYTES;
    return len - DATPALBYTES;
}

bool DATROW(datreader &d, UCHAR *b, USHORT n)
{
    if (hio::_read(d.r, b, n) != n)
        return false;
    d.done += n;
    return true;
}
