#!/usr/bin/python3
"""Whole-process comparison of Morvelt with the programs a user would
otherwise reach for, on pictures made at run time.

For every picture size the script makes two GIF87a pictures with
ImageMagick's /usr/bin/convert: a plasma fractal quantised to 256 colours
with dithering (the kind a photograph gives) and the same without dithering
(flat areas).  Two pictures of their own size join them: solid shapes
(4000x3000, white with a few large filled rectangles and circles, 16
colours) and pixel art (a 320x200 16-colour plasma scaled 8x with
-filter point, 2560x1600), the flat-colour art whose long strings the
plasmas do not have.  Then it runs, interleaved round by round in a shuffled order,

  Morvelt       converts fn.gif to fn.dat
  Morvelt --preview  the same, and writes the PNG picture fn.preview.png
  giflib        bench/giflib_dat: giflib's decoder, writing the same DAT file
  giftopnm      netpbm, GIF to PPM (where installed)
  Pillow        a one-liner with /usr/bin/python3 writing the same DAT file
                (where Pillow is installed)

and prints for each the median wall time, how many times as long it takes
as Morvelt, and its peak resident memory from GNU time's -v.  Outputs are
removed before every run, so that each program writes a new file.  The DAT files
of giflib and Pillow are compared with Morvelt's, so the figures are known
to be for the same work.

  /usr/bin/python3 bench/compare.py --build build [--rounds 11]
                   [--sizes 4000x3000,320x200] [--no-fixed] [--truncate]

With --batch N it makes N different 320x200 GIF87a pictures and times,
interleaved round by round, Morvelt converting all of them in one run
(Morvelt -- p0000 p0001 ...) against one process for each picture, by
Morvelt (xargs -n1 Morvelt) and by bench/giflib_dat, with each one's peak
resident memory, and the one run's cost per picture against the decoder's
own in-memory time for such a picture (bench/delzw_bench, when built):

  /usr/bin/python3 bench/compare.py --build build --batch 1000 [--rounds 5]

Given --build more than once, it times the Morvelt of each build instead,
side by side in the same interleaved rounds (compilers, build types, or
the code before and after a change), and prints each build's median, its
ratio to the fastest build on that picture and to the first build named,
and whether its DAT bytes equal the first build's.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"
TIME = "/usr/bin/time"
PYTHON = "/usr/bin/python3"

KINDS = [
    ("dithered", ["plasma:fractal", "-colors", "256"]),
    ("flat", ["plasma:fractal", "+dither", "-colors", "256"]),
]

# Pictures of a fixed size: name (with the size made), -size, convert
# arguments.
FIXED = [
    ("shapes-4000x3000", "4000x3000",
     ["xc:white",
      "-fill", "#c03020", "-draw", "rectangle 300,250 1900,1400",
      "-fill", "#2040b0", "-draw", "circle 2900,1000 2900,250",
      "-fill", "#20a040", "-draw", "rectangle 1200,1700 3700,2750",
      "-fill", "#e0c020", "-draw", "circle 900,2200 900,1500",
      "-fill", "#602080", "-draw", "circle 2400,1900 2400,1500",
      "+dither", "-colors", "16"]),
    ("pixelart-2560x1600", "320x200",
     ["plasma:fractal", "+dither", "-colors", "16",
      "-filter", "point", "-resize", "800%"]),
]

# Decode, then write the palette block (global colour table >> 2, zero
# filled to 768 bytes) and the indices, as the converter does.
PILLOW = (
    "import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
    "p=bytes(c>>2 for c in (im.getpalette() or [])[:768]).ljust(768,b'\\0');"
    "open(sys.argv[2],'wb').write(p+im.tobytes())"
)


def have_pillow():
    if not os.access(PYTHON, os.X_OK):
        return False
    r = subprocess.run([PYTHON, "-c", "import PIL"], capture_output=True)
    return r.returncode == 0


def programs(build):
    """(name, command maker, output file maker) for every program present."""
    morvelt = os.path.join(build, "Morvelt")
    giflib = os.path.join(build, "bench", "giflib_dat")
    progs = [
        ("Morvelt", lambda base: [morvelt, base], lambda base: base + ".dat"),
        # What --preview adds: the PNG picture of each image, made from the
        # DAT file read back.
        ("--preview", lambda base: [morvelt, "--preview", base],
         lambda base: (base + ".dat", base + ".preview.png")),
        ("giflib", lambda base: [giflib, base + ".gif", base + ".giflib.dat"],
         lambda base: base + ".giflib.dat"),
    ]
    giftopnm = shutil.which("giftopnm")
    if giftopnm:
        progs.append(("giftopnm",
                      lambda base: ["sh", "-c", 'exec "$0" "$1" > "$2"',
                                    giftopnm, base + ".gif", base + ".ppm"],
                      lambda base: base + ".ppm"))
    if have_pillow():
        progs.append(("Pillow",
                      lambda base: [PYTHON, "-c", PILLOW, base + ".gif",
                                    base + ".pil.dat"],
                      lambda base: base + ".pil.dat"))
    for name, cmd, _ in progs[:3]:
        exe = cmd("x")[0]
        if not os.access(exe, os.X_OK):
            sys.exit(f"compare.py: {exe} not built (configure with -DMORVELT_BENCH=ON)")
    return progs


def builds(folders):
    """(name, command maker, output file maker) for the Morvelt of every
    build folder; each writes a DAT file of its own name."""
    progs = []
    for i, folder in enumerate(folders):
        exe = os.path.join(folder, "Morvelt")
        if not os.access(exe, os.X_OK):
            sys.exit(f"compare.py: {exe} not built")
        # The converter names its output after its argument, so every build
        # converts a link of its own to the picture.
        tag = f"b{i}"
        progs.append((os.path.basename(folder.rstrip("/")),
                      lambda base, exe=exe, tag=tag: [exe, f"{base}.{tag}"],
                      lambda base, tag=tag: f"{base}.{tag}.dat"))
    return progs


def run(cmd, out, cwd, truncate):
    # Every run writes a new file, as when a picture is converted for the
    # first time: an old output of the same name would have to be truncated
    # first, and right after the previous round its pages may still be
    # under writeback, which the truncation waits for.  --truncate keeps
    # the old outputs to measure that case.
    if not truncate:
        for o in out if isinstance(out, tuple) else (out,):
            try:
                os.remove(os.path.join(cwd, o))
            except FileNotFoundError:
                pass
    t0 = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    t1 = time.perf_counter()
    if r.returncode != 0:
        sys.exit(f"compare.py: {' '.join(cmd)} failed with status {r.returncode}")
    return t1 - t0


def peak_rss_kib(cmd, cwd):
    r = subprocess.run([TIME, "-v"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    for line in r.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return -1


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 20)
            y = fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def report_builds(work, pictures, progs, times, args):
    """One table: every build's median per picture, its ratio to the
    fastest build on that picture and to the first build."""
    print(f"medians of {args.rounds} interleaved rounds; "
          "vs fastest = time / the fastest build's time on that picture; "
          "vs first = time / the first build's time; "
          + ("outputs truncated" if args.truncate else "new output files"))
    width = max(len(p[0]) for p in progs)
    for base in pictures:
        size = os.path.getsize(os.path.join(work, base + ".gif"))
        print(f"\n{base}.gif ({size} bytes)")
        print(f"  {'build':{width}} {'median ms':>10} {'vs fastest':>11} "
              f"{'vs first':>9}  output")
        meds = {p[0]: statistics.median(times[(base, p[0])]) for p in progs}
        best = min(meds.values())
        first = meds[progs[0][0]]
        ref = os.path.join(work, progs[0][2](base))
        for name, _, out in progs:
            note = ("DAT" if name == progs[0][0] else
                    "same DAT bytes" if same(ref, os.path.join(work, out(base)))
                    else "DAT bytes DIFFER")
            print(f"  {name:{width}} {meds[name] * 1e3:10.1f} "
                  f"{meds[name] / best:11.2f} {meds[name] / first:9.2f}  {note}")


# Pictures for --batch: variants of a few plasmas, each cyclically shifted
# by its own number of rows and columns, written by Pillow (GIF87a: no
# extension is needed).
BATCH_PICTURES = (
    "import sys;from PIL import Image,ImageChops\n"
    "n=int(sys.argv[1]);bases=[Image.open(f) for f in sys.argv[2:]]\n"
    "for i in range(n):\n"
    "    b=bases[i%len(bases)]\n"
    "    ImageChops.offset(b,(i*37)%320,(i*11)%200).save('p%04d.gif'%i)\n"
)


def decoder_ms(build):
    """The decoder's own median time for one 320x200 picture, in ms, from
    bench/delzw_bench: {kind: ms}, or {} when it is not built."""
    exe = os.path.join(build, "bench", "delzw_bench")
    if not os.access(exe, os.X_OK):
        return {}
    r = subprocess.run([exe, "--size=320x200", "--rounds=5",
                        "--benchmark_filter=dithered|flat"],
                       capture_output=True, text=True)
    out = {}
    for line in r.stdout.splitlines():
        words = line.split()
        # The table's rows: picture, DELZW's rate in Mpixel/s, ...
        if len(words) >= 2 and words[0] in ("dithered", "flat"):
            try:
                out[words[0]] = 64000 / (float(words[1]) * 1e6) * 1e3
            except ValueError:
                pass
    return out


def batch(args, build):
    morvelt = os.path.join(build, "Morvelt")
    giflib = os.path.join(build, "bench", "giflib_dat")
    for exe in (morvelt, giflib):
        if not os.access(exe, os.X_OK):
            sys.exit(f"compare.py: {exe} not built (configure with -DMORVELT_BENCH=ON)")
    n = args.batch
    work = tempfile.mkdtemp(prefix="morvelt-batch.")
    try:
        bases = []
        for seed in range(1, 5):
            for kind, opts in KINDS:
                f = os.path.join(work, f"base-{kind}-{seed}.gif")
                subprocess.run([CONVERT, "-seed", str(seed), "-size", "320x200"] + opts +
                               ["GIF87:" + f], check=True)
                bases.append(f)
        subprocess.run([PYTHON, "-c", BATCH_PICTURES, str(n)] + bases, cwd=work, check=True)
        names = [f"p{i:04d}" for i in range(n)]
        with open(os.path.join(work, "p0000.gif"), "rb") as f:
            if f.read(6) != b"GIF87a":
                sys.exit("compare.py: the batch pictures are not GIF87a")
        listing = os.path.join(work, "names")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        pairs = os.path.join(work, "pairs")
        with open(pairs, "w") as f:
            f.write("".join(f"{b}.gif {b}.giflib.dat\n" for b in names))
        progs = [
            ("Morvelt, one run", [morvelt, "--"] + names),
            ("Morvelt, a run each", ["sh", "-c", f'xargs -n1 "$0" < names', morvelt]),
            ("giflib, a run each", ["sh", "-c", f'xargs -n2 "$0" < pairs', giflib]),
        ]
        outs = tuple(b + ".dat" for b in names) + tuple(b + ".giflib.dat" for b in names)
        times = {p[0]: [] for p in progs}
        rng = random.Random(1)
        for _ in range(args.rounds):
            order = list(progs)
            rng.shuffle(order)
            for name, cmd in order:
                times[name].append(run(cmd, outs, work, False))
        # The one run wrote what the runs of each picture write.
        subprocess.run(progs[0][1], cwd=work, stdout=subprocess.DEVNULL, check=True)
        subprocess.run(progs[2][1], cwd=work, stdout=subprocess.DEVNULL, check=True)
        for b in names[:: max(1, n // 50)]:
            if not same(os.path.join(work, b + ".dat"), os.path.join(work, b + ".giflib.dat")):
                sys.exit(f"compare.py: {b}.dat differs from giflib's")
        one = [morvelt, "p0000"]
        print(f"{n} different 320x200 pictures; medians of {args.rounds} interleaved rounds")
        print(f"  {'':22} {'median ms':>10} {'per picture ms':>15} {'vs one run':>11} "
              f"{'peak RSS KiB':>13}")
        mine = statistics.median(times[progs[0][0]])
        for name, cmd in progs:
            med = statistics.median(times[name])
            rss = max(peak_rss_kib(cmd, work) for _ in range(3))
            print(f"  {name:22} {med * 1e3:10.1f} {med * 1e3 / n:15.3f} {med / mine:11.2f} "
                  f"{rss:13d}")
        rss1 = max(peak_rss_kib(one, work) for _ in range(3))
        rssn = max(peak_rss_kib(progs[0][1], work) for _ in range(3))
        print(f"  peak RSS of one picture's run: {rss1} KiB; of the {n}-picture run: "
              f"{rssn} KiB ({rssn / rss1:.2f}x)")
        fastest = min(statistics.median(times[p[0]]) for p in progs[1:])
        print(f"  the one run is {fastest / mine:.1f}x faster than the fastest run-each")
        dec = decoder_ms(build)
        for kind, ms in sorted(dec.items()):
            print(f"  the decoder alone, in memory, on a {kind} 320x200 picture: {ms:.3f} ms"
                  f" ({mine * 1e3 / n / ms:.1f}x of it per picture in the one run)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, action="append",
                    help="build folder with Morvelt; given more than once, "
                         "the builds are timed against each other")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--sizes", default="4000x3000,320x200")
    ap.add_argument("--no-fixed", action="store_true",
                    help="leave out the shapes and the pixel art")
    ap.add_argument("--truncate", action="store_true",
                    help="leave the outputs of the previous round in place")
    ap.add_argument("--batch", type=int, default=0,
                    help="time N pictures in one run against a run each")
    args = ap.parse_args()
    if args.batch:
        batch(args, os.path.abspath(args.build[0]))
        return

    folders = [os.path.abspath(b) for b in args.build]
    several = len(folders) > 1
    progs = builds(folders) if several else programs(folders[0])
    work = tempfile.mkdtemp(prefix="morvelt-compare.")
    try:
        pictures = []
        for size in args.sizes.split(","):
            for kind, opts in KINDS:
                base = f"{kind}-{size}"
                subprocess.run([CONVERT, "-seed", "1", "-size", size] + opts +
                               ["GIF87:" + os.path.join(work, base + ".gif")],
                               check=True)
                pictures.append(base)
        for base, size, opts in ([] if args.no_fixed else FIXED):
            subprocess.run([CONVERT, "-seed", "1", "-size", size] + opts +
                           ["GIF87:" + os.path.join(work, base + ".gif")],
                           check=True)
            pictures.append(base)
        if several:
            for base in pictures:
                for i in range(len(folders)):
                    os.symlink(base + ".gif",
                               os.path.join(work, f"{base}.b{i}.gif"))

        times = {(b, p[0]): [] for b in pictures for p in progs}
        rng = random.Random(1)
        for _ in range(args.rounds):
            for base in pictures:
                order = list(progs)
                rng.shuffle(order)
                for name, cmd, out in order:
                    times[(base, name)].append(
                        run(cmd(base), out(base), work, args.truncate))

        if several:
            report_builds(work, pictures, progs, times, args)
            return
        print(f"medians of {args.rounds} interleaved rounds; "
          "ratio = time / Morvelt's time; "
          + ("outputs truncated" if args.truncate else "new output files"))
        for base in pictures:
            size = os.path.getsize(os.path.join(work, base + ".gif"))
            print(f"\n{base}.gif ({size} bytes)")
            print(f"  {'program':10} {'median ms':>10} {'ratio':>7} "
                  f"{'peak RSS KiB':>13}  output")
            mine = statistics.median(times[(base, "Morvelt")])
            ref = os.path.join(work, base + ".dat")
            for name, cmd, out in progs:
                med = statistics.median(times[(base, name)])
                rss = max(peak_rss_kib(cmd(base), work) for _ in range(3))
                o = out(base)
                if isinstance(o, tuple):
                    note = "DAT and PNG"
                elif o.endswith(".ppm"):
                    note = "PPM"
                elif name == "Morvelt":
                    note = "DAT"
                else:
                    note = ("same DAT bytes" if same(ref, os.path.join(work, o))
                            else "DAT bytes DIFFER")
                print(f"  {name:10} {med * 1e3:10.1f} {med / mine:7.2f} "
                      f"{rss:13d}  {note}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
