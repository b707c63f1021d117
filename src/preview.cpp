// The preview pictures, written with libpng through the handle layer, so
// that each PNG file gets the identity checks and the error reporting of
// the DAT file.
#include "preview.h"

#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "platform.h"
#include "report.h"

namespace {

const SLONG PALBYTES = static_cast<SLONG>(sizeof(PALETTE));
// Which pictures were written is one bit per image, in static storage.
const SQUAD MAXIMAGES = 524288;
// A PNG picture has at most 2^31 - 1 rows.
const SQUAD MAXROWS = 0x7FFFFFFF;
// zlib's fastest level: the picture is a look at the result, and most of
// the cost of --preview is the deflate step.
const int LEVEL = 1;

struct state {
    bool on;             // set up, and no preview has failed
    bool failed;
    SSHORT h;            // the input
    SSHORT w;            // the DAT file, written
    SSHORT r;            // the DAT file, read back
    SSHORT p;            // the PNG file being written
    const char *base;
    const char *infile;
    const char *outfile;
    SQUAD done;          // bytes of the DAT file that r has passed
    SQUAD images;        // images seen so far
    USHORT width;        // of the picture being written
    SQUAD rows;
    SQUAD pixels;        // in the pixel block
    int why;             // errno of a failed read or write, or 0
    char png[160];       // else libpng's own reason
    bool readback;       // the failure was reading the DAT file back
};

state s;
UCHAR written[MAXIMAGES / 8];
UCHAR row[65535];
PALETTE pal;
// The base name is shorter than PATH_MAX - 4 (the front end tests that
// it fits with ".gif"), so any ".preview-N.png" with a 64-bit N fits too.
char name[PATH_MAX + 32];

// The name of image n's picture, in `name`.
void picturename(SQUAD n)
{
    if (n == 1)
        (void)snprintf(name, sizeof name, "%s.preview.png", s.base);
    else
        (void)snprintf(name, sizeof name, "%s.preview-%" PRId64 ".png", s.base, n);
}

void fail()
{
    s.failed = true;
    s.on = false;
}

// "Morvelt: cannot write pic.preview.png: No space left on device".
void cannot(const char *verb, const char *why)
{
    FLUSHREPORT();
    (void)fprintf(stderr, "Morvelt: cannot %s %s: %s\n", verb, name, why);
    fail();
}

// "Morvelt: cannot read pic.dat back for pic.preview.png: Input/output error".
void cannotreadback(int e)
{
    FLUSHREPORT();
    (void)fprintf(stderr, "Morvelt: cannot read %s back for %s: %s\n", s.outfile, name,
                  strerror(e != 0 ? e : EIO));
    fail();
}

void samefile(const char *other)
{
    FLUSHREPORT();
    (void)fprintf(stderr, "Morvelt: %s is the same file as %s\n", name, other);
    fail();
}

// Moves the reader over d bytes of the DAT file that make no picture.
bool pass(SQUAD d)
{
    while (d > 0) {
        SLONG step = d > 0x40000000 ? 0x40000000 : static_cast<SLONG>(d);
        if (hio::_lseek(s.r, step) == -1)
            return false;
        d -= step;
        s.done += step;
    }
    return true;
}

// Opens the picture's file, refusing another name of the input, the DAT
// file, standard output or standard error before anything is truncated.
bool create()
{
    int e = errno;
    s.p = hio::_openw(name);
    if (s.p == -1) {
        cannot("create", strerror(errno));
        return false;
    }
    errno = e;
    const SSHORT files[2] = {s.h, s.w};
    SSHORT m = hio::_shares(s.p, files, 2);
    const char *other = nullptr;
    if (m & hio::SHARES_HANDLE)
        other = s.infile;
    else if (m & hio::SHARES_HANDLE << 1)
        other = s.outfile;
    else if (m & hio::SHARES_STDOUT)
        other = "standard output";
    else if (m & hio::SHARES_STDERR)
        other = "standard error";
    if (other != nullptr) {
        samefile(other);
    } else if (hio::_trunc(s.p) == -1) {
        cannot("create", strerror(errno));
    } else {
        return true;
    }
    // A refused picture that this run created is removed again.
    (void)hio::_discard(s.p, name);
    return false;
}

// libpng reports failures by jumping back to encode(); everything the
// jump passes over lives in static storage.
png_structp png;
png_infop info;

void onerror(png_structp p, png_const_charp msg)
{
    (void)snprintf(s.png, sizeof s.png, "%s", msg);
    png_longjmp(p, 1);
}

void onwarning(png_structp /*p*/, png_const_charp /*msg*/)
{
}

void onwrite(png_structp p, png_bytep data, size_t n)
{
    if (n > INT32_MAX || hio::_write(s.p, data, static_cast<SLONG>(n)) != static_cast<SLONG>(n)) {
        s.why = errno != 0 ? errno : EIO;
        png_error(p, "write");
    }
}

void onflush(png_structp /*p*/)
{
}

png_byte expand(UCHAR v)
{
    // The DAC keeps the low 6 bits of a component and shows them as 8
    // bits, its top 2 bits repeated below: 0 stays 0, 63 becomes 255.
    UCHAR c = static_cast<UCHAR>(v & 63);
    return static_cast<png_byte>(c << 2 | c >> 4);
}

// The PNG stream: header, palette, then the pixel block row by row.
void writepng()
{
    png_set_write_fn(png, nullptr, onwrite, onflush);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, s.width, static_cast<png_uint_32>(s.rows), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color c[256];
    for (SSHORT i = 0; i < 256; i++) {
        c[i].red = expand(pal[i].r);
        c[i].green = expand(pal[i].g);
        c[i].blue = expand(pal[i].b);
    }
    png_set_PLTE(png, info, c, 256);
    png_set_compression_level(png, LEVEL);
    png_set_compression_buffer_size(png, 65536);
    png_write_info(png, info);
    SQUAD left = s.pixels;
    for (SQUAD y = 0; y < s.rows; y++) {
        USHORT n = left < s.width ? static_cast<USHORT>(left) : s.width;
        if (hio::_read(s.r, row, n) != n) {
            s.why = errno != 0 ? errno : EIO;
            s.readback = true;
            png_error(png, "read");
        }
        memset(row + n, 0, static_cast<size_t>(s.width - n));
        left -= n;
        s.done += n;
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
}

// True when the picture was encoded in full; otherwise s.why holds the
// reason.
bool encode()
{
    s.why = 0;
    s.png[0] = 0;
    s.readback = false;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onerror, onwarning);
    if (png == nullptr) {
        s.why = ENOMEM;
        return false;
    }
    info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        s.why = ENOMEM;
        return false;
    }
    // libpng has no other way to report a failure than this jump back.
    if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp)
        png_destroy_write_struct(&png, &info);
        return false;
    }
    errno = 0;
    writepng();
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the picture of the image whose pixel block of s.pixels bytes is
// next in the DAT file, after its palette block.
void picture(SQUAD n)
{
    if (n > MAXIMAGES) {
        FLUSHREPORT();
        (void)fprintf(stderr, "Morvelt: cannot write %s: pictures are made for the first %"
                      PRId64 " images only\n", name, MAXIMAGES);
        fail();
        return;
    }
    s.rows = (s.pixels + s.width - 1) / s.width;
    if (s.rows > MAXROWS) {
        FLUSHREPORT();
        (void)fprintf(stderr, "Morvelt: cannot write %s: more than %" PRId64
                      " rows, the most a PNG picture has\n", name, MAXROWS);
        fail();
        return;
    }
    if (!create())
        return;
    bool ok = encode();
    if (hio::_close(s.p) == -1 && ok) {
        ok = false;
        s.why = errno;
    }
    if (!ok) {
        if (s.readback) {
            cannotreadback(s.why);
        } else {
            cannot("write", s.why != 0 ? strerror(s.why) : s.png);
        }
        return;
    }
    written[(n - 1) / 8] = static_cast<UCHAR>(written[(n - 1) / 8] | 1 << ((n - 1) % 8));
}

}  // namespace

