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
// The decoder is written for speed, in three parts.
//
// Codes are taken from a 64-bit bit buffer.  It is refilled from the bytes
// of the current sub-block, eight at a time while eight remain, so that one
// refill serves several codes; the next sub-block is fetched only when a
// code needs bits that the current one does not have, exactly as a reader
// taking the bytes one by one would, so that errors and the input position
// after a call do not depend on how far ahead the buffer has read.
//
// Every code keeps, in one 64-bit word, the first 7 indices of its string
// (all of it when it is that short), laid out as they lie in memory, and a
// length byte: the string's length up to 7, or 8 for a longer one.  A short
// string, in photograph-like pictures nearly all of them, and every root
// code, is emitted with one 8-byte store of its word; the length byte lands
// past its end, where the next string goes.
//
// A longer string is copied from earlier output.  When code x is defined,
// its string (the previous string and the first index of the current one)
// has just been written out: it starts where the previous string was
// emitted.  The table keeps that place in the output buffer for the long
// entries, with the string's length, and the buffer keeps at least KEEP
// bytes of output after they have gone to the file, so that emitting a
// long string is one copy, however long the string.  When the buffer is
// moved down to make room, the places move with it, and the strings that
// fall out of the buffer are marked; only those are unwound, from the last
// index back through the prefix chain that the long entries keep as well,
// down to the entry whose string is a whole head, and they then point to
// where they have just been emitted.
//
// The pixel block goes to the file in writes of FLUSH bytes, four of the
// 16384-byte chunks at once.  When an error ends the call, the whole chunks
// decoded before it and not yet written go out first, so that the file
// holds exactly what chunk-by-chunk writing would have left there.
//
// All of the decoder's storage is static, none of it on the stack, and a
// call sets up all that it reads before reading it: the words of the root,
// clear and end codes at the start, every other entry when it is defined.
// A place in y is only ever one of this call's own output.
#include "morvelt.h"

#include <string.h>

#include "platform.h"

