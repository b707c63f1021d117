#!/usr/bin/python3
"""--screens against the plain conversion of the same file and a giflib
compositor, in one run.

Makes five pictures with ImageMagick's /usr/bin/convert:

  opaque       a 4000x3000 plasma of 256 colours, one full-screen,
               non-interlaced image without transparency (GIF87a)
  interlaced   the same picture, interlaced (GIF87a)
  animation    a 1600x1200 animation of five frames that ImageMagick's
               -layers Optimize cuts down to what changed, with a
               transparent index (GIF89a)
  local        a 4000x3000 screen: a whole plasma and three smaller ones
               placed on it, each image with a local colour map (GIF89a)
  sprites      a 320x200 animation of 60 frames: a whole plasma, then two
               sprites (a ball and a box beside it) that move across it,
               which -layers Optimize cuts to the small rectangles that
               changed, with a transparent index (GIF89a)

Then it runs, interleaved round by round in a shuffled order, `Morvelt p`,
`Morvelt --screens p`, `Morvelt --screens --one-palette p` (all with
--gif89a for the GIF89a pictures) and
bench/giflib_screens (giflib's DGifSlurp and a compositor that writes the
same screens), and prints each one's median wall time, the ratios of
--screens to the plain conversion and to the giflib compositor and of
--one-palette to --screens alone, and the
peak resident set sizes (GNU time -v).  Outputs are removed before every
run, so each writes a new file.  The DAT file of --screens must be 768 +
W x H bytes of the picture's screen for every image, and the giflib
compositor's must hold the same bytes.

  /usr/bin/python3 bench/screens.py --build build [--rounds 11]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import CONVERT, peak_rss_kib, run, same  # noqa: E402

PLASMA = ["-seed", "1", "-size", "4000x3000", "plasma:fractal", "-colors", "256"]

# name, screen size, images, convert arguments.
PICTURES = [
    ("opaque", (4000, 3000), 1, PLASMA + ["-interlace", "none", "GIF87:{}"]),
    ("interlaced", (4000, 3000), 1, PLASMA + ["-interlace", "GIF", "GIF87:{}"]),
    ("animation", (1600, 1200), 5,
     ["-delay", "10", "-seed", "2", "-size", "1600x1200", "plasma:fractal", "-colors", "200"]
     + [a for i in range(4) for a in
        ("(", "-clone", str(i), "-fill", ["red", "lime", "yellow", "white"][i],
         "-draw", f"circle {300 + 300 * i},{400 + 150 * i} {300 + 300 * i},{250 + 150 * i}", ")")]
     + ["-layers", "Optimize", "-loop", "0", "GIF:{}"]),
    ("local", (4000, 3000), 4,
     PLASMA + [a for i, (x, y) in enumerate(((300, 200), (1800, 900), (2600, 2000)))
               for a in ("(", "-seed", str(3 + i), "-size", "1200x900", "plasma:fractal",
                         "-colors", "256", "-repage", f"+{x}+{y}", ")")]
     + ["-repage", "4000x3000", "GIF:{}"]),
    ("sprites", (320, 200), 60,
     ["-delay", "4", "-seed", "4", "-size", "320x200", "plasma:fractal", "-colors", "128"]
     + [a for i in range(1, 60) for a in
        ("(", "-clone", "0",
         "-fill", "yellow", "-draw", f"circle {30 + 4 * i},{50 + (i * 5) % 90} "
                                     f"{30 + 4 * i},{38 + (i * 5) % 90}",
         "-fill", "magenta", "-draw", f"rectangle {10 + 4 * i},{70 + (i * 5) % 90} "
                                      f"{26 + 4 * i},{86 + (i * 5) % 90}", ")")]
     + ["-layers", "Optimize", "-loop", "0", "GIF:{}"]),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="build folder with Morvelt")
    ap.add_argument("--rounds", type=int, default=11)
    args = ap.parse_args()
    morvelt = os.path.join(os.path.abspath(args.build), "Morvelt")
    compositor = os.path.join(os.path.abspath(args.build), "bench", "giflib_screens")
    for program in (morvelt, compositor):
        if not os.access(program, os.X_OK):
            sys.exit(f"screens.py: {program} not built (configure with -DMORVELT_BENCH=ON)")
    work = tempfile.mkdtemp(prefix="morvelt-screens.")
    try:
        runs = []
        for name, (w, h), images, make in PICTURES:
            gif = os.path.join(work, name + ".gif")
            subprocess.run([CONVERT] + [a.format(gif) for a in make], check=True)
            with open(gif, "rb") as f:
                v89 = f.read(6) == b"GIF89a"
            base = ["--gif89a"] if v89 else []
            os.symlink(name + ".gif", os.path.join(work, name + "-s.gif"))
            runs.append((name, "plain", [morvelt] + base + [name], name + ".dat"))
            runs.append((name, "screens", [morvelt, "--screens"] + base + [name + "-s"],
                         name + "-s.dat"))
            os.symlink(name + ".gif", os.path.join(work, name + "-o.gif"))
            runs.append((name, "one", [morvelt, "--screens", "--one-palette"] + base + [name + "-o"],
                         name + "-o.dat"))
            runs.append((name, "giflib", [compositor, name + ".gif", name + "-g.dat"],
                         name + "-g.dat"))
        times = {(r[0], r[1]): [] for r in runs}
        rng = random.Random(1)
        for _ in range(args.rounds):
            order = list(runs)
            rng.shuffle(order)
            for name, kind, cmd, out in order:
                times[(name, kind)].append(run(cmd, out, work, False))
        print(f"medians of {args.rounds} interleaved rounds, ms; screens/plain and "
              "screens/giflib = --screens over the plain conversion and over the giflib "
              "compositor; one = --screens --one-palette, o/s = it over --screens; "
              "peak RSS in KiB")
        print(f"  {'picture':11} {'plain':>7} {'screens':>8} {'giflib':>7} {'s/plain':>8} "
              f"{'s/giflib':>9} {'one':>7} {'o/s':>5} {'RSS plain':>10} {'screens':>8} "
              f"{'one':>7} {'giflib':>7}  DAT file")
        for name, (w, h), images, _ in PICTURES:
            med = {kind: statistics.median(times[(name, kind)])
                   for kind in ("plain", "screens", "one", "giflib")}
            rss = {}
            for _, kind, cmd, _ in (r for r in runs if r[0] == name):
                rss[kind] = max(peak_rss_kib(cmd, work) for _ in range(3))
            dat = os.path.join(work, name + "-s.dat")
            size = os.path.getsize(dat)
            want = images * (768 + w * h)
            note = f"{size} bytes" + ("" if size == want else f", NOT {want}")
            note += ", giflib's " + ("the same" if same(dat, os.path.join(work, name + "-g.dat"))
                                     else "NOT the same")
            one = os.path.join(work, name + "-o.dat")
            note += ", one palette's " + ("the same" if same(dat, one) else "rewritten")
            print(f"  {name:11} {med['plain'] * 1e3:7.1f} {med['screens'] * 1e3:8.1f} "
                  f"{med['giflib'] * 1e3:7.1f} {med['screens'] / med['plain']:8.2f} "
                  f"{med['screens'] / med['giflib']:9.2f} {med['one'] * 1e3:7.1f} "
                  f"{med['one'] / med['screens']:5.2f} {rss['plain']:10d} "
                  f"{rss['screens']:8d} {rss['one']:7d} {rss['giflib']:7d}  {note}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
