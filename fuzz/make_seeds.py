#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/.

    /usr/bin/python3 fuzz/make_seeds.py

Seeds for fuzz_converter are small whole GIF87a files: some written by
ImageMagick (GIF87: prefix) and by giflib's gif2rgb, the rest made here to
reach the corners of the format (extensions, local colour maps, interlace
flag, odd code sizes, streams cut short, junk after the trailer).  The
"gif89a-" seeds are GIF89a files, which fuzz_converter reads as --gif89a
does: made here with the sort flags, the aspect ratio byte, reserved image
bits and the extensions of GIF89a, and written by ImageMagick's and
gifsicle's default GIF encoders (a transparent index, a looping animation
with partial frames, a comment), and random small animations for
--screens (see screens_seeds).  Seeds for
fuzz_delzw are a code size byte followed by raster data: taken from each of
those files at its code size byte, plus hand-made code streams.  Seeds for
fuzz_giflib_roundtrip are only parameters and pixel bytes, so a few
deterministic byte strings of different lengths do.  Seeds for fuzz_handles
are a file size and short sequences of handle operations (see
handles_seeds).

fuzz_converter also gets a few large seeds, up to 1 MiB (the size
.ci/fuzz lets that target's inputs grow to), so that the input is read
through many refills of the handle layer's 64 KiB read-ahead: 2000x1500
pictures by ImageMagick (a plasma and a noise picture of several MB each)
cut short, a stream of three 640x480 images with extensions between them
whose data crosses the read-ahead's 64 KiB boundaries, and an extension of
more than two buffers' worth of data before an image.  They go to
fuzz_converter only: fuzz_delzw keeps short inputs.

The output is deterministic for given tool versions; files that a tool
cannot make (tool missing) are left out with a note.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def lzw(pixels, codesize, leadingclear=True, clearwhenfull=True):
    """LZW-codes colour indices into packed bytes, end code included."""
    clear, eoi = 1 << codesize, (1 << codesize) + 1
    out, acc, nacc = bytearray(), 0, 0
    width, nextcode = codesize + 1, eoi + 1
    table = {}

    def put(code):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += width
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    if leadingclear:
        put(clear)
    prefix = None
    for p in pixels:
        if prefix is None:
            prefix = (p,)
            continue
        s = prefix + (p,)
        if s in table or len(s) == 1:
            prefix = s
            continue
        put(table[prefix] if len(prefix) > 1 else prefix[0])
        if nextcode < 4096:
            table[s] = nextcode
            nextcode += 1
            if nextcode > (1 << width) and width < 12:
                width += 1
        elif clearwhenfull:
            put(clear)
            table.clear()
            width, nextcode = codesize + 1, eoi + 1
        prefix = (p,)
    if prefix is not None:
        put(table[prefix] if len(prefix) > 1 else prefix[0])
    put(eoi)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        part = data[i:i + size]
        out += bytes([len(part)]) + part
    return bytes(out + b"\0")


def header(w, h, flags, reserved=0, signature=b"GIF87a"):
    return signature + bytes([w & 255, w >> 8, h & 255, h >> 8, flags, 0, reserved])


def table(bits):
    return bytes(v for i in range(1 << bits) for v in (i * 37 & 255, 255 - i, i * 7 & 255))


def descriptor(l, t, w, h, flags):
    return b"," + bytes([l & 255, l >> 8, t & 255, t >> 8, w & 255, w >> 8, h & 255, h >> 8, flags])


def picture(w, h, bits, pixels, codesize=None, blocksize=255, **opt):
    cs = codesize if codesize is not None else max(bits, 2)
    return (header(w, h, 0x80 | (bits - 1) << 4 | (bits - 1)) + table(bits) +
            descriptor(0, 0, w, h, 0) + bytes([cs]) +
            blocks(lzw(pixels, cs, **opt), blocksize) + b";")


def handmade():
    rnd = random.Random(87)
    noise = [rnd.randrange(4) for _ in range(64)]
    grad = [(x + y) % 16 for y in range(16) for x in range(16)]
    img = descriptor(0, 0, 4, 4, 0) + b"\x02" + blocks(lzw([1] * 16, 2))
    return {
        "header-only.gif": header(4, 4, 0x00),
        "global-table-only.gif": header(4, 4, 0x80) + table(1),
        "cut-in-global-table.gif": header(4, 4, 0x87) + table(8)[:100],
        "reserved-bits.gif": header(4, 4, 0x88, reserved=1) + table(1) + img + b";",
        "no-global-table.gif": header(4, 4, 0x00) + img + b";",
        "one-pixel.gif": picture(1, 1, 1, [1]),
        "noise-8x8.gif": picture(8, 8, 2, noise),
        "gradient-blocks-of-1.gif": picture(16, 16, 4, grad, blocksize=1),
        "no-clear-codes.gif": picture(128, 64, 8, [rnd.randrange(256) for _ in range(8192)],
                                      leadingclear=False, clearwhenfull=False),
        "long-run.gif": picture(128, 128, 1, [0] * 16384),
        "extensions.gif": (header(4, 4, 0x80) + table(1) + b"!\xf9\x04\x00\x00\x00\x00\x00" +
                           b"!\xfe\x03abc\x00" + b"!\x01\x00" + img + b"!\xff\x00;"),
        "two-images.gif": header(4, 4, 0x80) + table(1) + img + img + b";",
        "local-map-interlaced-offset.gif": (header(8, 8, 0x81) + table(2) +
                                            descriptor(1, 2, 4, 4, 0xC2) + table(3) +
                                            b"\x03" + blocks(lzw([5] * 16, 3)) + b";"),
        "code-size-9.gif": header(4, 4, 0x80) + table(1) + descriptor(0, 0, 4, 4, 0) + b"\x09\x01\x00\x00;",
        "code-size-0.gif": header(4, 4, 0x80) + table(1) + descriptor(0, 0, 4, 4, 0) + b"\x00\x02\x8c\x5f\x00;",
        "end-code-then-block.gif": (header(4, 4, 0x80) + table(1) + descriptor(0, 0, 4, 4, 0) +
                                    b"\x02\x02\x8c\x5f\x01\x00\x00;"),
        "junk-after-trailer.gif": header(4, 4, 0x80) + table(1) + img + b";junk",
        "stray-byte.gif": header(4, 4, 0x80) + table(1) + img + b"\x99",
        "cut-in-descriptor.gif": header(4, 4, 0x80) + table(1) + img[:5],
        "cut-in-extension.gif": header(4, 4, 0x80) + table(1) + b"!\xfe\x10abc",
        "cut-in-raster.gif": header(4, 4, 0x80) + table(1) + img[:14],
        "cut-in-local-map.gif": header(4, 4, 0x80) + table(1) + descriptor(0, 0, 4, 4, 0x87) + b"\x01" * 40,
    }


def handmade89():
    """GIF89a streams: the fields GIF89a gives to bits GIF87a reserves, the
    bits it still reserves, and its extensions around an animation's
    frames."""
    img = descriptor(0, 0, 4, 4, 0x20) + b"\x02" + blocks(lzw([1] * 16, 2))
    control = b"!\xf9\x04\x05\x0a\x00\x01\x00"  # disposal 1, transparent index 1
    looping = b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    partial = (descriptor(1, 1, 2, 2, 0xa1) + table(2) + b"\x02" + blocks(lzw([3, 2, 1, 0], 2)))
    g89 = b"GIF89a"
    return {
        "gif89a-sort-aspect.gif": header(4, 4, 0x88, reserved=49, signature=g89) + table(1) +
                                  img + b";",
        "gif89a-reserved-image-bits.gif": (header(4, 4, 0x80, signature=g89) + table(1) +
                                           descriptor(0, 0, 4, 4, 0x18) + img[10:] + b";"),
        "gif89a-animation.gif": (header(4, 4, 0x89, reserved=0x80, signature=g89) + table(2) +
                                 looping + b"!\xfe\x05hello\x00" + control + img + control +
                                 partial + b"!\x01\x0c" + bytes(12) + b"\x02hi\x00" + b";"),
        "gif89a-cut-in-extension.gif": header(4, 4, 0x80, signature=g89) + table(1) + control[:5],
        "gif89a-header-only.gif": header(4, 4, 0x08, reserved=1, signature=g89),
    }


# Hand-made raster data for fuzz_delzw: code size byte, then sub-blocks.
DELZW = {
    "six-ones.bin": b"\x02\x02\x8c\x5f\x00",
    "end-only.bin": b"\x08\x02\x01\x01\x00",
    "clear-end.bin": b"\x08\x03\x00\x03\x02\x00",
    "first-258.bin": b"\x08\x02\x02\x01\x00",
    "first-259.bin": b"\x08\x02\x03\x01\x00",
    "no-end-code.bin": b"\x02\x01\x44\x00",
    "cut-in-block.bin": b"\x02\x05\x8c",
    "end-then-block.bin": b"\x02\x02\x8c\x5f\x01\x00\x00",
    "code-size-0.bin": b"\x00\x02\x8c\x5f\x00",
    "code-size-1.bin": b"\x01\x02\x8c\x5f\x00",
    "code-size-9.bin": b"\x09\x02\x8c\x5f\x00",
    "code-size-255.bin": b"\xff\x02\x8c\x5f\x00",
}


def tool_files(tmp):
    """Small GIF87a files written by ImageMagick and by giflib's gif2rgb."""
    out = {}
    convert = "/usr/bin/convert"
    if os.access(convert, os.X_OK):
        jobs = {
            "im-gradient.gif": ["-size", "16x12", "gradient:red-blue", "-colors", "16"],
            "im-plasma.gif": ["-seed", "7", "-size", "24x24", "plasma:", "-colors", "256"],
            "im-checks.gif": ["-size", "20x20", "pattern:checkerboard", "-colors", "2"],
            "im-dither.gif": ["-size", "32x16", "gradient:", "-colors", "8",
                              "-dither", "FloydSteinberg"],
        }
        # GIF87: asks for GIF87a; its default GIF coder writes GIF89a.
        jobs89 = {
            "gif89a-im-transparent.gif": ["-size", "16x12", "gradient:red-blue", "-colors", "16",
                                          "-fill", "white", "-draw", "point 3,3",
                                          "-transparent", "white"],
            "gif89a-im-animation.gif": ["-delay", "20", "-loop", "0", "-size", "20x16", "xc:navy",
                                        "-fill", "yellow", "-draw", "circle 5,8 5,4", "(",
                                        "-clone", "0", "-fill", "red", "-draw",
                                        "rectangle 10,4 16,12", ")", "-set", "comment", "frames",
                                        "-layers", "Optimize"],
        }
        for coder, version, todo in (("GIF87:", b"GIF87a", jobs), ("GIF:", b"GIF89a", jobs89)):
            for name, args in todo.items():
                path = os.path.join(tmp, name)
                subprocess.run([convert] + args + [coder + path], check=True)
                with open(path, "rb") as f:
                    out[name] = f.read()
                assert out[name][:6] == version, name
        gifsicle = shutil.which("gifsicle")
        if gifsicle:
            out["gif89a-gifsicle-loop.gif"] = subprocess.run(
                [gifsicle, "--loopcount=forever", "-c", "gifsicle", "-t", "0", "-O2",
                 os.path.join(tmp, "im-checks.gif"), os.path.join(tmp, "im-gradient.gif")],
                check=True, capture_output=True).stdout
            assert out["gif89a-gifsicle-loop.gif"][:6] == b"GIF89a"
        else:
            print("note: gifsicle missing, its seed left out")
    else:
        print("note: /usr/bin/convert missing, ImageMagick seeds left out")
    gif2rgb = shutil.which("gif2rgb")
    if gif2rgb:
        rnd = random.Random(5)
        # -c gives the colour map size as bits per pixel.
        for name, (w, h, bits) in {"giflib-rgb-16.gif": (12, 10, 4),
                                   "giflib-rgb-256.gif": (16, 16, 8)}.items():
            rgb = os.path.join(tmp, name + ".rgb")
            with open(rgb, "wb") as f:
                f.write(bytes(rnd.randrange(0, 256, 32) for _ in range(w * h * 3)))
            # In this direction gif2rgb writes the GIF to standard output.
            data = subprocess.run([gif2rgb, "-c", str(bits), "-s", str(w), str(h),
                                   "-1", rgb], check=True, capture_output=True).stdout
            if data[:6] != b"GIF87a":
                print("note: gif2rgb wrote %r, %s left out" % (data[:6], name))
                continue
            out[name] = data
    else:
        print("note: gif2rgb missing, giflib seeds left out")
    return out


# The large seeds stay below this size, the -max_len .ci/fuzz gives
# fuzz_converter.
MAXLEN = 1 << 20


def parts(gif):
    """Header, global colour table and the image blocks (separator to the
    block terminator) of a whole GIF87a file with no extensions."""
    g = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)
    images, p = [], g
    while gif[p] == 0x2C:
        start, flags = p, gif[p + 9]
        p += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0) + 1
        while gif[p]:
            p += gif[p] + 1
        p += 1
        images.append(gif[start:p])
    assert gif[p] == 0x3B, "not a plain GIF87a file"
    return gif[:13], gif[13:g], images


