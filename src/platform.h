// Handle-level binary file I/O, the only way the converter touches files.
//
// A handle is a small non-negative integer naming an open file, or -1 when
// an open or create failed.  Handles index a small table of open files of
// this layer; they are not descriptors, and the descriptors behind them are
// never 0, 1 or 2, so that a file of the converter cannot take the place of
// a closed standard input, output or error.  Any descriptor number the
// system gives is accepted.
//
// The contract is the one the converter needs, and no wider:
//   - A file is either read (opened with _open) or written (opened with
//     _openw or _opennew), or written and read back by one handle at
//     positions (opened with _openrw), and no handle reads a file that
//     another handle writes: the converter refuses a DAT file that is the
//     picture (see _shares), and the previews read the DAT file back only
//     where it is complete, which no write changes again.
//   - Readers read ahead.  The caller sees no buffer: the logical position
//     is the only cursor, so single-byte reads, block reads and relative
//     seeks can be mixed freely, and every result is the one direct system
//     calls on the file would give.  Input that cannot seek (a pipe, a
//     FIFO, a terminal) reads like a file with the same bytes: a forward
//     seek reads and drops the bytes it passes over, the end-of-file test
//     reads ahead.  A block device reads like a file of its size.
//   - Writers write straight through: every _write, _pwrite and _pread is
//     system calls on the descriptor before it returns, so that a _pread
//     sees every byte written before it.
// Bytes pass untouched.
//
// Every failing call leaves errno as the system set it, so that a caller
// can name the reason.  A failed read, seek, end-of-file test, write or
// close is also remembered for _ioerr, with its errno for _why.
//
// The names keep the conventional handle-I/O spelling and live in their own
// namespace so that they cannot meet the C library's reserved names.
#ifndef PLATFORM_H
#define PLATFORM_H

#include "types.h"

