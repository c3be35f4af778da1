# devtools.py: the web page in a real-time headless Chromium, driven through
# its DevTools protocol (a small WebSocket client of our own): evaluate in the
# page, type keys, tap, choose a file. Shared by the page tests and the bench.
import base64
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


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: Quiet(*a, directory=site, **k))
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

    def command(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = self._receive()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]

    def evaluate(self, expression):
        return self.command("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def wait_for(self, expression, seconds):
        """The value of expression once it is truthy; exits the process after seconds."""
        end = time.time() + seconds
        while time.time() < end:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None  # between two documents: no context to evaluate in yet
            if value:
                return value
            time.sleep(0.05)
        state = self.evaluate("JSON.stringify({url: location.href, hidden: document.hidden, "
                              "body: Object.assign({}, document.body && document.body.dataset), "
                              "message: (document.getElementById('message') || {}).textContent})")
        sys.exit("the page did not get to %s in %g s; the page: %s" % (expression, seconds, state))

    def key(self, code, key, virtual_key, modifiers=0):
        for kind in ("rawKeyDown", "keyUp"):
            self.command("Input.dispatchKeyEvent", type=kind, code=code, key=key,
                         windowsVirtualKeyCode=virtual_key, modifiers=modifiers)

    def tap(self, x, y):
        self.command("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.command("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def hide(self):
        """Puts another tab in front, as a visitor switching tabs; returns it."""
        return self.command("Target.createTarget", url="about:blank")["targetId"]

    def show(self, other):
        self.command("Target.closeTarget", targetId=other)

    def choose_file(self, selector, path):
        document = self.command("DOM.getDocument")["root"]["nodeId"]
        node = self.command("DOM.querySelector", nodeId=document, selector=selector)["nodeId"]
        self.command("DOM.setFileInputFiles", nodeId=node, files=[path])


def wait_for_file(path, complete, seconds):
    """The bytes of path once complete(bytes) holds (a download is done: the
    browser may make the file before it writes it); exits after seconds."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            with open(path, "rb") as f:
                data = f.read()
            if complete(data):
                return data
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    sys.exit("no whole %s after %g s" % (path, seconds))


class Browser:
    """Chromium with one page on the site, in real time; close() ends both."""

    def __init__(self, site, query):
        self.server = serve(site)
        self.profile = tempfile.mkdtemp()
        command = [shutil.which("chromium"), "--headless", "--disable-gpu", "--disable-dev-shm-usage",
                   "--user-data-dir=" + self.profile, "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses root
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.process.stderr:
            if "DevTools listening on" in line:
                port = line.split("127.0.0.1:")[1].split("/")[0]
                break
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        pages = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        self.page = DevTools([p for p in pages if p["type"] == "page"][0]["webSocketDebuggerUrl"])
        # Chromium's own first document first: a navigation begun while it
        # still loads may be lost to it.
        self.page.wait_for("location.href === 'about:blank' && document.readyState === 'complete'", 20)
        self.open(query)

    def open(self, query):
        url = "http://127.0.0.1:%d/index.html?%s" % (self.server.server_address[1], query)
        # The document it replaces is marked, so that the wait is for the new
        # one (the same address again is a new document too).
        self.page.evaluate("window.replaced = true; location.href = %s" % json.dumps(url))
        self.page.wait_for("!window.replaced && location.href === %s && document.readyState === 'complete'"
                           % json.dumps(url), 20)

    @property
    def pid(self):
        return self.process.pid

    def close(self):
        self.process.kill()
        self.process.wait()
        self.server.shutdown()
        shutil.rmtree(self.profile, ignore_errors=True)
