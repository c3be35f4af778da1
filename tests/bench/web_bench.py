#!/usr/bin/env python3
# web_bench.py: the web page's figures: the site's size (raw and gzipped), the
# time from navigation to the first frame, and the CPU share of Chromium (all
# its processes) while the demo animates, less the same page idle after the end;
# a 12-megapixel photo from being chosen to its first frame; a 48-megapixel
# one's peak memory.
# Real time, headless; the page is read through Chromium's DevTools protocol
# (tests/web/devtools.py).
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import devtools  # noqa: E402

SITE = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
RETRACE_HZ = 70.0863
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


# The 12-megapixel photo: sunset-sun of the sky finder's photo set at its
# full 4272 x 2848, as scripts/sky-photos.sh fetches it.
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PHOTO_12MP = os.path.join(TOP, "build-sky-photos", "sunset-sun.jpg")


def photo_choice(runs=5):
    """A 12-megapixel photo chosen in the page's file chooser, from the
    chooser's change event to the first frame of the demo behind it; the
    first choice of a visit (it fetches the converter) and a second one."""
    if not os.path.exists(PHOTO_12MP):
        print("12-megapixel photo: none (scripts/sky-photos.sh fetches it into build-sky-photos/)")
        return
    folder = tempfile.mkdtemp()
    photos = []
    for name in ("sunset.jpg", "sunset-again.jpg"):
        photos.append(os.path.join(folder, name))
        shutil.copyfile(PHOTO_12MP, photos[-1])
    pngs = [os.path.join(folder, name) for name in ("sunset.png", "sunset-again.png")]
    subprocess.run(["ffmpeg", "-v", "error", "-i", PHOTO_12MP, "-y", pngs[0]], check=True)
    shutil.copyfile(pngs[0], pngs[1])
    # What the page costs whatever the photo's size: the same photo as the
    # tests keep it, 320 x 213.
    smalls = [os.path.join(folder, name) for name in ("small.png", "small-again.png")]
    for small in smalls:
        shutil.copyfile(os.path.join(TOP, "tests", "data", "sky", "sunset-sun.png"), small)
    # The change event is caught before the page's own listener sees it.
    mark = ("document.addEventListener('change', () => {"
            " document.body.dataset.chosenMs = performance.now().toFixed(1);"
            " delete document.body.dataset.firstFrameMs; }, true)")

    def choose(page, path):
        page.evaluate("delete document.body.dataset.chosenMs; delete document.body.dataset.firstFrameMs")
        page.choose_file("#picture", path)
        shown = float(page.wait_for("document.body.dataset.chosenMs && document.body.dataset.firstFrameMs", 60))
        return shown - float(page.evaluate("document.body.dataset.chosenMs"))

    # The machine's load moves these times more than anything on the page.
    print("load before the photos: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    for what, first_photo, second_photo in (("12-megapixel JPEG", photos[0], photos[1]),
                                            ("12-megapixel PNG", pngs[0], pngs[1]),
                                            ("320 x 213 PNG of it", smalls[0], smalls[1])):
        first, second = [], []
        for _ in range(runs):
            browser = devtools.Browser(SITE, "")
            browser.page.wait_for("document.body.dataset.firstFrameMs", 20)
            browser.page.evaluate(mark)
            first.append(choose(browser.page, first_photo))
            second.append(choose(browser.page, second_photo))
            browser.close()
        for label, times in (("first", first), ("next", second)):
            times.sort()
            print("%s chosen (%s of a visit) to its first frame: median %.0f ms (of %d: %s)" %
                  (what, label, times[len(times) // 2], runs, ", ".join("%.0f" % t for t in times)))
    print("load after the photos: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    shutil.rmtree(folder, ignore_errors=True)


def tree_peaks(root):
    """Peak resident memory (VmHWM, KB) of a process and each descendant."""
    parents = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, grew = {root}, True
    while grew:
        more = {pid for pid, parent in parents.items() if parent in tree} - tree
        grew, tree = bool(more), tree | more
    peaks = {}
    for pid in tree:
        try:
            with open("/proc/%d/status" % pid) as f:
                peaks[pid] = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        except (OSError, StopIteration):
            pass
    return peaks


def photo_memory():
    """A 48-megapixel JPEG (8000 x 6000) chosen on the page, to its first frame:
    the largest peak of any Chromium process (the page's renderer), decoded
    at a reduced size as the page does, and decoded whole for comparison."""
    site = tempfile.mkdtemp()
    shutil.copytree(SITE, site, dirs_exist_ok=True)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "gradients=s=8000x6000:n=4:seed=7", "-frames:v",
                    "1", "-q:v", "4", "-y", os.path.join(site, "big.jpg")], check=True)
    with open(os.path.join(site, "picture.js")) as f:
        script = f.read()
    for how, limit in (("reduced", None), ("whole", "1 << 26")):
        if limit:
            with open(os.path.join(site, "picture.js"), "w") as f:
                f.write(script.replace("const kWholePixels = 1 << 22;", "const kWholePixels = %s;" % limit))
        browser = devtools.Browser(site, "")
        empty = max(tree_peaks(browser.pid).values())
        browser.open("picture=big.jpg&keys=70:esc")
        took = browser.page.wait_for("document.body.dataset.firstFrameMs", 60)
        peak = max(tree_peaks(browser.pid).values())
        browser.close()
        print("48-megapixel JPEG decoded %s: peak of the largest chromium process %.0f MB (%.0f MB before the"
              " picture), first frame %.0f ms after navigation" % (how, peak / 1024, empty / 1024, float(took)))
    shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    site_size()
    first_frame()
    cpu()
    floor()
    photo_choice()
    photo_memory()
