// Handle-level binary file I/O, the only way the converter touches files.
//
// A handle is a small non-negative integer naming an open file, or -1 when
// an open or create failed.  Handles index a small table of open files of
// this layer; they are not descriptors, and the descriptors behind them are
// never 0, 1 or 2, so that a file of the converter cannot take the place of
// a closed standard input, output or error.  Any descriptor number the
// system gives is accepted.
//
// There is no stream buffer between a handle and its file as far as the
// caller can tell: the file position is the only cursor, so single-byte
// reads, block reads and relative seeks can be mixed freely.  Bytes pass
// untouched.  Input that cannot seek (a pipe, a FIFO, a terminal) is read
// like a file: a forward seek reads and drops the bytes it passes over, and
// the end-of-file test reads ahead.
//
// Every failing call leaves errno as the system set it, so that a caller
// can name the reason.  A failed read, write or close is also remembered
// for _ioerr.
//
// The names keep the conventional handle-I/O spelling and live in their own
// namespace so that they cannot meet the C library's reserved names.
#ifndef PLATFORM_H
#define PLATFORM_H

#include "morvelt.h"

namespace hio {

// How many files can be open through this layer at once.
const SSHORT HANDLES = 8;

// Opens an existing file for reading.  Never creates one.  A directory
// gives -1 with errno EISDIR; a full table gives -1 with errno EMFILE.
SSHORT _open(const char *path);

// Opens a file for writing as it is: an existing file keeps its content
// (see _trunc), a missing one is created as an ordinary file with mode 0666
// less the umask.  -1 on failure.
SSHORT _openw(const char *path);

// Truncates the file of handle f to length zero when it is an ordinary
// file; anything else (a device, a FIFO) is left as it is.  0, or -1.
SSHORT _trunc(SSHORT f);

// _openw and then _trunc: creates an ordinary file for writing, or
// truncates an existing one to length zero.  -1 on failure.
SSHORT _creat(const char *path);

// 1 when handles f and g reach the same file (the same device and inode),
// 0 when they do not, -1 when either is not an open handle.
SSHORT _same(SSHORT f, SSHORT g);

// 1 when handle f reaches the file that standard output writes to, 0 when
// it does not or standard output is closed, -1 when f is not open.
SSHORT _isstdout(SSHORT f);

// Reads up to n bytes.  Returns the count read, which is less than n only
// when the file ends first or a read fails, or -1 when nothing could be
// read.  On a pipe it waits until n bytes or the end have come.
SLONG _read(SSHORT f, void *b, USHORT n);

// Writes n bytes, at most 2^31 - 1.  Returns the count written, or -1 when
// nothing was.  A failed or short write is remembered for _ioerr.
SLONG _write(SSHORT f, const void *b, SLONG n);

// Moves the position by d bytes from where it is.  Returns the new position,
// or -1.  A position past the end of the file is no failure.  On input that
// cannot seek, d may not take the position back past the bytes this layer
// still holds, and going forward reads the bytes passed over.
SQUAD _lseek(SSHORT f, SLONG d);

// 1 when the position is at or past the end of the file, 0 when bytes
// remain, -1 when the test fails.
SSHORT _eof(SSHORT f);

// Closes the handle: 0; -1 when the close failed (remembered for _ioerr),
// or when f is not an open handle, which changes nothing.
SSHORT _close(SSHORT f);

// 1 when a read, write or close through handle f has failed since it was
// opened or created; 0 otherwise.  Still answers after the handle is
// closed, until an open or create takes the handle again.  1 for a number
// outside the table.
SSHORT _ioerr(SSHORT f);

}  // namespace hio

#endif
