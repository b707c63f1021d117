#!/usr/bin/python3
"""Counts the LZW codes of every image in a GIF file, clear and end codes
included, for figures per decoded code:

  /usr/bin/python3 bench/lzwcodes.py pic.gif ...

prints each file's name and its number of codes.  With callgrind's count of
the decoder's instructions,

  valgrind --tool=callgrind --toggle-collect='DELZW*' build/Morvelt pic

the ratio of the two is the decoder's instructions per code."""
import sys

def images(data):
    pos = 13
    if data[10] & 0x80:
        pos += 3 << ((data[10] & 7) + 1)
    while pos < len(data):
        c = data[pos]; pos += 1
        if c == 0x21:
            pos += 1
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif c == 0x2C:
            m = data[pos + 8]; pos += 9
            if m & 0x80:
                pos += 3 << ((m & 7) + 1)
            n = data[pos]; pos += 1
            raw = bytearray()
            while data[pos]:
                raw += data[pos + 1:pos + 1 + data[pos]]
                pos += data[pos] + 1
            pos += 1
            yield n, bytes(raw)
        else:
            return

def count(n, raw):
    acc = 0; have = 0; i = 0; codes = 0
    n2 = 1 << n; k = n2 + 2; m = n + 1; d = -1
    while True:
        while have < m and i < len(raw):
            acc |= raw[i] << have; have += 8; i += 1
        if have < m:
            break
        c = acc & ((1 << m) - 1); acc >>= m; have -= m; codes += 1
        if c == n2 + 1:
            break
        if c == n2:
            k = n2 + 2; m = n + 1; d = -1
            continue
        if d != -1 and k < 4096:
            k += 1
            if k >= (1 << m) and m < 12:
                m += 1
        d = c
    return codes

for path in sys.argv[1:]:
    data = open(path, "rb").read()
    print(path, sum(count(n, raw) for n, raw in images(data)))