def with_local_map(img, colours):
    """An image block with the colour table `colours` as its local map."""
    bits = (len(colours) // 3).bit_length() - 2
    assert 3 << (bits + 1) == len(colours) and not img[9] & 0x80
    return img[:9] + bytes([img[9] | 0x80 | bits]) + colours + img[10:]


def extension(code, size, rnd):
    """An extension of `size` data bytes in sub-blocks of random lengths."""
    out = bytearray(b"!" + bytes([code]))
    while size > 0:
        n = min(size, rnd.randrange(1, 256))
        out += bytes([n]) + bytes(rnd.randrange(256) for _ in range(n))
        size -= n
    return bytes(out + b"\0")


def big_files(tmp):
    """Large seeds for fuzz_converter, made with ImageMagick."""
    convert = "/usr/bin/convert"
    if not os.access(convert, os.X_OK):
        print("note: /usr/bin/convert missing, large seeds left out")
        return {}

    def make(name, args):
        path = os.path.join(tmp, name)
        subprocess.run([convert] + args + ["GIF87:" + path], check=True)
        with open(path, "rb") as f:
            return f.read()

    rnd = random.Random(1 << 16)
    out = {}
    # Whole pictures of 2 and 4 MB, cut inside their raster data.
    plasma = make("plasma.gif", ["-seed", "7", "-size", "2000x1500",
                                 "plasma:fractal", "-colors", "256"])
    out["big-plasma-2000x1500-cut.gif"] = plasma[:1000000]
    noise = make("noise.gif", ["-seed", "7", "-size", "2000x1500", "xc:",
                               "+noise", "Random", "-colors", "256"])
    out["big-noise-2000x1500-cut.gif"] = noise[:600000]
    # Three images; the second and third bring their own palettes as local
    # colour maps.  A comment extension after the first image and an
    # application extension after the second each cross a 64 KiB boundary.
    frames = [parts(make("frame-%d.gif" % i, ["-seed", str(i), "-size", "640x480",
                                              "plasma:fractal", "-colors", "256"]))
              for i in (3, 4, 5)]
    head, colours, first = frames[0]
    out["big-three-images.gif"] = (
        head + colours + first[0] + extension(0xFE, 70000, rnd) +
        with_local_map(frames[1][2][0], frames[1][1]) + extension(0xFF, 80000, rnd) +
        with_local_map(frames[2][2][0], frames[2][1]) + b";")
    # An extension of more than two buffers' worth, then a whole image.
    head, colours, first = parts(make("small.gif", ["-seed", "9", "-size", "320x200",
                                                    "plasma:fractal", "-colors", "64"]))
    out["big-extension.gif"] = (head + colours + extension(0x01, 140000, rnd) +
                                first[0] + b";")
    for name, data in out.items():
        assert len(data) < MAXLEN, name
    return out


def raster(gif):
    """The code size byte and raster data of a file's first image."""
    p = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)
    while p < len(gif) and gif[p] == 0x21:
        p += 2
        while p < len(gif) and gif[p]:
            p += gif[p] + 1
        p += 1
    if p + 10 >= len(gif) or gif[p] != 0x2C:
        return None
    flags = gif[p + 9]
    p += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    return gif[p:]


