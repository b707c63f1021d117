#!/usr/bin/python3
"""--screens against a real browser's frames.

Every GIF under the folders given is converted with `Morvelt --gif89a
--screens`, and decoded frame by frame by one run of headless Chromium
(tests/support/browserframes.py).  Each screen of the DAT file is compared
with the browser's frame of the same number, pixel by pixel at 6 bits: the
browser's 8-bit component v against the palette entry e as v >> 2 == e,
which is how the 6-bit entries were made from the GIF's 8-bit colours, so
that only a change of colour counts, never a rounding.

A pixel that differs must be put down to one of these rules, and the run
fails on any other (exit status 1):

  transparent   the browser's pixel is transparent (alpha 0): a browser
                starts the canvas from nothing and restores nothing for
                disposal 2, where the screen shows the background colour
                (the global colour table's entry at the background index,
                black without one); the screen's pixel has that colour.
  grown         the browser's frame is larger than the logical screen: it
                made room for an image that reaches past the screen's right
                or bottom edge (the report's placement line says so), by no
                more than that image reaches; only the screen's part of the
                frame is compared.
  nearest       the report flags `!pixels shown in a nearest color: N` for
                the image: at most N pixels differ there, and each of them
                is in a colour that the image's palette block lacks (the
                background colour for a transparent one).  A pixel shown in
                a nearest colour keeps it on the next screens while neither
                the screen nor the browser changes it there.
  gif87a        a GIF87a stream with graphic control extensions: GIF87a
                defines no extension, so the screen passes them over, while
                the browser applies their transparency and disposal; the
                pixel is what the screen of the same stream signed GIF89a
                shows (or transparent where that one shows the background).

With --one-palette the files are converted with that option too, and the
same rules hold, the nearest counts being those of the screens' lines plus
the image's line after the walk (`!pixels of image K shown in a nearest
color: N`), and a pixel in a nearest colour is one whose colour the common
palette block lacks, or the screen's own block of a run without the option
(a pixel that one shows in a nearest colour keeps that colour, which the
common palette may have); besides, every block of a file must have the same
palette block.

Exit status 77 when no browser is found (the Debian package chromium).

  browser_test.py --morvelt PATH [--one-palette] [--timeout S] DIR...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import browserframes  # noqa: E402

RULES = ("transparent", "grown", "nearest", "gif87a")
SIX = bytes(v >> 2 for v in range(256))        # 8-bit component to 6 bits
NONZERO = bytes([0]) + bytes([1]) * 255        # a byte to 0 or 1
ISZERO = bytes([1]) + bytes(255)


def mask(b):
    """Bytes of 0 or 1, one a pixel, as an integer to combine with & | ~."""
    return int.from_bytes(b, "little")


def differ(a, b):
    """1 for each pixel where planes a and b differ, as a mask."""
    x = (mask(a) ^ mask(b)).to_bytes(len(a), "little")
    return mask(x.translate(NONZERO))


def positions(m, n, limit):
    """The first `limit` pixel numbers set in mask m of n pixels."""
    b = m.to_bytes(n, "little")
    out, at = [], b.find(1)
    while at >= 0 and len(out) < limit:
        out.append(at)
        at = b.find(1, at + 1)
    return out


class Converted:
    """Morvelt --gif89a --screens on one file: the screen, the blocks, the
    report's nearest counts and placements."""

    def __init__(self, morvelt, gif, work, name, opts=()):
        os.makedirs(work, exist_ok=True)
        if os.path.abspath(gif) != os.path.join(work, name + ".gif"):
            shutil.copyfile(gif, os.path.join(work, name + ".gif"))
        r = subprocess.run([morvelt, "--gif89a", "--screens", *opts, name], cwd=work,
                           capture_output=True, text=True, timeout=120)
        self.status, self.out, self.err = r.returncode, r.stdout, r.stderr
        m = re.search(r"^(\d+)x(\d+)x\d+ bits", self.out, re.M)
        self.w, self.h = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
        dat = b""
        if os.path.exists(os.path.join(work, name + ".dat")):
            with open(os.path.join(work, name + ".dat"), "rb") as f:
                dat = f.read()
        size = 768 + self.w * self.h
        self.blocks = [dat[at:at + size] for at in range(0, len(dat), size)]
        # With --one-palette, the blocks of the same run without it.
        self.own = Converted(morvelt, gif, work, name + "-own").blocks if opts else None
        # Each image's lines end with its decoded size, then its flag line.
        self.nearest, self.reach = [], [0, 0]
        for line in self.out.splitlines():
            if line.startswith("Decompressed image"):
                self.nearest.append(0)
            m = re.match(r"  !pixels shown in a nearest color: (\d+)$", line)
            if m:
                self.nearest[-1] = int(m.group(1))
            # --one-palette: the rewrite's nearest colours, after the walk
            m = re.match(r"  !pixels of image (\d+) shown in a nearest color: (\d+)$", line)
            if m and 0 < int(m.group(1)) <= len(self.nearest):
                self.nearest[int(m.group(1)) - 1] += int(m.group(2))
            m = re.match(r"  (\d+)x(\d+) image placed at (\d+),(\d+) on", line)
            if m:
                w, h, x, y = (int(v) for v in m.groups())
                self.reach = [max(self.reach[0], x + w), max(self.reach[1], y + h)]


