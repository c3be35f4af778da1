#!/usr/bin/env python3
# page_test.py: the web page run in headless Chromium on virtual time and read
# back from its DOM (shots, exit code, text screen, message), checked against
# the hosted PC's pcrun runs of the same script. One case per ctest test.
import atexit
import base64
import html.parser
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import devtools  # beside this file
import scenes  # beside this file

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

SITE, BIN = sys.argv[1], sys.argv[2]  # build-web/site and build/bin
SHOT_RETRACES = [0, 1, 2, 100, 210, 500]


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    skip("no chromium")


class Page(html.parser.HTMLParser):
    """What a run left in the page: body attributes, shots, text, message."""

    def __init__(self, dom):
        super().__init__()
        self.body, self.shots, self.text, self.message = {}, {}, "", ""
        self._in = None
        self.feed(dom)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.body = a
        elif tag == "img" and a.get("class") == "shot":
            self.shots[int(a["data-retrace"])] = a["src"]
        elif a.get("id") in ("text", "message"):
            self._in = a["id"]

    def handle_endtag(self, tag):
        self._in = None

    def handle_data(self, data):
        if self._in == "text":
            self.text += data
        elif self._in == "message":
            self.message += data


def run_page(site, query, budget_ms):
    """Serves the site on 127.0.0.1 and returns the page after budget_ms of virtual time."""
    server = devtools.serve(site)
    url = "http://127.0.0.1:%d/index.html?%s" % (server.server_address[1], query)
    with tempfile.TemporaryDirectory() as profile:
        # --disable-dev-shm-usage: containers often give /dev/shm a few MB only.
        command = [chromium(), "--headless", "--disable-gpu", "--disable-dev-shm-usage",
                   "--user-data-dir=" + profile,
                   "--virtual-time-budget=%d" % budget_ms, "--dump-dom", url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses root
        done = subprocess.run(command, capture_output=True, text=True, timeout=240)
    server.shutdown()
    if done.returncode != 0:
        sys.exit("chromium failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    return Page(done.stdout)


def png_pixels(data):
    """(width, height, RGB bytes) of an 8-bit PNG: RGB, RGBA or indexed."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0, "unsupported PNG"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if colour == 3:
        pixels = b"".join(palette[3 * i:3 * i + 3] for i in pixels)
    elif colour == 6:
        pixels = b"".join(pixels[i:i + 3] for i in range(0, len(pixels), 4))
    return width, height, pixels


def shot_pixels(src):
    prefix = "data:image/png;base64,"
    assert src.startswith(prefix), src[:40]
    return png_pixels(base64.b64decode(src[len(prefix):]))


def pcrun(folder, keys, retraces, program="stars"):
    """Runs a program under pcrun in folder (which holds the programs and their files)."""
    shots = ["--shot=%d:%d.png" % (r, r) for r in retraces]
    done = subprocess.run([os.path.join(BIN, "pcrun"), "--clock=step", "--display=none",
                           "--keys=" + keys] + shots + ["./" + program],
                          cwd=folder, capture_output=True, timeout=60)
    shots = {}
    for r in retraces:
        with open(os.path.join(folder, "%d.png" % r), "rb") as f:
            shots[r] = png_pixels(f.read())
    return done.returncode, shots


def scratch(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def hosted_folder(picture):
    folder = scratch("stars-web-")
    for name in ("stars", "picdraw"):
        shutil.copy(os.path.join(BIN, name), folder)
    with open(os.path.join(folder, "frond.pak"), "wb") as f:
        f.write(picture)
    return folder


def expect(condition, what):
    if not condition:
        sys.exit("FAILED: " + what)


def expect_same_frames(page, hosted, retraces):
    for r in retraces:
        expect(r in page.shots, "the page took no shot of retrace %d" % r)
        mine, theirs = shot_pixels(page.shots[r]), hosted[r]
        expect(mine[:2] == theirs[:2], "retrace %d: size %s, pcrun %s" % (r, mine[:2], theirs[:2]))
        if mine[2] != theirs[2]:
            differ = sum(mine[2][i:i + 3] != theirs[2][i:i + 3] for i in range(0, len(mine[2]), 3))
            sys.exit("FAILED: retrace %d: %d pixels differ from pcrun's" % (r, differ))


def frond():
    with open(os.path.join(SITE, "frond.pak"), "rb") as f:
        return f.read()


def case_frames_match_pcrun():
    # The frames of the demo, then the text screen after the key (a shot
    # past the end is taken of the last screen, on either PC).
    retraces = SHOT_RETRACES + [700]
    keys = "600:esc"
    page = run_page(SITE, "clock=step&keys=%s&shot=%s" % (keys, ",".join(map(str, retraces))), 60000)
    expect(page.body.get("data-exit-code") == "0", "exit code %s, not 0" % page.body.get("data-exit-code"))
    expect(page.text.strip() == "", "text screen %r, not blank" % page.text)
    code, hosted = pcrun(hosted_folder(frond()), keys, retraces)
    expect(code == 0, "pcrun ended with %d" % code)
    expect_same_frames(page, hosted, retraces)


def case_example_frames_match_pcrun():
    # fire, run by program=: its frames over 300 retraces, the fire put out
    # and lit again by Space, then the text screen after Esc, as pcrun's.
    retraces = [0, 1, 2, 50, 100, 150, 200, 250, 299, 330]
    keys = "120:space,180:space,300:esc"
    page = run_page(SITE, "program=fire&clock=step&keys=%s&shot=%s" % (keys, ",".join(map(str, retraces))), 60000)
    expect(page.body.get("data-exit-code") == "0", "exit code %s, not 0" % page.body.get("data-exit-code"))
    folder = scratch("stars-web-")
    for name in ("fire", "fire.pal"):
        shutil.copy(os.path.join(BIN, name), folder)
    code, hosted = pcrun(folder, keys, retraces, "fire")
    expect(code == 0, "pcrun ended with %d" % code)
    expect_same_frames(page, hosted, retraces)
    lit = sum(pixel != 0 for pixel in hosted[200][2])
    expect(lit > 320 * 10 * 3, "hardly a flame at retrace 200 (%d bytes lit)" % lit)


# Pixels of the screen canvas in the colours of flames (red well above
# green, little blue), which the stars' picture has none of.
FLAME_PIXELS = """(() => {
  const screen = document.getElementById('screen');
  const data = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
  let flames = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] > 150 && data[i] > data[i + 1] + 40 && data[i + 2] < 80) flames++;
  }
  return flames;
})()"""


def case_program_chooser():
    # The chooser offers the site's programs that run by themselves, the
    # first one running; choosing another runs it and puts it in the
    # address. program= names one; any other name is a bad hook.
    browser = devtools.Browser(SITE, "")
    page = browser.page
    body = "document.body.dataset"
    try:
        page.wait_for(body + ".state === 'running'", 30)
        names = page.evaluate("JSON.stringify([...document.querySelectorAll('#program option')].map(o => o.value))")
        expect(json.loads(names) == ["stars", "fire"], "the chooser offers %s" % names)
        expect(page.evaluate("document.getElementById('program').value") == "stars", "stars is not the first")
        expect(page.evaluate(FLAME_PIXELS) == 0, "flames on the stars' screen")
        page.evaluate("delete %s.state; const c = document.getElementById('program'); c.value = 'fire';"
                      "c.dispatchEvent(new Event('change'))" % body)
        page.wait_for(body + ".state === 'running'", 30)
        page.wait_for("%s > 3000" % FLAME_PIXELS, 20)
        expect("program=fire" in page.evaluate("location.search"), "the address does not name fire")
        page.key("Escape", "Escape", 27)
        code = page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 20)
        expect(code == "0", "fire ended with %s" % code)
        browser.open("program=fire")
        page.wait_for("%s > 3000" % FLAME_PIXELS, 30)
        expect(page.evaluate("document.getElementById('program').value") == "fire", "the chooser is not on fire")
    finally:
        browser.close()
    for name in ("nosuch", "picdraw", ""):
        page = run_page(SITE, "program=" + name, 5000)
        expect(page.body.get("data-exit-code") == "2", "program=%s: exit code %s" % (name, page.body.get("data-exit-code")))
        expect("program= takes a program of this site (stars, fire), not " + name in page.message,
               "program=%s: message %r" % (name, page.message))


def case_ctrl_break():
    page = run_page(SITE, "clock=step&keys=300:ctrl%2Bbreak&shot=301", 60000)
    expect(page.body.get("data-exit-code") == "255", "exit code %s, not 255" % page.body.get("data-exit-code"))
    expect(page.text.strip() == "^C", "text screen %r, not ^C" % page.text)
    code, hosted = pcrun(hosted_folder(frond()), "300:ctrl+break", [301])
    expect(code == 255, "pcrun ended with %d" % code)
    expect_same_frames(page, hosted, [301])


def case_damaged_picture():
    damaged = bytearray(frond())
    body = damaged.find(b"BODY")
    damaged[body:body + 4] = b"BODX"  # no picture to show: the loader fails
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    with open(os.path.join(site, "frond.pak"), "wb") as f:
        f.write(damaged)
    page = run_page(site, "clock=step&keys=300:esc&shot=100,200", 60000)
    expect("not a picture this loader can show" in page.message, "message %r" % page.message)
    expect(page.body.get("data-exit-code") == "0", "exit code %s, not 0" % page.body.get("data-exit-code"))
    code, hosted = pcrun(hosted_folder(bytes(damaged)), "300:esc", [100, 200])
    expect(code == 0, "pcrun ended with %d" % code)
    expect_same_frames(page, hosted, [100, 200])
    lit = sum(1 for i in range(0, 320 * 200 * 3, 3) if hosted[100][2][i:i + 3] != b"\0\0\0")
    expect(lit > 50, "only %d stars are flying" % lit)


def case_real_clock():
    # About 4 s of page time on the real clock, virtual in Chromium.
    page = run_page(SITE, "keys=290:esc", 12000)
    expect(page.body.get("data-exit-code") == "0", "exit code %s, not 0" % page.body.get("data-exit-code"))
    frames, seconds = int(page.body["data-frames"]), float(page.body["data-frame-seconds"])
    expect(frames > 250 and seconds > 3.5, "%d frames in %.3f s" % (frames, seconds))
    rate = (frames - 1) / seconds
    expect(abs(rate - 70.0863) < 0.35, "%.3f frames a second, not 70.0863" % rate)


def case_refresh_host_and_vga():
    # Real time: virtual time gives a page no animation frames. About 5 s at
    # the display's rate: every animation frame is a retrace and shows its
    # own frame. Then the same page at the VGA's rate: the retraces that fall
    # between two animation frames are never shown, as many as the two rates
    # predict over the run.
    browser = devtools.Browser(SITE, "refresh=host&keys=300:esc")
    page = browser.page
    body = "document.body.dataset"
    figures = ("[%s.exitCode, +%s.presented, +%s.neverShown, +%s.shownAgain, +%s.frameSeconds, +%s.missed,"
               " +%s.late, +%s.repeats]" % ((body,) * 8))
    try:
        page.wait_for(body + ".state === 'ended'", 60)
        code, presented, never, again, seconds, missed, late, repeats = page.evaluate(figures)
        expect(code == "0", "host: exit code %s" % code)
        expect(presented >= 295, "host: %d frames presented in 300 retraces" % presented)
        # The display drops none; a retrace the program itself missed has no
        # frame of its own to show, and an animation frame that found the
        # program's frame unfinished (a loaded machine) shows the last again.
        expect(never <= missed and again <= missed + late,
               "host: %d retraces never shown, %d shown again, %d missed by the demo, %d animation frames late"
               % (never, again, missed, late))
        display_hz = 300 / seconds
        browser.open("keys=350:esc")
        page.wait_for(body + ".state === 'ended'", 60)
        code, presented, never, again, seconds, missed, late, repeats = page.evaluate(figures)
        expect(code == "0", "vga: exit code %s" % code)
        # The animation frames this run had (a loaded machine gives fewer,
        # and so drops more) against the VGA's retraces in the same time.
        # An animation frame that comes within the retrace the last one
        # showed (late ones, on a loaded machine) shows it again and leaves
        # one more unshown.
        predicted = seconds * 70.0863 - presented
        print("host: 300 retraces at %.2f Hz; vga: %d presented in %.2f s, %d never shown (%.0f predicted),"
              " %d shown again by %d animation frames" % (display_hz, presented, seconds, never, predicted, again,
                                                          repeats))
        expect(abs(never - repeats - predicted) <= 0.1 * abs(predicted) + 5,
               "vga: %d retraces never shown, %d animation frames repeated one, %.0f predicted"
               % (never, repeats, predicted))
    finally:
        browser.close()


def site_running(module, instead_of="stars"):
    """A copy of the site where a test module (tests/web/modules) takes a program's place."""
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    shutil.copy(os.path.join(SITE, "..", "test-modules", module + ".wasm"),
                os.path.join(site, instead_of + ".wasm"))
    return site


