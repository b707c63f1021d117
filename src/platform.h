// Handle-level binary file I/O, the only way the converter touches files.
//
// A handle is a small non-negative integer naming an open file, or -1 when
// an open or create failed.  There is no stream buffer between a handle and
// its file: the file position is the only cursor, so single-byte reads,
// block reads and relative seeks can be mixed freely.  Bytes pass untouched.
//
// The names keep the conventional handle-I/O spelling and live in their own
// namespace so that they cannot meet the C library's reserved names.
#ifndef PLATFORM_H
#define PLATFORM_H

#include "morvelt.h"

namespace hio {

// Opens an existing file for reading.  Never creates one.  A directory, or
// anything else that cannot be read as a file, gives -1.
SSHORT _open(const char *path);

// Creates an ordinary file for writing, or truncates an existing one to
// length zero, with mode 0666 less the umask.  -1 on failure.
SSHORT _creat(const char *path);

// Reads up to n bytes.  Returns the count read, which is less than n only
// when the file ends first, or -1 when nothing could be read.
SLONG _read(SSHORT f, void *b, USHORT n);

// Writes n bytes, at most 2^31 - 1.  Returns the count written, or -1 when
// nothing was.  A failed or short write is also remembered for _ioerr.
SLONG _write(SSHORT f, const void *b, SLONG n);

// Moves the position by d bytes from where it is.  Returns the new position,
// or -1.  A position past the end of the file is no failure.
SQUAD _lseek(SSHORT f, SLONG d);

// 1 when the position is at or past the end of the file, 0 when bytes
// remain, -1 when the test fails.
SSHORT _eof(SSHORT f);

// Closes the handle: 0, or -1 on failure (remembered for _ioerr).
SSHORT _close(SSHORT f);

// 1 when a write to handle f, or its close, has failed since it was opened
// or created; 0 otherwise.  Still answers after the handle is closed.
SSHORT _ioerr(SSHORT f);

}  // namespace hio

#endif
