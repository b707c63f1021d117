// The GIF LZW decoder.
//
// An image's raster data is a run of sub-blocks (a length byte 1 to 255 and
// that many bytes, ended by a length byte of 0) holding variable-length LZW
// codes packed least significant bit first.  With code size n, codes below
// 2^n stand for single colour indices, 2^n is the clear code, 2^n + 1 the end
// code, and every later code names a table entry: the string of an earlier
// code followed by one more index.  Codes start n + 1 bits wide and grow a
// bit each time the table reaches a power of two, up to 12 bits.
//
// The loop below is the whole decoder, written for speed: all of its state
// lives in locals of the call so that the compiler can keep it in registers,
// and the common cases take short paths without per-character tests: a code
// that lies wholly inside the current sub-block is assembled without
// looking for the sub-block's end, and a string of up to 8 indices (in
// photograph-like pictures nearly all of them; a root code is one too) is
// emitted with one 8-byte store from its table entry.  Root codes take the
// same path as other short strings: a separate test for them would be a
// branch the processor mispredicts on every third code or so.
#include "morvelt.h"

#include <string.h>

#include "platform.h"

namespace {

const SSHORT TABLE = 4096;      // codes are at most 12 bits
const SSHORT MAXWIDTH = 12;
const USHORT CHUNK = 16384;     // the pixel block goes out in chunks this size

// Every code keeps the first HEAD indices of its string (all of it when it
// is that short) in one 64-bit word, its head, laid out as the indices lie
// in memory, and the string's length; an entry whose string is longer than
// a head also keeps the 3-byte form of an LZW table entry, a 16-bit prefix
// code and the last index.  A short string is emitted with a single store
// of its head; a long one with a store of its head and a walk down the
// prefix chain for the rest, which ends at the entry whose string is a
// whole head.  The output buffer has HEAD bytes of room past its end for
// the store of a string near the end.
const SLONG HEAD = 8;

// Where index x of a string goes in its head: the shift that puts a byte at
// memory offset x of the word.
inline int at(SLONG x)
{
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * static_cast<int>(x)
                                                     : 56 - 8 * static_cast<int>(x);
}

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

}  // namespace

