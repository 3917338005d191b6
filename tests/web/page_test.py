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
                    <quorvane_make_icon>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import TestFailure, check  # noqa: E402
from page_browser import (CALENDAR_SECONDS, CLOCK_MS, HEIGHT, PAGE_SERVER, WAIT,  # noqa: E402
                          WIDTH, page_in_browser, serve)
from png_reader import read_png_rgb  # noqa: E402

CLOCK_SECONDS = int(CLOCK_MS // 1000)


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
    navigate(tools, base + ("?" + query if query else "") + fragment)


def navigate(tools, url):
    """A new document at this address, even where it differs from the one shown only
    in its fragment (which would only move within that document)."""
    tools.call("Page.navigate", url="about:blank")
    tools.call("Page.navigate", url=url)
    deadline = time.monotonic() + WAIT
    while tools.evaluate("location.href") != url:
        check(time.monotonic() < deadline, f"the browser did not go to {url[:200]}")
        time.sleep(0.02)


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
    width, height, rows = read_png_rgb(saved)
    check((width, height) == (WIDTH, HEIGHT), f"the saved screen is {width} x {height}")
    compare(b"".join(rows), screen, "the saved screen")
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
    # Back to fullscreen, where the bar is hidden: the run's end leaves it (search_run).
    tools.call("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter",
               modifiers=1, windowsVirtualKeyCode=13)
    tools.call("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="Enter",
               modifiers=1, windowsVirtualKeyCode=13)
    tools.wait_for("Alt+Enter: fullscreen again",
                   lambda s: tools.evaluate("document.fullscreenElement !== null"))


def search_run(tools, base, tool, scratch, words, escape_with_start, try_page_keys=False):
    what = "page " + " ".join(words) + (" stopped by Escape" if escape_with_start else "")
    tools.events.clear()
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
    if try_page_keys:
        deadline = time.monotonic() + 10
        while (shown := bar(tools))["fullscreen"] or shown["barHeight"] == 0:
            check(time.monotonic() < deadline, f"{what}: the run ended in fullscreen: {shown}")
            time.sleep(0.05)
    tools.evaluate("0")
    faults = [event for event in tools.events if event[0] in ("uncaught", "http")]
    check(not faults, f"{what}: uncaught exceptions or failed requests {faults}")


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

# --- the page around the program ---------------------------------------------------

BAR_STATE = """JSON.stringify({
  line: document.getElementById("status").textContent,
  again: !document.getElementById("again").hidden,
  keys: !document.getElementById("keys").hidden,
  help: document.getElementById("help").hidden ? null : document.getElementById("help").textContent,
  fullscreen: document.fullscreenElement !== null,
  barHeight: document.getElementById("bar").getBoundingClientRect().height })"""


def bar(tools):
    return json.loads(tools.evaluate(BAR_STATE))


def wait_for_line(tools, what, wanted):
    deadline = time.monotonic() + WAIT
    while (line := bar(tools)["line"]) != wanted:
        check(time.monotonic() < deadline, f"{what}: the status line says {line!r}, not {wanted!r}")
        time.sleep(0.05)


def centre(tools, selector):
    box = json.loads(tools.evaluate(f"""JSON.stringify(
        document.querySelector({json.dumps(selector)}).getBoundingClientRect())"""))
    return box["x"] + box["width"] / 2, box["y"] + box["height"] / 2


def tap(tools, selector):
    x, y = centre(tools, selector)
    tools.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
    tools.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def emulate_phone(tools, width, height):
    tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
               deviceScaleFactor=3, mobile=True)
    tools.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)


def emulate_desktop(tools):
    tools.call("Emulation.setTouchEmulationEnabled", enabled=False)
    tools.call("Emulation.clearDeviceMetricsOverride")


def at_start_prompt(s):
    return s["waiting"] and s["row24"].strip() == "Press a key to begin ..."


def at_closing_prompt(s):
    return s["waiting"] and s["row24"].strip().startswith("Done!")


def taps(tools, base, tool, scratch):
    """On a phone: a tap on the screen is a key (it starts the search, and ends the run
    at the closing prompt), and the bar has keys for Escape and the pace."""
    emulate_phone(tools, 390, 844)
    try:
        words = ["N:81", "L:G"]
        load(tools, base, words)
        tools.wait_for("phone: the start prompt", at_start_prompt)
        check(bar(tools)["keys"], "phone: no Escape and pace keys in the bar")
        tap(tools, "#view")
        tools.wait_for("phone: the closing prompt after a tap", at_closing_prompt)
        compare(tools.canvas(), native_screen(tools, tool, " ", words, scratch), "phone, tapped")
        tap(tools, "#view")
        state = tools.wait_for("phone: the end after a tap", lambda s: s["status"] is not None)
        check(state["line"] == "status 0: normal end" and not bar(tools)["keys"],
              f"phone: at the end {bar(tools)}")

        words = ["N:240", "L:R"]
        load(tools, base, words)
        tools.wait_for("phone: the start prompt", at_start_prompt)
        tap(tools, "#key-escape")
        tools.wait_for("phone: the closing prompt after Esc", at_closing_prompt)
        compare(tools.canvas(), native_screen(tools, tool, "e", words, scratch), "phone, Esc")
    finally:
        emulate_desktop(tools)