def handles_seeds():
    """Header and operations for fuzz_handles, in the layout its decode()
    reads: flags (bit 0 pipe, bit 1 positions after every operation), three
    size bytes, then a code byte and its little-endian arguments for each
    operation."""
    def size(n):  # the uniform form, below 8 MiB
        return bytes([n >> 16 & 0x7f, n >> 8 & 0xff, n & 0xff])

    def near(k, delta):  # k * 64 KiB + delta, -2048 <= delta < 2048
        v = delta + 2048
        return bytes([0x80 | k << 4 | v >> 8, v & 0xff, 0])

    def op(code, *args, reader=0, alt=False):
        out = bytearray([code | reader << 4 | (32 if alt else 0)])
        for a, width in args:
            out += (a & ((1 << 8 * width) - 1)).to_bytes(width, "little")
        return bytes(out)

    def read(n, reader=0):
        return op(1, (n, 2), reader=reader) if n > 255 else op(0, (n, 1), reader=reader)

    def seek(d, reader=0):
        return op(6, (d, 4), reader=reader)

    readc, eof, close, reopen = op(2), op(7), op(8), op(9)
    wopen, wcreat, wtrunc, wclose = op(11), op(11, alt=True), op(13), op(15)

    def wwrite(n, pool=1):
        return op(12, (n, 2), (pool, 1))

    def wseek(d):
        return op(14, (d, 2))

    # Several refills, a read across the buffer's end, seeks back out of the
    # buffer, before the start and past the end, end tests on either side.
    walk = (read(65535) + read(65535) + readc + read(300) + seek(-140000) +
            read(1000) + seek(-70000) + eof + seek(500000) + eof + read(10) +
            seek(-300000) + readc + eof + read(65535, reader=1) +
            seek(-1, reader=1) + readc)
    # The same file changed under two readers by a writer.
    change = (read(65535) + read(4465) + read(5000, reader=1) + wopen +
              wseek(100) + wwrite(3000) + read(200) + readc + seek(-3000) +
              read(4000) + wtrunc + eof + read(10, reader=1) + wwrite(65535, 7) +
              eof + read(65535) + wclose + close + reopen + read(600) +
              op(10, reader=0) + op(10, reader=0, alt=True) + wcreat + eof)
    # Forward seeks by reading, small backward seeks that may be refused,
    # the end test reading ahead.
    piped = (readc + seek(65534) + readc + seek(-2) + read(65535) + eof +
             seek(70000) + seek(-10) + read(300) + seek(400000) + eof +
             read(5) + close + reopen + read(255) + seek(-1))
    return {
        "file-walk.bin": bytes([0]) + size(200000) + walk,
        "file-walk-tell.bin": bytes([2 | 5 << 2]) + near(2, 0) + walk,
        "file-change.bin": bytes([2]) + near(1, 7) + change,
        "empty-file.bin": bytes([0]) + size(0) + readc + eof + seek(-1) +
                          seek(10) + eof + read(1) + wopen + wwrite(100) + eof,
        "pipe-walk.bin": bytes([1]) + size(200000) + piped,
        "pipe-walk-tell.bin": bytes([3 | 9 << 2]) + near(3, -1) + piped + walk,
        "pipe-empty.bin": bytes([1]) + size(0) + eof + readc + seek(5) + eof +
                          seek(-5) + read(3),
    }


