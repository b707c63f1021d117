"""Pillow's part of the --screens pictures, and the frames Pillow composes.

    pictures.py gen OUTDIR      write Pillow-encoded animations to OUTDIR
    pictures.py frames GIF OUT  write Pillow's composed frames of GIF to OUT,
                                one RGBA PAM picture per frame

Run with Debian's own /usr/bin/python3, for which python3-pil is installed.
"""

import os
import sys

from PIL import Image, ImageDraw


def photo(w, h, shift):
    """A photograph-like picture of smooth shading and fine detail."""
    m = Image.effect_mandelbrot((w, h), (-2.2 + shift, -1.3, 1.0 + shift, 1.3), 60)
    r = Image.radial_gradient("L").resize((w, h))
    g = Image.linear_gradient("L").resize((w, h)).rotate(30 + 40 * shift)
    noise = Image.effect_noise((w, h), 40)
    return Image.merge("RGB", (r, Image.blend(g, m, 0.5), Image.blend(m, noise, 0.35)))


def scene(w, h, i, colours):
    """A flat picture of the same colours in every frame, a palette in
    another order for each, and a rectangle that moves in a colour of its
    own."""
    base = [((c * 37) % 256, (c * 91) % 256, (c * 53 + 40) % 256) for c in range(colours - 1)]
    order = base[i:] + base[:i]
    im = Image.new("P", (w, h), order.index(base[0]))
    im.putpalette([v for c in order for v in c] + [250, 30 * i, 20])
    d = ImageDraw.Draw(im)
    for k in range(1, 8):
        d.rectangle([k * w // 16, k * h // 18, w - k * w // 20, h - k * h // 24],
                    fill=order.index(base[k % (colours - 1)]))
    d.rectangle([10 + 40 * i, 20 + 10 * i, 50 + 40 * i, 60 + 10 * i], fill=colours - 1)
    return im


def gen(out):
    def path(name):
        return os.path.join(out, name + ".gif")

    # One interlaced picture, GIF87a as Pillow writes it without extensions.
    photo(320, 200, 0).quantize(256).save(path("pil_interlaced_320x200"), interlace=True)

    # Frames with palettes of their own (local colour maps), cut down by
    # Pillow to what changed, interlaced, disposal 2 and a transparent index.
    frames = [scene(240, 160, i, 16) for i in range(4)]
    frames[0].save(path("pil_g89_local_partial_240x160"), save_all=True,
                   append_images=frames[1:], duration=100, loop=0, transparency=0,
                   disposal=[1, 2, 1, 2], interlace=True)

    # Photographs of 256 colours each, every frame's colours unlike the
    # last's: more colours over the frames than one palette holds; disposal
    # 3 between them.
    shots = [photo(160, 120, s).quantize(256) for s in (0, 0.5, 1.0)]
    small = photo(60, 40, 1.5).quantize(256)
    canvas = shots[2].convert("RGB")
    canvas.paste(small.convert("RGB"), (30, 20))
    shots.append(canvas.quantize(256))
    shots[0].save(path("pil_g89_manycolours_160x120"), save_all=True, append_images=shots[1:],
                  duration=50, loop=0, disposal=[0, 3, 1, 0], optimize=False)


def frames(gif, out):
    with Image.open(gif) as im, open(out, "wb") as f:
        for n in range(im.n_frames):
            im.seek(n)
            rgba = im.convert("RGBA")
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                    % rgba.size)
            f.write(rgba.tobytes())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "gen":
        gen(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "frames":
        frames(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
