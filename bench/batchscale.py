#!/usr/bin/python3
"""How the time of one run grows with its number of names.

Makes folders of distinct GIF87a pictures named 1, 2, 3 ... (short names,
so that 100,000 of them fit the system's limit on a command line), 8x8
and 320x200 by default, and times Morvelt converting each folder in one
run (Morvelt -- 1 2 3 ... > /dev/null), the sizes interleaved round by
round.  Prints for each run the median wall time, the time per name and
its ratio to the per-name time of the smallest run of the same pictures:
a run whose checks do not grow with the names stays near 1.  With
--strace it also counts, under strace -c -f, the calls of the stat family
(stat, lstat, fstat, newfstatat, statx) per name.

  /usr/bin/python3 bench/batchscale.py --build build-rel [--rounds 5]
                   [--small 1000,10000,40000,100000] [--large 1000,10000]
                   [--strace] [--keep DIR]

The pictures are one picture made by ImageMagick's /usr/bin/convert
(a plasma quantised without dithering: 16 colours for the small one, 256
for the large), each copy with the picture's number written into the
first entries of its global colour table, so that every file and every
DAT file differs.  The DAT files are removed before every run, so that
each run makes new ones.  About 1.1 GB of disk for 10,000 large pictures.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

STATS = ("stat", "lstat", "fstat", "newfstatat", "statx", "fstatat64", "stat64", "lstat64", "fstat64")


def picture(folder, size, colours):
    path = os.path.join(folder, "base-%s.gif" % size)
    subprocess.run(["/usr/bin/convert", "-size", size, "-seed", "1", "plasma:fractal",
                    "+dither", "-colors", str(colours), "GIF87:" + path], check=True)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:6] != b"GIF87a" or not data[10] & 0x80:
        sys.exit("convert made no GIF87a with a global colour table")
    return data


def lay(folder, data, n):
    os.makedirs(folder, exist_ok=True)
    for i in range(1, n + 1):
        d = bytearray(data)
        d[13:17] = i.to_bytes(4, "little")
        with open(os.path.join(folder, "%d.gif" % i), "wb") as f:
            f.write(d)


def clean(folder, n):
    for i in range(1, n + 1):
        try:
            os.remove(os.path.join(folder, "%d.dat" % i))
        except FileNotFoundError:
            pass


def command(exe, n):
    return [exe, "--"] + [str(i) for i in range(1, n + 1)]


def argbytes(n):
    # The words and their pointers, as the kernel counts them.
    return sum(len(str(i)) + 1 + 8 for i in range(1, n + 1))


def timed(exe, folder, n):
    clean(folder, n)
    start = time.perf_counter()
    r = subprocess.run(command(exe, n), cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    t = time.perf_counter() - start
    if r.returncode != 0 or r.stderr:
        sys.exit("%s: status %d, %s" % (folder, r.returncode, r.stderr[:200]))
    return t


def statcalls(exe, folder, n):
    clean(folder, n)
    out = os.path.join(folder, "..", "strace-%d.txt" % n)
    subprocess.run(["strace", "-c", "-f", "-o", out] + command(exe, n), cwd=folder,
                   stdout=subprocess.DEVNULL, check=True)
    calls = {}
    with open(out) as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and words[-1] in STATS:
                calls[words[-1]] = int(words[3])
    return calls


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--small", default="1000,10000,40000,100000")
    ap.add_argument("--large", default="1000,10000")
    ap.add_argument("--strace", action="store_true")
    ap.add_argument("--keep", help="make the pictures here and leave them")
    a = ap.parse_args()
    exe = os.path.abspath(os.path.join(a.build, "Morvelt"))
    limit = os.sysconf("SC_ARG_MAX")
    root = a.keep or tempfile.mkdtemp(prefix="batchscale-")
    os.makedirs(root, exist_ok=True)
    kinds = []
    for name, size, colours, counts in (("8x8", "8x8", 16, a.small), ("320x200", "320x200", 256, a.large)):
        if not counts:
            continue
        data = picture(root, size, colours)
        for n in sorted(int(c) for c in counts.split(",")):
            if argbytes(n) + 100000 > limit:
                sys.exit("%d names do not fit the argument limit of %d bytes" % (n, limit))
            folder = os.path.join(root, "%s-%d" % (name, n))
            if not os.path.exists(os.path.join(folder, "%d.gif" % n)):
                lay(folder, data, n)
            kinds.append((name, n, folder))
    print("argument limit %d bytes; the largest run's names take %d" %
          (limit, max(argbytes(n) for _, n, _ in kinds)))
    times = {(k, n): [] for k, n, _ in kinds}
    for _ in range(a.rounds):
        for k, n, folder in kinds:
            times[(k, n)].append(timed(exe, folder, n))
    print("%-8s %7s %10s %12s %8s" % ("picture", "names", "median s", "ms per name", "ratio"))
    for k, n, folder in kinds:
        base = min(m for kk, m, _ in kinds if kk == k)
        per = statistics.median(times[(k, n)]) / n
        ref = statistics.median(times[(k, base)]) / base
        print("%-8s %7d %10.3f %12.4f %8.2f" %
              (k, n, statistics.median(times[(k, n)]), per * 1000, per / ref))
    if a.strace:
        print("\nstat-family calls under strace -c -f")
        for k, n, folder in kinds:
            calls = statcalls(exe, folder, n)
            total = sum(calls.values())
            print("%-8s %7d %8d  %.3f per name  %s" % (k, n, total, total / n,
                  ", ".join("%s %d" % c for c in sorted(calls.items()))))
    for k, n, folder in kinds:
        clean(folder, n)
    if not a.keep:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