namespace {

const SLONG TABLE = 4096;           // codes are at most 12 bits
const SLONG MAXWIDTH = 12;
const SLONG CHUNK = 16384;          // the unit of the pixel block after an error
const SLONG FLUSH = 4 * CHUNK;      // bytes per write
const SLONG KEEP = 2 * FLUSH;       // written output kept for copying from
const SLONG SPAN = 2 * FLUSH;       // output written between moves of y
const SLONG COPY = 16;              // strings are copied in pieces of this size
const SLONG HOLE = 64;              // bytes of y never used: place 0 means gone
const SLONG SLACK = TABLE + 2 * COPY;
const SLONG BUFSIZE = HOLE + KEEP + SPAN + SLACK;

// The table: the word of every code (head and length byte, as above), and
// for the long entries the place of the string in y (0 once it has left
// y), its length, its prefix code and its last index.  The words of the
// clear and end codes are 0 (a length of 0), so that below k one test of
// the word tells a string from those two.  Entries from k on are undefined,
// whatever they hold, and are never read.
const SLONG HEAD = 7;
const ULONG LONG = HEAD + 1;
uint64_t v[TABLE + 1];
ULONG pl[TABLE + 1];
USHORT ll[TABLE + 1];
USHORT t[TABLE + 1];
UCHAR s[TABLE + 1];

// The output buffer: from y + HOLE, output already written (at least KEEP
// bytes of it once that much has been decoded, less than KEEP + SPAN), then
// the output not yet written, less than FLUSH bytes of it but for the
// string just emitted, then room for a string and the bytes a piecewise
// copy writes past it.
UCHAR y[BUFSIZE];

// The data bytes of the current sub-block.
UCHAR b[255];

// Where index x of a string goes in its word: the shift that puts a byte
// at memory offset x of the word.  The length byte is at offset 7.
inline int at(ULONG x)
{
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * static_cast<int>(x)
                                                     : 56 - 8 * static_cast<int>(x);
}

inline ULONG length(uint64_t x)
{
    return static_cast<ULONG>(x >> at(HEAD) & 0xFF);
}

inline ULONG first(uint64_t x)
{
    return static_cast<ULONG>(x >> at(0) & 0xFF);
}

// Copies COPY bytes through registers, so that the source may run into the
// bytes being written: what a string needs of its source lies below them.
inline void piece(UCHAR *to, const UCHAR *from)
{
    uint64_t a;
    uint64_t c;
    memcpy(&a, from, 8);
    memcpy(&c, from + 8, 8);
    memcpy(to, &a, 8);
    memcpy(to + 8, &c, 8);
}

// Copies a string of len bytes that ends at or below `to`.  Up to COPY - 1
// bytes past the string's end are written as well; they are output still
// to come, and the buffer has room for them.
inline void copy(UCHAR *to, const UCHAR *from, ULONG len)
{
    piece(to, from);
    if (len <= COPY)
        return;
    if (len <= 8 * COPY) {
        for (ULONG o = COPY; o < len; o += COPY)
            piece(to + o, from + o);
    } else {
        memcpy(to + COPY, from + COPY, static_cast<size_t>(len - COPY));
    }
}

// Emits the long string of code c at w and returns its end.  It is copied
// from where it lies in y; a string that has left y is unwound from its
// last index back through the prefix chain down to a whole head, and its
// place becomes w.
UCHAR *putlong(UCHAR *w, ULONG c)
{
    ULONG len = ll[c];
    if (pl[c] != 0) {
        copy(w, y + pl[c], len);
        return w + len;
    }
    pl[c] = static_cast<ULONG>(w - y);
    memcpy(w, &v[c], 8);
    for (ULONG o = len - 1; o >= static_cast<ULONG>(HEAD); o--) {
        w[o] = s[c];
        c = t[c];
    }
    return w + len;
}

// Defines entry k: the previous string, code d emitted at pu up to w, and
// the index f.
inline void define(ULONG k, ULONG d, const UCHAR *pu, const UCHAR *w, ULONG f)
{
    ULONG ld = static_cast<ULONG>(w - pu);
    uint64_t x = v[d];
    if (ld < static_cast<ULONG>(HEAD)) {
        v[k] = (x + (uint64_t(1) << at(HEAD))) | static_cast<uint64_t>(f) << at(ld);
    } else {
        v[k] = (x & ~(uint64_t(0xFF) << at(HEAD))) | static_cast<uint64_t>(LONG) << at(HEAD);
        pl[k] = static_cast<ULONG>(pu - y);
        ll[k] = static_cast<USHORT>(ld + 1);
        t[k] = static_cast<USHORT>(d);
        s[k] = static_cast<UCHAR>(f);
    }
}

// Moves the output kept and not yet written down by delta bytes, from from
// up to w, and the places of the first k codes with it; the strings that
// fall out of y get place 0.  Short entries have no place; what their
// slot holds is never read.
void shift(UCHAR *from, const UCHAR *w, ULONG delta, ULONG k)
{
    // Forward, piece by piece: delta is far larger than a piece.
    for (UCHAR *o = from; o < w; o += COPY)
        piece(o - delta, o);
    for (ULONG x = 0; x < k; x++)
        pl[x] = pl[x] >= HOLE + delta ? pl[x] - delta : 0;
}

// Fetches the next sub-block into b.  False when the data ends before the
// end code: at a block terminator, before a length byte, or inside a
// sub-block.
bool fetch(SSHORT g, UCHAR *&p, UCHAR *&q)
{
    SSHORT a = _READC(g);
    if (a < 1)
        return false;
    SLONG got = hio::_read(g, b, static_cast<USHORT>(a));
    p = b;
    q = b + (got > 0 ? got : 0);
    return got == a;
}

// The bit reader: the sub-block's bytes from p up to q, and the bit buffer
// with nb bits, the next code at bit 0.  Above its nb bits the buffer may
// hold some bits of the byte at p, loaded early; they are the same bits
// that the next load of that byte brings, and OR-ing them in twice changes
// nothing.
struct bitreader {
    UCHAR *p;
    UCHAR *q;
    uint64_t bits;
    SLONG nb;
};

// Loads the eight bytes at p, which lie in the sub-block, and counts as
// many whole bytes as fit into the buffer.
inline void load(UCHAR *&p, uint64_t &bits, SLONG &nb)
{
    uint64_t x;
    memcpy(&x, p, 8);
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        x = __builtin_bswap64(x);
    bits |= x << nb;
    p += (63 - nb) >> 3;
    nb |= 56;
}

// Makes the buffer hold at least m bits when fewer than eight bytes remain
// in the sub-block: the bytes come one at a time, and the next sub-block is
// fetched only when its bits are needed.  False when the data ends first.
__attribute__((noinline)) bool refill(SSHORT g, bitreader &r, SLONG m)
{
    while (r.nb < m) {
        if (r.q - r.p >= 8) {
            load(r.p, r.bits, r.nb);
        } else if (r.p < r.q) {
            while (r.nb <= 56 && r.p < r.q) {
                r.bits |= static_cast<uint64_t>(*r.p++) << r.nb;
                r.nb += 8;
            }
        } else if (!fetch(g, r.p, r.q)) {
            return false;
        }
    }
    return true;
}

// Makes the buffer hold at least m bits: in the common case by one load
// of eight bytes.  False when the data ends first.
inline bool need(SSHORT g, UCHAR *&p, UCHAR *&q, uint64_t &bits, SLONG &nb, SLONG m)
{
    if (nb >= m)
        return true;
    if (q - p >= 8) {
        load(p, bits, nb);
        return true;
    }
    bitreader r = {p, q, bits, nb};
    bool ok = refill(g, r, m);
    p = r.p;
    q = r.q;
    bits = r.bits;
    nb = r.nb;
    return ok;
}

// Writes the FLUSH bytes that are due, before lim, and moves y down once
// KEEP + SPAN bytes have been written and kept: the last KEEP of them and
// what follows, up to w, move to y + HOLE.  Returns by how much they moved,
// 0 when they did not; the caller moves its pointers with them.  (They are
// not passed by reference, so that the compiler keeps them in registers.)
ULONG flush(SSHORT h, UCHAR *lim, UCHAR *w, ULONG k)
{
    hio::_write(h, lim - FLUSH, FLUSH);
    if (lim - (y + HOLE) < KEEP + SPAN)
        return 0;
    ULONG delta = static_cast<ULONG>(lim - KEEP - (y + HOLE));
    shift(lim - KEEP, w, delta, k);
    return delta;
}

// Emits the string of code c, whose word is x, at w; returns its end.
inline UCHAR *put(UCHAR *w, uint64_t x, ULONG c)
{
    ULONG len = length(x);
    if (len < LONG) {
        memcpy(w, &x, 8);
        return w + len;
    }
    return putlong(w, c);
}

// Ends a call with error r: of the output not yet written, from `from` up
// to w, the whole chunks go out first; the rest is dropped.
SQUAD fail(SSHORT h, const UCHAR *from, const UCHAR *w, SQUAD r)
{
    SLONG whole = static_cast<SLONG>(w - from) / CHUNK * CHUNK;
    if (whole > 0)
        hio::_write(h, from, whole);
    return r;
}

}  // namespace

