// A fresh output file for the tests, the fuzz targets and the benchmarks,
// as one call: the converter itself opens its DAT file as it is and
// empties it only once it has checked it (hio::_openw, then hio::_trunc).
// Header only, so that the fuzz targets and the benchmarks, which do not
// link the tests' support library, can use it too.
#ifndef CREAT_H
#define CREAT_H

#include <errno.h>

#include "platform.h"

namespace tu {

// Creates an ordinary file for writing, or truncates an existing one to
// length zero: the handle, or -1 with errno set.
inline SSHORT creat(const char *path)
{
    SSHORT f = hio::_openw(path);
    if (f >= 0 && hio::_trunc(f) != 0) {
        int e = errno;
        hio::_close(f);
        errno = e;
        return -1;
    }
    return f;
}

}  // namespace tu

#endif
