"""The page in a headless Chromium for the harnesses that drive it: the browser
started with its DevTools port, a client for one page target, the page's own server,
and the script that pins the page's clocks before any of its scripts runs; and all of them
together (page_in_browser)."""

import base64
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from harness import TestFailure, check

try:
    import websocket  # Debian's python3-websocket
except ImportError:
    sys.exit("python3-websocket is missing (scripts/setup.sh --tests installs it)")

WIDTH, HEIGHT = 640, 350
CALENDAR_SECONDS = 1767225600  # 2026-01-01 00:00:00 UTC: the page's Date.now()
CLOCK_MS = 4_000_000.0         # the page's performance.now(), in milliseconds
WAIT = 120  # seconds: the longest any one step may take


def pin_clocks_script(calendar_seconds, clock_running=False):
    if clock_running:
        return f"Date.now = () => {calendar_seconds * 1000};"
    return f"""
(() => {{
  const fixedNow = {CLOCK_MS};
  const fixedDate = {calendar_seconds * 1000};
  Object.defineProperty(performance, "now", {{ value: () => fixedNow, configurable: true }});
  Date.now = () => fixedDate;
}})();
"""

SCREEN_PIXELS = """
(() => {
  const data = document.getElementById("screen").getContext("2d")
      .getImageData(0, 0, 640, 350).data;
  let text = "";
  for (let i = 0; i < data.length; i += 0x8000)
    text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  return btoa(text);
})()
"""

STATE = """JSON.stringify(typeof quorvanePage === "undefined" ? null : {
  waiting: quorvanePage.waiting, row24: quorvanePage.row(24),
  status: quorvanePage.exitStatus,
  line: document.getElementById("status").textContent,
  again: !document.getElementById("again").hidden,
  title: document.title })"""