def screens_seeds():
    """Animations for --screens, which fuzz_converter also runs: random
    small screens (0 to 40 pixels across) with and without a global table
    and background indices inside and outside it, images placed anywhere
    (partly or wholly off the screen), local maps, interlace, code sizes
    above the map's bits, decoded counts a little off the image's size,
    graphic controls of every disposal with and without a transparent
    index (and short ones), plain text extensions that use them up, and
    streams cut short.  Mostly GIF89a ("gif89a-screens-"); the GIF87a ones
    ("screens87-") must ignore their extensions."""
    rnd = random.Random(27)
    out = {}
    for n in range(40):
        w, h = rnd.randint(0, 40), rnd.randint(0, 30)
        gbits = rnd.choice([0, 1, 2, 3, 8])
        v89 = n % 8 != 7
        d = bytearray(header(w, h, (0x80 | (gbits - 1)) if gbits else 0,
                             signature=b"GIF89a" if v89 else b"GIF87a"))
        d[11] = rnd.randint(0, 9)
        d += bytes(rnd.randrange(256) for _ in range(3 << gbits)) if gbits else b""
        for _ in range(rnd.randint(1, 6)):
            if rnd.random() < 0.7:
                # Mostly disposal 1 to 3 and a transparent index among the
                # first few, so that transparent pixels occur.
                size = 4 if rnd.random() < 0.9 else rnd.randint(1, 6)
                flags = rnd.choice([0, 1, 2, 2, 3, 3, 4, 7]) << 2 | rnd.randrange(2)
                body = [flags, 10, 0, rnd.randrange(4) if rnd.random() < 0.8 else rnd.randrange(256),
                        7, 7][:size]
                d += bytes([0x21, 0xF9, size] + body) + b"\0"
            if rnd.random() < 0.1:
                d += bytes([0x21, 0x01, 12]) + bytes(12) + b"\2hi\0"
            iw, ih = rnd.randint(0, 20), rnd.randint(0, 20)
            lbits = rnd.choice([0, 0, 1, 2, 4, 8])
            flags = (0x80 | (lbits - 1) if lbits else 0) | (0x40 if rnd.random() < 0.3 else 0)
            d += descriptor(rnd.randint(0, 50), rnd.randint(0, 40), iw, ih, flags)
            d += bytes(rnd.randrange(256) for _ in range(3 << lbits)) if lbits else b""
            bits = lbits or gbits or 2
            cs = max(2, bits if rnd.random() < 0.8 else min(8, bits + 2))
            count = max(0, iw * ih + rnd.choice([0, 0, 0, -3, 5]))
            px = [rnd.randrange(1 << cs) if rnd.random() < 0.2 else rnd.randrange(1 << bits)
                  for _ in range(count)]
            d += bytes([cs]) + blocks(lzw(px, cs))
        d += b";"
        if rnd.random() < 0.2:
            d = d[:rnd.randint(13, len(d))]
        out[("gif89a-screens-%02d.gif" if v89 else "screens87-%02d.gif") % n] = bytes(d)
    return out


def write(target, files):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        gifs = dict(handmade())
        gifs.update(handmade89())
        gifs.update(tool_files(tmp))
        big = big_files(tmp)
    write("fuzz_converter", gifs)
    write("fuzz_converter", big)
    write("fuzz_converter", screens_seeds())
    delzw = dict(DELZW)
    for name, gif in gifs.items():
        r = raster(gif)
        if r:
            delzw[name[:-4] + ".bin"] = r
    write("fuzz_delzw", delzw)
    rnd = random.Random(89)
    write("fuzz_giflib_roundtrip",
          {"bytes-%d.bin" % n: bytes(rnd.randrange(256) for _ in range(n))
           for n in (8, 24, 64, 200, 600)})
    write("fuzz_handles", handles_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