def background(gif):
    """The 6-bit background colour: the global table's entry at the
    background index, black when there is none."""
    with open(gif, "rb") as f:
        head = f.read(13 + 768)
    flags, index = head[10], head[11]
    size = 2 << (flags & 7)
    if not flags & 0x80 or index >= size or len(head) < 13 + 3 * size:
        return (0, 0, 0)
    return tuple(v >> 2 for v in head[13 + 3 * index:16 + 3 * index])


class Screen:
    """One screen of a DAT file as three 6-bit planes."""

    def __init__(self, block, bg):
        idx, pal = block[768:], block[:768]
        self.planes = [idx.translate(pal[c::3]) for c in range(3)]
        entries = [tuple(pal[3 * i:3 * i + 3]) for i in range(256)]
        self.colours = set(entries)
        self.isbg = mask(idx.translate(bytes(int(e == bg) for e in entries)))


def browserplanes(frame, w, h):
    """The screen's part of a browser frame: its 6-bit planes and alpha."""
    fw, fh, path = frame
    with open(path, "rb") as f:
        rgba = f.read()
    if fw != w:
        rgba = b"".join(rgba[4 * fw * y:4 * (fw * y + w)] for y in range(h))
    rgba = rgba[:4 * w * h]
    return [rgba[c::4].translate(SIX) for c in range(3)], rgba[3::4]