# The screen canvas against the shot of the same screen: how many pixels differ.
CANVAS_AGAINST_SHOT = """(() => {
  const screen = document.getElementById('screen');
  const shot = document.querySelector('img.shot');
  if (!shot || !shot.complete || screen.width !== shot.naturalWidth) return -1;
  const copy = document.createElement('canvas');
  copy.width = shot.naturalWidth;
  copy.height = shot.naturalHeight;
  copy.getContext('2d').drawImage(shot, 0, 0);
  const a = copy.getContext('2d').getImageData(0, 0, copy.width, copy.height).data;
  const b = screen.getContext('2d').getImageData(0, 0, copy.width, copy.height).data;
  let differ = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) differ++;
  }
  return differ;
})()"""


def case_key_read_waits():
    # A key read with an empty buffer waits, the page running meanwhile,
    # until a scripted key is due (real clock, virtual in Chromium) or a
    # person presses one (real time). Meanwhile the screen shows the
    # program's pattern of every colour as its shot does.
    site = site_running("key_echo")
    page = run_page(site, "keys=20:a", 5000)
    expect(page.body.get("data-exit-code") == str(ord("a")), "exit code %s" % page.body.get("data-exit-code"))
    browser = devtools.Browser(site, "shot=1")
    try:
        # The shot comes when the program next looks at the time: its key
        # wait gives up after a second and waits again.
        browser.page.wait_for("(%s) >= 0" % CANVAS_AGAINST_SHOT, 60)
        expect(not browser.page.evaluate("document.body.dataset.exitCode"), "ended without a key")
        differ = browser.page.evaluate(CANVAS_AGAINST_SHOT)
        expect(differ == 0, "the screen and the shot differ (%s; -1: not comparable)" % differ)
        browser.page.key("KeyB", "b", 66)
        code = browser.page.wait_for("document.body.dataset.exitCode", 60)
        expect(code == str(ord("b")), "exit code %s" % code)
    finally:
        browser.close()


