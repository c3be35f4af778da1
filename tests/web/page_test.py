#!/usr/bin/env python3
# page_test.py: the web page run in headless Chromium on virtual time and read
# back from its DOM (shots, exit code, text screen, message), checked against
# the hosted PC's pcrun runs of the same script. One case per ctest test.
import atexit
import base64
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import devtools  # beside this file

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


def pcrun(folder, keys, retraces):
    """Runs stars under pcrun in folder (which holds the programs and the picture)."""
    shots = ["--shot=%d:%d.png" % (r, r) for r in retraces]
    done = subprocess.run([os.path.join(BIN, "pcrun"), "--clock=step", "--display=none",
                           "--keys=" + keys] + shots + ["./stars"],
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
    expect(abs(rate - 70.086) < 0.35, "%.3f frames a second, not 70.086" % rate)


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
        browser.page.wait_for("(%s) >= 0" % CANVAS_AGAINST_SHOT, 10)
        expect(not browser.page.evaluate("document.body.dataset.exitCode"), "ended without a key")
        differ = browser.page.evaluate(CANVAS_AGAINST_SHOT)
        expect(differ == 0, "the screen and the shot differ (%s; -1: not comparable)" % differ)
        browser.page.key("KeyB", "b", 66)
        code = browser.page.wait_for("document.body.dataset.exitCode", 10)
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
                        ("clock=fast", 'clock= takes "step" or "real"')]:
        page = run_page(SITE, query, 5000)
        expect(page.body.get("data-exit-code") == "2", "%s: exit code %s" % (query, page.body.get("data-exit-code")))
        expect(said in page.message, "%s: message %r" % (query, page.message))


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
        page.key("Pause", "Pause", 19, modifiers=2)  # Ctrl+Pause
        ended("255", "^C")
        run_again()
        page.wait_for(body + ".state === 'running'", 30)
        page.tap(100, 100)
        ended("0", "")
        damaged = os.path.join(scratch("stars-pic-"), "mine.iff")
        with open(damaged, "wb") as f:
            f.write(b"FORM\0\0\0\x04ILBM")
        page.choose_file("#picture", damaged)
        page.wait_for(body + ".state === 'running'", 30)
        said = page.evaluate("document.getElementById('message').textContent")
        expect("not a picture this loader can show" in said, "message %r" % said)
        page.key("Space", " ", 32)
        ended("0", "")
    finally:
        browser.close()


def case_hidden_page_stops_the_clock():
    # 4 s of the demo's time on the real clock, 2 s of it hidden: the key at
    # retrace 280 comes 2 s later in page time, and the hidden time costs no
    # frames.
    browser = devtools.Browser(SITE, "keys=280:esc")
    page = browser.page
    body = "document.body.dataset"
    try:
        page.wait_for(body + ".state === 'running'", 30)
        started = time.time()
        time.sleep(0.5)
        other = page.hide()
        time.sleep(0.2)
        expect(page.evaluate("document.hidden"), "the page is not hidden")
        time.sleep(1.8)
        page.show(other)
        code = page.wait_for(body + ".state === 'ended' && " + body + ".exitCode", 20)
        took = time.time() - started
        expect(code == "0", "exit code %s, not 0" % code)
        expect(took > 5.4, "the run ended %.2f s after its first frame: the clock ran while hidden" % took)
        # Had the clock run on, the 2 s hidden would have cost 140 of the 280
        # frames; a busy machine may cost a few on its own.
        frames = int(page.evaluate(body + ".frames"))
        expect(frames > 210, "%d frames: frames were lost while hidden" % frames)
    finally:
        browser.close()


if __name__ == "__main__":
    if not os.path.exists(os.path.join(SITE, "index.html")):
        skip("no site in " + SITE + " (scripts/web.sh builds it)")
    globals()["case_" + sys.argv[3]]()
    print("passed")