SQUAD DELZW(SSHORT g, SSHORT h, SSHORT n)
{
    // About 74 KB of buffers and tables: static, so that the program runs
    // on a small stack.  Each call sets up all it reads before reading it.
    static UCHAR y[CHUNK + HEAD];  // decoded indices not yet written
    static UCHAR b[255];           // data bytes of the current sub-block
    static USHORT t[TABLE];        // prefix of each long entry: an earlier code
    static UCHAR s[TABLE];         // last index of each long entry
    static UCHAR r[TABLE];         // a long string that does not fit into y
    static uint64_t v[TABLE];      // first HEAD indices of each code's string
    static USHORT l[TABLE];        // length of each code's string

    UCHAR *w = y;
    UCHAR *const yend = y + CHUNK;
    SQUAD e = 0;
    UCHAR *p = b;
    UCHAR *q = b;
    UCHAR *qs = b;
    SLONG j = 8;

    if (n < 2 || n > 8)
        return -5;

    // The working integers are 32 bits wide, although every value fits into
    // 16: the compiler then keeps them in registers without widening them
    // at each use.  zm is z[m], the mask of the current code width.
    const SLONG n2 = 1 << n;
    SLONG k = n2 + 2;
    SLONG m = n + 1;
    SLONG m2 = 1 << m;
    SLONG zm = z[m];
    SLONG d = -1;
    SLONG f = -1;
    SLONG c;
    SLONG i;

    // Root code x is the one-index string x.
    for (c = 0; c < n2; c++) {
        v[c] = static_cast<uint64_t>(c) << at(0);
        l[c] = 1;
    }

    for (;;) {
        // Assemble a code of m bits.  The byte at p holds its j..7
        // unconsumed bits, already moved down to bit 0 (none when j is 8),
        // so the code starts at its bit 0; what is taken from a byte is
        // shifted out of it.  Above its unconsumed bits the byte may also
        // hold the first bits of the byte after it, in exactly the places
        // where that byte's bits land when the two are combined, so the OR
        // that combines them is not disturbed and no mask is needed.
        if (p < qs) {
            // The code lies within this sub-block: p[0] and the next two
            // bytes hold at least 16 bits, enough for any width.  The byte
            // where the code ends keeps what follows the code, moved down.
            ULONG x = p[0] | static_cast<ULONG>(p[1] | p[2] << 8) << (8 - j);
            c = static_cast<SLONG>(x) & zm;
            i = m + j;
            p += i >> 3;
            j = i & 7;
            *p = static_cast<UCHAR>(x >> m);
        } else {
            // Near the end of the sub-block: a byte at a time, fetching the
            // next sub-block only when its bits are needed.
            if (j == 8) {
                if (!advance(g, b, p, q))
                    return -4;
                j = 0;
            }
            c = *p;
            i = m + j;
            if (i <= 8) {
                *p = static_cast<UCHAR>(*p >> m);
                j = i;
            } else {
                if (!advance(g, b, p, q))
                    return -4;
                c |= *p << (8 - j);
                if (i <= 16) {
                    j = i - 8;
                    *p = static_cast<UCHAR>(*p >> j);
                } else {
                    if (!advance(g, b, p, q))
                        return -4;
                    c |= *p << (16 - j);
                    j = i - 16;
                    *p = static_cast<UCHAR>(*p >> j);
                }
            }
            c &= zm;
            // The fast path may read p[0] to p[2] while p is below qs.
            qs = q - b > 2 ? q - 2 : b;
        }
        i = c;

        // Every code below k but the clear and end codes names a string
        // that is in the table; f becomes its first index.
        if (c >= k || static_cast<ULONG>(c - n2) < 2) {
            if (c == n2 + 1)
                break;
            if (c > k)
                return -3;
            if (c == n2) {
                k = n2 + 2;
                m = n + 1;
                m2 = 1 << m;
                zm = z[m];
                d = -1;
                continue;
            }
            // The code that is not yet in the table: the previous string
            // followed by its own first index.  The entry made below is
            // exactly that string, so the code is then emitted like any.
            if (d == -1)
                return -2;
            f = static_cast<SLONG>(v[d] >> at(0) & 0xFF);
        } else {
            f = static_cast<SLONG>(v[c] >> at(0) & 0xFF);
        }

        // The new entry: the previous string followed by the first index
        // of this one.  Prefix and last index are needed only for strings
        // longer than a head, since only those are unwound through them
        // (and only down to the entry whose string is a whole head), so the
        // short ones, nearly all, skip those two stores.
        if (k < TABLE && d != -1) {
            SLONG ld = l[d];
            uint64_t hd = v[d];
            if (ld < HEAD) {
                hd |= static_cast<uint64_t>(f) << at(ld);
            } else {
                t[k] = static_cast<USHORT>(d);
                s[k] = static_cast<UCHAR>(f);
            }
            v[k] = hd;
            l[k] = static_cast<USHORT>(ld + 1);
            k++;
            if (k >= m2 && m < MAXWIDTH) {
                m++;
                m2 = 1 << m;
                zm = z[m];
            }
        }
        d = i;

        // Emit the string.  A short one is its head: one 8-byte store, the
        // bytes past its end landing in the slack of y.  Should the string
        // run past the end of y, the full buffer is written and what ran
        // over moves to its start.
        SLONG a = l[c];
        if (a <= HEAD) {
            memcpy(w, &v[c], HEAD);
            w += a;
            if (w >= yend) {
                hio::_write(h, y, CHUNK);
                e += CHUNK;
                memcpy(y, yend, HEAD);
                w -= CHUNK;
            }
            continue;
        }

        // A long string: its head, then the rest unwound through the
        // prefix chain from the last index back, straight into y when it
        // fits, else onto the string stack and copied from there.
        UCHAR *u = yend - w >= a ? w : r + TABLE - a;
        memcpy(u, &v[c], HEAD);
        for (SLONG o = a - 1; o >= HEAD; o--) {
            u[o] = s[c];
            c = t[c];
        }
        if (u == w) {
            w += a;
            if (w == yend) {
                hio::_write(h, y, CHUNK);
                e += CHUNK;
                w = y;
            }
        } else {
            SLONG room = static_cast<SLONG>(yend - w);
            memcpy(w, u, static_cast<size_t>(room));
            hio::_write(h, y, CHUNK);
            e += CHUNK;
            memcpy(y, u + room, static_cast<size_t>(a - room));
            w = y + (a - room);
        }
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