def case_a_trap_ends_the_run():
    # A module that traps, as the first program or as the child that stars
    # runs: the run ends with the reason on the page, marked as failed.
    for program in ("stars", "picdraw"):
        page = run_page(site_running("trap", program), "clock=step", 5000)
        state = page.body.get("data-state")
        expect(state == "failed", "%s trapped: data-state %s" % (program, state))
        expect("The PC stopped" in page.message and "unreachable" in page.message,
               "%s trapped: message %r" % (program, page.message))
        expect(page.body.get("data-exit-code") is None, "%s trapped: an exit code" % program)


def case_bad_hooks():
    # Hooks pcrun would refuse: the page says why and ends as pcrun does (2).
    for query, said in [("keys=10:nokey", "unknown key name 'nokey'"),
                        ("keys=10", "has no ':'"),
                        ("shot=1,x", "'x' is none"),
                        ("shot=1,", "ends in a comma"),
                        ("clock=fast", 'clock= takes "step" or "real"'),
                        ("refresh=ntsc", "refresh= takes vga, host, or a rate in Hz"),
                        ("picture=http://example.org/a.png", "picture= takes a file beside the page"),
                        ("picture=//example.org/a.png", "picture= takes a file beside the page"),
                        ("picture=data:image/png;base64,AAAA", "picture= takes a file beside the page"),
                        ("picture=", "picture= takes a file beside the page"),
                        # A relative path only, not one from the root.
                        ("picture=/etc/passwd", "picture= takes a file beside the page"),
                        ("picture=%2Fetc%2Fpasswd", "picture= takes a file beside the page"),
                        ("picture=%5Cetc%5Cpasswd", "picture= takes a file beside the page"),
                        # A hook misspelt or given twice is refused, not left out.
                        ("clokc=step", "unknown hook clokc="),
                        ("bogus=1&clock=step", "unknown hook bogus="),
                        ("clock=step&Keys=1:a", "unknown hook Keys="),
                        ("keys=1:a&keys=2:b", "keys= is given twice"),
                        ("clock=step&clock=step", "clock= is given twice")]:
        page = run_page(SITE, query, 5000)
        expect(page.body.get("data-exit-code") == "2", "%s: exit code %s" % (query, page.body.get("data-exit-code")))
        expect(said in page.message, "%s: message %r" % (query, page.message))