# During the search the status line says what the search is doing before the pace.
DOING = re.compile(r"^(first tours|moving sites|reversing stretches [0-9]+ %|last sweeps) - ")


def pace_of(line):
    """The pace part of a status line, without what the search is doing."""
    return DOING.sub("", line)


def wait_for_pace(tools, what, wanted):
    deadline = time.monotonic() + WAIT
    while pace_of(line := bar(tools)["line"]) != wanted:
        check(time.monotonic() < deadline, f"{what}: the status line says {line!r}, not {wanted!r}")
        time.sleep(0.05)


def pace_keys(tools, base):
    """The pace and the seed from the address's fragment; the pace in the status line with
    its keys during the search, after what the search is doing; the bar's keys change it;
    * goes to full speed and back."""
    calendar = tools.calendar
    tools.pin(calendar, clock_running=True)
    emulate_phone(tools, 390, 844)
    try:
        load(tools, base, ["N:30", "L:R"], fragment="#seed=4242&pace=2000")
        tools.wait_for("paced: the start prompt", at_start_prompt)
        check(tools.evaluate("quorvanePage.seed()") == 4242,
              "paced: #seed=4242 did not give the run its seed")
        paced = "%d attempts/s, + - * to change"
        wait_for_line(tools, "paced, at the start", paced % 2000)
        # Every text the status line shows from here on, however briefly.
        tools.evaluate("""window.shownLines = [];
            new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(
                (node) => shownLines.push(node.textContent))))
              .observe(document.getElementById("status"), {childList: true, subtree: true});""")
        tap(tools, "#view")
        for button, line in [("#key-faster", paced % 4000), ("#key-slower", paced % 2000)]:
            tap(tools, button)
            wait_for_pace(tools, f"paced, after {button}", line)
        # Two * typed together, taken by two polls in a row: to full speed, where the
        # search would end at once, and back.
        tools.evaluate("""for (const key of ["*", "*"])
            window.dispatchEvent(new KeyboardEvent("keydown", {key: key, bubbles: true}));""")
        wait_for_pace(tools, "paced, after * *", paced % 2000)
        check(not at_closing_prompt(tools.state()), "paced: the search of 30 sites at 2000 "
              "attempts a second ended within moments")
        # Full speed ends the search at once: the line shown meanwhile is checked below.
        tap(tools, "#key-full")
        tools.wait_for("paced: the closing prompt at full speed", at_closing_prompt)
        shown = json.loads(tools.evaluate("JSON.stringify(shownLines)"))
        check(any(DOING.match(line) for line in shown),
              f"paced: the status line never said what the search was doing: {shown}")
        paces = []
        for line in shown:
            if line.startswith("done"):
                break  # the closing prompt's
            if not paces or paces[-1] != pace_of(line):
                paces.append(pace_of(line))
        if paces[:1] == [paced % 2000]:
            paces.pop(0)  # the search begun, named at the pace of the start
        check(paces == [paced % 4000, paced % 2000, "full speed, * to slow", paced % 2000,
                        "full speed, * to slow"], f"paced: the status line showed {shown}")
        check(tools.evaluate("JSON.stringify(quorvanePage.words)") == '["N:30","L:R"]',
              "paced: the fragment changed the words")
    finally:
        emulate_desktop(tools)
        tools.pin(calendar)


def no_words_help(tools, base):
    """(After a run without words.) Without words, the page says below the canvas how words go in the address, with
    examples that keep the fragment; with words it does not."""
    shown = bar(tools)["help"]
    check(shown is not None and "?N:120" in shown and "?N:169&L:G" in shown,
          f"without words, below the canvas: {shown!r}")
    links = json.loads(tools.evaluate(
        'JSON.stringify([...document.querySelectorAll("#help a")].map((a) => a.href))'))
    grid = [link for link in links if link.endswith("?N:169&L:G#pace=max")]
    check(len(grid) == 1, f"without words, the example links are {links}")
    tools.evaluate('document.querySelector("#help a[href$=\\"?N:169&L:G#pace=max\\"]").click()')
    tools.wait_for("the grid example: its start prompt", at_start_prompt)
    check(tools.evaluate("JSON.stringify(quorvanePage.words)") == '["N:169","L:G"]'
          and bar(tools)["help"] is None, f"the grid example: {bar(tools)}")