SQUAD DELZW(SSHORT g, SSHORT h, SSHORT n)
{
    if (n < 2 || n > 8)
        return -5;

    // The working integers are 32 bits wide, although most values fit into
    // 16: the compiler then keeps them in registers without widening them.
    const ULONG n2 = 1U << n;
    UCHAR *p = b;                  // next byte of the sub-block
    UCHAR *q = b;                  // end of the sub-block
    uint64_t bits = 0;             // bit buffer, next code at bit 0
    SLONG nb = 0;                  // bits in it
    UCHAR *w = y + HOLE;           // where the next index goes
    UCHAR *lim = w + FLUSH;        // where the next write is due; the output
                                   // not yet written starts FLUSH before it
    SQUAD e = 0;                   // bytes handed to writes

    for (ULONG x = 0; x < n2; x++)
        v[x] = static_cast<uint64_t>(x) << at(0) | uint64_t(1) << at(HEAD);
    v[n2] = 0;
    v[n2 + 1] = 0;

    ULONG k;                       // next free code
    SLONG m;                       // code width
    ULONG zm;                      // mask of m bits
    ULONG c;                       // the code just read
    uint64_t x;                    // its word
    ULONG d;                       // the previous code
    UCHAR *pu;                     // where its string was emitted; it ends at w

    for (;;) {
        // Start, and after every clear code: the table is emptied by
        // resetting k, and the first code has no previous one, so it
        // defines nothing.
        k = n2 + 2;
        m = n + 1;
        zm = (1U << m) - 1;
        do {
            if (!need(g, p, q, bits, nb, m))
                return fail(h, lim - FLUSH, w, -4);
            c = static_cast<ULONG>(bits) & zm;
            bits >>= m;
            nb -= m;
        } while (c == n2);
        if (c == n2 + 1)
            break;
        if (c > n2)
            return fail(h, lim - FLUSH, w, c == k ? -2 : -3);
        pu = w;
        memcpy(w, &v[c], 8);
        w++;
        d = c;

        // Building the table: every code defines an entry.
        for (;;) {
            if (w >= lim) {
                ULONG delta = flush(h, lim, w, k);
                // pu is the start of the string that ends at w, which is
                // within what was kept.
                pu -= delta;
                w -= delta;
                lim += FLUSH - static_cast<SLONG>(delta);
                e += FLUSH;
            }
            if (!need(g, p, q, bits, nb, m))
                return fail(h, lim - FLUSH, w, -4);
            c = static_cast<ULONG>(bits) & zm;
            bits >>= m;
            nb -= m;

            x = v[c];
            if (c < k && x != 0) {
                // A code in the table.  The new entry is the previous
                // string and the first index of this one.
                define(k, d, pu, w, first(x));
                pu = w;
                w = put(w, x, c);
            } else {
                if (c == n2)
                    break;
                if (c == n2 + 1)
                    goto end;
                if (c > k)
                    return fail(h, lim - FLUSH, w, -3);
                // The code being defined: the previous string followed by
                // its own first index.  The entry made here is that string.
                ULONG f = first(v[d]);
                define(k, d, pu, w, f);
                x = v[c];
                if (length(x) < LONG) {
                    pu = w;
                    memcpy(w, &x, 8);
                    w += length(x);
                } else {
                    // The previous string has just been emitted, right
                    // before w, so it is copied from there.
                    ULONG ld = static_cast<ULONG>(w - pu);
                    copy(w, pu, ld);
                    w[ld] = static_cast<UCHAR>(f);
                    pu = w;
                    w += ld + 1;
                }
            }
            d = c;
            // The width grows when k reaches 2^m, that is passes the mask.
            k++;
            if (k > zm) {
                if (m == MAXWIDTH)
                    break;
                m++;
                zm = (1U << m) - 1;
            }
        }

        // The table is full: codes are 12 bits wide, every one but the
        // clear and end codes names a string, and none defines an entry,
        // until a clear code comes.
        while (c != n2) {
            if (w >= lim) {
                ULONG delta = flush(h, lim, w, k);
                w -= delta;
                lim += FLUSH - static_cast<SLONG>(delta);
                e += FLUSH;
            }
            if (!need(g, p, q, bits, nb, m))
                return fail(h, lim - FLUSH, w, -4);
            c = static_cast<ULONG>(bits) & zm;
            bits >>= m;
            nb -= m;
            x = v[c];
            if (x != 0)
                w = put(w, x, c);
            else if (c == n2 + 1)
                goto end;
        }
    }

end:
    // The end code must close the last sub-block: the next byte is the
    // block terminator.
    if (_READC(g) != 0)
        return fail(h, lim - FLUSH, w, -1);
    UCHAR *from = lim - FLUSH;
    if (w != from) {
        SLONG rest = static_cast<SLONG>(w - from);
        hio::_write(h, from, rest);
        e += rest;
    }
    return e;
}