# Put into a running page: every sound it starts is measured as the window
# test measures the window's (the length, the pitch from the changes of
# sign, whether every sample is of one height) into window.sounds.
RECORD_SOUNDS = """(() => {
  window.sounds = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const samples = this.buffer.getChannelData(0);
    const seconds = samples.length / this.buffer.sampleRate;
    let crossings = 0, square = true;
    for (let n = 0; n < samples.length; n++) {
      if (Math.abs(samples[n]) !== Math.abs(samples[0]) || samples[n] === 0) square = false;
      if (n > 0 && (samples[n] < 0) !== (samples[n - 1] < 0)) crossings++;
    }
    window.sounds.push({ms: seconds * 1000, hz: crossings / 2 / seconds, square});
    return start.apply(this, args);
  };
})()"""
def ilbm_picture(data):
    """(indices, CMAP colours) of a 320 x 200 ILBM of 8 planes, ByteRun1 or raw."""
    chunks, at = {}, 12
    while at + 8 <= len(data):
        kind, length = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        chunks[kind] = data[at + 8:at + 8 + length]
        at += 8 + length + (length & 1)
    packed, body, i = chunks[b"BMHD"][10] == 1, chunks[b"BODY"], 0
    rows = bytearray()
    while i < len(body):
        if not packed:
            rows, i = body, len(body)
        elif body[i] < 128:
            rows += body[i + 1:i + 2 + body[i]]
            i += 2 + body[i]
        else:
            rows += bytes([body[i + 1]]) * (257 - body[i]) if body[i] > 128 else b""
            i += 2
    indices = bytearray(320 * 200)
    for y in range(200):
        for plane in range(8):
            row = rows[(y * 8 + plane) * 40:(y * 8 + plane + 1) * 40]
            for x in range(320):
                if row[x >> 3] & (0x80 >> (x & 7)):
                    indices[y * 320 + x] |= 1 << plane
    cmap = chunks[b"CMAP"]
    return bytes(indices), [tuple(cmap[3 * k:3 * k + 3]) for k in range(len(cmap) // 3)]


def psnr(a, b, where):
    """PSNR in dB of two RGB pictures over the pixels where says."""
    error = count = 0
    for i, inside in enumerate(where):
        if inside:
            error += sum((a[3 * i + k] - b[3 * i + k]) ** 2 for k in range(3))
            count += 3
    return float("inf") if error == 0 else 10 * math.log10(255 * 255 * count / error)


def png2ilbm(png, background):
    folder = scratch("stars-png2ilbm-")
    with open(os.path.join(folder, "in.png"), "wb") as f:
        f.write(png)
    done = subprocess.run([os.path.abspath(os.path.join(BIN, "png2ilbm")), "--background=" + background, "in.png", "out.iff"],
                          cwd=folder, capture_output=True, text=True)
    expect(done.returncode == 0, "png2ilbm: " + done.stderr)
    with open(os.path.join(folder, "out.iff"), "rb") as f:
        return f.read()


# The picture's pixels as the page's converter gets them from the browser.
DECODED = """fetch(%s).then((r) => r.blob())
  .then((blob) => createImageBitmap(blob, {premultiplyAlpha: 'none', colorSpaceConversion: 'none'}))
  .then((bitmap) => {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
    return [bitmap.width, bitmap.height, btoa(text)];
  })"""


def picture_site():
    """A copy of the site with pictures beside the page: their names and what each is."""
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    # A PNG with a transparent sky (and a faint band, alpha 90, that is sky
    # too) in few enough colours that none are reduced.
    rgb, sky = scenes.scene("trees", 320, 200, seed=3)
    rgba = bytearray()
    for i, is_sky in enumerate(sky):
        alpha = 0 if is_sky else 90 if 96 <= i // 320 < 100 else 255
        rgba += bytes(c // 40 * 40 for c in rgb[3 * i:3 * i + 3]) + bytes([alpha])
    with open(os.path.join(site, "trees.png"), "wb") as f:
        f.write(scenes.png(320, 200, bytes(rgba), 4))
    # A JPEG photo of a clear sky over hills.
    rgb, sky = scenes.scene("clear", 320, 200, seed=5)
    with open(os.path.join(site, "hills.ppm"), "wb") as f:
        f.write(b"P6 320 200 255\n" + rgb)
    # A JPEG of a sky behind trees and a house.
    rgb, _ = scenes.scene("trees", 320, 200, seed=9)
    with open(os.path.join(site, "wood.ppm"), "wb") as f:
        f.write(b"P6 320 200 255\n" + rgb)
    # An animated GIF with a transparent sky at a size to fit (400 x 300):
    # its second frame is all red, and only its first is the picture.
    frame, _ = scenes.scene("evening", 400, 300, seed=7)
    with open(os.path.join(site, "first.ppm"), "wb") as f:
        f.write(b"P6 400 300 255\n" + frame)
    ffmpeg = ["ffmpeg", "-loglevel", "error", "-y"]
    done = [subprocess.run(ffmpeg + ["-i", "hills.ppm", "-q:v", "4", "hills.jpg"], cwd=site),
            subprocess.run(ffmpeg + ["-i", "wood.ppm", "-q:v", "4", "wood.jpg"], cwd=site),
            subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "color=c=red:s=400x300", "-frames:v", "1", "second.ppm"],
                           cwd=site),
            subprocess.run(ffmpeg + ["-framerate", "2", "-i", "first.ppm", "-framerate", "2", "-i", "second.ppm",
                                     "-filter_complex",
                                     "[0][1]concat=n=2,colorkey=0x1c1e54:0.35:0,split[a][b];"
                                     "[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse",
                                     "evening.gif"], cwd=site)]
    expect(all(d.returncode == 0 for d in done), "ffmpeg could not make the pictures")
    return site, sky


def case_pictures_of_every_kind():
    if not os.path.exists(os.path.join(BIN, "png2ilbm")):
        skip("no png2ilbm in " + BIN)
    # A PNG, two JPEGs and an animated GIF given with picture=, as a visitor's
    # would be: the stars fly over each, its sky is colour 0 by png2ilbm's
    # rules (png2ilbm itself says which pixels, from the pixels the browser
    # decoded), the screen shows the picture, and the saved file is one other
    # readers see as the same picture.
    site, hills_sky = picture_site()
    browser = devtools.Browser(site, "")
    downloads = scratch("stars-downloads-")
    page = browser.page
    page.command("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    body = "document.body.dataset"
    try:
        files = {}
        # hills.jpg twice: the same file gives the same bytes.
        for name in ("trees.png", "hills.jpg", "wood.jpg", "evening.gif", "hills.jpg"):
            browser.open("clock=step&shot=150&keys=200:esc&picture=" + name)
            page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 30)
            said = page.evaluate("document.getElementById('message').textContent")
            expect(said == "", "%s: message %r" % (name, said))
            shot = shot_pixels(page.wait_for("(document.querySelector('img.shot') || {}).src", 10))[2]
            page.evaluate("document.getElementById('save').click()")
            saved = os.path.join(downloads, name.split(".")[0] + ".iff")
            # Whole when it holds the FORM its header promises.
            file = devtools.wait_for_file(
                saved, lambda d: len(d) >= 8 and d[:4] == b"FORM" and len(d) >= 8 + struct.unpack(">I", d[4:8])[0], 10)
            os.remove(saved)
            expect(files.setdefault(name, file) == file, "%s: other bytes the second time" % name)
            indices, cmap = ilbm_picture(file)
            shown = b"".join(bytes(cmap[i]) for i in indices)
            sky = [i == 0 for i in indices]

            width, height, data = page.command("Runtime.evaluate", expression=DECODED % json.dumps(name),
                                               awaitPromise=True, returnByValue=True)["result"]["value"]
            rgba = base64.b64decode(data)
            transparent = any(rgba[i] < 128 for i in range(3, len(rgba), 4))
            theirs = png2ilbm(scenes.png(width, height, rgba, 4), "transparent" if transparent else "sky")
            their_indices, their_cmap = ilbm_picture(theirs)
            expect(sky == [i == 0 for i in their_indices], "%s: the sky is not png2ilbm's" % name)

            stars = sum(1 for i in range(64000) if sky[i] and shot[3 * i:3 * i + 3] != b"\0\0\0")
            expect(stars > 10, "%s: only %d stars fly" % (name, stars))
            # The screen shows each colour in the DAC's 6 bits.
            off = max(abs(shot[3 * i + k] - shown[3 * i + k]) for i in range(64000) if not sky[i] for k in range(3))
            expect(off <= 3, "%s: the screen is up to %d from the file's colours" % (name, off))
            with open(os.path.join(downloads, "saved.iff"), "wb") as f:
                f.write(file)
            read = subprocess.run(["ilbmtoppm", os.path.join(downloads, "saved.iff")], capture_output=True)
            expect(read.returncode == 0 and read.stdout.endswith(shown), "%s: ilbmtoppm reads another picture" % name)

            if name == "trees.png":
                expect(sky == [rgba[4 * i + 3] < 128 for i in range(64000)], "trees.png: the sky is not the clear pixels")
                their_shown = b"".join(bytes(their_cmap[i]) for i in their_indices)
                expect(shown == their_shown, "trees.png: other colours than png2ilbm's")
            elif name.endswith(".jpg"):  # the photos, 320 x 200 as the screen
                source = b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
                quality = psnr(shot, source, [not s for s in sky])
                print("%s: %.1f dB on the screen, %d pixels of sky" % (name, quality, sky.count(True)))
                expect(quality >= 26, "%s: %.1f dB" % (name, quality))
            if name == "hills.jpg":
                found = sum(1 for i in range(64000) if hills_sky[i] and sky[i]) / sum(hills_sky)
                wrong = sum(1 for i in range(64000) if sky[i] and not hills_sky[i])
                print("hills.jpg: %.1f %% of the sky found" % (100 * found))
                expect(found > 0.95 and wrong == 0, "hills.jpg: %.1f %% of the sky found, %d pixels of hills taken"
                       % (100 * found, wrong))
            if name == "evening.gif":
                red = sum(1 for i in range(64000) if not sky[i] and shown[3 * i:3 * i + 3] == b"\xff\0\0")
                expect(red < 100 and sky.count(True) > 10000, "evening.gif: not the first frame (%d red)" % red)
                their_shown = b"".join(bytes(their_cmap[i]) for i in their_indices)
                print("evening.gif: %.1f dB from png2ilbm's" % psnr(shown, their_shown, [not s for s in sky]))
    finally:
        browser.close()


def case_bad_pictures():
    # Files that are no picture, too large, or that the browser cannot
    # decode: each says so in a line, and the demo runs on with its picture.
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    whole = scenes.png(64, 40, bytes(64 * 40 * 3))
    files = {
        "noise.png": bytes((i * 7919 + 13) % 251 for i in range(3000)),
        "truncated.png": whole[:len(whole) // 2],
        "wide.png": scenes.png(8193, 1, bytes(8193 * 3)),
        "picture.tif": b"II*\0" + bytes(100),
        # A beige wall: a picture, but no sky in it.
        "wall.png": scenes.png(64, 48, bytes([220, 200, 170]) * (64 * 48)),
    }
    for name, data in files.items():
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)
    unreadable = "not a picture this browser can read"
    hosted = pcrun(hosted_folder(frond()), "300:esc", [200])[1][200][2]
    # Real time: the browser decodes off the page's thread, which virtual
    # time would run past.
    browser = devtools.Browser(site, "")
    body = "document.body.dataset"
    try:
        for name, said in [("noise.png", unreadable), ("truncated.png", unreadable), ("picture.tif", unreadable),
                           ("wide.png", "8193 x 1 pixels; at most 8192 a side"), ("absent.png", "absent.png: 404")]:
            browser.open("clock=step&keys=300:esc&shot=200&picture=" + name)
            code = browser.page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 30)
            message = browser.page.evaluate("document.getElementById('message').textContent")
            expect(said in message and "\n" not in message, "%s: message %r" % (name, message))
            expect(code == "0", "%s: exit code %s" % (name, code))
            shot = shot_pixels(browser.page.evaluate("document.querySelector('img.shot').src"))[2]
            expect(shot == hosted, "%s: not the demo with frond.pak" % name)
        # A picture without sky is shown, and the line says the stars have no sky to fly in.
        browser.open("clock=step&keys=300:esc&shot=200&picture=wall.png")
        code = browser.page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 30)
        message = browser.page.evaluate("document.getElementById('message').textContent")
        expect("No sky found" in message and "\n" not in message, "wall.png: message %r" % message)
        expect(code == "0", "wall.png: exit code %s" % code)
    finally:
        browser.close()