class DevTools:
    """One page target of the browser, over its WebSocket."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=WAIT, suppress_origin=True)
        self.next_id = 0
        self.pinned = None
        self.calendar = None
        self.events = []  # what the page reported unasked: exceptions, pauses
        self.received = None  # while counted: {request id: [address, bytes off the wire]}

    def receive(self):
        message = json.loads(self.socket.recv())
        method = message.get("method")
        if method == "Debugger.paused":
            # Noted and let go at once: a page stopped here would stop the test too.
            frames = message["params"]["callFrames"]
            self.events.append(("paused", message["params"].get("data", {}).get("description", ""),
                                [f["functionName"] for f in frames[:6]]))
            self.next_id += 1
            self.socket.send(json.dumps({"id": self.next_id, "method": "Debugger.resume"}))
        elif method == "Network.responseReceived" and message["params"]["response"]["status"] >= 400:
            response = message["params"]["response"]
            self.events.append(("http", response["status"], [response["url"][:200]]))
        if self.received is not None and method == "Network.responseReceived":
            self.received[message["params"]["requestId"]] = [message["params"]["response"]["url"], 0]
        elif self.received is not None and method == "Network.loadingFinished":
            got = self.received.setdefault(message["params"]["requestId"], ["?", 0])
            got[1] = message["params"]["encodedDataLength"]
        elif method == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            self.events.append(("uncaught", details.get("exception", {}).get("description",
                                                                           details.get("text")), []))
        return message

    def pin(self, calendar_seconds, clock_running=False):
        """The next pages load with their calendar at this second and the monotonic
        clock at CLOCK_MS (or running, as it does)."""
        if self.pinned is not None:
            self.call("Page.removeScriptToEvaluateOnNewDocument", identifier=self.pinned)
        result = self.call("Page.addScriptToEvaluateOnNewDocument",
                           source=pin_clocks_script(calendar_seconds, clock_running))
        self.pinned = result["identifier"]
        self.calendar = calendar_seconds

    def call(self, method, **params):
        # A script evaluated while the document it ran in is replaced (a navigation the
        # test began has just committed, later on a slow machine) is cut off: it is
        # evaluated again, in the new document.
        deadline = time.monotonic() + WAIT
        while True:
            self.next_id += 1
            wanted = self.next_id
            self.socket.send(json.dumps({"id": wanted, "method": method, "params": params}))
            message = self.receive()
            while message.get("id") != wanted:
                message = self.receive()
            if "error" not in message:
                return message.get("result", {})
            cut_off = method == "Runtime.evaluate" and \
                "Inspected target navigated or closed" in message["error"].get("message", "")
            if not cut_off or time.monotonic() > deadline:
                raise TestFailure(f"{method}: {message['error']}")
            time.sleep(0.02)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise TestFailure(f"page script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def state(self):
        text = self.evaluate(STATE)
        return None if text is None else json.loads(text)

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        state = None
        while time.monotonic() < deadline:
            state = self.state()
            if state is not None and condition(state):
                return state
            time.sleep(0.05)
        raise TestFailure(f"timed out waiting for {what}; the page shows {state}")

    def press(self, key, code, key_code):
        text = key if len(key) == 1 else ""
        self.call("Input.dispatchKeyEvent", type="keyDown", key=key, code=code, text=text,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code)

    def canvas(self):
        rgba = base64.b64decode(self.evaluate(SCREEN_PIXELS))
        check(len(rgba) == WIDTH * HEIGHT * 4, f"canvas gave {len(rgba)} bytes")
        rgb = bytearray(WIDTH * HEIGHT * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
        return bytes(rgb)


# The mobile preset people test pages with: 1.6 Mbit/s down, 750 kbit/s up, 150 ms
# round trips, a processor 4 times slower.
MOBILE_LINK = {"latency": 150, "downloadThroughput": 1_600_000 / 8,
               "uploadThroughput": 750_000 / 8}
MOBILE_SLOWDOWN = 4

# Notes when the page first shows the program's screen (its first call of show), in
# the page's own milliseconds since the request: wraps the page's object as its script
# sets it, so any build of the page can be measured.
FIRST_PICTURE = """
(() => {
  let held;
  Object.defineProperty(window, "quorvanePage", { configurable: true, get: () => held,
    set(value) {
      held = value;
      const show = value.show;
      value.show = function () {
        if (window.firstPictureAt === undefined) window.firstPictureAt = performance.now();
        return show.apply(this, arguments);
      };
    } });
})();
"""


# When each file of the page was asked for and came in whole, in the page's own
# milliseconds since the request: {name: [start, end]} (the page itself as index.html).
ARRIVALS = """JSON.stringify(Object.fromEntries(performance.getEntriesByType("navigation")
  .concat(performance.getEntriesByType("resource")).map((e) => [
    e.entryType === "navigation" ? "index.html" : e.name.split("?")[0].split("/").pop(),
    [e.entryType === "navigation" ? 0 : e.startTime, e.responseEnd]])))"""


def first_picture(tools, url, first_visit=True):
    """A visit to url under the mobile preset, the first (nothing cached, no service
    worker) or again (with what the last visit left): the milliseconds from the
    request to the first picture, the bytes that came over the wire for each file of
    the page, and when each was asked for and came in (ARRIVALS)."""
    origin = "/".join(url.split("/")[:3])
    tools.call("Network.enable")
    tools.call("Page.navigate", url="about:blank")
    if first_visit:
        tools.call("Network.clearBrowserCache")
        tools.call("Storage.clearDataForOrigin", origin=origin,
                   storageTypes="service_workers,cache_storage")
    marker = tools.call("Page.addScriptToEvaluateOnNewDocument", source=FIRST_PICTURE)["identifier"]
    tools.call("Network.emulateNetworkConditions", offline=False, **MOBILE_LINK)
    tools.call("Emulation.setCPUThrottlingRate", rate=MOBILE_SLOWDOWN)
    tools.received = {}
    try:
        tools.call("Page.navigate", url=url)
        deadline = time.monotonic() + WAIT
        while (shown := tools.evaluate("window.firstPictureAt === undefined ? null : firstPictureAt")) is None:
            check(time.monotonic() < deadline, f"{url}: no picture")
            time.sleep(0.05)
        time.sleep(0.5)  # the rest of what the page asked for, if anything
        tools.evaluate("0")
        sizes = {}
        for address, size in tools.received.values():
            name = address.split("?")[0].rsplit("/", 1)[-1] or "index.html"
            sizes[name] = sizes.get(name, 0) + size
        return shown, sizes, json.loads(tools.evaluate(ARRIVALS))
    finally:
        tools.received = None
        tools.call("Emulation.setCPUThrottlingRate", rate=1)
        tools.call("Network.emulateNetworkConditions", offline=False, latency=0,
                   downloadThroughput=-1, uploadThroughput=-1)
        tools.call("Page.removeScriptToEvaluateOnNewDocument", identifier=marker)


# The page is served by its own server, web/serve.py, the one scripts/web.sh runs and
# the project ships: imported on purpose, as what is under test, not harness code.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import serve as PAGE_SERVER  # noqa: E402


def serve(directory):
    server = PAGE_SERVER.server(directory, 0, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_browser(profile):
    browser = shutil.which("chromium")
    check(browser is not None, "chromium is missing (scripts/setup.sh --tests installs it)")
    command = [browser, "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               "--no-default-browser-check", f"--user-data-dir={profile}",
               "--remote-debugging-port=0", "about:blank"]
    if os.geteuid() == 0:
        command.insert(2, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + 60
    while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
        if process.poll() is not None:
            raise TestFailure(f"chromium ended at start: {process.stderr.read().decode()[-2000:]}")
        check(time.monotonic() < deadline, "chromium gave no DevTools port")
        time.sleep(0.05)
    with open(port_file) as f:
        port = int(f.readline())
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=30) as reply:
        targets = json.load(reply)
    pages = [t for t in targets if t.get("type") == "page"]
    check(pages, f"chromium has no page: {targets}")
    return process, pages[0]["webSocketDebuggerUrl"]


@contextlib.contextmanager
def page_in_browser(web_build, prefix):
    """The web build served on a free port, and a browser with a scratch folder (its
    profile inside) and one page target, its Page domain enabled: yields the DevTools
    client, the browser's process, the server's address ("http://127.0.0.1:PORT/")
    and the scratch folder; afterwards the browser and the server end."""
    server = serve(web_build)
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    with tempfile.TemporaryDirectory(prefix=prefix) as scratch:
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        process, url = start_browser(profile)
        try:
            tools = DevTools(url)
            tools.call("Page.enable")
            yield tools, process, base, scratch
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
            server.shutdown()
