// The GIF LZW decoder.
//
// An image's raster data is a run of sub-blocks (a length byte 1 to 255 and
// that many bytes, ended by a length byte of 0) holding variable-length LZW
// codes packed least significant bit first.  With code size n, codes below
// 2^n stand for single colour indices, 2^n is the clear code, 2^n + 1 the end
// code, and every later code names a table entry: the string of an earlier
// code followed by one more index.  Codes start n + 1 bits wide and grow a
// bit each time the table reaches a power of two, up to 12 bits.
#include "morvelt.h"

#include "platform.h"

namespace {

const SSHORT TABLE = 4096;      // codes are at most 12 bits
const SSHORT MAXWIDTH = 12;
const USHORT CHUNK = 16384;     // the pixel block goes out in chunks this size

// z[x] = 2^x - 1: the low x bits.
const SSHORT z[16] = {0,   1,   3,    7,    15,   31,   63,    127,
                      255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

// Steps p to the next data byte, fetching the next sub-block when the
// current one is used up.  False when the data ends before the end code:
// at a block terminator, before a length byte, or inside a sub-block.
inline bool advance(SSHORT g, UCHAR *b, UCHAR *&p, UCHAR *&q)
{
    if (++p < q)
        return true;
    SSHORT a = _READC(g);
    if (a < 1)
        return false;
    SLONG got = hio::_read(g, b, static_cast<USHORT>(a));
    p = b;
    q = b + (got > 0 ? got : 0);
    return got == a;
}

// Stores one index, writing the buffer out the moment it is full.
inline void emit(SSHORT h, UCHAR *y, UCHAR *&w, SQUAD &e, UCHAR x)
{
    *w++ = x;
    if (w == y + CHUNK) {
        hio::_write(h, y, CHUNK);
        e += CHUNK;
        w = y;
    }
}

}  // namespace

SQUAD DELZW(SSHORT g, SSHORT h, SSHORT n)
{
    UCHAR y[CHUNK];   // decoded indices not yet written
    UCHAR b[255];     // data bytes of the current sub-block
    SSHORT t[TABLE];  // prefix of each table entry: an earlier code
    UCHAR s[TABLE];   // last index of each table entry
    UCHAR r[TABLE];   // string stack, filled while a code is unwound

    UCHAR *w = y;
    SQUAD e = 0;
    UCHAR *p = b;
    UCHAR *q = b;
    SSHORT j = 8;

    if (n < 2 || n > 8)
        return -5;

    const SSHORT n2 = static_cast<SSHORT>(1 << n);
    SSHORT k = static_cast<SSHORT>(n2 + 2);
    SSHORT m = static_cast<SSHORT>(n + 1);
    SSHORT m2 = static_cast<SSHORT>(1 << m);
    SSHORT d = -1;
    SSHORT f = -1;
    SSHORT c;
    SSHORT i;

    for (;;) {
        // Assemble a code of m bits.  The byte at p holds only its j..7
        // unconsumed bits, already moved down to bit 0, so the code starts
        // at its bit 0; what is taken from a byte is shifted out of it.
        if (j == 8) {
            if (!advance(g, b, p, q))
                return -4;
            j = 0;
        }
        c = *p;
        i = static_cast<SSHORT>(m + j);
        if (i <= 8) {
            *p = static_cast<UCHAR>(*p >> m);
            j = i;
        } else {
            if (!advance(g, b, p, q))
                return -4;
            c = static_cast<SSHORT>(c | *p << (8 - j));
            if (i <= 16) {
                j = static_cast<SSHORT>(i - 8);
                *p = static_cast<UCHAR>(*p >> j);
            } else {
                if (!advance(g, b, p, q))
                    return -4;
                c = static_cast<SSHORT>(c | *p << (16 - j));
                j = static_cast<SSHORT>(i - 16);
                *p = static_cast<UCHAR>(*p >> j);
            }
        }
        c = static_cast<SSHORT>(c & z[m]);
        i = c;

        if (c == n2 + 1)
            break;
        if (c > k)
            return -3;
        if (c == n2) {
            k = static_cast<SSHORT>(n2 + 2);
            m = static_cast<SSHORT>(n + 1);
            m2 = static_cast<SSHORT>(1 << m);
            d = -1;
            f = -1;
            continue;
        }

        // Unwind the code's string onto the stack, last index first.  The
        // code that is not yet in the table (c == k) is the previous string
        // followed by its own first index.
        UCHAR *u = r;
        if (c == k) {
            if (d == -1)
                return -2;
            *u++ = static_cast<UCHAR>(f);
            c = d;
        }
        while (c >= n2) {
            *u++ = s[c];
            c = t[c];
        }

        f = c;
        emit(h, y, w, e, static_cast<UCHAR>(c));
        while (u > r)
            emit(h, y, w, e, *--u);

        if (k < TABLE && d != -1) {
            t[k] = d;
            s[k] = static_cast<UCHAR>(f);
            k++;
            if (k >= m2 && m < MAXWIDTH) {
                m++;
                m2 = static_cast<SSHORT>(1 << m);
            }
        }
        d = i;
    }

    // The end code must close the last sub-block: the next byte is the
    // block terminator.
    if (_READC(g) != 0)
        return -1;
    if (w != y) {
        USHORT rest = static_cast<USHORT>(w - y);
        hio::_write(h, y, rest);
        e += rest;
    }
    return e;
}