def case_svg_pictures():
    # An SVG the browser can draw is taken as any other picture: drawn at its
    # own size (or, with a viewBox alone, as large as the screen holds), its
    # clear pixels the sky the stars fly in. One the browser cannot draw is
    # refused in a line that says so, and the demo runs on with frond.pak.
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    files = {
        "sign.svg": '<?xml version="1.0" encoding="UTF-8"?>\n<!-- a red sign under a clear sky -->\n'
                    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200">'
                    '<rect x="100" y="120" width="120" height="80" fill="#ff0000"/></svg>\n',
        # No size but its shape: drawn to fill the screen, the same sign.
        "sizeless.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 20">'
                        '<rect x="10" y="12" width="12" height="8" fill="red"/></svg>',
        "broken.svg": '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect',
    }
    for name, text in files.items():
        with open(os.path.join(site, name), "w") as f:
            f.write(text)
    hosted = pcrun(hosted_folder(frond()), "300:esc", [200])[1][200][2]
    browser = devtools.Browser(site, "")
    body = "document.body.dataset"
    try:
        for name, said in [("sign.svg", ""),
                           ("sizeless.svg", ""),
                           ("broken.svg", "That SVG file is not one this browser can draw.")]:
            browser.open("clock=step&keys=300:esc&shot=200&picture=" + name)
            code = browser.page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 30)
            message = browser.page.evaluate("document.getElementById('message').textContent")
            expect(code == "0", "%s: exit code %s" % (name, code))
            shot = shot_pixels(browser.page.evaluate("document.querySelector('img.shot').src"))[2]
            if not said:
                expect(message == "", "%s: message %r" % (name, message))
                sign = [shot[3 * (y * 320 + x):3 * (y * 320 + x) + 3] for y in range(122, 198) for x in range(102, 218)]
                expect(all(p == b"\xff\0\0" for p in sign), "%s: the sign is not drawn red (%s)" % (name, sorted(set(sign))[:5]))
                stars = sum(1 for i in range(320 * 110) if shot[3 * i:3 * i + 3] != b"\0\0\0")
                expect(stars > 10, "%s: only %d stars fly in its sky" % (name, stars))
            else:
                expect(said in message and "\n" not in message, "%s: message %r" % (name, message))
                expect(shot == hosted, "%s: not the demo with frond.pak" % name)
    finally:
        browser.close()