def compare(gif, conv, hon, decoded, counts, faults, onepalette):
    """Counts each differing pixel of one file under its rule in counts;
    appends what no rule explains to faults."""
    w, h, n = conv.w, conv.h, conv.w * conv.h
    bg = background(gif)
    if decoded.error:
        faults.append(f"the browser: {decoded.error}")
        return
    if hon and len(hon.blocks) != len(conv.blocks):
        faults.append(f"{len(conv.blocks)} screens, signed GIF89a {len(hon.blocks)}")
        return
    if onepalette and any(b[:768] != conv.blocks[0][:768] for b in conv.blocks):
        k = next(k for k, b in enumerate(conv.blocks) if b[:768] != conv.blocks[0][:768])
        faults.append(f"--one-palette: screen {k + 1}'s palette block is not the first's")
        return
    if len(decoded.frames) != len(conv.blocks):
        faults.append(f"{len(conv.blocks)} screens, the browser {len(decoded.frames)} frames")
        return
    carried = 0
    before = None
    for k, frame in enumerate(decoded.frames):
        fw, fh = frame[0], frame[1]
        if fw < w or fh < h:
            faults.append(f"frame {k + 1} is {fw}x{fh}, the screen {w}x{h}")
            return
        if (fw, fh) != (w, h):
            if fw > max(w, conv.reach[0]) or fh > max(h, conv.reach[1]):
                faults.append(f"frame {k + 1} is {fw}x{fh}, grown past the images "
                              f"(they reach {conv.reach[0]}x{conv.reach[1]})")
                return
            counts["grown"] += 1
        planes, alpha = browserplanes(frame, w, h)
        if alpha.translate(bytes([0] + [1] * 254 + [0])).count(1):
            faults.append(f"frame {k + 1} has partly transparent pixels")
            return
        scr = Screen(conv.blocks[k], bg)
        clear = mask(alpha.translate(ISZERO))
        diff = differ(scr.planes[0], planes[0]) | differ(scr.planes[1], planes[1]) \
            | differ(scr.planes[2], planes[2]) | clear
        rest = diff & ~(clear & scr.isbg)
        counts["transparent"] += (diff & clear & scr.isbg).bit_count()
        if hon and rest:
            hs = Screen(hon.blocks[k], bg)
            hdiff = differ(hs.planes[0], planes[0]) | differ(hs.planes[1], planes[1]) \
                | differ(hs.planes[2], planes[2]) | clear
            hrest = hdiff & ~(clear & hs.isbg)
            counts["gif87a"] += (rest & ~hrest).bit_count()
            rest &= hrest
        if carried and rest:
            same = ~(differ(scr.planes[0], before[0].planes[0])
                     | differ(scr.planes[1], before[0].planes[1])
                     | differ(scr.planes[2], before[0].planes[2])
                     | differ(planes[0], before[1][0]) | differ(planes[1], before[1][1])
                     | differ(planes[2], before[1][2]) | differ(alpha, before[2]))
            carried &= rest & same
            rest &= ~carried
        else:
            carried = 0
        fresh = rest
        flagged = conv.nearest[k] if k < len(conv.nearest) else 0
        count = fresh.bit_count()
        bad = []
        if count > flagged:
            bad = positions(fresh, n, 1)
            faults.append(f"screen {k + 1}: {count} pixels differ, "
                          f"{flagged} flagged in a nearest colour")
        else:
            for p in positions(fresh, n, count):
                true = bg if alpha[p] == 0 else tuple(planes[c][p] for c in range(3))
                own = conv.own and Screen(conv.own[k], bg).colours
                if true in scr.colours and (not own or true in own):
                    bad.append(p)
                    faults.append(f"screen {k + 1}: a pixel counted as a nearest "
                                  f"colour whose colour the palette block has")
                    break
        for p in bad:
            x, y = p % w, p // w
            faults.append(f"    first at {x},{y}: the screen "
                          f"{tuple(scr.planes[c][p] for c in range(3))}, the browser "
                          f"{tuple(planes[c][p] for c in range(3))} alpha {alpha[p]} (6 bits)")
        counts["nearest"] += count + carried.bit_count()
        carried |= fresh
        before = (scr, planes, alpha)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--morvelt", required=True)
    ap.add_argument("--one-palette", action="store_true",
                    help="convert with --one-palette too, and check the common palette")
    ap.add_argument("--timeout", type=float, default=240)
    ap.add_argument("dirs", nargs="+")
    args = ap.parse_args()
    args.morvelt = os.path.abspath(args.morvelt)
    browser = browserframes.chromium()
    if not browser:
        print("browser test skipped: no chromium on PATH and no MORVELT_CHROMIUM setting "
              "(Debian package chromium)")
        return 77
    gifs = sorted(os.path.join(d, f) for top in args.dirs
                  for d, _, files in os.walk(top) for f in files if f.endswith(".gif"))
    if not gifs:
        print(f"no GIF files under {' '.join(args.dirs)}")
        return 1
    work = tempfile.mkdtemp(prefix="morvelt-browser.")
    try:
        return run(args, browser, gifs, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def convert(morvelt, gif, work, opts):
    """The file's conversion, and for a GIF87a stream the same stream signed
    GIF89a when that gives other screens (its graphic controls), or None."""
    conv = Converted(morvelt, gif, work, "p", opts)
    with open(gif, "rb") as f:
        data = f.read()
    if data[:6] != b"GIF87a":
        return conv, None
    with open(os.path.join(work, "h89.gif"), "wb") as f:
        f.write(b"GIF89a" + data[6:])
    hon = Converted(morvelt, os.path.join(work, "h89.gif"), work, "h89", opts)
    return conv, (None if hon.blocks == conv.blocks else hon)


def run(args, browser, gifs, work):
    top = os.path.commonpath([os.path.abspath(d) for d in args.dirs])
    if len(args.dirs) == 1:
        top = os.path.abspath(args.dirs[0])
    opts = ["--one-palette"] if args.one_palette else []
    convs = [convert(args.morvelt, gif, os.path.join(work, str(i)), opts)
             for i, gif in enumerate(gifs)]
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    version = subprocess.run([browser, "--version"], capture_output=True, text=True).stdout
    print(f"{browser}: {version.strip()}")
    decoded = browserframes.decode(browser, gifs, frames, args.timeout)
    totals = {r: 0 for r in RULES}
    screens = failed = 0
    report = []
    for gif, (conv, hon), d in zip(gifs, convs, decoded):
        name = os.path.relpath(os.path.abspath(gif), top)
        counts = {r: 0 for r in RULES}
        faults = []
        if conv.status != 0 or conv.err or not conv.blocks:
            faults.append(f"Morvelt exited with {conv.status}, {len(conv.blocks)} screens: "
                          f"{conv.err.strip()}")
        else:
            compare(gif, conv, hon, d, counts, faults, args.one_palette)
        screens += len(conv.blocks)
        for r in RULES:
            totals[r] += counts[r]
        shown = ", ".join(f"{r} {counts[r]}" for r in RULES if counts[r])
        print(f"{name}: {len(conv.blocks)} screens of {conv.w}x{conv.h}, {d.method}: "
              f"{'FAILED' if faults else shown or 'every pixel equal'}")
        failed += bool(faults)
        report += [f"UNEXPLAINED {name}: {f}" for f in faults]
    print(f"{len(gifs)} files, {screens} screens compared; differences by rule "
          f"(pixels; grown in frames): " + ", ".join(f"{r} {totals[r]}" for r in RULES))
    print("\n".join(report))
    print(f"{len(gifs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
