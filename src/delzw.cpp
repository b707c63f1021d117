// The GIF LZW decoder.
//
// An image's raster data is a run of sub-blocks (a length byte 1 to 255 and
// that many bytes, ended by a length byte of 0) holding LZW codes packed
// least significant bit first.  With code size n, codes below 2^n are
// single colour indices, 2^n clears the table, 2^n + 1 ends the data, and
// every later code names a table entry: an earlier code's string and one
// more index.  Codes start n + 1 bits wide and grow by a bit each time the
// table reaches a power of two, up to 12 bits.
//
// docs/decoder.md explains the design (the table's words, long strings
// copied from earlier output, the moves of the output buffer) with a
// worked example.  In short: codes come from a 64-bit bit buffer; a string
// of up to 7 indices is emitted with one 8-byte store of its table word; a
// longer one is copied from where it was emitted before, and unwound
// through the prefix chain only when it has left the buffer.
//
// All of the decoder's storage is static, and a call sets up all that it
// reads before reading it: the words of the root, clear and end codes at
// the start, every other entry when it is defined.  Throughout, g is the
// input handle and n the code size, as in DELZW; the output goes where
// the call sets it (emit).
#include "delzw.h"

#include <stddef.h>

#include "platform.h"

namespace {

// The largest code has 12 bits; codes, and so the table, run 0 to 4095.
const SLONG MAXWIDTH = 12;
const SLONG TABLE = 1 << MAXWIDTH;

// The output buffer y, from low to high:
// HOLE:    bytes never used, so that place 0 can mean "not in y";
// HISTORY: output already written, kept to copy long strings from (at
//          least HISTORY bytes of it once that much has been decoded);
// SPAN:    further output written between two moves of y down;
// SLACK:   room past the write limit for the string that crosses it
//          (fewer than TABLE indices) and the up to COPY - 1 bytes a
//          piecewise copy or an 8-byte store writes past a string's end.
// The output not yet written starts FLUSH bytes below the write limit lim,
// and the limit never passes y + HOLE + HISTORY + SPAN.
const SLONG CHUNK = DELZWCHUNK;      // after an error, whole chunks are written
const SLONG FLUSH = 4 * CHUNK;      // bytes per write
const SLONG COPY = 16;              // long strings are copied in pieces of this size
const SLONG HOLE = 64;
const SLONG HISTORY = 2 * FLUSH;
const SLONG SPAN = 2 * FLUSH;
const SLONG SLACK = TABLE + 2 * COPY;
const SLONG BUFSIZE = HOLE + HISTORY + SPAN + SLACK;
UCHAR y[BUFSIZE];   // y: the output buffer, decoded indices

// The data bytes of the current sub-block (a length byte allows 255), and
// the ones not yet loaded into the bit buffer, from p up to q.  p and q
// live here beside b rather than in DELZW's registers: they are needed once
// every few codes, and the registers are left to the bit buffer and the
// output pointers, which every code uses, with every compiler.
UCHAR b[255];   // b: the current sub-block's data bytes
UCHAR *p = b;   // p: the next byte of b to load into the bit buffer
UCHAR *q = b;   // q: one past the last data byte in b

// Where the output goes: handle outh, or the sink when one is set.  Set
// at the start of each call; the writes are rare (one per FLUSH bytes), so
// the test costs nothing.
SSHORT outh;
const pixelsink *sink;

void emit(const UCHAR *from, SLONG n)
{
    if (sink != nullptr)
        sink->put(sink->context, from, n);
    else
        hio::_write(outh, from, n);
}

// The code mask: m one bits, for codes m bits wide.  It lives here, not in
// DELZW's registers, for the same reason as p and q: it changes only when
// the width does, and each code needs it once, as the memory operand of
// the AND that takes the code from the bit buffer.
ULONG mask;

// The table, one entry per code.  Entries from the next free code k on are
// undefined, whatever they hold, and are never read as strings.
//
// word[x]: the first HEAD indices of x's string as they lie in memory (all
// of it when it is that short), and at byte HEAD its length, or LONGMARK
// for a longer one.  The clear and end codes' words are 0, a length of 0,
// so that below k one test of the word tells them from strings.
const SLONG HEAD = 7;
const ULONG LONGMARK = HEAD + 1;
uint64_t word[TABLE];
// For the long entries only: the string's place in y (0 once it has left
// y), its length, and its prefix code and last index, through which a
// string that has left y is unwound.
ULONG place[TABLE];
USHORT longlen[TABLE];
USHORT t[TABLE];   // t: prefix table, the code of the string before the last index
UCHAR s[TABLE];    // s: suffix table, the string's last index

// The 8-byte loads and stores of words and string pieces go through these,
// so that they stay single moves in every build: __builtin_memcpy is never
// replaced by a fortified, checked call.  Each caller keeps its 8 bytes
// inside y, b or a table word (the bounds are argued where y and b are
// declared, and at load()).
__attribute__((always_inline)) inline uint64_t load8(const UCHAR *from)
{
    uint64_t x;
    __builtin_memcpy(&x, from, 8);
    return x;
}

__attribute__((always_inline)) inline void store8(UCHAR *to, uint64_t x)
{
    __builtin_memcpy(to, &x, 8);
}

// Where index x of a string goes in its word: the shift that puts a byte
// at memory offset x of the word.  In length() and first(), x is a word.
__attribute__((always_inline)) inline int at(ULONG x)
{
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * static_cast<int>(x)
                                                     : 56 - 8 * static_cast<int>(x);
}

__attribute__((always_inline)) inline ULONG length(uint64_t x)
{
    return static_cast<ULONG>(x >> at(HEAD) & 0xFF);
}

__attribute__((always_inline)) inline ULONG first(uint64_t x)
{
    return static_cast<ULONG>(x >> at(0) & 0xFF);
}

// Copies COPY bytes through registers, so that the source may run into the
// bytes being written: what a string needs of its source lies below them.
__attribute__((always_inline)) inline void piece(UCHAR *to, const UCHAR *from)
{
    uint64_t a = load8(from);       // a, c: the piece's two halves
    uint64_t c = load8(from + 8);
    store8(to, a);
    store8(to + 8, c);
}

// Copies a string of len bytes that ends at or below `to`.  Up to COPY - 1
// bytes past the string's end are written as well; they are output still
// to come, and SLACK has room for them.
__attribute__((always_inline)) inline void copy(UCHAR *to, const UCHAR *from, ULONG len)
{
    piece(to, from);
    if (len <= COPY)
        return;
    if (len <= 8 * COPY) {
        for (ULONG o = COPY; o < len; o += COPY)
            piece(to + o, from + o);
    } else {
        // Source and destination do not overlap: the source ends at or
        // below `to`.
        __builtin_memcpy(to + COPY, from + COPY, static_cast<size_t>(len - COPY));
    }
}

// Emits the long string of code c at w and returns its end.  It is copied
// from where it lies in y; a string that has left y is unwound from its
// last index back through the prefix chain down to a whole head, and its
// place becomes w.
UCHAR *putlong(UCHAR *w, ULONG c)
{
    ULONG len = longlen[c];
    if (place[c] != 0) {
        copy(w, y + place[c], len);
        return w + len;
    }
    place[c] = static_cast<ULONG>(w - y);
    store8(w, word[c]);
    for (ULONG o = len - 1; o >= static_cast<ULONG>(HEAD); o--) {
        w[o] = s[c];
        c = t[c];
    }
    return w + len;
}

// Emits the string of code c, whose word is x, at w; returns its end.
__attribute__((always_inline)) inline UCHAR *put(UCHAR *w, uint64_t x, ULONG c)
{
    ULONG len = length(x);
    if (len < LONGMARK) {
        // The length byte lands past the string's end, where the next
        // string goes.
        store8(w, x);
        return w + len;
    }
    return putlong(w, c);
}

// Defines entry k: the previous string, code d emitted from prev up to w,
// followed by the index f.
__attribute__((always_inline)) inline void define(ULONG k, ULONG d, const UCHAR *prev,
                                                  const UCHAR *w, ULONG f)
{
    ULONG len = static_cast<ULONG>(w - prev);
    uint64_t x = word[d];   // x: the previous string's word
    if (len < static_cast<ULONG>(HEAD)) {
        word[k] = (x + (uint64_t(1) << at(HEAD))) | static_cast<uint64_t>(f) << at(len);
    } else {
        word[k] = (x & ~(uint64_t(0xFF) << at(HEAD))) |
                  static_cast<uint64_t>(LONGMARK) << at(HEAD);
        place[k] = static_cast<ULONG>(prev - y);
        longlen[k] = static_cast<USHORT>(len + 1);
        t[k] = static_cast<USHORT>(d);
        s[k] = static_cast<UCHAR>(f);
    }
}

// Moves the output kept and not yet written down by delta bytes, from
// `from` up to w, and the places of the first k codes with it; the strings
// that fall out of y get place 0.  Short entries have no place; what their
// slot holds is never read.
__attribute__((noinline)) void shift(UCHAR *from, const UCHAR *w, ULONG delta, ULONG k)
{
    // Forward, piece by piece: delta is far larger than a piece.
    for (UCHAR *o = from; o < w; o += COPY)
        piece(o - delta, o);
    for (ULONG x = 0; x < k; x++)
        place[x] = place[x] >= HOLE + delta ? place[x] - delta : 0;
}

// Writes the FLUSH bytes below lim, and moves y down once HISTORY + SPAN
// bytes have been written and kept: the last HISTORY of them and what
// follows, up to w, move to y + HOLE.  Returns by how much they moved, 0 when they did
// not; the caller moves its pointers with them.  (They are not passed by
// reference, so that the compiler keeps them in registers.)
__attribute__((noinline)) ULONG flush(UCHAR *lim, UCHAR *w, ULONG k)
{
    emit(lim - FLUSH, FLUSH);
    if (lim - (y + HOLE) < HISTORY + SPAN)
        return 0;
    ULONG delta = static_cast<ULONG>(lim - HISTORY - (y + HOLE));
    shift(lim - HISTORY, w, delta, k);
    return delta;
}

// Reads the next sub-block into b, from p up to q.  False when the data
// ends before the end code: at a block terminator, before a length byte,
// or inside a sub-block.
__attribute__((noinline)) bool nextblock(SSHORT g)
{
    SSHORT a = _READC(g);   // a: the length byte, or -1 when there is none
    if (a < 1)
        return false;
    SLONG got = hio::_read(g, b, static_cast<USHORT>(a));
    p = b;
    q = b + (got > 0 ? got : 0);
    return got == a;
}

// The bit reader: the bit buffer with `have` bits, the next code at bit 0,
// over the sub-block's bytes from p up to q.  Above those bits the buffer
// may hold some bits of the byte at p, loaded early; they are the same bits
// that the next load of that byte brings, and OR-ing them in twice changes
// nothing.  DELZW keeps one in a local, which the compiler keeps in
// registers: the slow path takes it by value and returns it.
struct bitreader {
    uint64_t bits;
    SLONG have;
};

// Loads the eight bytes at p, which lie in the sub-block (q - p >= 8), and
// counts as many whole bytes as fit into the buffer.
__attribute__((always_inline)) inline void load(bitreader &in)
{
    uint64_t x = load8(p);   // x: the eight bytes, first byte lowest
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        x = __builtin_bswap64(x);
    in.bits |= x << in.have;
    p += (63 - in.have) >> 3;
    in.have |= 56;
}

// Fills the buffer to at least m bits when fewer than eight bytes remain
// in the sub-block: the bytes come one at a time, and the next sub-block
// is read only when its bits are needed, as a reader taking the bytes one
// by one would, so that errors and the input position after a call do not
// depend on how far ahead the buffer has read.  Returns with fewer than m
// bits only when the data ends first.
__attribute__((noinline)) bitreader refill(SSHORT g, bitreader in, SLONG m)
{
    while (in.have < m) {
        if (q - p >= 8) {
            load(in);
        } else if (p < q) {
            while (in.have <= 56 && p < q) {
                in.bits |= static_cast<uint64_t>(*p++) << in.have;
                in.have += 8;
            }
        } else if (!nextblock(g)) {
            break;
        }
    }
    return in;
}

// Ends a call with error r: of the output not yet written, from `from` up
// to w, the whole chunks go out first; the rest is dropped, unless the
// sink takes all of it.
__attribute__((noinline)) SQUAD fail(const UCHAR *from, const UCHAR *w, SQUAD r)
{
    SLONG whole = static_cast<SLONG>(w - from);
    if (sink == nullptr || !sink->all)
        whole = whole / CHUNK * CHUNK;
    if (whole > 0)
        emit(from, whole);
    return r;
}

// Ends a call after the end code: it must close the last sub-block, so the
// next byte is the block terminator.  The output not yet written, from
// `from` up to w, goes out.
__attribute__((noinline)) SQUAD finish(SSHORT g, const UCHAR *from, const UCHAR *w, SQUAD written)
{
    if (_READC(g) != 0)
        return fail(from, w, DELZW_TRAILING);
    SLONG rest = static_cast<SLONG>(w - from);
    if (rest > 0) {
        emit(from, rest);
        written += rest;
    }
    return written;
}

// The decoder proper: DELZW once the output is set.
SQUAD decode(SSHORT g, SSHORT n)
{
    if (n < 2 || n > 8)
        return DELZW_CODESIZE;

    // The working integers are 32 bits wide, although most values fit into
    // 16: the compiler then keeps them in registers without widening them.
    const ULONG clear = 1U << n;   // the clear code; clear + 1 is the end code
    p = b;                         // empty: the first code reads a sub-block
    q = b;
    bitreader in = {0, 0};
    UCHAR *w = y + HOLE;           // where the next index goes
    UCHAR *lim = w + FLUSH;        // where the next write is due
    UCHAR *prev = w;               // start of the last string; it ends at w
    SQUAD written = 0;             // bytes handed to writes
    SQUAD r = 0;                   // the error that ends the call, if any

    for (ULONG x = 0; x < clear; x++)
        word[x] = static_cast<uint64_t>(x) << at(0) | uint64_t(1) << at(HEAD);
    word[clear] = 0;
    word[clear + 1] = 0;

    ULONG k = clear + 2;           // next free code
    SLONG m = n + 1;               // code width
    mask = (1U << m) - 1;
    // The previous code, or NONE or above while no entry is to be defined:
    // there is no previous code at the start and after a clear code, and a
    // full table takes no more entries.
    const ULONG NONE = TABLE;
    ULONG d = NONE;

    for (;;) {
        if (w >= lim) {
            ULONG delta = flush(lim, w, k);
            // prev is the start of the string that ends at w, which is
            // within what was kept.
            prev -= delta;
            w -= delta;
            lim += FLUSH - static_cast<SLONG>(delta);
            written += FLUSH;
        }

        if (in.have < m) {
            if (q - p >= 8) {
                load(in);
            } else {
                in = refill(g, in, m);
                if (in.have < m) {
                    r = DELZW_NOEND;
                    break;
                }
            }
        }
        ULONG c = static_cast<ULONG>(in.bits) & mask;   // c: the code just read
        in.bits >>= m;
        in.have -= m;

        uint64_t x = word[c];      // x: its table word
        if (c < k && x != 0) {
            // A string in the table.  The new entry is the previous string
            // and the first index of this one.
            if (d < NONE)
                define(k, d, prev, w, first(x));
            prev = w;
            w = put(w, x, c);
        } else if (c == clear) {
            k = clear + 2;
            m = n + 1;
            mask = (1U << m) - 1;
            d = NONE;
            continue;
        } else if (c == clear + 1) {
            break;
        } else if (c > k || d >= NONE) {
            r = c == k ? DELZW_NOPREVIOUS : DELZW_BADCODE;
            break;
        } else {
            // c == k, the code being defined: the previous string followed
            // by its own first index.  The entry made here is that string.
            ULONG f = first(word[d]);   // f: the previous string's first index
            define(k, d, prev, w, f);
            x = word[c];
            if (length(x) < LONGMARK) {
                prev = w;
                store8(w, x);
                w += length(x);
            } else {
                // The previous string has just been emitted, right before
                // w, so it is copied from there.
                ULONG len = static_cast<ULONG>(w - prev);
                copy(w, prev, len);
                w[len] = static_cast<UCHAR>(f);
                prev = w;
                w += len + 1;
            }
        }
        // Every code but the first after a clear code has defined an
        // entry, until the table is full.  The width grows when k reaches
        // 2^m.  k starts at 2^n + 2 with m = n + 1, and m grows each time
        // k reaches 2^m, so the powers of two that k reaches are just
        // those: the test needs neither m nor the mask.
        if (d < NONE) {
            k++;
            if ((k & (k - 1)) == 0 && m < MAXWIDTH) {
                m++;
                mask = (1U << m) - 1;
            }
        }
        // Once k has reached TABLE, the table is full: d stays NONE or
        // above (k & TABLE is then TABLE) and m stays 12 until a clear code.
        d = c | (k & TABLE);
    }

    if (r < 0)
        return fail(lim - FLUSH, w, r);
    return finish(g, lim - FLUSH, w, written);
}

}  // namespace

SSHORT _READC(SSHORT f)
{
    UCHAR c;
    return static_cast<SSHORT>(hio::_read(f, &c, 1) == 1 ? c : -1);
}

SQUAD DELZW(SSHORT g, SSHORT h, SSHORT n)
{
    outh = h;
    sink = nullptr;
    return decode(g, n);
}

SQUAD DELZW(SSHORT g, const pixelsink &o, SSHORT n)
{
    outh = -1;
    sink = &o;
    return decode(g, n);
}