def case_keys_taps_and_a_chosen_picture():
    # Real time in a real browser, as a visitor uses the page: keys by
    # physical key, Ctrl+Pause, a tap, and a picture from the file button.
    browser = devtools.Browser(SITE, "")
    page = browser.page
    body = "document.body.dataset"
    try:
        def run_again():
            page.evaluate("document.getElementById('again').click()")

        def ended(code, text):
            got = page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 20)
            expect(got == code, "exit code %s, not %s" % (got, code))
            screen = page.evaluate("document.getElementById('text').textContent")
            expect(screen.strip() == text, "text screen %r, not %r" % (screen, text))

        page.wait_for(body + ".state === 'running'", 30)
        page.key("Escape", "Escape", 27)
        ended("0", "")
        run_again()
        page.wait_for(body + ".state === 'running'", 30)
        # A new run shows none of the last run's figures while it runs.
        left = page.evaluate("['frames', 'presented', 'frameSeconds', 'neverShown', 'late']"
                             ".filter((name) => name in document.body.dataset).join(' ')")
        expect(left == "", "the new run keeps the last one's " + left)
        page.key("Pause", "Pause", 19, modifiers=2)  # Ctrl+Pause
        ended("255", "^C")
        run_again()
        page.wait_for(body + ".state === 'running'", 30)
        page.tap(100, 100)
        ended("0", "")
        damaged = os.path.join(scratch("stars-pic-"), "mine.iff")
        with open(damaged, "wb") as f:
            f.write(b"FORM\0\0\0\x04ILBM")
        page.evaluate(RECORD_SOUNDS)
        page.choose_file("#picture", damaged)
        page.wait_for(body + ".state === 'running'", 30)
        said = page.evaluate("document.getElementById('message').textContent")
        expect("not a picture this loader can show" in said, "message %r" % said)
        # The loader's bell: the PC's beep, timer 2 at 1 193 182 Hz / 1331
        # for 31/64 s, as the window plays it.
        sounds = page.wait_for("window.sounds.length > 0 && JSON.stringify(window.sounds)", 10)
        beeps = json.loads(sounds)
        expect(len(beeps) == 1, "sounds %s, not one beep" % sounds)
        beep = beeps[0]
        expect(beep["square"] and abs(beep["ms"] - 484.4) < 1 and abs(beep["hz"] - 896.4) < 1,
               "the beep is %s" % sounds)
        # A file that is no picture: said, and the run goes on as it was.
        noise = os.path.join(scratch("stars-pic-"), "noise.jpg")
        with open(noise, "wb") as f:
            f.write(b"\xff\xd8" + bytes(range(256)) * 4)
        page.choose_file("#picture", noise)
        said = page.wait_for("(m => m.includes('browser can read') && m)"
                             "(document.getElementById('message').textContent)", 20)
        expect(page.evaluate(body + ".state") == "running", "the run stopped after %r" % said)
        # A photo: converted, and the demo runs again with it.
        photo = os.path.join(scratch("stars-pic-"), "photo.png")
        rgb, _ = scenes.scene("clear", 160, 100)
        with open(photo, "wb") as f:
            f.write(scenes.png(160, 100, rgb))
        page.evaluate("delete document.body.dataset.state")
        page.choose_file("#picture", photo)
        page.wait_for(body + ".state === 'running'", 30)
        said = page.evaluate("document.getElementById('message').textContent")
        expect(said == "", "message %r" % said)
        expect(not page.evaluate("document.getElementById('save').hidden"), "no Save picture file")
        page.key("Space", " ", 32)
        ended("0", "")
    finally:
        browser.close()


# Clicks "Save picture" and gives back the file it saved: its name and bytes.
SAVE_PICTURE = """new Promise((resolve) => {
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    HTMLAnchorElement.prototype.click = click;
    const name = this.download;
    fetch(this.href).then((r) => r.arrayBuffer()).then((bytes) => {
      let text = '';
      new Uint8Array(bytes).forEach((b) => { text += String.fromCharCode(b); });
      resolve(JSON.stringify([name, btoa(text)]));
    });
  };
  document.getElementById('keep').click();
})"""


def case_save_picture():
    # "Save picture" keeps the screen as its shot shows it: the program's
    # pattern of every colour, pixel for pixel, as a PNG named by the time.
    site = site_running("key_echo")
    browser = devtools.Browser(site, "shot=1")
    try:
        browser.page.wait_for("(%s) === 0" % CANVAS_AGAINST_SHOT, 60)
        shot = shot_pixels(browser.page.evaluate("document.querySelector('img.shot').src"))
        saved = browser.page.command("Runtime.evaluate", expression=SAVE_PICTURE, returnByValue=True,
                                     awaitPromise=True)
        name, data = json.loads(saved["result"]["value"])
        expect(re.fullmatch(r"stars-\d{4}(-\d\d){5}\.png", name), "saved as %s" % name)
        saved = png_pixels(base64.b64decode(data))
        expect(saved[:2] == (320, 200), "saved %d x %d" % saved[:2])
        expect(saved == shot, "the saved picture is not the shot")
    finally:
        browser.close()


def case_hidden_page_stops_the_clock():
    # 4 s of the demo's time on the real clock, about 2 s of it hidden: the
    # key at retrace 280 comes as much later in page time as the page was
    # hidden. A busy machine only makes the run later still; a clock that ran
    # on while hidden (or caught up at once when shown) would bring the key
    # at about 4 s. The frame count says nothing here: a loaded machine loses
    # frames of its own, and a frame lost to the hidden time is a retrace
    # that went by, which would have moved the key earlier.
    browser = devtools.Browser(SITE, "keys=280:esc")
    page = browser.page
    body = "document.body.dataset"
    try:
        page.wait_for(body + ".state === 'running'", 30)
        started = time.time()
        time.sleep(0.5)
        other = page.hide()
        hidden_at = time.time()
        page.wait_for("document.hidden", 10)
        time.sleep(2.0)
        page.show(other)
        page.wait_for("!document.hidden", 10)
        hidden = time.time() - hidden_at
        code = page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 20)
        took = time.time() - started
        expect(code == "0", "exit code %s, not 0" % code)
        expect(took > 4.0 + hidden - 0.4,
               "the run ended %.2f s after its first frame, hidden %.2f s of it: the clock ran while hidden"
               % (took, hidden))
    finally:
        browser.close()



