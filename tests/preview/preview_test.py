#!/usr/bin/python3
"""The preview pictures against an independent decoder.

GIF87a pictures are converted by the built Morvelt with --preview, and
each preview PNG is compared pixel by pixel with what a display with 6-bit
palette registers shows: the GIF's colours as Pillow decodes them, each
8-bit component c shown as the 6-bit value v = c >> 2 expanded to
(v << 2) | (v >> 4).  For a picture the report flags (an interlaced image,
one smaller than the screen), the expected screen is the garble the
hardware shows, computed here from Pillow's decoding: the image's pixels
in the order the GIF stores them, laid out in rows of the screen's width,
a last row completed with colour 0.  The preview must also be an indexed
picture whose indices are the DAT file's pixel block.

    preview_test.py --morvelt build/Morvelt --sample examples/sample.gif
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vga"))
import vga_test  # noqa: E402  (its GIF writer and made pictures)

CONVERT = "/usr/bin/convert"
PALSIZE = 768


def expand(c):
    """A GIF component as the display shows it after conversion."""
    v = c >> 2
    return (v << 2) | (v >> 4)


def write_gif(path, sw, sh, palette, images):
    """A GIF87a file with a 256-entry global colour table; each image is
    (left, top, width, height, interlaced, indices row by row from the
    top), its rows stored in the GIF's interlace order when interlaced."""
    data = bytearray(b"GIF87a")
    data += sw.to_bytes(2, "little") + sh.to_bytes(2, "little")
    data += bytes([0xF7, 0, 0]) + bytes(palette)
    for left, top, w, h, interlaced, indices in images:
        rows = interlace_order(h) if interlaced else range(h)
        stored = [i for y in rows for i in indices[y * w:(y + 1) * w]]
        data += b"," + b"".join(v.to_bytes(2, "little") for v in (left, top, w, h))
        data += bytes([0x40 if interlaced else 0, 8])
        lzw = vga_test.lzw_encode(stored, 8)
        for i in range(0, len(lzw), 255):
            data += bytes([len(lzw[i:i + 255])]) + lzw[i:i + 255]
        data += b"\x00"
    data += b";"
    with open(path, "wb") as f:
        f.write(data)


def interlace_order(h):
    """The rows of an interlaced GIF image in the order they are stored:
    every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1."""
    return [*range(0, h, 8), *range(4, h, 8), *range(2, h, 4), *range(1, h, 2)]


def frames(path):
    """Pillow's decoding: the screen size, the palette and, for each
    image, the RGB screen it composes."""
    out = []
    with Image.open(path) as im:
        size = im.size
        palette = im.getpalette()
        for n in range(getattr(im, "n_frames", 1)):
            im.seek(n)
            out.append(im.convert("RGB"))
    return size, palette, out


