#!/usr/bin/env python3
# web_bench.py: the web page's figures: the site's size (raw and gzipped), the
# time from navigation to the first frame, and the CPU share of Chromium (all
# its processes) while the demo animates, less the same page idle after the end.
# Real time, headless; the page is read through Chromium's DevTools protocol
# (tests/web/devtools.py).
import gzip
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import devtools  # noqa: E402

SITE = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
RETRACE_HZ = 70.086
TICKS = os.sysconf("SC_CLK_TCK")


# What the page fetches only to convert a visitor's picture (and the licence
# of what it bundles, which it never fetches).
CONVERTER = ("picture.js", "picture.wasm", "image-q.mjs")
NOT_FETCHED = ("image-q.LICENSE",)


def chosen_only():
    """The modules of the programs a visit fetches only when they are chosen:
    every program that may run first but the first (site.js)."""
    with open(os.path.join(SITE, "site.js")) as f:
        text = f.read()
    site = json.loads(text[text.index("{"):text.rindex("}") + 1])
    return tuple(name + ".wasm" for name in site["FIRST"][1:])


def site_size():
    sums = {"site": [0, 0], "chosen": [0, 0], "converter": [0, 0]}
    chosen = chosen_only()
    for name in sorted(os.listdir(SITE)):
        with open(os.path.join(SITE, name), "rb") as f:
            data = f.read()
        size = len(gzip.compress(data, 9))
        print("  %-16s %7d bytes, %6d gzipped" % (name, len(data), size))
        if name in NOT_FETCHED:
            continue
        part = sums["converter" if name in CONVERTER else "chosen" if name in chosen else "site"]
        part[0], part[1] = part[0] + len(data), part[1] + size
    for what, (raw, packed) in sums.items():
        print("%s: %d bytes, %d gzipped (%.1f KB)" % (what, raw, packed, packed / 1024))


def tree_cpu(root):
    """CPU seconds of a process and all its descendants."""
    children = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append((int(pid), int(fields[11]) + int(fields[12])))
            except OSError:
                pass
    total, todo = 0, [root]
    with open("/proc/%d/stat" % root) as f:
        fields = f.read().rsplit(")", 1)[1].split()
        total = int(fields[11]) + int(fields[12])
    while todo:
        for pid, ticks in children.get(todo.pop(), []):
            total += ticks
            todo.append(pid)
    return total / TICKS


def first_frame(runs=5):
    times = []
    for _ in range(runs):
        browser = devtools.Browser(SITE, "keys=70:esc")
        times.append(float(browser.page.wait_for("document.body.dataset.firstFrameMs", 20)))
        browser.close()
    times.sort()
    print("first frame after navigation: median %.1f ms (of %d: %s)" %
          (times[len(times) // 2], runs, ", ".join("%.1f" % t for t in times)))


def cpu():
    settle = 2.0
    end_retrace = int((settle + SECONDS + 1) * RETRACE_HZ)
    browser = devtools.Browser(SITE, "keys=%d:esc" % end_retrace)
    tools = browser.page
    tools.wait_for("document.body.dataset.firstFrameMs", 20)
    time.sleep(settle)
    start, t0 = tree_cpu(browser.pid), time.time()
    time.sleep(SECONDS)
    busy = (tree_cpu(browser.pid) - start) / (time.time() - t0)
    tools.wait_for("document.body.dataset.exitCode", SECONDS + 10)
    time.sleep(settle)
    start, t0 = tree_cpu(browser.pid), time.time()
    time.sleep(SECONDS)
    idle = (tree_cpu(browser.pid) - start) / (time.time() - t0)
    frames = tools.evaluate("document.body.dataset.frames")
    browser.close()
    print("chromium CPU over %.0f s: animating %.2f %%, idle after the end %.2f %%, the demo %.2f %% of a core"
          " (%s frames)" % (SECONDS, busy * 100, idle * 100, (busy - idle) * 100, frames))


# The least a page can do that shows a 320 x 200 canvas changing at every
# animation frame, at the size the demo's page shows it: what the browser
# itself costs for such a page, whoever draws the pixels.
FLOOR_PAGE = """<!doctype html><html><body style="margin:0;background:#000">
<canvas id=c width=320 height=200 style="width:528px;height:396px"></canvas><script>
const c = document.getElementById('c').getContext('2d', {alpha: false});
const image = c.createImageData(320, 200);
image.data.fill(255);
let n = 0;
function frame() {
  image.data[(n++ * 4099) % 256000 & ~3] = n & 255;
  c.putImageData(image, 0, 0);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
document.body.dataset.firstFrameMs = '1';
</script></body></html>"""


def floor():
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(FLOOR_PAGE)
    browser = devtools.Browser(folder, "")
    browser.page.wait_for("document.body.dataset.firstFrameMs", 20)
    time.sleep(2)
    start, t0 = tree_cpu(browser.pid), time.time()
    time.sleep(SECONDS)
    share = (tree_cpu(browser.pid) - start) / (time.time() - t0)
    browser.close()
    shutil.rmtree(folder, ignore_errors=True)
    print("chromium CPU over %.0f s for a bare page redrawing a 320 x 200 canvas at every animation"
          " frame: %.2f %% of a core" % (SECONDS, share * 100))


if __name__ == "__main__":
    site_size()
    first_frame()
    cpu()
    floor()