def keyboard_focus(tools, base):
    """During the run every key is the program's, Tab included, and the screen keeps
    the focus; after it, Tab reaches the buttons with a visible focus ring. The screen
    has a name a screen reader reads, and the status line is announced."""
    focused = "document.activeElement.id"
    load(tools, base, ["N:30"])
    tools.wait_for("keyboard: the start prompt", at_start_prompt)
    tools.press("Tab", "Tab", 9)
    tools.wait_for("keyboard: Tab started the search", at_closing_prompt)
    check(tools.evaluate(focused) == "area", f"keyboard: Tab moved the focus to {tools.evaluate(focused)!r}")
    tools.press("Tab", "Tab", 9)
    tools.wait_for("keyboard: Tab ended the run", lambda s: s["status"] == 0)
    for wanted in ("save", "again"):
        tools.press("Tab", "Tab", 9)
        time.sleep(0.2)  # time for the screen to take the focus back, were it to
        ring = json.loads(tools.evaluate("""JSON.stringify([document.activeElement.id,
            document.activeElement.matches(":focus-visible"),
            getComputedStyle(document.activeElement).outlineStyle])"""))
        check(ring[0] == wanted and ring[1] and ring[2] != "none",
              f"keyboard: after the run Tab gives focus, focus-visible, outline: {ring}")
    tree = tools.call("Accessibility.getFullAXTree")["nodes"]
    roles = {}
    for node in tree:
        role = node.get("role", {}).get("value")
        roles.setdefault(role, []).append(node.get("name", {}).get("value", ""))
    check(any("screen" in name for name in roles.get("image", []) + roles.get("img", [])),
          f"keyboard: no image named for the screen among {roles.get('image')} {roles.get('img')}")
    live = tools.evaluate('document.getElementById("status").getAttribute("aria-live")')
    check("status" in roles and live in ("polite", "assertive"),
          f"keyboard: the status line is no live region (roles {sorted(map(str, roles))}, {live})")


def narrow_layout(tools, base):
    """In a narrow, short window the bar wraps as its text changes; the screen is laid
    out again each time and never reaches past the window or over the bar."""
    fits = """JSON.stringify((() => {
      const v = document.getElementById("view").getBoundingClientRect();
      const b = document.getElementById("bar").getBoundingClientRect();
      return [v.width, v.height, v.right, v.bottom, b.top, b.bottom, innerWidth, innerHeight];
    })())"""

    def check_fits(what):
        deadline = time.monotonic() + 5
        while True:
            w, h, right, bottom, bar_top, bar_bottom, width, height = json.loads(tools.evaluate(fits))
            if w > 0 and h > 0 and right <= width + 0.5 and bottom <= bar_top + 0.5 \
                    and bar_bottom <= height + 0.5:
                return
            check(time.monotonic() < deadline,
                  f"narrow window, {what}: the screen ({w} x {h}, to {right}, {bottom}) past "
                  f"the window ({width} x {height}) or the bar ({bar_top} to {bar_bottom})")
            time.sleep(0.05)

    emulate_phone(tools, 300, 240)
    try:
        load(tools, base, ["N:30"])
        tools.wait_for("narrow: the start prompt", at_start_prompt)
        check_fits("at the start prompt")
        tap(tools, "#view")
        tools.wait_for("narrow: the closing prompt", at_closing_prompt)
        tap(tools, "#view")
        tools.wait_for("narrow: the end", lambda s: s["status"] is not None)
        check_fits("at the end")
    finally:
        emulate_desktop(tools)


def load_failures(tools, web_build, scratch):
    """A page that cannot load the program says what went wrong and what to do, offers
    Run again, and throws nothing uncaught."""
    files = list(PAGE_SERVER.PAGE_FILES)
    cases = [  # what, the file left out or spoilt, what the status line must say
        ("no quorvane.wasm", "quorvane.wasm", None,
         "quorvane.wasm could not be loaded (the server answered 404)"),
        ("quorvane.wasm not WebAssembly", "quorvane.wasm", b"<html>not found</html>",
         "quorvane.wasm is not a program this browser can run"),
        ("no quorvane.js", "quorvane.js", None, "quorvane.js could not be loaded"),
        ("no quorvane-page.js", "quorvane-page.js", None, "quorvane-page.js could not be loaded"),
        ("from a file", None, None, "This page cannot run from a file"),
    ]
    for what, spoilt, content, wanted in cases:
        folder = os.path.join(scratch, "page-" + what.replace(" ", "-"))
        os.makedirs(folder)
        for name in files:
            if name != spoilt:
                shutil.copy(os.path.join(web_build, name), folder)
            elif content is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
        server = serve(folder)
        try:
            url = (f"http://127.0.0.1:{server.server_address[1]}/?N:30" if spoilt
                   else "file://" + os.path.join(folder, "index.html") + "?N:30")
            tools.events.clear()
            navigate(tools, url)
            deadline = time.monotonic() + WAIT
            while wanted not in (state := bar(tools))["line"] or not state["again"]:
                check(time.monotonic() < deadline, f"{what}: below the canvas {state}")
                time.sleep(0.05)
            if spoilt is None:
                check("scripts/web.sh" in state["line"], f"{what}: {state['line']!r}")
            time.sleep(0.3)  # for a late exception to arrive
            tools.evaluate("0")
            uncaught = [event for event in tools.events if event[0] == "uncaught"]
            check(not uncaught, f"{what}: uncaught {uncaught}")
        finally:
            server.shutdown()