NO_SKY = "No sky found: with Mend sky, a tap on the sky makes it."


def png_of_type(width, height, depth, colour, row_of, chunks=b""):
    """A PNG of any type: row_of(y) gives row y's samples as stored (big-endian
    at 16 bits, packed below 8); chunks go before IDAT (PLTE, tRNS, gAMA)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row_of(y) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            b"".join(chunk(kind, body) for kind, body in chunks) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def typed_pictures():
    """name: (PNG, background) for each PNG type, with and without gAMA, at the
    screen's size, at another 4:3 size and at 16:9. Two colours in cells of 3
    pixels, (200, 100, 40) at alpha 200 where the type has alpha, and the top
    rows clear where it has alpha (or a colour key), so that its sky is its
    clear pixels."""
    gama = (b"gAMA", struct.pack(">I", 100000))  # 1.0: libpng's simplified reader would convert it
    pictures = {}
    for width, height in ((320, 200), (400, 300), (480, 270)):
        def cells(y, one, two, clear=None):
            return b"".join(clear if clear is not None and y < 20 else one if (x // 3 + y // 3) % 2 else two
                            for x in range(width))
        palette = [(b"PLTE", bytes([200, 100, 40, 10, 20, 30, 0, 0, 0]))]
        kinds = {
            "palette": (8, 3, lambda y: cells(y, b"\0", b"\1"), palette, "sky"),
            "palette-trns": (8, 3, lambda y: cells(y, b"\0", b"\1", b"\2"), palette + [(b"tRNS", b"\xc8\xff\0")],
                             "transparent"),
            "grey": (8, 0, lambda y: cells(y, b"\x4d", b"\xc8"), [], "sky"),
            "grey-alpha": (8, 4, lambda y: cells(y, b"\x4d\xc8", b"\xc8\xff", b"\0\0"), [], "transparent"),
            "rgb": (8, 2, lambda y: cells(y, b"\xc8\x64\x28", b"\x0a\x14\x1e"), [], "sky"),
            "rgba": (8, 6, lambda y: cells(y, b"\xc8\x64\x28\xc8", b"\x0a\x14\x1e\xff", bytes(4)), [],
                     "transparent"),
            "grey16": (16, 0, lambda y: cells(y, b"\x4d\xff", b"\xc8\x01"), [], "sky"),
            # A colour key: the black top rows are clear.
            "rgb-key": (8, 2, lambda y: cells(y, b"\xc8\x64\x28", b"\x0a\x14\x1e", bytes(3)),
                        [(b"tRNS", bytes(6))], "transparent"),
            "rgb16": (16, 2, lambda y: cells(y, b"\xc8\xff\x64\x80\x28\x7f", b"\x0a\x01\x14\x00\x1e\xfe"), [], "sky"),
            "rgba16": (16, 6, lambda y: cells(y, b"\xc8\xff\x64\x80\x28\x7f\xc8\x10", b"\x0a\0\x14\0\x1e\0\xff\xff",
                                              bytes(8)), [], "transparent"),
        }
        for kind, (depth, colour, row_of, chunks, background) in kinds.items():
            if (width, height) != (320, 200) and kind not in ("palette-trns", "grey-alpha", "rgba", "rgba16",
                                                              "rgb-key"):
                continue  # the averaging of another size matters where alpha does
            for gamma in ((), (gama,)):
                name = "%s%s-%dx%d.png" % (kind, "-gama" if gamma else "", width, height)
                pictures[name] = (png_of_type(width, height, depth, colour, row_of, list(gamma) + chunks),
                                  background)
    return pictures


# Clicks "Save picture file" and gives back what it saved, in base64.
SAVE_PICTURE_FILE = SAVE_PICTURE.replace("JSON.stringify([name, btoa(text)])", "btoa(text)").replace(
    "getElementById('keep')", "getElementById('save')")


def saved_picture_file(page):
    return base64.b64decode(page.command("Runtime.evaluate", expression=SAVE_PICTURE_FILE, returnByValue=True,
                                         awaitPromise=True)["result"]["value"])


def case_every_png_type_gives_png2ilbms_bytes():
    # Each PNG type, with and without gAMA, through the page and through
    # png2ilbm: the same file, byte for byte (alpha seen over black the same
    # way on both, gamma ignored on both, 16 bits by their high byte).
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    pictures = typed_pictures()
    for name, (data, _) in pictures.items():
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)
    browser = devtools.Browser(site, "")
    body = "document.body.dataset"
    try:
        for name, (data, background) in pictures.items():
            browser.open("clock=step&keys=5:esc&picture=" + name)
            browser.page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 30)
            said = browser.page.evaluate("document.getElementById('message').textContent")
            expect(said in ("", NO_SKY), "%s: message %r" % (name, said))
            mine, theirs = saved_picture_file(browser.page), png2ilbm(data, background)
            indices, cmap = ilbm_picture(mine)
            expect(indices.count(0) < len(indices), "%s: nothing but sky" % name)
            if mine != theirs:
                their_indices, their_cmap = ilbm_picture(theirs)
                differ = sum(cmap[a] != their_cmap[b] or (a == 0) != (b == 0) for a, b in zip(indices, their_indices))
                sys.exit("FAILED: %s: not png2ilbm's file; %d pixels of other colours (%s against %s)"
                         % (name, differ, cmap[1:4], their_cmap[1:4]))
    finally:
        browser.close()


def case_large_photos_cost_little():
    # A file over the page's limit is refused before it is read, and a
    # picture over 8192 a side by its header; a 48-megapixel photo (8000 x
    # 6000) is decoded at a reduced size and shown.
    folder = scratch("stars-big-")
    photo = os.path.join(folder, "big.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "gradients=s=8000x6000:n=3:seed=4",
                    "-frames:v", "1", "-q:v", "6", "-y", photo], check=True, timeout=120)
    wide = os.path.join(folder, "wide.png")
    with open(wide, "wb") as f:
        f.write(png_of_type(9000, 4, 1, 0, lambda y: bytes(9000 // 8)))
    huge = os.path.join(folder, "huge.jpg")
    with open(huge, "wb") as f:
        f.truncate((128 << 20) + 1)
    browser = devtools.Browser(SITE, "")
    page = browser.page
    body = "document.body.dataset"
    message = "document.getElementById('message').textContent"
    try:
        page.wait_for(body + ".state === 'running'", 30)
        for path, said in ((huge, "over 128 MB"), (wide, "9000 x 4 pixels; at most 8192 a side")):
            page.choose_file("#picture", path)
            got = page.wait_for("(m => m.includes(%s) && m)(%s)" % (json.dumps(said), message), 30)
            expect("\n" not in got, "%s: message %r" % (path, got))
        page.evaluate("delete document.body.dataset.state")
        page.choose_file("#picture", photo)
        page.wait_for(body + ".state === 'running'", 60)
        said = page.evaluate(message)
        expect(said in ("", NO_SKY), "the 48-megapixel photo: %r" % said)
    finally:
        browser.close()


def screen_point(page, x, y):
    """The page's coordinates of the centre of screen pixel (x, y) of 320 x 200."""
    box = page.evaluate("JSON.stringify(document.getElementById('screen').getBoundingClientRect())")
    box = json.loads(box)
    return box["left"] + (x + 0.5) * box["width"] / 320, box["top"] + (y + 0.5) * box["height"] / 200