namespace hio {

// How many files can be open through this layer at once.  With --preview
// and --timing all five are in use: the GIF picture being read, the DAT
// file and the timing file being written, and for each preview the DAT
// file read back and the PNG file written from it.
const SSHORT HANDLES = 5;

// How many of them can be readers at once: the picture and the DAT file
// read back.  Each reader has a 64 KiB read-ahead buffer of static storage
// from its open to its close; writers have none.
const SSHORT READERS = 2;

// Opens an existing file for reading.  Never creates one.  A directory
// gives -1 with errno EISDIR; a full table, or READERS readers already
// open, gives -1 with errno EMFILE.
SSHORT _open(const char *path);

// Opens a file for writing as it is: an existing file keeps its content
// (see _trunc), a missing one is created as an ordinary file with mode 0666
// less the umask.  A symbolic link is followed, also to a file that is not
// there yet, which is then created.  -1 on failure, and then a file this
// call created is removed again.
SSHORT _openw(const char *path);

// Opens a file for writing and reading back as _openw opens it for
// writing (kept as it is, or created; links followed; -1 on failure, and
// then a file this call created is removed again).  The handle is a
// writer that also takes _pread; it is written with _pwrite only.
SSHORT _openrw(const char *path);

// Creates a file for writing that is not there yet, as an ordinary file
// with mode 0666 less the umask; a name that is taken, by a file or by a
// symbolic link, gives -1 with errno EEXIST.
SSHORT _opennew(const char *path);

// Closes handle f and, when _openw or _opennew created its file, removes
// that file again under its name path, unless the name has been given to
// another file meanwhile: for a file that is refused after it was opened.
// A file that existed before is never removed.  0, or -1.
SSHORT _discard(SSHORT f, const char *path);

// The name that path leads to through symbolic links (path itself when it
// is none), whether a file of that name exists or not, in out (n bytes).
// False when it does not fit or the links do not end.
bool _resolve(const char *path, char *out, SSHORT n);

// Gives the file named from the name to, in one step: whoever looks at
// to sees the old file or the new one, never a part of either.  0, or -1.
SSHORT _rename(const char *from, const char *to);

// Removes the name path of a file this program made and no longer has
// open (a picture that failed after its close).  0, or -1.
SSHORT _remove(const char *path);

// Truncates the file of handle f to length zero when it is an ordinary
// file; anything else (a device, a FIFO) is left as it is.  0, or -1.
SSHORT _trunc(SSHORT f);

// What handle f must never be the same file as, when it is to be written
// (or, for the input, when the report goes out): one bit for each.
const SSHORT SHARES_STDOUT = 1;   // the file standard output writes to
const SSHORT SHARES_STDERR = 2;   // the file standard error writes to
const SSHORT SHARES_HANDLE = 4;   // handle g[i] shows as SHARES_HANDLE << i

// Which of standard output, standard error and the n handles g[0..n-1]
// reach the same file (device and inode) as handle f, as a mask of the
// SHARES_ bits; 0 when none does or f is a character device, which
// stores nothing (/dev/null, a terminal), and -1 when f is not open.  A
// closed standard stream, or a g[i] that is not open, matches nothing.
// n is at most 8.
SSHORT _shares(SSHORT f, const SSHORT *g, SSHORT n);

// Which of standard output and standard error are the same file as the
// one that path names (links followed), as a mask of SHARES_STDOUT and
// SHARES_STDERR; 0 when none is, when nothing has that name, or when the
// file is a character device.
SSHORT _nameshares(const char *path);

// False when neither standard output nor standard error could be another
// name of a file of the run: both closed, character devices, or, after
// _keepstreams, pipes made by pipe(), which a file's name reaches only
// through /dev/stdout and the like.
bool _streamsarefiles();

// Remembers which files standard output and standard error are now, for
// _shares and _nameshares to compare with without asking the system again.
void _keepstreams();

// The identity of a file: its device and inode numbers, and what kind of
// file it is.  For a handle, the file it was opened on, asking the system
// nothing; for a path, the file it names (links followed).  0, or -1 when
// f is not open or nothing has that name.
struct fileid {
    UQUAD dev;
    UQUAD ino;
    bool regular;  // an ordinary file
    bool folder;
    bool device;   // a character device, which stores nothing written to it
};
SSHORT _fileid(SSHORT f, fileid &id);
SSHORT _pathid(const char *path, fileid &id);

// Which of standard output and standard error are the file id, as a mask
// of SHARES_STDOUT and SHARES_STDERR; 0 for a character device.
SSHORT _idshares(const fileid &id);

// True when handle f is a writer whose file _openw or _opennew created.
bool _made(SSHORT f);

// Reads up to n bytes.  Returns the count read, which is less than n only
// when the file ends first or a read fails, or -1 when nothing could be
// read.  On a pipe it waits until n bytes or the end have come.
SLONG _read(SSHORT f, void *b, USHORT n);

// Writes n bytes, at most 2^31 - 1.  Returns the count written, or -1 when
// nothing was.  A failed or short write is remembered for _ioerr.
SLONG _write(SSHORT f, const void *b, SLONG n);

// The length of the file as written through writer f since it was opened:
// the end of the furthest byte written, by _write (each at the end of the
// one before, so this is their count) or by _pwrite; the file's length
// when it was empty then, since writes go straight through.  -1 for a
// handle that is not an open writer.
SQUAD _written(SSHORT f);

// Writes n bytes (at most 2^31 - 1) at position at of the file, whatever
// was written before; the gap to a position past the end reads as zero
// bytes.  Returns the count written, or -1 when nothing was; a failed or
// short write is remembered for _ioerr.  Leaves _write's position alone.
SLONG _pwrite(SSHORT f, const void *b, SLONG n, SQUAD at);

// Sets aside room on the disk for the n bytes at position at of writer
// f's file, which are to be written soon, where the file system can: the
// writes then find their blocks allocated, which costs less than
// allocating them one page at a time as they come.  The file's length and
// content stay as they are.  Where it cannot (a FIFO, a device, a file
// system without it, a full disk), nothing changes and nothing is
// remembered for _ioerr: the writes themselves report.
void _reserve(SSHORT f, SQUAD at, SQUAD n);

// Shortens the file of writer f to length n bytes, when it is longer:
// what _write or _pwrite put past n is gone, _written gives n, and the
// next _write goes at n.  0, or -1.
SSHORT _cut(SSHORT f, SQUAD n);

// True when another handle of this layer reads the file of writer f
// (the previews read the DAT file back): what f writes must then be in
// the file at once, not held back to be written with more.
bool _readback(SSHORT f);

// When the run is ended by SIGINT, SIGTERM or SIGHUP (each one the run
// was not started ignoring), the file of writer f is first cut to n bytes
// and the signal then ends the run as it would have, its status the
// signal's: a file made in whole pieces (the blocks of --screens) is left
// a whole number of them.  The last call counts; f -1, or closing f, ends
// it.  Only the handler's own calls (ftruncate, raise) run in the signal.
void _cutwhenkilled(SSHORT f, SQUAD n);

// Reads up to n bytes (at most 2^31 - 1) at position at of the file of a
// writer opened with _openrw.  Returns the count read, less than n only
// when the file ends first, or -1 when the read fails (remembered for
// _ioerr) or f is no such writer.
SLONG _pread(SSHORT f, void *b, SLONG n, SQUAD at);

// Moves a reader's position by d bytes from where it is.  Returns the new
// position, or -1.  A position past the end of the file is no failure; one
// before the start is refused with EINVAL, the position staying.  On input
// that cannot seek, d may not take the position back past the bytes this
// layer still holds (ESPIPE), and going forward reads the bytes passed
// over.
SQUAD _lseek(SSHORT f, SLONG d);

// Forgets what reader f has read ahead of its position in a file that
// can seek, so that the next read asks the system again: for the DAT
// file read back past the blocks that no write changes again, where the
// read-ahead may have taken bytes that are written over later.  0, or -1.
SSHORT _drop(SSHORT f);

// 1 when a reader's position is at or past the end of the file, 0 when
// bytes remain, -1 when the test fails.
SSHORT _eof(SSHORT f);

// Closes the handle: 0; -1 when the close failed (remembered for _ioerr),
// or when f is not an open handle, which changes nothing.
SSHORT _close(SSHORT f);

// Asks that the n bytes of static storage at b, not used before, be
// backed by large pages (b and n multiples of LARGEPAGE), and touches the
// first: true when all n bytes are then in memory, which costs one fault
// where small pages cost one a page; false where the system gives small
// pages, or none of this, and only b's own page is then in memory.  A
// later call on the same bytes answers as the first did.
const SQUAD LARGEPAGE = 2097152;
bool _largepages(void *b, SQUAD n);

// 1 when a call of the system through handle f has failed since it was
// opened or created; 0 otherwise.  Still answers after the handle is
// closed, until an open or create takes the handle again.  1 for a number
// outside the table.
SSHORT _ioerr(SSHORT f);

// The errno of the first failure _ioerr remembers for handle f (EIO for a
// write that fell short without one), or 0 when there was none.
int _why(SSHORT f);

}  // namespace hio

#endif
