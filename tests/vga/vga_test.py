#!/usr/bin/python3
"""The whole chain on an emulated VGA.

GIF87a pictures are made here, and one GIF89a picture as ImageMagick writes
it by default (converted with --gif89a, its transparent index kept as the
index) and a GIF89a animation of partial frames as Pillow writes it
(converted with --screens, each frame the whole screen shown), converted by
the built Morvelt, and each DAT
file is shown by the DOS viewer in DOSBox, which runs under a private Xvfb
server.  DOSBox's own screenshot of the emulated frame (Ctrl+F5, sent with
xdotool) is compared pixel by pixel with the GIF's colours as the VGA shows
them: each 8-bit component of the GIF's colour table becomes the DAC's 6-bit
value (shifted right by 2), which the emulated DAC expands to 8 bits again.
Zero differing pixels is the only pass.  The same screenshots are compared
with the pictures that Morvelt --preview writes: they must be identical,
pixel for pixel.

    vga_test.py pictures  the pictures must show exactly, as in the previews
    vga_test.py broken    DAT files broken on purpose must not
    vga_test.py errors    the viewer's error levels and messages
    vga_test.py play      an animation played beside its timing file

The test build of the viewer creates SHOWNnn.FLG once picture nn is in video
memory; only then is the screenshot key sent, and again if DOSBox has not
written the screenshot within a short time.  DOSBox exits with status 0 even
when it fails, so a run is judged by the flag files, the error level that the
batch file writes, and the PNG files, which are read after DOSBox has ended.
Every wait is bounded, and only the processes started here are stopped, by
their ids.
"""

import argparse
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

# The flat scenes of the --screens pictures (tests/screens/pictures.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screens"))
from pictures import scene  # noqa: E402

W, H = 320, 200
PALSIZE = 768
IMGSIZE = PALSIZE + W * H

# How long each step may take, in seconds: generous, for a busy machine.
XVFB_START = 15
WINDOW_WAIT = 15
PICTURE_WAIT = 20
SHOT_WAIT = 2.0
SHOT_TRIES = 4
KEY_TRIES = 4
EXIT_WAIT = 20


def dac_expand(v):
    """The 8-bit value that DOSBox's emulated DAC shows for 6-bit value v:
    the 6 bits followed by their own top 2 bits, so 0 stays 0 and 63 becomes
    255 (measured on this machine with the `levels` picture)."""
    return (v << 2) | (v >> 4)


def screen_colour(rgb):
    """A GIF colour table entry as the VGA shows it after conversion."""
    return tuple(dac_expand(c >> 2) for c in rgb)


# --------------------------------------------------------------------------
# GIF87a pictures, written here with a plain LZW encoder.  What they hold is
# taken from Pillow's decoding of the files, not from the encoder's input.

