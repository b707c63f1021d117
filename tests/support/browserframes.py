"""Every frame of GIF files as a real browser composes them.

A headless Chromium, started once, loads a page from a small HTTP server on
the loopback address (127.0.0.1, an ephemeral port).  The page fetches each
GIF in turn, decodes every frame with the WebCodecs ImageDecoder API (the
frames as the browser shows them: placed, clipped, with transparency and
disposal applied), copies each to 8-bit RGBA and posts it back, and the
server writes it to a file.

    frames = decode(chromium, [path, ...], outdir, timeout=240)

gives for each path a Decoded: its frames as (width, height, rgba file)
and the error the page met, if any.  `chromium()` finds the browser: the
MORVELT_CHROMIUM setting, else chromium on PATH.

Import from scripts run with Debian's own /usr/bin/python3; standard
library only.
"""

import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

# The page.  copyTo with format RGBA converts whatever layout the frame
# has; a browser without that option draws the frame on an OffscreenCanvas
# instead (alpha is 0 or 255 in a GIF, so premultiplying loses nothing).
PAGE = b"""<!doctype html>
<meta charset="utf-8">
<title>frames</title>
<script>
async function rgba(frame) {
  const w = frame.displayWidth, h = frame.displayHeight;
  try {
    const buf = new Uint8Array(w * h * 4);
    await frame.copyTo(buf, {format: 'RGBA', colorSpace: 'srgb'});
    return [w, h, buf, 'copyTo'];
  } catch (e) {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d', {colorSpace: 'srgb'});
    g.drawImage(frame, 0, 0);
    return [w, h, new Uint8Array(g.getImageData(0, 0, w, h).data.buffer), 'canvas'];
  }
}
// A frame wider or taller than a VideoFrame may be (32767 pixels) fails in
// ImageDecoder: a still picture is then decoded by the page's image
// decoder instead, in tiles that a canvas holds.
async function still(i, result) {
  try {
    const blob = await (await fetch('/gif/' + i)).blob();
    const whole = await createImageBitmap(blob);
    const w = whole.width, h = whole.height, T = 8192;
    whole.close();
    const buf = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y += T)
      for (let x = 0; x < w; x += T) {
        const tw = Math.min(T, w - x), th = Math.min(T, h - y);
        const tile = await createImageBitmap(blob, x, y, tw, th,
                                             {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
        const c = new OffscreenCanvas(tw, th);
        const g = c.getContext('2d', {colorSpace: 'srgb'});
        g.drawImage(tile, 0, 0);
        tile.close();
        const d = g.getImageData(0, 0, tw, th).data;
        for (let r = 0; r < th; r++)
          buf.set(d.subarray(r * tw * 4, (r + 1) * tw * 4), ((y + r) * w + x) * 4);
      }
    await fetch('/frame/' + i + '/0?w=' + w + '&h=' + h, {method: 'POST', body: buf});
    result.frames = 1;
    result.method = 'still in tiles, after ' + result.error;
    return true;
  } catch (e) {
    result.error += '; as a still: ' + String(e);
    return false;
  }
}
async function one(i) {
  const result = {frames: 0, error: null, method: null};
  try {
    const data = await (await fetch('/gif/' + i)).arrayBuffer();
    const dec = new ImageDecoder({data, type: 'image/gif',
                                  colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    await dec.tracks.ready;
    await dec.completed;
    const n = dec.tracks.selectedTrack.frameCount;
    for (let k = 0; k < n; k++) {
      const got = await dec.decode({frameIndex: k, completeFramesOnly: true});
      const [w, h, buf, method] = await rgba(got.image);
      got.image.close();
      result.method = method;
      await fetch('/frame/' + i + '/' + k + '?w=' + w + '&h=' + h, {method: 'POST', body: buf});
      result.frames++;
    }
    dec.close();
  } catch (e) {
    result.error = String(e);
    if (result.frames === 0 && await still(i, result))
      result.error = null;
  }
  await fetch('/done/' + i, {method: 'POST', body: JSON.stringify(result)});
}
(async () => {
  if (typeof ImageDecoder === 'undefined') {
    await fetch('/finished', {method: 'POST', body: 'no ImageDecoder in this browser'});
    return;
  }
  const n = await (await fetch('/count')).json();
  for (let i = 0; i < n; i++)
    await one(i);
  await fetch('/finished', {method: 'POST', body: ''});
})();
</script>
"""