def converted(morvelt, gif):
    base = gif[:-len(".gif")]
    run = subprocess.run([morvelt, "--preview", os.path.basename(base)],
                         cwd=os.path.dirname(gif), capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise SystemExit(f"Morvelt failed on {gif}:\n{run.stdout}{run.stderr}")
    with open(base + ".dat", "rb") as f:
        dat = f.read()
    return run.stdout, dat


def preview_name(base, n):
    return base + (".preview.png" if n == 1 else f".preview-{n}.png")


def check(name, png, want_rgb, want_size, pixels):
    """Compares a preview with the expected colours (bytes, RGB) and its
    indices with the DAT file's pixel block completed with index 0.
    Returns the number of failures, 0 or 1."""
    with Image.open(png) as im:
        im.load()
        mode, size = im.mode, im.size
        got_rgb = im.convert("RGB").tobytes()
        indices = im.tobytes()
    w, h = want_size
    problems = []
    if mode != "P":
        problems.append(f"mode {mode}, not an indexed picture")
    if size != want_size:
        problems.append(f"size {size}, expected {want_size}")
    elif got_rgb != want_rgb:
        bad = [i for i in range(w * h) if got_rgb[3 * i:3 * i + 3] != want_rgb[3 * i:3 * i + 3]]
        i = bad[0]
        problems.append(f"{len(bad)} of {w * h} pixels differ, first at {i % w},{i // w}: "
                        f"{tuple(got_rgb[3 * i:3 * i + 3])}, expected "
                        f"{tuple(want_rgb[3 * i:3 * i + 3])}")
    if indices != pixels + bytes(w * h - len(pixels)):
        problems.append("indices are not the DAT file's pixel block")
    print(f"{'FAIL' if problems else 'ok  '} {name}: {w}x{h}"
          + "".join(f"\n       {p}" for p in problems))
    return 1 if problems else 0


def screen_of(frame):
    """An image that fills the screen, as the display shows it."""
    return bytes(expand(c) for c in frame.tobytes())


def garble(pixels_rgb, count, sw, palette):
    """The image's colours in stored order laid out in rows of the screen's
    width, the last row completed with colour 0."""
    rows = -(-count // sw)
    fill = bytes(expand(c) for c in palette[:3]) * (rows * sw - count)
    return bytes(expand(c) for c in pixels_rgb) + fill, (sw, rows)


def test_full(args, root, name, gif):
    """Pictures without warnings: each preview is the picture."""
    out, dat = converted(args.morvelt, gif)
    if "!" in out:
        raise SystemExit(f"{name}: the report flags a problem:\n{out}")
    size, _, shots = frames(gif)
    w, h = size
    failures = 0
    for n, shot in enumerate(shots, 1):
        start = n * PALSIZE + (n - 1) * w * h
        failures += check(f"{name} image {n}", preview_name(gif[:-4], n),
                          screen_of(shot), size, dat[start:start + w * h])
    return failures


def test_big(args, root):
    """4000x3000, made by ImageMagick; compared as a whole through the
    palette, since a pixel-by-pixel list would be slow."""
    if not os.access(CONVERT, os.X_OK):
        print(f"skip 4000x3000: {CONVERT} (Debian package imagemagick) not found")
        return 0
    gif = os.path.join(root, "big.gif")
    subprocess.run([CONVERT, "-seed", "1", "-size", "4000x3000", "plasma:fractal",
                    "-colors", "256", "GIF87:" + gif], check=True)
    out, dat = converted(args.morvelt, gif)
    if "!" in out:
        raise SystemExit(f"big: the report flags a problem:\n{out}")
    with Image.open(gif) as im:
        im.load()
        shown = im.copy()
    palette = shown.getpalette()
    shown.putpalette([expand(c) for c in palette])
    return check("4000x3000", preview_name(gif[:-4], 1), shown.convert("RGB").tobytes(),
                 (4000, 3000), dat[PALSIZE:])


def test_garbled(args, root):
    """Pictures the report flags, shown as the hardware lays out their
    pixel blocks."""
    sw, sh = 320, 200
    palette, (pixels,) = vga_test.plasma()
    small = [pixels[y * sw + x] for y in range(50) for x in range(100)]
    cases = [
        # name, images (left, top, w, h, interlaced, indices)
        ("interlaced", [(0, 0, sw, sh, True, pixels)]),
        ("smaller, placed at 10,5", [(10, 5, 100, 50, False, small)]),
        ("smaller and interlaced, then full", [(0, 0, 100, 50, True, small),
                                               (0, 0, sw, sh, False, pixels)]),
    ]
    failures = 0
    for label, images in cases:
        gif = os.path.join(root, "garble.gif")
        write_gif(gif, sw, sh, palette, images)
        out, dat = converted(args.morvelt, gif)
        if "image not standard" not in out:
            raise SystemExit(f"{label}: not flagged as not standard:\n{out}")
        _, pal, shots = frames(gif)
        at = 0
        for n, ((left, top, w, h, interlaced, _), shot) in enumerate(zip(images, shots), 1):
            # The image's own pixels from Pillow's screen, in stored order.
            rgb = shot.tobytes()
            rows = interlace_order(h) if interlaced else range(h)
            stored = b"".join(rgb[3 * ((top + y) * sw + left):3 * ((top + y) * sw + left + w)]
                              for y in rows)
            want, size = garble(stored, w * h, sw, pal)
            at += PALSIZE
            failures += check(f"{label}, image {n}", preview_name(gif[:-4], n), want, size,
                              dat[at:at + w * h])
            at += w * h
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--morvelt", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    args.morvelt = os.path.abspath(args.morvelt)
    root = tempfile.mkdtemp(prefix="morvelt-preview.")
    try:
        failures = 0
        sample = os.path.join(root, "sample.gif")
        shutil.copyfile(args.sample, sample)
        failures += test_full(args, root, "sample 320x200", sample)
        for name in ("levels", "twoimage"):
            palette, images = vga_test.MADE_PICTURES[name]()
            gif = os.path.join(root, name + ".gif")
            vga_test.write_gif87a(gif, palette, images)
            failures += test_full(args, root, name, gif)
        failures += test_garbled(args, root)
        failures += test_big(args, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"preview: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