def lzw_encode(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    width, next_code, table = min_size + 1, end + 1, {}

    def emit(code):
        nonlocal acc, nbits, width
        # The decoder adds its table entries one code later than the
        # encoder, so it widens its codes when the encoder's next free code
        # is one past a power of two.
        while next_code - 1 >= (1 << width) and width < 12:
            width += 1
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        if (prefix, k) in table:
            prefix = table[(prefix, k)]
            continue
        emit(prefix)
        if next_code < 4096:
            table[(prefix, k)] = next_code
            next_code += 1
        else:
            emit(clear)
            table, next_code, width = {}, end + 1, min_size + 1
        prefix = k
    emit(prefix)
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif87a(path, palette, images):
    """A GIF87a file with a 256-entry global colour table and full-screen
    images (lists of W*H indices), no extensions."""
    assert len(palette) == PALSIZE
    data = bytearray(b"GIF87a")
    data += W.to_bytes(2, "little") + H.to_bytes(2, "little")
    data += bytes([0xF7, 0, 0]) + bytes(palette)
    for indices in images:
        data += b"," + bytes(4) + W.to_bytes(2, "little") + H.to_bytes(2, "little")
        data += b"\x00\x08"
        lzw = lzw_encode(indices, 8)
        for i in range(0, len(lzw), 255):
            chunk = lzw[i:i + 255]
            data += bytes([len(chunk)]) + chunk
        data += b"\x00"
    data += b";"
    with open(path, "wb") as f:
        f.write(data)


def plasma():
    palette = []
    for i in range(256):
        a = 2 * math.pi * i / 256
        palette += [int(127.5 + 127.4 * math.sin(a)),
                    int(127.5 + 127.4 * math.sin(a + 2.1)),
                    int(127.5 + 127.4 * math.sin(a + 4.2))]
    pixels = []
    for y in range(H):
        for x in range(W):
            v = (math.sin(x / 17.0) + math.sin(y / 11.0)
                 + math.sin((x + y) / 23.0) + math.sin(math.hypot(x - 160, y - 100) / 9.0))
            pixels.append(int((v + 4) * 32) & 0xFF)
    return palette, [pixels]


def gradient():
    # A grey ramp of every 8-bit value, spread over the diagonal.
    palette = [c for i in range(256) for c in (i, i, i)]
    pixels = [(x + y) * 255 // (W - 1 + H - 1) for y in range(H) for x in range(W)]
    return palette, [pixels]


def levels():
    # Every 6-bit level of red, green and blue (64 levels, each 4 times),
    # every GIF byte with non-zero low 2 bits, so that the shift is seen.
    palette = []
    for i in range(256):
        low = i // 64
        palette += [((i % 64) << 2) | (1 + low % 3),
                    (((i * 7 + 3) % 64) << 2) | (1 + (low + 1) % 3),
                    (((i * 13 + 5) % 64) << 2) | (1 + (low + 2) % 3)]
    # A 16 x 16 grid of squares, one for each entry.
    pixels = [(x * 16 // W) + 16 * (y * 16 // H) for y in range(H) for x in range(W)]
    return palette, [pixels]


def two_images():
    seed = 12345
    palette = []
    for _ in range(PALSIZE):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        palette.append(seed >> 23)
    stripes = [((x + 2 * y) // 5) & 0xFF for y in range(H) for x in range(W)]
    rings = [int(math.hypot(x - 100, y - 120) * 3) & 0xFF for y in range(H) for x in range(W)]
    return palette, [stripes, rings]


MADE_PICTURES = {"plasma": plasma, "gradient": gradient,
                 "levels": levels, "twoimage": two_images}


def screens_animation(path):
    """A GIF89a animation as Pillow writes it, converted with --screens:
    after a whole first frame, frames that Pillow cuts down to what changed,
    each with a colour map of its own (the same colours in another order,
    and one of its own for a square that moves), with a transparent index,
    kept (disposal 1) or taken away again (disposal 3).  Pillow composes
    them as the converter's rules do: the first frame covers the screen,
    and no frame is restored to the background."""
    frames = [scene(W, H, i, 16) for i in range(4)]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100, loop=0,
                   transparency=0, disposal=[1, 3, 1, 1], interlace=True)
    with Image.open(path) as im:
        count, partial = im.n_frames, 0
        for n in range(1, count):
            im.seek(n)
            partial += im.tile[0][1] != (0, 0, W, H)
    if count != 4 or partial == 0:
        raise SystemExit(f"{path}: not an animation of partial frames")


def gif_frames(path):
    """The GIF's images as Pillow decodes them, each a list of RGB colours."""
    frames = []
    with Image.open(path) as im:
        for n in range(getattr(im, "n_frames", 1)):
            im.seek(n)
            frame = im.convert("RGB")
            if frame.size != (W, H):
                raise SystemExit(f"{path}: image {n + 1} is {frame.size}, not 320x200")
            frames.append(list(frame.getdata()))
    return frames


# --------------------------------------------------------------------------
# The converter.

def convert(morvelt, gif, preview=False, timing=False):
    base = gif[:-len(".gif")]
    with open(gif, "rb") as f:
        gif89a = f.read(6) == b"GIF89a"
    # An animation named "screens" becomes the screens a viewer shows; one
    # named "screensone" has one palette block for all of them.
    screens = os.path.basename(base).startswith("screens")
    one = os.path.basename(base).startswith("screensone")
    options = ((["--preview"] if preview else []) + (["--gif89a"] if gif89a else [])
               + (["--screens"] if screens else []) + (["--one-palette"] if one else [])
               + (["--timing"] if timing else []))
    run = subprocess.run([morvelt, *options, os.path.basename(base)],
                         cwd=os.path.dirname(gif), capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or "File properly terminated" not in run.stdout \
            or "!" in run.stdout:
        raise SystemExit(f"Morvelt failed on {gif}:\n{run.stdout}{run.stderr}")
    with open(base + ".dat", "rb") as f:
        return f.read()


# --------------------------------------------------------------------------
# Xvfb and DOSBox.

class Display:
    """A private Xvfb server.  -noreset keeps it from resetting when a client
    (such as a probe of the server) disconnects, which would break the
    connection DOSBox holds."""

    def __init__(self):
        rd, wr = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wr), "-screen", "0", "800x600x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(wr,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        number = b""
        deadline = time.monotonic() + XVFB_START
        os.set_blocking(rd, False)
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                os.close(rd)
                self.close()
                raise SystemExit("Xvfb did not start")
            try:
                part = os.read(rd, 16)
            except BlockingIOError:
                part = None
            if part == b"":
                os.close(rd)
                self.close()
                raise SystemExit("Xvfb did not start")
            if part:
                number += part
            else:
                time.sleep(0.02)
        os.close(rd)
        self.name = ":" + number.decode().strip()

    def close(self):
        stop(self.proc)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


def wait_for(test, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(step)
    return test()


CONFIG = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "{folder}"
c:
call RUN.BAT
exit
"""

# Each command's output goes to OUTn.TXT, its error level to ELn.TXT
# (0 to 3, or 4 for anything higher).
BATCH_STEP = """\
{command} > OUT{n}.TXT
if errorlevel 4 goto e{n}_4
if errorlevel 3 goto e{n}_3
if errorlevel 2 goto e{n}_2
if errorlevel 1 goto e{n}_1
echo 0> EL{n}.TXT
goto done{n}
:e{n}_4
echo 4> EL{n}.TXT
goto done{n}
:e{n}_3
echo 3> EL{n}.TXT
goto done{n}
:e{n}_2
echo 2> EL{n}.TXT
goto done{n}
:e{n}_1
echo 1> EL{n}.TXT
:done{n}
"""


class Session:
    """One DOSBox run in a folder of its own that becomes drive C:."""

    def __init__(self, display, root, label, files, commands):
        self.display = display
        self.folder = tempfile.mkdtemp(prefix=label + ".", dir=root)
        self.captures = os.path.join(self.folder, "captures")
        os.mkdir(self.captures)
        os.mkdir(os.path.join(self.folder, "home"))
        for name, content in files.items():
            if isinstance(content, bytes):
                with open(os.path.join(self.folder, name), "wb") as f:
                    f.write(content)
            else:
                shutil.copyfile(content, os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "dosbox.conf"), "w") as f:
            f.write(CONFIG.format(captures=self.captures, folder=self.folder))
        with open(os.path.join(self.folder, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("@echo off\n")
            for n, command in enumerate(commands, 1):
                f.write(BATCH_STEP.format(command=command, n=n))
        self.commands = len(commands)
        self.proc = None
        self.window = None
        self.problems = []

    def start(self):
        env = dict(os.environ, DISPLAY=self.display.name, SDL_VIDEODRIVER="x11",
                   SDL_AUDIODRIVER="dummy", HOME=os.path.join(self.folder, "home"))
        env.pop("XAUTHORITY", None)
        self.log = open(os.path.join(self.folder, "dosbox.log"), "w")
        self.proc = subprocess.Popen(
            ["dosbox", "-conf", os.path.join(self.folder, "dosbox.conf"), "-noconsole"],
            cwd=self.folder, env=env, stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        try:
            run = subprocess.run(["xdotool", *args], env=env, capture_output=True,
                                 text=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return run.stdout if run.returncode == 0 else None

    def find_window(self):
        if self.window is None:
            found = self.xdotool("search", "--pid", str(self.proc.pid))
            if found and found.split():
                self.window = found.split()[-1]
        return self.window is not None

    def window_in_mode_13h(self):
        """True once DOSBox has resized its window for the 320x200 mode.
        It does so when it draws the first frame of the new mode, which can
        come after the viewer's flag file; on a busy machine a screenshot key
        sent before that was seen to reach the viewer as a key of its own,
        which moved it on to the next picture."""
        found = self.xdotool("search", "--pid", str(self.proc.pid)) or ""
        for window in found.split():
            geometry = self.xdotool("getwindowgeometry", window) or ""
            if "Geometry: 320x200" in geometry:
                self.window = window
                return True
        return False

    def key(self, name):
        return self.xdotool("key", "--window", self.window, name) is not None

    def screenshots(self):
        return sorted(f for f in os.listdir(self.captures) if f.endswith(".png"))

    def flag(self, n):
        return os.path.exists(os.path.join(self.folder, f"SHOWN{n:02d}.FLG"))

    def show(self, pictures, last_key, before_last_key=None, screenshots=True):
        """Takes a screenshot of each of `pictures` pictures (unless told
        not to), pressing Space after each but the last and `last_key` after
        the last (calling `before_last_key` first, if given); then waits for
        DOSBox to end.  Returns False when a step timed out."""
        self.start()
        try:
            if pictures and not wait_for(self.find_window, WINDOW_WAIT, 0.05):
                return self.fail("no DOSBox window")
            for n in range(1, pictures + 1):
                if not wait_for(lambda: self.flag(n), PICTURE_WAIT):
                    return self.fail(f"picture {n} not shown")
                if not wait_for(self.window_in_mode_13h, PICTURE_WAIT, 0.01):
                    return self.fail(f"no 320x200 window for picture {n}")
                if screenshots and not self.screenshot(n):
                    return self.fail(f"no screenshot of picture {n}")
                after = "space" if n < pictures else last_key
                if n < pictures:
                    done = lambda: self.flag(n + 1)
                else:
                    done = lambda: self.proc.poll() is not None
                    if before_last_key:
                        before_last_key()
                if not self.press(after, done):
                    return self.fail(f"{after} after picture {n} not taken")
            if not wait_for(lambda: self.proc.poll() is not None, EXIT_WAIT, 0.05):
                return self.fail("DOSBox did not end")
            return True
        finally:
            stop(self.proc)
            self.log.close()

    def screenshot(self, n):
        for _ in range(SHOT_TRIES):
            if len(self.screenshots()) >= n:
                break
            self.key("ctrl+F5")
            if wait_for(lambda: len(self.screenshots()) >= n, SHOT_WAIT):
                break
            self.problems.append(f"screenshot key for picture {n} sent again")
        return len(self.screenshots()) == n

    def press(self, key, done):
        for _ in range(KEY_TRIES):
            self.key(key)
            if wait_for(done, PICTURE_WAIT / KEY_TRIES):
                return True
            self.problems.append(f"key {key} sent again")
        return False

    def fail(self, why):
        self.problems.append(why)
        return False

    def levels(self):
        out = []
        for n in range(1, self.commands + 1):
            path = os.path.join(self.folder, f"EL{n}.TXT")
            out.append(open(path).read().strip() if os.path.exists(path) else None)
        return out

    def output(self, n):
        path = os.path.join(self.folder, f"OUT{n}.TXT")
        return open(path, "rb").read().decode("ascii", "replace") if os.path.exists(path) else None

    def frames(self):
        shots = []
        for name in self.screenshots():
            with Image.open(os.path.join(self.captures, name)) as im:
                im.load()
                shots.append(im.copy())
        return shots


def show_dat(display, root, viewer, label, dat, pictures, last_key="Escape"):
    """Shows `dat` with the test build of the viewer; returns the screenshots
    (or None after a failed run) and the session."""
    session = Session(display, root, label, {"VIEWT.COM": viewer, "PIC.DAT": dat},
                      ["VIEWT PIC.DAT"])
    ok = session.show(pictures, last_key)
    for p in session.problems:
        print(f"  {label}: {p}")
    if not ok:
        return None, session
    return session.frames(), session


def show_checked(display, root, viewer, label, dat, pictures, attempts=3):
    """As show_dat, but a run whose handshake went wrong (a lost key, a
    window that never came) is made again, up to `attempts` times, and
    said so; the pictures themselves are never retried."""
    for attempt in range(1, attempts + 1):
        shots, session = show_dat(display, root, viewer, label, dat, pictures)
        if shots is not None and session.levels() == ["0"]:
            return shots
        print(f"  {label}: run {attempt} failed (error level {session.levels()}, "
              f"folder {session.folder})")
    raise SystemExit(f"{label}: DOSBox run failed {attempts} times")


def differing(shot, expected):
    """Pixels where the screenshot's colour is not the expected one (all of
    them when the screenshot is not 320x200)."""
    if shot.size != (W, H):
        return [(x, y, f"a {shot.size} screenshot", expected[y * W + x])
                for y in range(H) for x in range(W)]
    got = list(shot.convert("RGB").getdata())
    return [(i % W, i // W, got[i], expected[i])
            for i in range(W * H) if got[i] != expected[i]]


def expected_frames(gif):
    return [[screen_colour(c) for c in frame] for frame in gif_frames(gif)]


# --------------------------------------------------------------------------
# The three tests.

# A recognisable picture: ImageMagick's built-in wizard through README's
# recipe for a picture of another size (fitted into 320x200, black bars).
CONVERT = "/usr/bin/convert"
WIZARD = [CONVERT, "wizard:", "-resize", "320x200", "-background", "black",
          "-gravity", "center", "-extent", "320x200", "-colors", "256",
          "-interlace", "none"]
# The same as ImageMagick's default GIF89a, with a graphic control extension
# that makes the white background transparent (shown in the table's colour
# at that index, magenta) and a comment.
WIZARD89 = WIZARD + ["-fuzz", "3%", "-transparent-color", "magenta", "-transparent", "white",
                     "-set", "comment", "wizard"]


def make_pictures(args, root):
    gifs = {"sample": os.path.join(root, "sample.gif")}
    shutil.copyfile(args.sample, gifs["sample"])
    for name, make in MADE_PICTURES.items():
        palette, images = make()
        gifs[name] = os.path.join(root, name + ".gif")
        write_gif87a(gifs[name], palette, images)
    if os.access(CONVERT, os.X_OK):
        gifs["wizard"] = os.path.join(root, "wizard.gif")
        subprocess.run(WIZARD + ["GIF87:" + gifs["wizard"]], check=True)
        gifs["wizard89"] = os.path.join(root, "wizard89.gif")
        subprocess.run(WIZARD89 + ["GIF:" + gifs["wizard89"]], check=True)
        with Image.open(gifs["wizard89"]) as im:
            if im.info.get("version") != b"GIF89a" or "transparency" not in im.info:
                raise SystemExit("wizard89.gif is not a GIF89a picture with a transparent index")
    else:
        print(f"     no wizard picture: {CONVERT} (Debian package imagemagick) not found")
    gifs["screens89"] = os.path.join(root, "screens89.gif")
    screens_animation(gifs["screens89"])
    # The same animation with one palette: its frames' own colour maps
    # hold few colours, so every screen is exact in it.
    gifs["screensone89"] = os.path.join(root, "screensone89.gif")
    screens_animation(gifs["screensone89"])
    return gifs


def previews(gif, count):
    """The pictures Morvelt --preview wrote for the images of `gif`."""
    base = gif[:-len(".gif")]
    shots = []
    for n in range(1, count + 1):
        with Image.open(base + (".preview.png" if n == 1 else f".preview-{n}.png")) as im:
            im.load()
            shots.append(im.copy())
    return shots


def test_pictures(args, display, root):
    failures = 0
    for name, gif in make_pictures(args, root).items():
        dat = convert(args.morvelt, gif, preview=not args.no_preview)
        expected = expected_frames(gif)
        if len(dat) != IMGSIZE * len(expected):
            print(f"FAIL {name}: DAT file of {len(dat)} bytes for {len(expected)} images")
            failures += 1
            continue
        if name.startswith("screensone"):
            palettes = {dat[k:k + 768] for k in range(0, len(dat), IMGSIZE)}
            print(f"{'ok  ' if len(palettes) == 1 else 'FAIL'} {name}: {len(palettes)}"
                  f" palette block(s) for {len(expected)} screens")
            failures += len(palettes) != 1
        start = time.monotonic()
        shots = show_checked(display, root, args.viewer, name, dat, len(expected))
        # A converter built without --preview is checked against the GIF
        # alone.
        pictures = [None] * len(expected) if args.no_preview else previews(gif, len(expected))
        for n, (shot, want, picture) in enumerate(zip(shots, expected, pictures), 1):
            bad = differing(shot, want)
            verdict = "ok  " if not bad else "FAIL"
            print(f"{verdict} {name} image {n}: {len(bad)} of {W * H} pixels differ"
                  f" ({time.monotonic() - start:.2f} s in DOSBox)")
            for b in bad[:5]:
                print(f"       at {b[0]},{b[1]}: shown {b[2]}, expected {b[3]}")
            failures += bool(bad)
            if picture is None:
                continue
            # The preview is what the screen shows, not merely what the GIF
            # should look like.
            unlike = (differing(shot, list(picture.convert("RGB").getdata()))
                      if picture.size == (W, H) else [None] * (W * H))
            print(f"{'ok  ' if not unlike else 'FAIL'} {name} image {n}: {len(unlike)} of"
                  f" {W * H} pixels differ between the screenshot and the preview"
                  f" {picture.size[0]}x{picture.size[1]}")
            failures += bool(unlike)
        if name == "sample" and args.save_sample:
            shots[0].save(args.save_sample, optimize=True)
            print(f"     saved {args.save_sample}")
        if name == "wizard" and args.save_dir and not args.no_preview:
            for kind, picture in (("vga", shots[0]), ("preview", pictures[0])):
                path = os.path.join(args.save_dir, f"wizard-{kind}.png")
                picture.save(path, optimize=True)
                print(f"     saved {path}")
    return failures


def broken_dats(dat, gif_table):
    """The sample's DAT file broken in the ways a converter could break it."""
    palette, pixels = bytearray(dat[:PALSIZE]), bytearray(dat[PALSIZE:IMGSIZE])
    counts = [pixels.count(i) for i in range(256)]
    used = [i for i in range(256) if counts[i]]

    # One pixel's index changed to an entry of another colour.
    at = W * 73 + 111
    colour = palette[3 * pixels[at]:3 * pixels[at] + 3]
    changed = bytearray(pixels)
    changed[at] = next(i for i in used if palette[3 * i:3 * i + 3] != colour)

    # The green of the most used entry one step higher (or lower at 63).
    entry = max(used, key=lambda i: counts[i])
    off = bytearray(palette)
    off[3 * entry + 1] += 1 if off[3 * entry + 1] < 63 else -1

    # The GIF's 8-bit components left unshifted, red and blue swapped, the
    # rows in the opposite order.
    swapped = bytearray(palette)
    swapped[0::3], swapped[2::3] = palette[2::3], palette[0::3]
    flipped = b"".join(pixels[y * W:(y + 1) * W] for y in reversed(range(H)))
    return {
        "changed-index": bytes(palette + changed),
        "palette-off-by-one": bytes(off + pixels),
        "palette-8-bit": bytes(gif_table) + bytes(pixels),
        "red-blue-swapped": bytes(swapped + pixels),
        "rows-bottom-up": bytes(palette) + flipped,
    }


def vga_screen(dat):
    """What a VGA shows for one picture of a DAT file: the DAC keeps the low
    6 bits of each byte written to it."""
    palette, pixels = dat[:PALSIZE], dat[PALSIZE:IMGSIZE]
    colours = [tuple(dac_expand(c & 0x3F) for c in palette[3 * i:3 * i + 3])
               for i in range(256)]
    return [colours[i] for i in pixels]


def test_broken(args, display, root):
    """Each broken DAT file must show on the screen exactly as a VGA shows
    that file, and so differ from the GIF's colours: the comparison sees
    every one of these faults, down to a single pixel or one DAC step."""
    gif = os.path.join(root, "sample.gif")
    shutil.copyfile(args.sample, gif)
    dat = convert(args.morvelt, gif)
    with open(gif, "rb") as f:
        gif_table = f.read()[13:13 + PALSIZE]
    expected = expected_frames(gif)[0]
    failures = 0
    for name, broken in broken_dats(dat, gif_table).items():
        shot = show_checked(display, root, args.viewer, name, broken, 1)[0]
        against_gif = len(differing(shot, expected))
        against_file = len(differing(shot, vga_screen(broken)))
        caught = against_gif > 0 and against_file == 0
        print(f"{'ok  ' if caught else 'FAIL'} {name}: {against_gif} pixels differ from"
              f" the GIF's colours, {against_file} from the broken file's")
        failures += not caught
    return failures


def test_errors(args, display, root):
    failures = 0
    cases = [  # command, DAT content, error level, message
        ("VIEW", None, "1", "VIEW: usage: VIEW file.dat"),
        ("VIEW NOFILE.DAT", None, "1", "VIEW: cannot open NOFILE.DAT"),
        ("VIEW EMPTY.DAT", b"", "3", "VIEW: too short for one 320x200 picture: EMPTY.DAT"),
        ("VIEW SHORT.DAT", bytes(IMGSIZE - 1), "3",
         "VIEW: too short for one 320x200 picture: SHORT.DAT"),
    ]
    files = {"VIEW.COM": args.plain_viewer}
    for command, content, _, _ in cases:
        if content is not None:
            files[command.split()[1]] = content
    session = Session(display, root, "errors", files, [c[0] for c in cases])
    ok = session.show(0, None)
    levels = session.levels()
    for n, (command, _, level, message) in enumerate(cases, 1):
        said = (session.output(n) or "").strip()
        good = ok and levels[n - 1] == level and said == message
        print(f"{'ok  ' if good else 'FAIL'} {command}: error level {levels[n - 1]}, said {said!r}")
        failures += not good

    # Runs that show a picture first, from a file of two pictures, or one
    # and a part of the next.  The part is refused before it is shown; a
    # file cut short on the host while the first picture is on the screen
    # makes the next read fall short; Esc ends at once.
    picture = bytes(range(256)) * 3 + bytes(i % 256 for i in range(W * H))
    runs = [  # label, file, key after picture 1, cut to, error level, message
        ("a picture and a part", picture + bytes(1000), "space", None, "3",
         "VIEW: ends inside a picture: PIC.DAT"),
        ("cut while shown", picture * 2, "space", IMGSIZE + 100, "2",
         "VIEW: cannot read PIC.DAT"),
        ("Esc after picture 1 of 2", picture * 2, "Escape", None, "0", ""),
    ]
    for label, dat, key, cut, level, message in runs:
        session = Session(display, root, "run", {"VIEWT.COM": args.viewer, "PIC.DAT": dat},
                          ["VIEWT PIC.DAT"])
        path = os.path.join(session.folder, "PIC.DAT")
        ok = session.show(1, key, cut and (lambda: os.truncate(path, cut)), screenshots=False)
        said = (session.output(1) or "").strip()
        good = ok and session.levels() == [level] and not session.flag(2) and said == message
        print(f"{'ok  ' if good else 'FAIL'} {label}: error level {session.levels()[0]},"
              f" said {said!r}, problems {session.problems}")
        failures += not good
    return failures


# --------------------------------------------------------------------------
# Playing: PIC.TIM beside PIC.DAT, the converter's own (--timing) or
# written here by hand in the grammar of the manual's TIMING FILE FORMAT.
#
# The screens are judged on two clocks.  On the emulated PC's: the test
# build writes into each flag file the BIOS tick count of when its screen
# was copied, so when a screen came is measured on the clock the viewer
# keeps, whatever the load on this machine does to DOSBox's pace; it must
# come at the sum of the delays before it to within PACE_TICKS ticks (one
# tick of 55 ms for the count's steps, the rest for the wait for a retrace
# and the copy, about 25 ms).  On the host's: each screenshot is sent after
# its screen's flag file was written (so after the screen came) and is
# only judged when DOSBox wrote it before the next screen can have come:
# that is at least the delay less HANDSHAKE after the flag (DOSBox never
# runs ahead of real time, but for SLACK when it makes up a short lag).  A
# screenshot that came later says nothing either way: the run is made
# again, and said so.  With screens of 2 to 3 s and the screenshot sent
# SHOT_AFTER after the flag, a screenshot has at least 1.5 s to arrive;
# DOSBox wrote them within 20 ms here.

PLAY_DELAYS = [200, 300, 250]           # hundredths of a second, per screen
TICK = 65536 / 1193182                  # seconds per BIOS tick
PACE_TICKS = 2
HANDSHAKE = 0.25                        # flag after screen: 10 frames, the copy
SLACK = 0.05
SHOT_AFTER = 0.2
HOLD = 1.0                              # past the time a next screen would be


class Hiccup(Exception):
    """The host was too slow for a timed step to be judged."""


def play_gif(path):
    """Three full screens with palettes of their own (the same colours in
    another order, and one colour that differs), so that each screen's
    palette must be loaded."""
    frames = [scene(W, H, i, 16) for i in range(len(PLAY_DELAYS))]
    frames[0].save(path, save_all=True, append_images=frames[1:],
                   duration=[10 * d for d in PLAY_DELAYS], loop=1)


def flag_time(session, n):
    return os.stat(os.path.join(session.folder, f"SHOWN{n:02d}.FLG")).st_mtime


def flag_ticks(session, n):
    with open(os.path.join(session.folder, f"SHOWN{n:02d}.FLG"), "rb") as f:
        return int.from_bytes(f.read(), "little")


def shot_at(session, when):
    """Sends the screenshot key at host time `when` (at once if that has
    passed); returns the time DOSBox's PNG file was seen, or None."""
    time.sleep(max(0.0, when - time.time()))
    count = len(session.screenshots())
    session.key("ctrl+F5")
    if not wait_for(lambda: len(session.screenshots()) > count, SHOT_WAIT, 0.01):
        return None
    return time.time()


def await_screens(session, first, last):
    """Waits for the flags of screens `first` to `last` of a play; False
    (and a problem said) when one does not come."""
    if first == 1:
        if not wait_for(session.find_window, WINDOW_WAIT, 0.05):
            return session.fail("no DOSBox window")
    for k in range(first, last + 1):
        delay = PLAY_DELAYS[(k - 1) % len(PLAY_DELAYS)] / 100
        if not wait_for(lambda: session.flag(k), PICTURE_WAIT + delay):
            return session.fail(f"screen {k} not shown")
        # No key before DOSBox has drawn mode 13h (see window_in_mode_13h).
        if k == 1 and not wait_for(session.window_in_mode_13h, PICTURE_WAIT, 0.01):
            return session.fail("no 320x200 window")
    return True


def timed_shot(session, k):
    """A screenshot of screen k of a play, judged only when it came in time."""
    at = flag_time(session, k)
    seen = shot_at(session, at + SHOT_AFTER)
    if seen is None:
        return session.fail(f"no screenshot of screen {k}")
    delay = PLAY_DELAYS[(k - 1) % len(PLAY_DELAYS)] / 100
    if seen > at + delay - HANDSHAKE - SLACK:
        raise Hiccup(f"screenshot of screen {k} written {seen - at:.2f} s after its flag")
    return True


def play_twice(session):
    """Loop count 1: the three screens twice, a screenshot of each, then
    one of the last screen held, and a key ends."""
    for k in range(1, 7):
        if not await_screens(session, k, k) or not timed_shot(session, k):
            return None
    if shot_at(session, flag_time(session, 6) + PLAY_DELAYS[-1] / 100 + HOLD) is None:
        return session.fail("no screenshot of the held screen")
    if not session.press("space", lambda: session.proc.poll() is not None):
        return session.fail("space did not end the held screen")
    return [0, 1, 2, 0, 1, 2, 2], 6, since_first([0, 1, 2, 0, 1, 2])


def stop_and_step(session):
    """Loop count 0, lines ended by CR LF: the second play begins; a key
    there stops it (no screen comes after a time in which two would have),
    the next key steps to screen 2, Esc ends."""
    if not await_screens(session, 1, 4):
        return None
    at = flag_time(session, 4)
    time.sleep(max(0.0, at + SHOT_AFTER - time.time()))
    if not session.key("space"):
        return session.fail("no key sent")
    if time.time() > at + PLAY_DELAYS[0] / 100 - HANDSHAKE - SLACK:
        raise Hiccup("stopping key sent too late")
    if shot_at(session, at + (PLAY_DELAYS[0] + PLAY_DELAYS[1]) / 100 + HOLD) is None:
        return session.fail("no screenshot of the stopped screen")
    if not session.press("space", lambda: session.flag(5)):
        return session.fail("space did not step to the next screen")
    if shot_at(session, 0) is None:
        return session.fail("no screenshot of the stepped screen")
    if not session.press("Escape", lambda: session.proc.poll() is not None):
        return session.fail("Esc did not end")
    return [0, 1], 5, since_first([0, 1, 2, 0]) + [None]


def bad_lines(session):
    """Loop count 1, screen 2's delay line not a number (a space after
    it), screen 3's line missing: each counts as 1/10 s, in both plays (so
    screen 5 comes at 3 + 0.1 + 0.1 + 3 s); the last screen is held and a
    key ends.  The test build holds a screen for its 1/7 s handshake at
    least, so a screen after a short one is not timed."""
    if not await_screens(session, 1, 6):
        return None
    time.sleep(max(0.0, flag_time(session, 6) + HOLD - time.time()))
    if not session.press("space", lambda: session.proc.poll() is not None):
        return session.fail("space did not end the held screen")
    return [], 6, [0, 3.0, None, None, 6.2, None]


def first_line_bad(session):
    """A first line that is no loop count: the screens are stepped (playing,
    screen 2 would come at once), the next key shows screen 2, Esc ends."""
    if not await_screens(session, 1, 1):
        return None
    time.sleep(max(0.0, flag_time(session, 1) + HOLD - time.time()))
    if not session.press("space", lambda: session.flag(2)):
        return session.fail("space did not step to the next screen")
    if not session.press("Escape", lambda: session.proc.poll() is not None):
        return session.fail("Esc did not end")
    return [], 2, [0, None]


def since_first(screens):
    """When each of these screens (0, 1, 2 of PLAY_DELAYS) comes, in seconds
    after the first."""
    times = [0]
    for s in screens[:-1]:
        times.append(times[-1] + PLAY_DELAYS[s] / 100)
    return times


PLAYS = [  # label, timing file (None: the converter's own), script
    # The GIF's looping extension says 1 and its delays are PLAY_DELAYS.
    ("loop count 1, the converter's timing file", None, play_twice),
    ("loop count 0, stopped", "0\r\n" + "".join(f"{d}\r\n" for d in PLAY_DELAYS),
     stop_and_step),
    ("bad and missing delays", "1\r\n300\n300 \n", bad_lines),
    ("first line bad", "for ever\n10\n10\n10\n", first_line_bad),
]


def played(display, root, viewer, label, dat, tim, script, attempts=3):
    """Runs `script` on a DOSBox session playing `dat` beside `tim`; a run
    that could not be judged (Hiccup) is made again, up to `attempts`
    times.  Returns the session and the script's result (None after a
    step that did not happen): the screens the screenshots must show, in
    order, how many screens come in all, and for each when it comes, in
    seconds after the first (None: not timed)."""
    for attempt in range(1, attempts + 1):
        session = Session(display, root, "play",
                          {"VIEWT.COM": viewer, "PIC.DAT": dat, "PIC.TIM": tim.encode()},
                          ["VIEWT PIC.DAT"])
        session.start()
        try:
            result = script(session)
        except Hiccup as why:
            print(f"  {label}: run {attempt} not judged: {why} (folder {session.folder})")
            continue
        finally:
            stop(session.proc)
            session.log.close()
        return session, result
    raise SystemExit(f"{label}: {attempts} runs too slow to be judged")


def test_play(args, display, root):
    gif = os.path.join(root, "screensplay.gif")
    play_gif(gif)
    dat = convert(args.morvelt, gif, timing=True)
    with open(gif[:-len(".gif")] + ".tim") as f:
        made = f.read()
    expected = expected_frames(gif)
    if len(dat) != IMGSIZE * len(expected):
        print(f"FAIL the DAT file has {len(dat)} bytes for {len(expected)} screens")
        return 1
    failures = 0
    for label, tim, script in PLAYS:
        tim = made if tim is None else tim
        session, result = played(display, root, args.viewer, label, dat, tim, script)
        if result is None:
            print(f"FAIL {label}: {session.problems}, folder {session.folder}")
            failures += 1
            continue
        want_shots, screens, times = result
        # The screenshots, in order, show the expected screens.
        shots = session.frames()
        good = len(shots) == len(want_shots)
        for n, (shot, frame) in enumerate(zip(shots, want_shots), 1):
            bad = len(differing(shot, expected[frame]))
            good = good and bad == 0
            print(f"     {label}: screenshot {n}: {bad} pixels differ from screen {frame + 1}")
        # Just these screens came, at the pace of the delays.
        flags = sum(session.flag(k) for k in range(1, 100))
        good = good and flags == screens and session.levels() == ["0"]
        for k, want in enumerate(times[1:], 2):
            if want is None or not session.flag(k):
                continue
            came = (flag_ticks(session, k) - flag_ticks(session, 1)) * TICK
            good = good and abs(came - want) <= PACE_TICKS * TICK
            print(f"     {label}: screen {k} came {came:.3f} s after screen 1, at {want:.2f} s")
        print(f"{'ok  ' if good else 'FAIL'} {label}: {len(shots)} screenshots,"
              f" {flags} screens shown, error level {session.levels()}, problems {session.problems}")
        failures += not good
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("test", choices=["pictures", "broken", "errors", "play"])
    parser.add_argument("--morvelt", required=True, help="the built converter")
    parser.add_argument("--viewer", required=True, help="the test build of the viewer")
    parser.add_argument("--plain-viewer", help="VIEW.COM itself (for `errors`)")
    parser.add_argument("--sample", required=True, help="examples/sample.gif")
    parser.add_argument("--save-sample", help="save the sample's screenshot as this PNG")
    parser.add_argument("--save-dir", help="save the wizard's screenshot and preview here,"
                        " as wizard-vga.png and wizard-preview.png")
    parser.add_argument("--no-preview", action="store_true",
                        help="the converter is built without --preview")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    for opt in ("morvelt", "viewer", "plain_viewer", "sample", "save_sample", "save_dir"):
        if getattr(args, opt):
            setattr(args, opt, os.path.abspath(getattr(args, opt)))

    # Stopped from outside (a CTest timeout, say): stop DOSBox and Xvfb and
    # remove the scratch folder on the way out, as on any other exit.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    root = tempfile.mkdtemp(prefix="morvelt-vga.")
    display = Display()
    start = time.monotonic()
    try:
        failures = {"pictures": test_pictures, "broken": test_broken,
                    "errors": test_errors, "play": test_play}[args.test](args, display, root)
    finally:
        display.close()
        if args.keep:
            print(f"scratch folder kept: {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(f"{args.test}: {failures} failed, {time.monotonic() - start:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
