#!/usr/bin/env python3
"""The page in a real browser: headless Chromium, driven through its DevTools protocol.

A local HTTP server (a free port) serves the web build; each run loads the page with
its words in the address, with the page's calendar (Date.now) and monotonic clock
(performance.now) pinned before any of its scripts runs, so that the seed and every
clock reading are known. Then, as a user would:

- a run of random and of grid sites (three seeds each): at the start prompt a key is
  pressed; at the closing prompt the canvas's 640 x 350 pixels must be those the
  native program shows at its closing prompt for the same seed, words and clock
  (quorvane_closing_frame), pixel for pixel; one more key ends the run, and below
  the canvas the page says "status 0: normal end";
- a run stopped by an Escape typed together with the start key: the first rejected
  candidate's poll stops the search, in both builds alike;
- no words: the usage screen, as the native program's text screen shows it, and
  "status 0: ..." below it; N:5: its message and "status 26: too few sites".

usage: page_test.py <quorvane_closing_frame> <quorvane_tours> <web build directory>
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import zlib

try:
    import websocket  # Debian's python3-websocket
except ImportError:
    sys.exit("python3-websocket is missing (scripts/setup.sh --tests installs it)")

WIDTH, HEIGHT = 640, 350
CALENDAR_SECONDS = 1767225600  # 2026-01-01 00:00:00 UTC: the page's Date.now()
CLOCK_MS = 4_000_000.0         # the page's performance.now(), in milliseconds
CLOCK_SECONDS = int(CLOCK_MS // 1000)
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


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class DevTools:
    """One page target of the browser, over its WebSocket."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=WAIT, suppress_origin=True)
        self.next_id = 0
        self.pinned = None
        self.calendar = None
        self.events = []  # what the page reported unasked: exceptions, pauses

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
        self.next_id += 1
        wanted = self.next_id
        self.socket.send(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise TestFailure(f"{method}: {message['error']}")
                return message.get("result", {})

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


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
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


def native_screen(tools, tool, keys, words, scratch):
    out = os.path.join(scratch, "native.rgb")
    subprocess.run([tool, str(tools.calendar), str(CLOCK_SECONDS), keys, out] + words,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=WAIT)
    with open(out, "rb") as f:
        return f.read()


def compare(page_rgb, native_rgb, what):
    check(len(native_rgb) == len(page_rgb), f"{what}: native screen has {len(native_rgb)} bytes")
    if page_rgb == native_rgb:
        return
    wrong = [i // 3 for i in range(0, len(page_rgb), 3) if page_rgb[i:i + 3] != native_rgb[i:i + 3]]
    first = wrong[0]
    raise TestFailure(f"{what}: {len(wrong)} pixels differ from the native screen, first at "
                      f"row {first // WIDTH}, column {first % WIDTH}: page "
                      f"{page_rgb[first * 3:first * 3 + 3].hex()} native "
                      f"{native_rgb[first * 3:first * 3 + 3].hex()}")


def load(tools, base, words, fragment="#pace=max"):
    """Loads the page with these words; at full speed unless the fragment says
    otherwise, since with the clock pinned a paced search would never end."""
    # Each word percent-encoded (so ":" arrives as %3A), "+" and "=" as they are: the
    # page decodes each piece and keeps "+" and "=".
    query = "&".join(urllib.parse.quote(word, safe="+=") for word in words)
    tools.call("Page.navigate", url=base + ("?" + query if query else "") + fragment)


def read_png_rgb(path):
    """The pixels of an 8-bit RGB or RGBA PNG (as the canvas's encoder writes them),
    as RGB bytes, with its width and height."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            check(depth == 8 and colour in (2, 6) and interlace == 0,
                  f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    rgb = bytearray(width * height * 3)
    for c in range(3):
        rgb[c::3] = pixels[c::channels]
    return width, height, bytes(rgb)


def page_keys(tools, scratch, screen):
    """At the closing prompt: F12 saves the 640 x 350 screen as a PNG download, and
    Alt+Enter takes the page to fullscreen and back; neither reaches the program,
    which is still waiting for its last key."""
    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads, exist_ok=True)
    tools.call("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    tools.press("F12", "F12", 123)
    saved = os.path.join(downloads, "quorvane-0001.png")
    deadline = time.monotonic() + WAIT
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(os.path.exists(saved), f"F12 saved nothing: {os.listdir(downloads)}")
    width, height, rgb = read_png_rgb(saved)
    check((width, height) == (WIDTH, HEIGHT), f"the saved screen is {width} x {height}")
    compare(rgb, screen, "the saved screen")
    for wanted in (True, False):
        tools.call("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter",
                   modifiers=1, windowsVirtualKeyCode=13)
        tools.call("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="Enter",
                   modifiers=1, windowsVirtualKeyCode=13)
        deadline = time.monotonic() + 10
        while tools.evaluate("document.fullscreenElement !== null") != wanted:
            check(time.monotonic() < deadline, f"Alt+Enter: fullscreen is not {wanted}")
            time.sleep(0.05)
    state = tools.state()
    check(state["status"] is None and state["row24"].strip().startswith("Done!"),
          f"a page key reached the program: {state}")


def search_run(tools, base, tool, scratch, words, escape_with_start, try_page_keys=False):
    what = "page " + " ".join(words) + (" stopped by Escape" if escape_with_start else "")
    load(tools, base, words)
    state = tools.wait_for(f"{what}: the start prompt",
                           lambda s: s["waiting"] and s["row24"].strip() == "Press a key to begin ...")
    check(state["title"] == "Quorvane", f"the page's title is {state['title']!r}")
    if escape_with_start:
        # Typed together: both keys are in the queue when the program next looks.
        tools.evaluate("""for (const key of [" ", "Escape"])
            window.dispatchEvent(new KeyboardEvent("keydown", {key: key, bubbles: true}));""")
    else:
        tools.press(" ", "Space", 32)
    tools.wait_for(f"{what}: the closing prompt",
                   lambda s: s["waiting"] and s["row24"].strip().startswith("Done!"))
    screen = tools.canvas()
    compare(screen, native_screen(tools, tool, " e" if escape_with_start else " ", words, scratch),
            what)
    if try_page_keys:
        page_keys(tools, scratch, screen)
    tools.press("Enter", "Enter", 13)
    state = tools.wait_for(f"{what}: the end", lambda s: s["status"] is not None)
    check(state["line"] == "status 0: normal end" and state["again"],
          f"{what}: below the canvas: {state['line']!r}, run-again button shown: {state['again']}")


def escape_mid_search(tools, base, tours, words):
    """With the monotonic clock running, the page stays responsive while it searches:
    an Escape pressed just after the start key stops the search, which left alone
    would have run on for most of a second."""
    what = "page " + " ".join(words) + " with Escape during the search"
    calendar = tools.calendar
    tools.pin(calendar, clock_running=True)
    load(tools, base, words)
    tools.wait_for(f"{what}: the start prompt",
                   lambda s: s["waiting"] and s["row24"].strip() == "Press a key to begin ...")
    tools.press(" ", "Space", 32)
    tools.press("Escape", "Escape", 27)
    tools.wait_for(f"{what}: the closing prompt", lambda s: s["row24"].strip().startswith("Done!"))
    rows = tools.evaluate("JSON.stringify([...Array(25).keys()].map((r) => quorvanePage.row(r)))")
    shown = [row for row in json.loads(rows) if "Current distance:" in row]
    check(len(shown) == 1, f"{what}: no current distance on the panel: {rows}")
    current = float(shown[0].split(":")[1])
    # The finished search's length, from the native build.
    finished = subprocess.run([tours, "R", words[0][2:], str(calendar)], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=WAIT).stdout
    final = float(finished.split(" final ")[1].split()[0])
    check(current > round(final, 2) + 0.005,
          f"{what}: the panel shows {current}, the finished search's length is {final:.2f}")
    tools.pin(calendar)


SCAN, CODE = 0x1000000, 0x2000000
# Key events as the browser gives them, and what the page makes of them: the codes
# the program's window gives for the same keys.
KEY_TABLE = [
    ({"key": "a"}, {"key": 97}),
    ({"key": "A", "shiftKey": True}, {"key": 65}),
    ({"key": "\u00e9"}, {"key": 0xE9}),          # a character beyond ASCII, as Unicode
    ({"key": "@", "ctrlKey": True, "altKey": True}, {"key": 64}),  # AltGr
    ({"key": "c", "ctrlKey": True}, {"key": CODE | 3}),
    ({"key": "Z", "ctrlKey": True, "shiftKey": True}, {"key": CODE | 26}),
    ({"key": "Escape"}, {"key": CODE | 27}),
    ({"key": "Enter"}, {"key": CODE | 13}),
    ({"key": "Backspace"}, {"key": CODE | 8}),
    ({"key": "Tab"}, {"key": CODE | 9}),
    ({"key": "F1"}, {"key": SCAN | 59}),
    ({"key": "F10"}, {"key": SCAN | 68}),
    ({"key": "F11"}, {"key": SCAN | 133}),
    ({"key": "ArrowUp"}, {"key": SCAN | 72}),
    ({"key": "PageDown"}, {"key": SCAN | 81}),
    ({"key": "Delete"}, {"key": SCAN | 83}),
    ({"key": "F12"}, {"page": "save"}),
    ({"key": "Enter", "altKey": True}, {"page": "fullscreen"}),
    ({"key": "Shift", "shiftKey": True}, None),
    ({"key": "Dead"}, None),
    ({"key": "1", "ctrlKey": True}, None),
    ({"key": "v", "metaKey": True}, None),
]


def key_table(tools):
    events = json.dumps([event for event, _ in KEY_TABLE])
    got = tools.evaluate(f"JSON.stringify({events}.map((e) => quorvanePage.translate(e)))")
    for (event, wanted), meaning in zip(KEY_TABLE, json.loads(got)):
        check(meaning == wanted, f"key {event}: the page makes {meaning}, not {wanted}")


def ending_run(tools, base, tool, scratch, words, status, line):
    what = "page " + (" ".join(words) or "without words")
    load(tools, base, words)
    state = tools.wait_for(f"{what}: the end", lambda s: s["status"] is not None)
    check(state["status"] == status and state["line"] == line and state["again"],
          f"{what}: status {state['status']}, below the canvas {state['line']!r}")
    compare(tools.canvas(), native_screen(tools, tool, "", words, scratch), what)


def main():
    tool, tours, web_build = sys.argv[1], sys.argv[2], sys.argv[3]
    for name in ("index.html", "quorvane-page.js", "quorvane.js", "quorvane.wasm"):
        check(os.path.exists(os.path.join(web_build, name)),
              f"{web_build}/{name} is missing: build the page first (scripts/test.sh does)")
    server = serve(web_build)
    base = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    with tempfile.TemporaryDirectory(prefix="quorvane-web-") as scratch:
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        process, url = start_browser(profile)
        try:
            tools = DevTools(url)
            tools.call("Page.enable")
            runs = [["N:240", "L:R"], ["N:100"], ["n:50", "a+b=c", "l:r"],
                    ["N:225", "L:G"], ["N:144", "L:G"], ["N:81", "L:G"]]
            seeds = [CALENDAR_SECONDS, CALENDAR_SECONDS + 1, CALENDAR_SECONDS + 40000]
            for i, words in enumerate(runs):
                tools.pin(seeds[i % 3])
                search_run(tools, base, tool, scratch, words, escape_with_start=False,
                           try_page_keys=i == 0)
            tools.pin(seeds[0])
            search_run(tools, base, tool, scratch, ["N:120", "L:R"], escape_with_start=True)
            escape_mid_search(tools, base, tours, ["N:240", "L:R"])
            ending_run(tools, base, tool, scratch, [], 0, "status 0: normal end")
            key_table(tools)
            ending_run(tools, base, tool, scratch, ["N:5"], 26, "status 26: too few sites")
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
            server.shutdown()
    print("page test passed")


if __name__ == "__main__":
    try:
        main()
    except TestFailure as failure:
        sys.exit(f"FAIL: {failure}")
