#!/usr/bin/env python3
# web_kit_page.py SITE PCRUN PROGRAM: the site that a program of its own got
# over the web kit, run in headless Chromium with the program's module as the
# page's first program: it ends with the program's code (7), and its frame
# equals the one pcrun shows of the hosted build of the same source.
import os
import shutil
import subprocess
import sys
import tempfile

site, pcrun, program = sys.argv[1:4]
# The web tests' page driver and PNG reader (tests/web/page_test.py), which
# reads its site and bin folders from the command line.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
sys.argv = [sys.argv[0], site, os.path.dirname(pcrun)]
import page_test  # noqa: E402

RETRACE = 10
with tempfile.TemporaryDirectory() as work:
    page_site = os.path.join(work, "site")
    shutil.copytree(site, page_site)
    shutil.copy(os.path.join(site, "mine.wasm"), os.path.join(page_site, "stars.wasm"))
    page = page_test.run_page(page_site, "clock=step&shot=%d" % RETRACE, 60000)
    page_test.expect(page.body.get("data-exit-code") == "7",
                     "exit code %s, not 7: %s" % (page.body.get("data-exit-code"), page.message))
    page_test.expect(RETRACE in page.shots, "the page took no shot of retrace %d" % RETRACE)
    shot = os.path.join(work, "hosted.png")
    done = subprocess.run([pcrun, "--clock=step", "--display=none", "--timeout=60",
                           "--shot=%d:%s" % (RETRACE, shot), program], cwd=work)
    page_test.expect(done.returncode == 7, "pcrun ended with %d, not 7" % done.returncode)
    with open(shot, "rb") as f:
        hosted = page_test.png_pixels(f.read())
    mine = page_test.shot_pixels(page.shots[RETRACE])
    page_test.expect(mine == hosted, "the page's frame %d differs from pcrun's" % RETRACE)
print("the page ran mine.wasm to 7, its frame %d as pcrun's" % RETRACE)
