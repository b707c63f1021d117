"""Pillow's part of the differential corpus, and Pillow as a second reference.

    pillow.py gen OUTDIR      write Pillow-encoded pictures to OUTDIR: GIF87a,
                              and GIF89a ones named "g89"
    pillow.py ref CORPUSDIR   for every X.gif below CORPUSDIR write X.pilref,
                              the DAT picture file Pillow's decoder implies

Run with Debian's own /usr/bin/python3, for which python3-pil is installed.
Exit status 3 means Pillow cannot be imported.
"""

import os
import random
import sys

try:
    from PIL import Image, ImageDraw
except ImportError:
    sys.exit(3)


def photo(w, h, seed):
    """A photograph-like RGB picture: smooth shading, fine detail and grain."""
    rnd = random.Random(seed)
    m = Image.effect_mandelbrot((w, h), (-2.2, -1.3, 1.0, 1.3), 60)
    r = Image.radial_gradient("L").resize((w, h))
    g = Image.linear_gradient("L").resize((w, h)).rotate(30)
    noise = Image.effect_noise((w, h), 40 + rnd.randrange(20))
    b = Image.blend(m, noise, 0.35)
    return Image.merge("RGB", (r, Image.blend(g, m, 0.5), b))


def flat(w, h, colours):
    im = Image.new("P", (w, h), 0)
    im.putpalette([(i * 53) % 256 for i in range(3 * colours)])
    d = ImageDraw.Draw(im)
    for i in range(1, 12):
        d.rectangle([i * w // 14, i * h // 20, w - i * w // 30, h - i * h // 40],
                    fill=i % colours)
    d.ellipse([w // 4, h // 4, 3 * w // 4, 3 * h // 4], fill=(colours - 1))
    return im


def quantized(im, colours):
    return im.quantize(colours, dither=Image.Dither.FLOYDSTEINBERG)


def patch87(path):
    with open(path, "r+b") as f:
        f.seek(3)
        f.write(b"87a")


def gen(out):
    def save(im, name, **kw):
        im.save(os.path.join(out, name + ".gif"), **kw)

    save(Image.new("P", (1, 1), 0), "pil_1x1")
    for bits in range(1, 9):
        save(quantized(photo(300, 220, bits), 1 << bits), "pil_photo_b%d_300x220" % bits,
             interlace=False)
    save(quantized(photo(640, 480, 9), 256), "pil_photo_interlaced_640x480")
    save(Image.effect_noise((500, 400), 80), "pil_noise_grey_500x400", interlace=False)
    save(flat(800, 600, 16), "pil_flat_b4_800x600", interlace=False)
    save(flat(17, 23, 4), "pil_flat_interlaced_17x23")
    save(quantized(photo(2000, 1500, 10), 256), "pil_photo_2000x1500", interlace=False)
    frames = [quantized(photo(200, 150, 20 + i), c) for i, c in enumerate((64, 16, 200))]
    save(frames[0], "pil_multi_local_200x150", save_all=True, append_images=frames[1:],
         interlace=False)
    save(frames[0], "pil_p89_anim_200x150", save_all=True, append_images=frames[1:],
         duration=80, loop=0, comment=b"Pillow animation")
    patch87(os.path.join(out, "pil_p89_anim_200x150.gif"))
    # Left GIF89a: a transparent index with a comment, and a looping
    # animation whose later frames Pillow cuts down to what changed.
    save(frames[0], "pil_g89_transparent_200x150", transparency=5, comment=b"Pillow",
         interlace=False)
    moving = []
    for i in range(3):
        im = flat(240, 160, 16)
        ImageDraw.Draw(im).rectangle([20 + 60 * i, 30, 70 + 60 * i, 90], fill=3)
        moving.append(im)
    save(moving[0], "pil_g89_anim_partial_240x160", save_all=True, append_images=moving[1:],
         duration=100, loop=0, transparency=0, interlace=False)


def interlaced_order(h):
    order = []
    for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        order.extend(range(start, h, step))
    return order


def reference(path):
    """The DAT picture file that Pillow's reading of path implies: for every
    image the global colour table >> 2, zero-filled to 768 bytes, then the
    image's indices in the order the file stores its rows."""
    with open(path, "rb") as f:
        data = f.read()
    im = Image.open(path)
    flags = data[10]
    palette = b""
    if flags & 0x80:
        if im.global_palette is not None:
            palette = bytes(im.global_palette.palette)
        else:
            # Pillow drops a global table that maps every index to the grey
            # of the same value, and reads the picture as greyscale.
            palette = bytes(i // 3 for i in range(3 << ((flags & 7) + 1)))
    block = bytes(c >> 2 for c in palette) + bytes(768 - len(palette))
    out = bytearray()
    for frame in range(im.n_frames):
        im.seek(frame)
        _, (x0, y0, x1, y1), offset, args = im.tile[0]
        w, h = x1 - x0, y1 - y0
        bits, interlace = args[0], args[1]
        pixels = Image.new("L", (w, h))
        decoder = Image._getdecoder("L", "gif", (bits, interlace, -1))
        decoder.setimage(pixels.im, (0, 0, w, h))
        n, err = decoder.decode(data[offset:])
        if err < 0:
            raise SystemExit("%s: Pillow's decoder failed on image %d (%d)" % (path, frame, err))
        raw = pixels.tobytes()
        if interlace:
            raw = b"".join(raw[y * w:(y + 1) * w] for y in interlaced_order(h))
        out += block + raw
    return bytes(out)


def ref(corpus):
    count = 0
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            if name.endswith(".gif"):
                path = os.path.join(root, name)
                with open(path[:-4] + ".pilref", "wb") as f:
                    f.write(reference(path))
                count += 1
    print("Pillow reference written for %d files" % count)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("gen", "ref"):
        sys.exit(__doc__)
    (gen if sys.argv[1] == "gen" else ref)(sys.argv[2])
