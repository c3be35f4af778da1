#!/usr/bin/env python3
# web_bench.py: the web page's figures: the site's size (raw and gzipped), the
# time from navigation to the first frame, and the CPU share of Chromium (all
# its processes) while the demo animates, less the same page idle after the end.
# Real time, headless; the page is read through Chromium's DevTools protocol.
import base64
import gzip
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SITE = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
RETRACE_HZ = 70.086
TICKS = os.sysconf("SC_CLK_TCK")


def site_size():
    raw = packed = 0
    for name in sorted(os.listdir(SITE)):
        with open(os.path.join(SITE, name), "rb") as f:
            data = f.read()
        size = len(gzip.compress(data, 9))
        print("  %-14s %7d bytes, %6d gzipped" % (name, len(data), size))
        raw, packed = raw + len(data), packed + size
    print("site: %d bytes, %d gzipped (%.1f KB)" % (raw, packed, packed / 1024))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: Quiet(*a, directory=SITE, **k))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class DevTools:
    """Just enough of a WebSocket client to evaluate expressions in the page."""

    def __init__(self, url):
        host, port = url.split("/")[2].split(":")
        self.sock = socket.create_connection((host, int(port)))
        key = base64.b64encode(os.urandom(16)).decode()
        path = "/" + url.split("/", 3)[3]
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        self.pending = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.pending) < n:
            self.pending += self.sock.recv(65536)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self):
        first, second = self._read(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return json.loads(self._read(length))

    def evaluate(self, expression):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                               "params": {"expression": expression, "returnByValue": True}}))
        while True:
            message = self._receive()
            if message.get("id") == self.next_id:
                return message["result"]["result"].get("value")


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


def browser_run(query):
    server = serve()
    profile = tempfile.mkdtemp()
    command = [shutil.which("chromium"), "--headless", "--disable-gpu", "--user-data-dir=" + profile,
               "--remote-debugging-port=0", "about:blank"]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in browser.stderr:
        if "DevTools listening on" in line:
            port = line.split("127.0.0.1:")[1].split("/")[0]
            break
    threading.Thread(target=lambda: browser.stderr.read(), daemon=True).start()
    pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
    tools = DevTools([p for p in pages if p["type"] == "page"][0]["webSocketDebuggerUrl"])
    url = "http://127.0.0.1:%d/index.html?%s" % (server.server_address[1], query)
    tools.evaluate("location.href = %s" % json.dumps(url))
    return browser, tools, server, profile


def wait_for(tools, expression, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = tools.evaluate(expression)
        if value:
            return value
        time.sleep(0.05)
    sys.exit("web_bench: the page did not get to %s" % expression)


def first_frame(runs=5):
    times = []
    for _ in range(runs):
        browser, tools, server, profile = browser_run("keys=70:esc")
        times.append(float(wait_for(tools, "document.body.dataset.firstFrameMs", 20)))
        browser.kill()
        browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    times.sort()
    print("first frame after navigation: median %.1f ms (of %d: %s)" %
          (times[len(times) // 2], runs, ", ".join("%.1f" % t for t in times)))


def cpu():
    settle = 2.0
    end_retrace = int((settle + SECONDS + 1) * RETRACE_HZ)
    browser, tools, server, profile = browser_run("keys=%d:esc" % end_retrace)
    wait_for(tools, "document.body.dataset.firstFrameMs", 20)
    time.sleep(settle)
    start, t0 = tree_cpu(browser.pid), time.time()
    time.sleep(SECONDS)
    busy = (tree_cpu(browser.pid) - start) / (time.time() - t0)
    wait_for(tools, "document.body.dataset.exitCode", SECONDS + 10)
    time.sleep(settle)
    start, t0 = tree_cpu(browser.pid), time.time()
    time.sleep(SECONDS)
    idle = (tree_cpu(browser.pid) - start) / (time.time() - t0)
    frames = tools.evaluate("document.body.dataset.frames")
    browser.kill()
    browser.wait()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    print("chromium CPU over %.0f s: animating %.2f %%, idle after the end %.2f %%, the demo %.2f %% of a core"
          " (%s frames)" % (SECONDS, busy * 100, idle * 100, (busy - idle) * 100, frames))


if __name__ == "__main__":
    site_size()
    first_frame()
    cpu()
