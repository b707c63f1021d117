#!/usr/bin/python3
"""Runs a command whose standard output is a full non-blocking pipe, drained
once the command has reached a point of the test's choosing: the writes of
standard output before that point fail (EAGAIN), those after it go through.

  fullpipe.py open FIFO GIF -- COMMAND...
      The drain comes when the command opens FIFO, a named FIFO, to read it
      (it waits there for a writer); GIF's bytes are then fed into FIFO.
  fullpipe.py fill FIFO -- COMMAND...
      FIFO is a named FIFO that the command writes (a DAT file); it is made
      4096 bytes deep and read only once the command has filled it and waits:
      the drain comes then, and FIFO is read to its end.

What the command writes to standard output after the drain goes to this
script's standard output; standard error is this script's.  The exit status
is the command's (128 + N for a signal N), or 3 when the point never came.
"""
import fcntl
import os
import subprocess
import sys
import termios
import time

F_SETPIPE_SZ = 1031
LIMIT = 60  # seconds to wait for the point


def nonblocking(fd, on):
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK if on else flags & ~os.O_NONBLOCK)


def drain(fd):
    """Reads what the pipe holds now, without waiting."""
    got = b""
    while True:
        try:
            b = os.read(fd, 65536)
        except BlockingIOError:
            return got
        if not b:
            return got
        got += b


def waitfor(ready):
    end = time.monotonic() + LIMIT
    while not ready():
        if time.monotonic() > end:
            sys.stderr.write("fullpipe: the command never came to the point\n")
            sys.exit(3)
        time.sleep(0.01)


def main():
    mode, fifo = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    gif = None
    if mode == "open":
        gif, rest = rest[0], rest[1:]
    assert rest[0] == "--"
    command = rest[1:]

    r, w = os.pipe()
    # The pipe is full before the command starts, and the command's end of
    # it does not wait: O_NONBLOCK belongs to the open file, which the
    # command shares.
    nonblocking(w, True)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    nonblocking(r, True)

    dat = None
    if mode == "fill":
        dat = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(dat, F_SETPIPE_SZ, 4096)
    child = subprocess.Popen(command, stdout=w)
    os.close(w)

    if mode == "open":
        feed = []

        def opened():
            try:
                feed.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                return True
            except OSError:
                return False
        waitfor(opened)
        drain(r)
        nonblocking(feed[0], False)
        with open(gif, "rb") as f:
            os.write(feed[0], f.read())
        os.close(feed[0])
    else:
        def full():
            n = bytearray(4)
            fcntl.ioctl(dat, termios.FIONREAD, n)
            return int.from_bytes(n, sys.byteorder) >= 4096
        waitfor(full)
        drain(r)
        nonblocking(dat, False)
        while os.read(dat, 65536):
            pass
        os.close(dat)

    nonblocking(r, False)
    out = b""
    while True:
        b = os.read(r, 65536)
        if not b:
            break
        out += b
    status = child.wait()
    sys.stdout.buffer.write(out)
    sys.exit(status if status >= 0 else 128 - status)


main()