def click(page, x, y):
    for kind in ("mousePressed", "mouseReleased"):
        page.command("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)


def case_mend_sky():
    # A 16:9 photo fills the screen; in Mend sky a click on its hills turns
    # them into sky, where the stars fly at once; a tap there turns them back.
    # The page shows the png2ilbm command that makes the same picture.
    site = scratch("stars-site-")
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    rgb, _ = scenes.scene("clear", 480, 270)
    photo = scenes.png(480, 270, rgb)
    with open(os.path.join(site, "hills.png"), "wb") as f:
        f.write(photo)
    # Each run, the first and each one a tap starts, ends at retrace 100.
    browser = devtools.Browser(site, "clock=step&keys=100:esc&shot=60&picture=hills.png")
    page = browser.page
    body = "document.body.dataset"
    ended = body + ".state === 'ended' && " + body + ".exitCode"
    try:
        page.wait_for(ended, 30)
        found = saved_picture_file(page)
        found_sky = [i == 0 for i in ilbm_picture(found)[0]]
        expect(not found_sky[199 * 320 + 160], "the ground was taken as sky, or a band is left below it")
        expect(not page.evaluate("document.getElementById('mend').hidden"), "no Mend sky for a photo")
        page.evaluate("document.getElementById('mend').click()")
        command = page.evaluate("document.getElementById('command').textContent")
        expect(command == "png2ilbm --background=sky -- hills.png hills.iff", "command %r" % command)

        page.evaluate("document.getElementById('shots').replaceChildren(); delete document.body.dataset.state")
        click(page, *screen_point(page, 160, 190))
        page.wait_for(ended + " && !!document.querySelector('img.shot')", 30)
        mended = saved_picture_file(page)
        mended_sky = [i == 0 for i in ilbm_picture(mended)[0]]
        now_sky = [i for i in range(64000) if mended_sky[i] and not found_sky[i]]
        expect(mended_sky[190 * 320 + 160] and len(now_sky) > 3000, "the click made %d pixels sky" % len(now_sky))
        expect(all(found_sky[i] <= mended_sky[i] for i in range(64000)), "the click took sky away")
        shot = shot_pixels(page.evaluate("document.querySelector('img.shot').src"))[2]
        stars = sum(1 for i in now_sky if shot[3 * i:3 * i + 3] != b"\0\0\0")
        expect(stars > 3, "only %d stars fly on the new sky" % stars)
        command = page.evaluate("document.getElementById('command').textContent")
        seed = re.fullmatch(r"png2ilbm --background=sky --sky-at=(\d+),(\d+) -- hills.png hills.iff", command)
        expect(seed and abs(int(seed[1]) - 240) <= 2 and abs(int(seed[2]) - 257) <= 2, "command %r" % command)
        # png2ilbm with that command finds the same sky (its colours are
        # libimagequant's).
        folder = scratch("stars-mend-")
        with open(os.path.join(folder, "hills.png"), "wb") as f:
            f.write(photo)
        done = subprocess.run([os.path.join(BIN, "png2ilbm")] + command.split()[1:], cwd=folder,
                              capture_output=True, text=True)
        expect(done.returncode == 0, "png2ilbm: %s" % done.stderr)
        with open(os.path.join(folder, "hills.iff"), "rb") as f:
            expect([i == 0 for i in ilbm_picture(f.read())[0]] == mended_sky, "png2ilbm's sky is another")

        page.evaluate("delete document.body.dataset.state")
        page.tap(*screen_point(page, 160, 190))
        page.wait_for(ended, 30)
        again = [i == 0 for i in ilbm_picture(saved_picture_file(page))[0]]
        expect(again == found_sky, "the tap did not turn the hills back into picture")
        command = page.evaluate("document.getElementById('command').textContent")
        expect(re.fullmatch(r"png2ilbm --background=sky --sky-at=\d+,\d+ --not-sky-at=\d+,\d+ -- hills.png "
                            r"hills.iff", command), "command %r" % command)
    finally:
        browser.close()


def case_a_mending_tap_is_no_key():
    # While mending, a tap or a click off the picture mends nothing and types
    # nothing: the program (which ends with the code of the key it reads)
    # gets the key typed after it, not a Space.
    site = site_running("key_echo")
    rgb, _ = scenes.scene("clear", 160, 120)
    with open(os.path.join(site, "hills.png"), "wb") as f:
        f.write(scenes.png(160, 120, rgb))
    browser = devtools.Browser(site, "picture=hills.png")
    page = browser.page
    try:
        page.wait_for("!document.getElementById('mend').hidden", 30)
        page.evaluate("document.getElementById('mend').click()")
        box = json.loads(page.evaluate("JSON.stringify(document.getElementById('stage').getBoundingClientRect())"))
        left = json.loads(page.evaluate("JSON.stringify(document.getElementById('screen').getBoundingClientRect())"))
        expect(left["left"] - box["left"] > 4, "no room beside the screen in this window")
        page.tap(box["left"] + 2, box["top"] + box["height"] / 2)
        click(page, box["left"] + 2, box["top"] + box["height"] / 2)
        page.key("KeyB", "b", 66)
        code = page.wait_for("document.body.dataset.exitCode", 60)
        expect(code == str(ord("b")), "exit code %s: a tap was typed" % code)
    finally:
        browser.close()

if __name__ == "__main__":
    if not os.path.exists(os.path.join(SITE, "index.html")):
        skip("no site in " + SITE + " (scripts/web.sh builds it)")
    globals()["case_" + sys.argv[3]]()
    print("passed")