def no_exceptions_in_loading(tools, base):
    """With the debugger stopping at every exception, caught or not, a run stops at
    none but the program's own way out (exit)."""
    tools.call("Debugger.enable")
    tools.call("Debugger.setPauseOnExceptions", state="all")
    try:
        tools.events.clear()
        load(tools, base, ["N:5"])
        tools.wait_for("N:5 under the debugger: the end", lambda s: s["status"] is not None)
        stops = [event for event in tools.events
                 if event[0] != "paused" or not event[1].startswith("ExitStatus")]
        check(not stops, f"the page stopped at exceptions: {stops}")
    finally:
        tools.call("Debugger.setPauseOnExceptions", state="none")
        tools.call("Debugger.disable")


def server_and_icons(tools, base, make_icon, web_build, scratch):
    """The page's server gives its own files and nothing else of the build folder, and
    a 100,000-character address is the page, which runs the program with its words.
    The page's icons are what the icon tool draws today."""
    for path, wanted in [("/", 200), ("/index.html?N:9", 200), ("/quorvane.wasm", 200),
                         ("/quorvane-48.png", 200), ("/CMakeCache.txt", 404),
                         ("/emcache/sysroot_install.stamp", 404), ("/libquorvane_web_core.a", 404),
                         ("/../CMakePresets.json", 404), ("/Makefile", 404)]:
        try:
            with urllib.request.urlopen(base.rstrip("/") + path, timeout=30) as reply:
                status = reply.status
        except urllib.error.HTTPError as error:
            status = error.code
        check(status == wanted, f"the page's server answers {status} for {path}, not {wanted}")
    navigate(tools, base + "?N:120&" + "x" * 100_000 + "#pace=max")
    tools.wait_for("a 100,000-character address: the run", at_start_prompt)
    words = json.loads(tools.evaluate("JSON.stringify(quorvanePage.words)"))
    check([len(word) for word in words] == [5, 100_000],
          f"a 100,000-character address: words of {[len(word) for word in words]} characters")
    icons = os.path.join(scratch, "icons")
    os.makedirs(icons)
    subprocess.run([make_icon, "48", os.path.join(icons, "48.png"), "256",
                    os.path.join(icons, "256.png")], check=True, stdin=subprocess.DEVNULL,
                   timeout=WAIT)
    for size in (48, 256):
        shown = read_png_rgb(os.path.join(web_build, f"quorvane-{size}.png"))
        drawn = read_png_rgb(os.path.join(icons, f"{size}.png"))
        check(shown == drawn, f"quorvane-{size}.png differs from what the icon tool draws: "
              "remake it (cmake/web.cmake says how)")
    linked = json.loads(tools.evaluate(
        'JSON.stringify([...document.querySelectorAll("link[rel=icon]")].map((l) => l.sizes.value))'))
    check(linked == ["48x48", "256x256"], f"the page links the icons {linked}")



def main():
    tool, tours, web_build, make_icon = sys.argv[1:5]
    for name in PAGE_SERVER.PAGE_FILES:
        check(os.path.exists(os.path.join(web_build, name)),
              f"{web_build}/{name} is missing: build the page first (scripts/test.sh does)")
    with page_in_browser(web_build, "quorvane-web-") as (tools, _, base, scratch):
        tools.call("Runtime.enable")
        tools.call("Network.enable")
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
        no_words_help(tools, base)
        key_table(tools)
        ending_run(tools, base, tool, scratch, ["N:5"], 26, "status 26: too few sites")
        taps(tools, base, tool, scratch)
        pace_keys(tools, base)
        keyboard_focus(tools, base)
        narrow_layout(tools, base)
        load_failures(tools, web_build, scratch)
        no_exceptions_in_loading(tools, base)
        server_and_icons(tools, base, make_icon, web_build, scratch)
    print("page test passed")


if __name__ == "__main__":
    try:
        main()
    except TestFailure as failure:
        sys.exit(f"FAIL: {failure}")