int PREVIEWSTART(const char *base, const char *infile, const char *outfile, SSHORT h,
                 SSHORT w)
{
    struct stat st;
    if (stat(outfile, &st) != 0 || !S_ISREG(st.st_mode)) {
        FLUSHREPORT();
        (void)fprintf(stderr, "Morvelt: --preview reads %s back, and it is not an ordinary file\n",
                      outfile);
        return 1;
    }
    SSHORT r = hio::_open(outfile);
    if (r == -1) {
        FLUSHREPORT();
        (void)fprintf(stderr, "Morvelt: cannot open %s to read it back: %s\n", outfile,
                      strerror(errno));
        return 1;
    }
    if ((hio::_shares(r, &w, 1) & hio::SHARES_HANDLE) == 0) {
        FLUSHREPORT();
        (void)fprintf(stderr, "Morvelt: %s changed while it was opened\n", outfile);
        hio::_close(r);
        return 1;
    }
    s.on = true;
    s.h = h;
    s.w = w;
    s.r = r;
    s.base = base;
    s.infile = infile;
    s.outfile = outfile;
    return 0;
}

void PREVIEW(SSHORT w, USHORT width)
{
    if (!s.on)
        return;
    SQUAD n = ++s.images;
    picturename(n);
    int e = errno;
    SQUAD end = hio::_written(w);
    SQUAD len = end - s.done;
    // Nothing to show: no palette block, or one with no pixel after it.
    if (end < 0 || len <= PALBYTES || width == 0) {
        if (end < 0 || !pass(len))
            cannotreadback(errno);
        errno = e;
        return;
    }
    if (hio::_read(s.r, pal, PALBYTES) != PALBYTES) {
        cannotreadback(errno);
        return;
    }
    s.done += PALBYTES;
    s.width = width;
    s.pixels = len - PALBYTES;
    picture(n);
    errno = e;
}

int PREVIEWEND()
{
    if (s.infile == nullptr)
        return 0;
    hio::_close(s.r);
    SQUAD last = s.images < MAXIMAGES ? s.images : MAXIMAGES;
    for (SQUAD n = 1; n <= last; n++)
        if (written[(n - 1) / 8] & 1 << ((n - 1) % 8)) {
            picturename(n);
            printf("%s written.\n", name);
        }
    if (!s.failed)
        return 0;
    picturename(s.images);
    printf("Error writing %s.\n", name);
    return 1;
}
