// The list of --images (picks.h).
#include "picks.h"

#include <string.h>

namespace {

const SQUAD MOST = 0x7FFFFFFFFFFFFFFF;

// Reads the decimal number at s into v and moves s past it: false, with
// why set, when there is none or it is 0 or too large.
bool number(const char *&s, SQUAD &v, const char *&why)
{
    if (*s < '0' || *s > '9') {
        why = "not a list of images: N, N-M, N- or last, commas between";
        return false;
    }
    v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        SQUAD d = *s - '0';
        if (v > (MOST - d) / 10) {
            why = "an image number too large";
            return false;
        }
        v = v * 10 + d;
    }
    if (v == 0) {
        why = "images are numbered from 1";
        return false;
    }
    return true;
}

// Reads the piece at s, up to a comma or the end, into first and end
// (images first to end - 1, end 0 for no end; both 0 for last), and moves
// s past it: false, with why set, when it is none.
bool piece(const char *&s, SQUAD &first, SQUAD &end, const char *&why)
{
    first = 0;
    end = 0;
    if (strncmp(s, "last", 4) == 0 && (s[4] == ',' || s[4] == '\0')) {
        s += 4;
        return true;
    }
    if (!number(s, first, why))
        return false;
    end = first < MOST ? first + 1 : 0;
    if (*s == '-') {
        s++;
        end = 0;
        SQUAD m = 0;
        if (*s != ',' && *s != '\0') {
            if (!number(s, m, why))
                return false;
            if (m < first) {
                why = "a range that ends before it begins";
                return false;
            }
            end = m < MOST ? m + 1 : 0;
        }
    }
    if (*s != ',' && *s != '\0') {
        why = "not a list of images: N, N-M, N- or last, commas between";
        return false;
    }
    return true;
}

}  // namespace

const char *PICKSREAD(const char *text, picks &p)
{
    const char *why = nullptr;
    p.list = text;
    p.last = false;
    const char *s = text;
    for (;;) {
        SQUAD first = 0;
        SQUAD end = 0;
        if (!piece(s, first, end, why))
            return why;
        p.last = p.last || first == 0;
        if (*s == '\0')
            return nullptr;
        s++;
    }
}

bool PICKED(const picks &p, SQUAD n)
{
    if (p.list == nullptr)
        return true;
    const char *why = nullptr;
    for (const char *s = p.list;;) {
        SQUAD first = 0;
        SQUAD end = 0;
        if (!piece(s, first, end, why))
            return false;
        if (first != 0 && n >= first && (end == 0 || n < end))
            return true;
        if (*s == '\0')
            return false;
        s++;
    }
}
