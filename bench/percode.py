#!/usr/bin/python3
"""Instructions that DELZW executes per LZW code, under callgrind, for
one or more builds on one or more pictures:

  /usr/bin/python3 bench/percode.py --build build [--build build-rel ...]
                   pic.gif ...

For every picture and build it runs the build's Morvelt under
valgrind --tool=callgrind --toggle-collect='DELZW*' (the decoder with the
handle layer's user-space code that it calls, not the kernel's), counts the
picture's codes with lzwcodes.py, and prints the instructions, the
instructions per code and the ratio to the first build.  Counts of
instructions do not depend on the machine's load."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def codes(path):
    r = subprocess.run([sys.executable, os.path.join(HERE, "lzwcodes.py"), path],
                       capture_output=True, text=True, check=True)
    return int(r.stdout.split()[-1])


def instructions(exe, gif, work):
    base = os.path.join(work, "pic")
    if os.path.lexists(base + ".gif"):
        os.remove(base + ".gif")
    os.symlink(os.path.abspath(gif), base + ".gif")
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=DELZW*",
                    f"--callgrind-out-file={out}", exe, "pic"],
                   cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    with open(out) as f:
        for line in f:
            m = re.match(r"(?:summary|totals): (\d+)", line)
            if m:
                return int(m.group(1))
    sys.exit(f"percode.py: no totals in {out}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, action="append",
                    help="build folder with Morvelt; may be given more than once")
    ap.add_argument("pictures", nargs="+")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="morvelt-percode.")
    try:
        width = max(len(os.path.basename(b.rstrip("/"))) for b in args.build)
        for gif in args.pictures:
            n = codes(gif)
            print(f"\n{os.path.basename(gif)}: {n} codes")
            print(f"  {'build':{width}} {'instructions':>14} {'per code':>9} "
                  f"{'vs first':>9}")
            first = None
            for b in args.build:
                ir = instructions(os.path.join(os.path.abspath(b), "Morvelt"),
                                  gif, work)
                first = first or ir
                print(f"  {os.path.basename(b.rstrip('/')):{width}} {ir:14,d} "
                      f"{ir / n:9.1f} {ir / first:9.3f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