class Decoded:
    """What the browser gave for one GIF."""

    def __init__(self):
        self.frames = []  # (width, height, path of the RGBA bytes)
        self.error = None
        self.method = None
        self.done = False


def chromium():
    """The browser to run: MORVELT_CHROMIUM, else chromium on PATH; None."""
    setting = os.environ.get("MORVELT_CHROMIUM")
    if setting:
        return setting if os.access(setting, os.X_OK) else None
    return shutil.which("chromium") or shutil.which("chromium-browser")


def _handler(gifs, outdir, results, finished):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, body=b"", kind="text/plain"):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def body(self):
            return self.rfile.read(int(self.headers.get("Content-Length", "0")))

        def do_GET(self):
            parts = self.path.split("/")
            if self.path == "/":
                self.reply(PAGE, "text/html")
            elif self.path == "/count":
                self.reply(str(len(gifs)).encode(), "application/json")
            elif len(parts) == 3 and parts[1] == "gif":
                with open(gifs[int(parts[2])], "rb") as f:
                    self.reply(f.read(), "image/gif")
            else:
                self.send_error(404)

        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.split("/")
            data = self.body()
            if parts[1] == "frame":
                i, k = int(parts[2]), int(parts[3])
                q = urllib.parse.parse_qs(url.query)
                w, h = int(q["w"][0]), int(q["h"][0])
                if len(data) != 4 * w * h:
                    results[i].error = f"frame {k + 1}: {len(data)} bytes for {w}x{h}"
                path = os.path.join(outdir, f"{i}.{k}.rgba")
                with open(path, "wb") as f:
                    f.write(data)
                results[i].frames.append((w, h, path))
            elif parts[1] == "done":
                r = json.loads(data)
                d = results[int(parts[2])]
                d.error = d.error or r["error"]
                d.method = r["method"]
                d.done = True
            elif parts[1] == "finished":
                finished.append(data.decode())
            self.reply()

    return Handler


def decode(browser, gifs, outdir, timeout=240):
    """Every frame of each file of gifs, decoded by one run of browser;
    the RGBA files go to outdir.  Raises RuntimeError when the page does
    not finish within timeout seconds or the browser lacks ImageDecoder."""
    results = [Decoded() for _ in gifs]
    finished = []
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), _handler(list(gifs), outdir, results, finished))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="morvelt-chromium.")
    # No network but the loopback: every background service of the browser
    # is switched off.  Chromium refuses to start as root with its sandbox.
    cmd = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        cmd.append("--no-sandbox")
    cmd.append(f"http://127.0.0.1:{server.server_address[1]}/")
    log = open(os.path.join(outdir, "chromium.log"), "wb")
    # A session of its own, so that its helper processes end with it.
    # Its settings and caches go to the profile too, not the user's home.
    env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=profile, XDG_CACHE_HOME=profile)
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                            start_new_session=True)
    try:
        end = time.monotonic() + timeout
        while not finished and proc.poll() is None and time.monotonic() < end:
            time.sleep(0.05)
        if not finished:
            why = ("exited with status %d" % proc.returncode if proc.poll() is not None
                   else "did not finish within %d s" % timeout)
            done = sum(r.done for r in results)
            log.flush()
            with open(log.name, "rb") as f:
                tail = f.read().decode(errors="replace").splitlines()[-20:]
            raise RuntimeError(f"{browser} {why}, {done} of {len(gifs)} files decoded; "
                               "the end of its output:\n" + "\n".join(tail))
        if finished[0]:
            raise RuntimeError(f"{browser}: {finished[0]}")
        return results
    finally:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                proc.wait(10)
                break
            except subprocess.TimeoutExpired:
                pass
        log.close()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)
