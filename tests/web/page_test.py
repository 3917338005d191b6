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
  "status 0: ..." below it; N:5: its message and "status 26: too few sites";
- Run again in place: 100 runs in one page give what a fresh load gives, and the
  program's heap and the page's JavaScript heap stop growing after the first;
- the screen at device pixel ratios 1 to 3: only the sixteen colours, and whole
  factors where they fit;
- the status at the prompts, the help after the words' statuses, the program's lines
  on standard error, the browser's own keys, fullscreen and touch targets on a phone,
  load failures where the screen would be, Save PNG after the end, and the server's
  304 for a file the browser has;
- the page as a site: its compressed files and their arrival on a slow link, an
  offline reload through its service worker and a changed build taken, the form's
  runs (words, seed, a file of sites, their errors), the address after a run, notices
  for hand-written words, the controls over the screen in fullscreen (pause, step,
  Esc), nothing moving through whole runs on phones held sideways with the live
  region's announcements counted, Tab at the start prompt, and contrast.

usage: page_test.py <quorvane_closing_frame> <quorvane_tours> <web build directory>
                    <quorvane_make_icon>
"""
import base64
import json
import math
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
                          WIDTH, first_picture, page_in_browser, serve)
from expected_screen import EGA  # noqa: E402
from png_reader import read_png_rgb  # noqa: E402

CLOCK_SECONDS = int(CLOCK_MS // 1000)
WEB_BUILD = None  # the web build's folder (main sets it)


# How far the tour can be from the shortest, as the closing title says it.
BOUND = r"((at most )?[0-9]+\.[0-9] % above the shortest tour|the shortest tour)"


def closing_line(line, seed):
    """Whether a status line is the closing prompt's for this seed, with the result:
    the final length, the decrease, and how far the tour can be from the shortest."""
    return re.fullmatch(f"Done, seed {seed}, length [0-9.]+, -?[0-9.]+ % shorter than the first "
                        f"tour; {BOUND}: tap or press any key to close", line) is not None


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
    in its fragment (which would only move within that document), read to its end: a
    document just committed may not have parsed its elements yet (later on a slow
    machine)."""
    tools.call("Page.navigate", url="about:blank")
    tools.call("Page.navigate", url=url)
    deadline = time.monotonic() + WAIT
    while tools.evaluate("location.href") != url or tools.evaluate("document.readyState") == "loading":
        check(time.monotonic() < deadline, f"the browser did not go to {url[:200]}")
        time.sleep(0.02)


def saved_png(tools, scratch, number):
    """F12 pressed: the RGB bytes of the screen it saves as quorvane-NNNN.png."""
    saved = os.path.join(scratch, "downloads", f"quorvane-{number:04d}.png")
    tools.press("F12", "F12", 123)
    deadline = time.monotonic() + WAIT
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(os.path.exists(saved), f"F12 saved nothing: {os.listdir(os.path.dirname(saved))}")
    time.sleep(0.1)  # written whole
    width, height, rows = read_png_rgb(saved)
    check((width, height) == (WIDTH, HEIGHT), f"the saved screen is {width} x {height}")
    return b"".join(rows)


def page_keys(tools, scratch, screen):
    """At the closing prompt: F12 saves the 640 x 350 screen as a PNG download, and
    Alt+Enter takes the page to fullscreen and back; neither reaches the program,
    which is still waiting for its last key."""
    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads, exist_ok=True)
    tools.call("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    compare(saved_png(tools, scratch, 1), screen, "the saved screen")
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
    state = tools.wait_for(f"{what}: the closing prompt",
                           lambda s: s["waiting"] and s["row24"].strip().startswith("Done!"))
    check(closing_line(state["line"], tools.calendar & 0xFFFF),
          f"{what}: at the closing prompt the status says {state['line']!r}")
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
        # After the end the canvas shows the cleared text screen; Save PNG saves the
        # last graphics screen, with its final tour.
        check(tools.canvas() != screen, f"{what}: the canvas kept the graphics screen")
        compare(saved_png(tools, scratch, 2), screen, f"{what}: Save PNG after the end")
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
    ({"key": "Tab"}, {"browser": True}),
    ({"key": "Tab", "shiftKey": True}, {"browser": True}),
    ({"key": "F1"}, {"key": SCAN | 59}),
    ({"key": "F10"}, {"key": SCAN | 68}),
    ({"key": "F11"}, {"key": SCAN | 133}),
    ({"key": "ArrowUp"}, {"key": SCAN | 72}),
    ({"key": "PageDown"}, {"key": SCAN | 81}),
    ({"key": "Delete"}, {"key": SCAN | 83}),
    ({"key": "F5"}, {"browser": True}),
    ({"key": "l", "ctrlKey": True}, {"browser": True}),
    ({"key": "ArrowLeft", "altKey": True}, {"browser": True}),
    ({"key": "ArrowLeft"}, {"key": SCAN | 75}),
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
    # Without words, no status line and no Run again (it would show the usage again):
    # the form instead.
    check(state["status"] == status and state["line"] == line and state["again"] == bool(words),
          f"{what}: status {state['status']}, below the canvas {state['line']!r}, Run again {state['again']}")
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


def touch_keys(tools):
    """The touch keys shown in the bar, by id."""
    return json.loads(tools.evaluate("""JSON.stringify(document.getElementById("keys").hidden ? []
        : [...document.querySelectorAll("#keys button")]
            .filter((b) => getComputedStyle(b).visibility === "visible").map((b) => b.id))"""))


# During the search the status line says what the search is doing before the pace.
DOING = re.compile(r"^(first tours|best first tour|moving sites|reversing stretches|last sweeps) - ")


PAUSED = "paused - Space to go on, Enter for the next picture"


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
        paced = "%d attempts/s, + - * to change, Space to pause"
        full = "full speed, the search may end at once - * to slow"
        # At the start prompt the pace cannot change: its keys are hidden, Escape stays.
        wait_for_line(tools, "paced, at the start", "Tap or press a key to begin")
        check(touch_keys(tools) == ["key-escape"], f"paced, at the start: keys {touch_keys(tools)}")
        # Every text the status line shows from here on, however briefly.
        tools.evaluate("""window.shownLines = [];
            new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(
                (node) => shownLines.push(node.textContent))))
              .observe(document.getElementById("status"), {childList: true, subtree: true});""")
        tap(tools, "#view")
        wait_for_pace(tools, "paced, searching", paced % 2000)
        check(touch_keys(tools) == ["key-pause", "key-escape", "key-slower", "key-full", "key-faster"],
              f"paced, searching: keys {touch_keys(tools)}")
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
        # A tap is Space: it pauses the search, and another goes on.
        tap(tools, "#view")
        wait_for_pace(tools, "paced, after a tap", PAUSED)
        tap(tools, "#view")
        wait_for_pace(tools, "paced, after a second tap", paced % 2000)
        # Full speed ends the search at once: the line shown meanwhile is checked below.
        tap(tools, "#key-full")
        tools.wait_for("paced: the closing prompt at full speed", at_closing_prompt)
        shown = json.loads(tools.evaluate("JSON.stringify(shownLines)"))
        check(any(DOING.match(line) for line in shown),
              f"paced: the status line never said what the search was doing: {shown}")
        paces = []
        for line in shown:
            if line.lower().startswith("done"):
                break  # the closing prompt's
            if not paces or paces[-1] != pace_of(line):
                paces.append(pace_of(line))
        if paces[:1] == [paced % 2000]:
            paces.pop(0)  # the search begun, named at the pace of the start
        check(paces == [paced % 4000, paced % 2000, full, paced % 2000, PAUSED, paced % 2000,
                        full], f"paced: the status line showed {shown}")
        check(closing_line(shown[-1], 4242) and not any(line.startswith("done") for line in shown),
              f"paced: at the closing prompt the status line showed {shown}")
        check(touch_keys(tools) == [], f"paced, at the closing prompt: keys {touch_keys(tools)}")
        check(tools.evaluate("JSON.stringify(quorvanePage.words)") == '["N:30","L:R"]',
              "paced: the fragment changed the words")
    finally:
        emulate_desktop(tools)
        tools.pin(calendar)


def no_words_help(tools, base):
    """(After a run without words.) Without words, the page shows its form, and says
    below the canvas how words go in the address, with examples that keep the
    fragment; with words it does not."""
    check(tools.evaluate('!document.getElementById("choice").hidden'), "without words: no form")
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


FOCUS = """JSON.stringify([document.activeElement.id, document.activeElement.matches(":focus-visible"),
    getComputedStyle(document.activeElement).outlineStyle])"""


def keyboard_focus(tools, base):
    """Tab and Shift+Tab are the browser's, even at the start prompt: they move the
    focus, with a visible ring, between the screen and the controls, and start
    nothing; Enter and Space work the control that has the focus and do not reach the
    program; Escape closes the form. The screen has a name a screen reader reads, and
    the live region is apart from the status line, which is not announced."""
    load(tools, base, ["N:30"])
    tools.wait_for("keyboard: the start prompt", at_start_prompt)

    def focus_moves(key, shift, wanted):
        tools.call("Input.dispatchKeyEvent", type="keyDown", key=key, code=key,
                   windowsVirtualKeyCode=9, modifiers=8 if shift else 0)
        tools.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=key,
                   windowsVirtualKeyCode=9, modifiers=8 if shift else 0)
        time.sleep(0.2)  # time for the screen to take the focus back, were it to
        ring = json.loads(tools.evaluate(FOCUS))
        check(ring[0] == wanted and ring[1] and ring[2] != "none" and at_start_prompt(tools.state()),
              f"keyboard: {'Shift+' if shift else ''}{key} gives focus, focus-visible, outline "
              f"{ring}, not {wanted}; the program: {tools.state()}")

    focus_moves("Tab", False, "choose")
    focus_moves("Tab", True, "area")
    focus_moves("Tab", False, "choose")
    for key, code, number, text in [("Enter", "Enter", 13, "\r"), (" ", "Space", 32, " ")]:
        tools.call("Input.dispatchKeyEvent", type="keyDown", key=key, code=code, text=text,
                   windowsVirtualKeyCode=number)
        tools.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=number)
        tools.wait_for(f"keyboard: {code} on Choose opens the form",
                       lambda s: tools.evaluate('!document.getElementById("choice").hidden'))
        check(at_start_prompt(tools.state()) and tools.evaluate(FOCUS).startswith('["choice-count"'),
              f"keyboard: {code} on Choose reached the program, or the form has no focus: "
              f"{tools.state()}, {tools.evaluate(FOCUS)}")
        tools.press("Escape", "Escape", 27)
        tools.wait_for("keyboard: Escape closes the form",
                       lambda s: tools.evaluate('document.getElementById("choice").hidden'))
        check(at_start_prompt(tools.state()), f"keyboard: Escape reached the program: {tools.state()}")
        if code == "Enter":
            focus_moves("Tab", False, "choose")
    tools.press(" ", "Space", 32)  # the screen has the focus again: the program's key
    tools.wait_for("keyboard: Space on the screen starts the search", at_closing_prompt)
    tools.press("Enter", "Enter", 13)
    tools.wait_for("keyboard: the end", lambda s: s["status"] == 0)
    tree = tools.call("Accessibility.getFullAXTree")["nodes"]
    roles = {}
    for node in tree:
        role = node.get("role", {}).get("value")
        roles.setdefault(role, []).append(node.get("name", {}).get("value", ""))
    check(any("screen" in name for name in roles.get("image", []) + roles.get("img", [])),
          f"keyboard: no image named for the screen among {roles.get('image')} {roles.get('img')}")
    live = json.loads(tools.evaluate("""JSON.stringify([document.getElementById("spoken").getAttribute("role"),
        document.getElementById("spoken").getAttribute("aria-live"),
        document.getElementById("status").closest("[aria-live]")])"""))
    check("status" in roles and live == ["status", "polite", None],
          f"keyboard: the live region and the status line: {live}, roles {sorted(map(str, roles))}")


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


FAILURE_SHOWN = """JSON.stringify((() => {
  const f = document.getElementById("failure"), a = document.getElementById("area");
  const r = f.getBoundingClientRect(), b = a.getBoundingClientRect();
  const hint = f.querySelector("small"), save = document.getElementById("save");
  return {text: f.hidden ? "" : f.textContent, size: parseFloat(getComputedStyle(f).fontSize),
          hint: hint === null ? "" : hint.textContent, role: f.getAttribute("role"),
          saveShown: save.offsetParent !== null && getComputedStyle(save).visibility === "visible",
          spoken: document.getElementById("spoken").textContent,
          inArea: r.width > 0 && r.top >= b.top && r.bottom <= b.bottom,
          viewHidden: document.getElementById("view").hidden};
})())"""


def scripting_off(tools, base):
    """With scripting off the page says what it needs, and offers no Save PNG."""
    tools.call("Emulation.setScriptExecutionDisabled", value=True)
    try:
        navigate(tools, base + "?N:30")
        time.sleep(0.3)
        shown = json.loads(tools.evaluate("""JSON.stringify([
            document.getElementById("save").offsetParent === null ? "none" : "shown",
            document.getElementById("bar").innerText])"""))
        check(shown[0] == "none" and "allow JavaScript" in shown[1],
              f"scripting off: Save PNG shown as {shown[0]!r}, the bar says {shown[1]!r}")
    finally:
        tools.call("Emulation.setScriptExecutionDisabled", value=False)


def load_failures(tools, web_build, scratch):
    """A page that cannot load the program says what went wrong and what to do, offers
    Run again, and throws nothing uncaught."""
    files = list(PAGE_SERVER.PAGE_FILES)
    cases = [  # what, the file left out or spoilt, what the page must say, what to do
        ("no quorvane.wasm", "quorvane.wasm", None,
         "the server answered 404 for quorvane.wasm", "Reload the page"),
        ("quorvane.wasm not WebAssembly", "quorvane.wasm", b"<html>not found</html>",
         "quorvane.wasm is not a program this browser can run", "open it in a current browser"),
        ("no quorvane.js", "quorvane.js", None, "quorvane.js is missing", "Reload the page"),
        ("no quorvane-page.js", "quorvane-page.js", None, "quorvane-page.js is missing", "Reload it"),
        ("from a file", None, None, "This page cannot run opened as a file",
         "Open it from the web server"),
        ("no WebAssembly", "WebAssembly", None, "cannot run WebAssembly", "Open the page in a current browser"),
    ]
    for what, spoilt, content, wanted, to_do in cases:
        folder = os.path.join(scratch, "page-" + what.replace(" ", "-"))
        os.makedirs(folder)
        for name in files:
            if name != spoilt or spoilt == "WebAssembly":
                shutil.copy(os.path.join(web_build, name), folder)
            elif content is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
        server = serve(folder)
        try:
            url = (f"http://127.0.0.1:{server.server_address[1]}/?N:30" if spoilt
                   else "file://" + os.path.join(folder, "index.html") + "?N:30")
            tools.events.clear()
            if spoilt == "WebAssembly":
                hidden = tools.call("Page.addScriptToEvaluateOnNewDocument",
                                    source="delete window.WebAssembly;")["identifier"]
            navigate(tools, url)
            if spoilt == "WebAssembly":
                tools.call("Page.removeScriptToEvaluateOnNewDocument", identifier=hidden)
            deadline = time.monotonic() + WAIT
            while wanted not in (shown := json.loads(tools.evaluate(FAILURE_SHOWN)))["text"] \
                    or not bar(tools)["again"]:
                check(time.monotonic() < deadline, f"{what}: where the screen would be {shown}, {bar(tools)}")
                time.sleep(0.05)
            # Where the screen would be, large enough to read, said once (an alert, the
            # status line being no live region), with what a visitor can do; the build's
            # hint only for whoever serves the page; no picture to save.
            check(to_do in shown["text"] and shown["size"] >= 18 and shown["inArea"]
                  and shown["viewHidden"] and shown["role"] == "alert" and not shown["saveShown"]
                  and shown["spoken"] == "", f"{what}: where the screen would be: {shown}")
            if spoilt not in (None, "WebAssembly") and content is None:
                check("For whoever serves this page" in shown["hint"] and "scripts/web.sh" in shown["hint"]
                      and "scripts/web.sh" not in shown["text"].replace(shown["hint"], ""),
                      f"{what}: the hint for whoever serves the page: {shown}")
            time.sleep(0.3)  # for a late exception to arrive
            tools.evaluate("0")
            uncaught = [event for event in tools.events if event[0] == "uncaught"]
            check(not uncaught, f"{what}: uncaught {uncaught}")
        finally:
            server.shutdown()


def no_exceptions_in_loading(tools, base):
    """With the debugger stopping at every exception, caught or not, a run stops at
    none, nor does a run again in place: a run ends by returning its status, not by an
    exit thrown through the page. (The runtime's own file system, as it makes its
    folders at load, looks each name up by throwing and catching "no such file": those
    are its own, and left aside.)"""
    tools.call("Debugger.enable")
    tools.call("Debugger.setPauseOnExceptions", state="all")
    try:
        tools.events.clear()
        load(tools, base, ["N:5"])
        tools.wait_for("N:5 under the debugger: the end", lambda s: s["status"] == 26)
        tools.evaluate('document.getElementById("again").click()')
        tools.wait_for("N:5 under the debugger, in place: the end", lambda s: s["status"] == 26)
        stops = [event for event in tools.events
                 if not (event[0] == "paused" and event[1] == "ErrnoError" and "lookupNode" in event[2])]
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
    # A file the browser already has, by either validator, is answered with 304 and no
    # body; a changed one (another ETag) in full.
    url = base + "quorvane.wasm"
    with urllib.request.urlopen(url, timeout=30) as reply:
        tag, modified, size = reply.headers["ETag"], reply.headers["Last-Modified"], len(reply.read())
    for headers, wanted in [({"If-None-Match": tag}, 304), ({"If-Modified-Since": modified}, 304),
                            ({"If-None-Match": '"other"'}, 200),
                            ({"If-Modified-Since": "Thu, 01 Jan 1970 00:00:00 GMT"}, 200)]:
        try:
            with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as reply:
                status, body = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            status, body = error.code, error.read()
        check(status == wanted and len(body) == (size if wanted == 200 else 0),
              f"the page's server answers {status} with {len(body)} bytes for {headers}")
    navigate(tools, base + "?N:120&" + "x" * 100_000 + "#pace=max")
    tools.wait_for("a 100,000-character address: the run", at_start_prompt)
    words = json.loads(tools.evaluate("JSON.stringify(quorvanePage.words)"))
    check([len(word) for word in words] == [5, 100_000],
          f"a 100,000-character address: words of {[len(word) for word in words]} characters")
    icons = os.path.join(scratch, "icons")
    os.makedirs(icons)
    sizes = (48, 192, 256, 512)
    arguments = [a for size in sizes for a in (str(size), os.path.join(icons, f"{size}.png"))]
    subprocess.run([make_icon] + arguments, check=True, stdin=subprocess.DEVNULL, timeout=WAIT)
    for size in sizes:
        shown = read_png_rgb(os.path.join(web_build, f"quorvane-{size}.png"))
        drawn = read_png_rgb(os.path.join(icons, f"{size}.png"))
        check(shown == drawn, f"quorvane-{size}.png differs from what the icon tool draws: "
              "remake it (cmake/web.cmake says how)")
    linked = json.loads(tools.evaluate(
        'JSON.stringify([...document.querySelectorAll("link[rel=icon]")].map((l) => l.sizes.value))'))
    check(linked == ["48x48", "256x256"], f"the page links the icons {linked}")
    # Installable: the manifest the page links, with its icons, start address and display.
    manifest = tools.call("Page.getAppManifest")
    parsed = json.loads(manifest.get("data") or "null")
    check(not manifest.get("errors") and parsed is not None and parsed["display"] == "standalone"
          and parsed["start_url"] == "./" and {"192x192", "512x512"} <= {i["sizes"] for i in parsed["icons"]},
          f"the page's manifest: {manifest}")


# --- choosing, sharing, and a phone that keeps its controls ---------------------------

def fill_form(tools, count, grid, seed, pace):
    tools.evaluate(f"""(() => {{
      document.getElementById("choice-count").value = {json.dumps(count)};
      document.querySelector("input[name=layout][value={'G' if grid else 'R'}]").checked = true;
      document.getElementById("choice-seed").value = {json.dumps(seed)};
      document.getElementById("choice-pace").value = {json.dumps(pace)};
      document.getElementById("choice-run").click();
    }})()""")


def form_runs(tools, base, tool, scratch):
    """The form sets the address (the words, #seed=, #pace=) and runs in place: from
    the bare address, and from its button at a start prompt, which ends the run going
    first. What it cannot take it says, naming what was typed, and runs nothing."""
    navigate(tools, base)
    tools.wait_for("the bare address: the form", lambda s: s["status"] == 0 and
                   tools.evaluate('!document.getElementById("choice").hidden'))
    tools.evaluate("window.sameDocument = true")
    for count, seed, wanted in [("300", "", '"300" is not'), ("49", "12x", '"12x" is not')]:
        fill_form(tools, count, True, seed, "max")
        wrong = tools.evaluate('document.getElementById("choice-wrong").textContent')
        check(wanted in wrong and tools.state()["status"] == 0 and
              tools.evaluate('!document.getElementById("choice").hidden'),
              f"the form, {count} sites, seed {seed!r}: it says {wrong!r}; {tools.state()}")
    fill_form(tools, "49", True, "4242", "max")
    tools.wait_for("the form's run: the start prompt", at_start_prompt)
    address = tools.evaluate("location.search + location.hash")
    check(address == "?N:49&L:G#seed=4242&pace=max" and tools.evaluate("window.sameDocument === true"),
          f"the form's run: the address is {address!r}, or the page was loaded again")
    tools.press(" ", "Space", 32)
    tools.wait_for("the form's run: the closing prompt", at_closing_prompt)
    calendar = tools.calendar
    tools.calendar = 4242
    try:
        compare(tools.canvas(), native_screen(tools, tool, " ", ["N:49", "L:G"], scratch), "the form's run")
    finally:
        tools.calendar = calendar
    tools.press("Enter", "Enter", 13)
    tools.wait_for("the form's run: the end", lambda s: s["status"] == 0)
    # The next run chosen at its start prompt, from the bar's button: the run going ends
    # through the page's keys, and the chosen one begins, its seed from the clock.
    tools.evaluate('document.getElementById("again").click()')
    tools.wait_for("the form's run, again: the start prompt", at_start_prompt)
    tools.evaluate('document.getElementById("choose").click()')
    check(tools.evaluate('document.getElementById("choice-seed").value') == "4242" and
          tools.evaluate('document.getElementById("choice-count").value') == "49",
          "the form does not show the run's choice")
    fill_form(tools, "30", False, "", "max")
    tools.wait_for("the form's second run: the start prompt",
                   lambda s: at_start_prompt(s) and tools.evaluate("quorvanePage.words.join(' ')") == "N:30")
    check(tools.evaluate("location.search + location.hash") == "?N:30#pace=max" and
          tools.evaluate("quorvanePage.seed()") == calendar & 0xFFFF,
          f"the form's second run: {tools.evaluate('location.href')}, seed {tools.evaluate('quorvanePage.seed()')}")
    tools.press("Escape", "Escape", 27)
    tools.wait_for("the form's second run: the closing prompt", at_closing_prompt)
    tools.press("Enter", "Enter", 13)
    tools.wait_for("the form's second run: the end", lambda s: s["status"] == 0)


# A file of sites written for the test: 30 sites on two rings, x y a line; and a
# TSPLIB file with a distance the program does not take.
OWN_SITES = "".join(f"{50 + r * math.cos(k * 0.7):.4f} {40 + r * math.sin(k * 0.7):.4f}\n"
                    for r, count in [(30, 18), (12, 12)] for k in range(count))
BAD_SITES = ("NAME : far\nTYPE : TSP\nDIMENSION : 10\nEDGE_WEIGHT_TYPE : GEO\n"
             "NODE_COORD_SECTION\n" + "".join(f"{i + 1} {i}.5 {i * 2}.25\n" for i in range(10)) + "EOF\n")


def pick_file(tools, path):
    """The file chosen in the form's file field, as a visitor picks it."""
    tools.call("DOM.enable")
    root = tools.call("DOM.getDocument")["root"]["nodeId"]
    field = tools.call("DOM.querySelector", nodeId=root, selector="#choice-file")["nodeId"]
    tools.call("DOM.setFileInputFiles", files=[path], nodeId=field)
    deadline = time.monotonic() + 10
    while tools.evaluate('document.getElementById("choice-file-name").textContent') != os.path.basename(path):
        check(time.monotonic() < deadline, f"the form did not take {path}")
        time.sleep(0.05)


def file_runs(tools, base, tool, scratch):
    """A file of sites chosen in the form runs the program on its sites, read by the
    program's own reader, as the native program reads the same file; a file it cannot
    take is said in the program's words, naming the file as chosen, with the form."""
    own = os.path.join(scratch, "two rings.txt")
    bad = os.path.join(scratch, "far.tsp")
    for path, text in [(own, OWN_SITES), (bad, BAD_SITES)]:
        with open(path, "w") as f:
            f.write(text)
    navigate(tools, base)
    tools.wait_for("a file: the form", lambda s: s["status"] == 0)
    pick_file(tools, own)
    fill_form(tools, "81", False, "4242", "max")
    tools.wait_for("a file: the start prompt", at_start_prompt)
    check("two rings.txt" in tools.evaluate('document.getElementById("notice").textContent'),
          "a file: the page does not say where the sites come from")
    tools.press(" ", "Space", 32)
    tools.wait_for("a file: the closing prompt", at_closing_prompt)
    calendar = tools.calendar
    tools.calendar = 4242
    os.environ["QUORVANE_SITES"] = own
    try:
        compare(tools.canvas(), native_screen(tools, tool, " ", ["N:81"], scratch), "a file's sites")
    finally:
        tools.calendar = calendar
        del os.environ["QUORVANE_SITES"]
    tools.press("Enter", "Enter", 13)
    tools.wait_for("a file: the end", lambda s: s["status"] == 0)
    pick_file(tools, bad)
    fill_form(tools, "81", False, "", "max")
    state = tools.wait_for("a bad file: the end", lambda s: s["status"] is not None and tools.evaluate(
        '!document.getElementById("choice").hidden'))
    wrong = tools.evaluate('document.getElementById("choice-wrong").textContent')
    check(state["status"] == 21 and wrong.startswith("quorvane: far.tsp") and "GEO" in wrong
          and said_lines(tools) == [wrong] and bar(tools)["help"] is None,
          f"a bad file: status {state['status']}, the form says {wrong!r}, below {said_lines(tools)}, {bar(tools)}")


def address_after_run(tools, base):
    """At the closing prompt the address gains the run's seed in place (no new document,
    no new entry in the history), Copy link copies it, and reloading it gives the same
    sites; Run again takes new ones from the clock; the result stays after the run."""
    load(tools, base, ["N:60"])
    tools.wait_for("sharing: the start prompt", at_start_prompt)
    before = tools.evaluate("history.length")
    query = tools.evaluate("location.search")
    tools.evaluate("window.sameDocument = true")
    tools.press(" ", "Space", 32)
    tools.wait_for("sharing: the closing prompt", at_closing_prompt)
    seed = tools.calendar & 0xFFFF
    shared = tools.evaluate("location.search + location.hash")
    check(shared == f"{query}#pace=max&seed={seed}" and tools.evaluate("history.length") == before,
          f"sharing: at the closing prompt the address is {shared!r}, history {before} then "
          f"{tools.evaluate('history.length')}")
    tools.evaluate("""window.copied = [];
        navigator.clipboard.writeText = (text) => { copied.push(text); return Promise.resolve(); };
        document.getElementById("copy").click();""")
    time.sleep(0.1)
    check(json.loads(tools.evaluate("JSON.stringify(copied)")) == [tools.evaluate("location.href")],
          f"sharing: Copy link copied {tools.evaluate('JSON.stringify(copied)')}")
    tools.press("Enter", "Enter", 13)
    tools.wait_for("sharing: the end", lambda s: s["status"] == 0)
    kept = said_lines(tools)
    check(tools.evaluate("window.sameDocument === true") and len(kept) == 1 and
          re.fullmatch(f"Seed {seed}: length [0-9.]+, [0-9.]+ % shorter than the first tour; {BOUND}\\.",
                       kept[0]),
          f"sharing: after the run the page keeps {kept}")
    tools.evaluate(f"Date.now = () => {(tools.calendar + 7) * 1000}")
    tools.evaluate('document.getElementById("again").click()')
    tools.wait_for("sharing, again: the start prompt", at_start_prompt)
    check(tools.evaluate("quorvanePage.seed()") == (tools.calendar + 7) & 0xFFFF,
          f"sharing: Run again kept the shared seed: {tools.evaluate('quorvanePage.seed()')}")
    # The shared address, loaded a minute later, places the same sites.
    calendar = tools.calendar
    tools.pin(calendar + 60)
    try:
        navigate(tools, base + shared.lstrip("/"))
        tools.wait_for("sharing, the shared address: the start prompt", at_start_prompt)
        check(tools.evaluate("quorvanePage.seed()") == seed,
              f"sharing: the shared address ran seed {tools.evaluate('quorvanePage.seed()')}")
    finally:
        tools.pin(calendar)


# Hand-written addresses: the words, and the address the page's notice offers (None:
# no notice, the words being what they seem).
WRITTEN = [("?N=120", "?N:120"), ("?N:169%20L:G", "?N:169&L:G"), ("?n:30+l:g", "?n:30&l:g"),
           ("?N:%20120", None), ("?N:120&L:G", None)]


def written_words(tools, base):
    """Where a hand-written address holds a word the program reads otherwise than a
    visitor likely meant, the page says so beside the run and links the address meant;
    the words stay the address's."""
    for query, meant in WRITTEN:
        navigate(tools, base + query + "#pace=max")
        tools.wait_for(f"{query}: the run", lambda s: s["status"] is not None or at_start_prompt(s))
        shown = json.loads(tools.evaluate("""JSON.stringify((() => {
          const n = document.getElementById("notice"), a = n.querySelector("a");
          return [n.hidden, a === null ? null : a.getAttribute("href")]; })())"""))
        if meant is None:
            check(shown[0], f"{query}: a notice: {shown}")
        else:
            check(not shown[0] and shown[1] == "/" + meant + "#pace=max", f"{query}: the notice {shown}")


def fullscreen_overlay(tools, base):
    """On a phone in fullscreen, a tap during the search pauses it (it is Space) and
    brings the controls over the screen: Go on, Next picture, Esc, the pace and Leave
    fullscreen. Next picture steps to the next picture and pauses again, their Esc
    stops the search, and once Go on has the search going on they fade a few seconds
    after the last touch. The pause and the step are said at once."""
    calendar = tools.calendar
    tools.pin(calendar, clock_running=True)
    emulate_phone(tools, 844, 390)
    overlay = 'document.getElementById("overlay")'
    visible = f"""JSON.stringify((() => {{
      const r = {overlay}.getBoundingClientRect();
      return [!{overlay}.hidden, r.height, innerHeight,
              [...{overlay}.querySelectorAll("button")].filter((b) => !b.hidden &&
                getComputedStyle(b).visibility === "visible").map((b) => b.textContent)];
    }})())"""
    try:
        for stop in (False, True):
            load(tools, base, ["N:240"], fragment="#pace=500")
            tools.wait_for("overlay: the start prompt", at_start_prompt)
            tap(tools, "#fullscreen")
            tools.wait_for("overlay: fullscreen", lambda s: tools.evaluate("document.fullscreenElement !== null"))
            tap(tools, "#view")
            tools.wait_for("overlay: the search", lambda s: s["row24"].strip() == "Press Escape to stop.")
            check(tools.evaluate(f"{overlay}.hidden"), "overlay: shown by the tap that started the search")
            tap(tools, "#view")
            wait_for_line(tools, "overlay: a tap pauses", PAUSED)
            shown = json.loads(tools.evaluate(visible))
            check(shown[0] and 0 < shown[1] < shown[2] and
                  shown[3] == ["Go on", "Next picture", "Esc", "-", "*", "+", "Leave fullscreen"],
                  f"overlay: in fullscreen, paused {shown}")
            check(tools.evaluate(SPOKEN) == "Paused: Space to go on, Enter for the next picture.",
                  f"overlay: the pause is said as {tools.evaluate(SPOKEN)!r}")
            if stop:
                tools.evaluate("""window.spokenLog = [];
                    new MutationObserver(() => spokenLog.push(document.getElementById("spoken").textContent))
                      .observe(document.getElementById("spoken"), {childList: true, subtree: true});""")
                tap(tools, '#overlay button[data-key="step"]')
                deadline = time.monotonic() + WAIT
                while len(said := json.loads(tools.evaluate("JSON.stringify(spokenLog)"))) < 2:
                    check(time.monotonic() < deadline, f"overlay: after Next picture the page said {said}")
                    time.sleep(0.05)
                check(said == ["On to the next picture.", "Paused: Space to go on, Enter for the next picture."]
                      and bar(tools)["line"] == PAUSED, f"overlay: Next picture: said {said}, {bar(tools)}")
                tap(tools, '#overlay button[data-key="escape"]')
                tools.wait_for("overlay: its Esc stops the search", at_closing_prompt)
                check(tools.evaluate(f"{overlay}.hidden") and
                      tools.evaluate("document.fullscreenElement !== null"),
                      "overlay: at the closing prompt it stays, or fullscreen was left")
                tap(tools, "#view")
                tools.wait_for("overlay: the end", lambda s: s["status"] == 0)
            else:
                tap(tools, '#overlay button[data-key="pause"]')
                wait_for_pace(tools, "overlay: Go on", "500 attempts/s, + - * to change, Space to pause")
                deadline = time.monotonic() + 10
                while not tools.evaluate(f"{overlay}.hidden"):
                    check(time.monotonic() < deadline, "overlay: it never fades")
                    time.sleep(0.1)
                check(not at_closing_prompt(tools.state()), "overlay: the search ended meanwhile")
                tools.press("Escape", "Escape", 27)
                tools.wait_for("overlay: the closing prompt", at_closing_prompt)
                tools.press("Enter", "Enter", 13)
                tools.wait_for("overlay: the end", lambda s: s["status"] == 0)
    finally:
        emulate_desktop(tools)
        tools.pin(calendar)


# Every box of the page that could move, and the screen's placement in its canvas.
BOXES = """JSON.stringify([
  ...["bar", "area", "view", "status", "said", "controls"].map((id) => document.getElementById(id)),
  ...document.querySelectorAll("#controls button")].map((e) => {
    const r = e.getBoundingClientRect();
    return [e.id, r.x, r.y, r.width, r.height];
  }).concat([quorvanePage.placement()]))"""
WATCH_RUN = """(() => {
  window.shifts = [];
  new PerformanceObserver((list) => list.getEntries().forEach((e) => shifts.push(e.value)))
    .observe({type: "layout-shift"});
  window.boxes = [];
  window.spokenLog = [];
  window.statusCount = 0;
  const spoken = document.getElementById("spoken");
  new MutationObserver(() => { statusCount++; boxes.push(%s); })
    .observe(document.getElementById("status"), {childList: true, subtree: true, characterData: true});
  new MutationObserver(() => spokenLog.push([performance.now(), spoken.textContent]))
    .observe(spoken, {childList: true, subtree: true, characterData: true});
})()""" % BOXES.replace("JSON.stringify", "")


def steady_run(tools, base):
    """On a phone held sideways (844 x 390 and 915 x 412), nothing of the page moves or
    resizes through a whole run, from the start prompt to the closing prompt: the
    boxes are the same at every change of the status, and the browser counts no layout
    shift. The live region says the start prompt, what the search is doing (at most
    once every two seconds), and the end with its result, but never the pace's
    figures, which the status line shows."""
    calendar = tools.calendar
    tools.pin(calendar, clock_running=True)
    try:
        for width, height, ratio, fragment in [(844, 390, 3, ""), (915, 412, 2.625, "#pace=16000")]:
            what = f"{width} x {height}"
            tools.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=ratio, mobile=True)
            tools.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
            load(tools, base, ["N:81"], fragment=fragment)
            tools.wait_for(f"{what}: the start prompt", at_start_prompt)
            start = tools.evaluate(BOXES)
            spoken_at_start = tools.evaluate(SPOKEN)
            tools.evaluate(WATCH_RUN)
            tap(tools, "#view")
            tools.wait_for(f"{what}: the closing prompt", at_closing_prompt)
            time.sleep(0.2)
            boxes = json.loads(tools.evaluate("JSON.stringify(boxes)")) + [json.loads(tools.evaluate(BOXES))]
            moved = [b for b in boxes if b != json.loads(start)]
            shifts = json.loads(tools.evaluate("JSON.stringify(shifts)"))
            check(not moved and sum(shifts) == 0,
                  f"{what}: layout shifts {shifts}; at the start {start}, then {moved[:2]}")
            said = json.loads(tools.evaluate("JSON.stringify(spokenLog)"))
            count = tools.evaluate("statusCount")
            print(f"{what}: the status line changed {count} times, the live region "
                  f"{len(said) + 1} times: {[spoken_at_start] + [text for _, text in said]}")
            phases = [(at, text) for at, text in said if not text.startswith("Done")]
            check(spoken_at_start == "Tap or press a key to begin." and said and
                  re.fullmatch(f"Done, seed {calendar & 0xFFFF}, length [0-9.]+, [0-9.]+ % shorter "
                               f"than the first tour; {BOUND}. Tap or press any key to close.",
                               said[-1][1]) and
                  all(later - earlier >= 1900 for (earlier, _), (later, _) in zip(phases, phases[1:]))
                  and all(re.fullmatch(r"[a-z ]+", text) for _, text in phases),
                  f"{what}: the live region said {said} ({count} changes of the status line)")
            tools.press("Enter", "Enter", 13)
            tools.wait_for(f"{what}: the end", lambda s: s["status"] == 0)
    finally:
        emulate_desktop(tools)
        tools.pin(calendar)


CONTRAST = """JSON.stringify((() => {
  const rgb = (text) => (text.match(/[0-9.]+/g) || []).map(Number);
  const light = ([r, g, b]) => [r, g, b].map((v) => { v /= 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [light(a), light(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05); };
  const behind = (e) => { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor);
    if (c.length === 3 || c[3] > 0) return c.slice(0, 3); } return [0, 0, 0]; };
  const low = [];
  for (const e of document.querySelectorAll("button, input, select, fieldset, a, #status, #said, #notice, #help")) {
    if (e.offsetParent === null || getComputedStyle(e).visibility !== "visible") continue;
    const style = getComputedStyle(e), own = behind(e);
    const text = ratio(rgb(style.color), own);
    if (e.textContent.trim() !== "" && text < 4.5) low.push([e.id || e.tagName, "text", text]);
    if (parseFloat(style.borderTopWidth) > 0) {
      const border = ratio(rgb(style.borderTopColor), behind(e.parentElement));
      if (border < 3) low.push([e.id || e.tagName, "border", border]);
    }
  }
  return low;
})())"""


def contrast(tools, base):
    """Every control's border stands out from what is around it by at least 3:1, and
    every text from its background by at least 4.5:1: the bar during a run on a
    phone, the form and the help at the bare address."""
    emulate_phone(tools, 390, 844)
    try:
        load(tools, base, ["N:30"])
        tools.wait_for("contrast: the start prompt", at_start_prompt)
        tools.evaluate('document.getElementById("choose").click()')
        low = json.loads(tools.evaluate(CONTRAST))
        navigate(tools, base)
        tools.wait_for("contrast: the bare address", lambda s: s["status"] == 0)
        low += json.loads(tools.evaluate(CONTRAST))
        check(not low, f"contrast too low: {low}")
    finally:
        emulate_desktop(tools)


# --- slow links, and no link at all ----------------------------------------------

# The target for a first visit under the mobile preset, from the request to the first
# picture; the page's files must all be in by then.
FIRST_PICTURE_MS = 1200


def slow_link(tools, base):
    """The page's server sends each text file and the program compressed, by what the
    browser takes (brotli, else gzip, else as it is), with Vary; the browser asks for
    the scripts and the program at once, over kept connections, so that on the mobile
    preset (1.6 Mbit/s, 150 ms round trips, 4 times slower) a first visit has them all
    within 1.2 s, the program fetched once."""
    import gzip
    url = base + "quorvane.wasm"
    with open(os.path.join(WEB_BUILD, "quorvane.wasm"), "rb") as f:
        program = f.read()
    for accept, encoding in [("gzip, deflate, br", "br"), ("gzip;q=1, br;q=0", "gzip"),
                             ("identity", None), (None, None)]:
        headers = {} if accept is None else {"Accept-Encoding": accept}
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as reply:
            body, got, vary = reply.read(), reply.headers["Content-Encoding"], reply.headers["Vary"]
        check(got == encoding and vary == "Accept-Encoding",
              f"asked with Accept-Encoding {accept}: sent {got}, Vary {vary}")
        if encoding == "gzip":
            check(gzip.decompress(body) == program, "the gzip copy is not the program")
        elif encoding is None:
            check(body == program, "the program as it is differs from the build's")
        else:
            check(len(body) < len(program) * 0.4, f"the brotli copy is {len(body)} bytes")
    # A first visit under the mobile preset: the program and both scripts asked for at
    # once (each before any of them has come in), each fetched once, compressed, all
    # in within 1.2 s. The first picture follows once the program is compiled, on the
    # processor's time, which a machine busy with other tests stretches: its time is
    # printed here and held to the target in BENCHMARKS.md (bench/page_load.py).
    program_files = ["quorvane-page.js", "quorvane.js", "quorvane.wasm"]
    ends = []
    for attempt in range(3):  # the best of three: a shared machine's hiccups aside
        calendar = tools.calendar
        tools.pin(calendar, clock_running=True)
        try:
            shown, sizes, came = first_picture(tools, base + "?N:120&L:G#pace=max")
        finally:
            tools.pin(calendar)
        print(f"first visit, mobile preset: first picture {shown:.0f} ms, {sum(sizes.values())} "
              "bytes: " + ", ".join(f"{name} {size}" for name, size in sorted(sizes.items())) +
              "; in at " + ", ".join(f"{name} {came[name][1]:.0f} ms" for name in program_files if name in came))
        check(all(name in came for name in program_files) and
              max(came[name][0] for name in program_files) < min(came[name][1] for name in program_files),
              f"first visit: the scripts and the program not asked for at once: {came}")
        check(sizes.get("quorvane.wasm", 0) < len(program) * 0.5 and
              sizes.get("quorvane.js", 0) < os.path.getsize(os.path.join(WEB_BUILD, "quorvane.js")) * 0.5
              and sum(sizes.values()) < 0.5 * sum(os.path.getsize(os.path.join(WEB_BUILD, name))
                                                   for name in program_files + ["index.html"]),
              f"first visit: the program came uncompressed or twice: {sizes}")
        ends.append(max(came[name][1] for name in program_files + ["index.html"]))
        if ends[-1] <= FIRST_PICTURE_MS:
            break
    check(min(ends) <= FIRST_PICTURE_MS, f"first visit, mobile preset: the page's files in at {ends} ms")


def serve_apart(folder):
    """The page's server as a process of its own, serving folder: yields its address;
    ending it ends every connection it kept, as a network gone does."""
    process = subprocess.Popen([sys.executable, PAGE_SERVER.__file__, folder, "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    found = re.search(r"http://127\.0\.0\.1:[0-9]+/", line)
    check(found is not None, f"the page's server said {line!r}")
    return process, found.group(0)


def offline(tools, scratch):
    """After one visit the page runs with no network, from its service worker's cache,
    whatever the address's words; a changed build is what the next visit runs, and
    its cache replaces the old one."""
    folder = os.path.join(scratch, "page-offline")
    shutil.copytree(WEB_BUILD, folder, ignore=lambda _, names: [
        n for n in names if n.split(".br")[0].split(".gz")[0] not in PAGE_SERVER.PAGE_FILES])
    process, base = serve_apart(folder)
    caches = "caches.keys().then((names) => JSON.stringify(names))"
    try:
        navigate(tools, base + "?N:30#pace=max")
        tools.wait_for("offline, first visit: the start prompt", at_start_prompt)
        deadline = time.monotonic() + WAIT
        while not tools.evaluate("navigator.serviceWorker.controller !== null"):
            check(time.monotonic() < deadline, "offline: no service worker took the page")
            time.sleep(0.05)
        first = json.loads(tools.call("Runtime.evaluate", expression=caches, awaitPromise=True,
                                      returnByValue=True)["result"]["value"])
        # A new build: another page and another worker.
        for name, old, new in [("index.html", "<title>Quorvane</title>", "<title>Quorvane, rebuilt</title>"),
                               ("quorvane-worker.js", 'const BUILD = "', 'const BUILD = "rebuilt-')]:
            path = os.path.join(folder, name)
            with open(path) as f:
                text = f.read()
            check(old in text, f"offline: {name} holds no {old!r}")
            # Written after its compressed copies, which the server then no longer sends.
            with open(path, "w") as f:
                f.write(text.replace(old, new))
        navigate(tools, base + "?N:40#pace=max")
        state = tools.wait_for("offline, the rebuilt page: the start prompt", at_start_prompt)
        check(state["title"] == "Quorvane, rebuilt", f"offline: the next visit ran {state['title']!r}")
        deadline = time.monotonic() + WAIT
        while (names := json.loads(tools.call("Runtime.evaluate", expression=caches, awaitPromise=True,
                                              returnByValue=True)["result"]["value"])) == first \
                or len(names) != 1:
            check(time.monotonic() < deadline, f"offline: the caches are {names} (first {first})")
            time.sleep(0.05)
        check(names[0].startswith("quorvane-rebuilt-"), f"offline: the new build's cache is {names}")
    finally:
        process.terminate()
        process.wait(timeout=10)
    # No server now: a reload, at another address of the page, runs from the cache.
    tools.events.clear()
    navigate(tools, base + "?N:50&L:R#pace=max")
    state = tools.wait_for("offline: the start prompt", at_start_prompt)
    check(state["title"] == "Quorvane, rebuilt", f"offline: the page is {state['title']!r}")
    tools.press(" ", "Space", 32)
    tools.wait_for("offline: the closing prompt", at_closing_prompt)
    tools.press("Enter", "Enter", 13)
    tools.wait_for("offline: the end", lambda s: s["status"] == 0)
    check(json.loads(tools.evaluate("JSON.stringify(quorvanePage.words)")) == ["N:50", "L:R"],
          "offline: the words were not the address's")


# --- runs in place ----------------------------------------------------------------

# Runs the page's Run again as a visitor would, from inside the page so that a hundred
# runs take seconds: each run to its start prompt, a key, to its closing prompt, where
# a digest of the screen is taken, a key, and its end.
IN_PLACE_RUNS = """(async (count) => {
  const page = quorvanePage;
  const until = async (what, condition) => {
    const deadline = performance.now() + 60000;
    while (!condition()) {
      if (performance.now() > deadline) throw new Error("no " + what + ": " + page.row(24));
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
  };
  const key = (name) => window.dispatchEvent(new KeyboardEvent("keydown", {key: name, bubbles: true}));
  const digest = () => {
    const data = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 350).data;
    let hash = 0;
    for (let i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i] * 7 + data[i + 1] * 3 + data[i + 2]) | 0;
    return hash;
  };
  const results = [];
  for (let run = 0; run < count; run++) {
    document.getElementById("again").click();
    await until("start prompt", () => page.waiting && page.row(24).trim() === "Press a key to begin ...");
    key(" ");
    await until("closing prompt", () => page.waiting && page.row(24).trim().startsWith("Done!"));
    const line = document.getElementById("status").textContent;
    const shown = digest();
    key("Enter");
    await until("end", () => page.exitStatus !== null);
    results.push([shown, page.exitStatus, line]);
  }
  return JSON.stringify(results);
})"""

DIGEST = IN_PLACE_RUNS.split("const digest = ")[1].split(";\n  const results")[0]


def heap_figures(tools):
    """The program's heap (its high-water mark and the bytes in use) and the page's
    JavaScript heap once collected, in bytes."""
    tools.call("HeapProfiler.collectGarbage")
    program = json.loads(tools.evaluate("JSON.stringify(quorvanePage.heap())"))
    return program["highWater"], program["inUse"], tools.call("Runtime.getHeapUsage")["usedSize"]


def runs_in_place(tools, base, tool, scratch):
    """Run again runs in place, on the instance loaded once: no new document, no new
    fetch of the program. A hundred runs in a row give what a fresh load gives (its
    screen at the closing prompt, the native program's; its status), and the heaps
    stop growing after the first run. An ending run in place ends as a fresh one."""
    words = ["N:50"]
    load(tools, base, words)
    tools.wait_for("in place: the start prompt", at_start_prompt)
    tools.press(" ", "Space", 32)
    tools.wait_for("in place: the closing prompt", at_closing_prompt)
    fresh = tools.canvas()
    done = tools.state()["line"]
    check(closing_line(done, tools.calendar & 0xFFFF), f"in place: the first run's closing prompt: {done!r}")
    compare(fresh, native_screen(tools, tool, " ", words, scratch), "in place: the first run")
    fresh_digest = tools.evaluate(f"({DIGEST})()")
    tools.press("Enter", "Enter", 13)
    tools.wait_for("in place: the first run's end", lambda s: s["status"] == 0)
    tools.evaluate("window.sameDocument = true")
    tools.call("HeapProfiler.enable")
    figures = [heap_figures(tools)]
    tools.events.clear()
    fetched = []
    tools.evaluate("performance.clearResourceTimings()")
    for count in (1, 9, 90):  # after 2, 10 and 100 runs
        results = json.loads(tools.call("Runtime.evaluate", expression=f"{IN_PLACE_RUNS}({count})",
                                        awaitPromise=True, returnByValue=True)["result"]["value"])
        wrong = [r for r in results if r != [fresh_digest, 0, done]]
        check(closing_line(done, tools.calendar & 0xFFFF) and not wrong,
              f"in place: runs unlike the fresh one ({fresh_digest}, 0, {done!r}): {wrong[:3]}")
        figures.append(heap_figures(tools))
        fetched += json.loads(tools.evaluate(
            "JSON.stringify(performance.getEntriesByType('resource').map((e) => e.name))"))
    check(tools.evaluate("window.sameDocument === true") and not fetched,
          f"in place: Run again loaded the page or its files again: {fetched[:5]}")
    (high_1, in_use_1, js_1), (high_2, _, js_2), (high_10, _, js_10), (high_100, in_use_100, js_100) = figures
    print(f"heap after 1 run: program high-water {high_1} B, in use {in_use_1} B, JavaScript "
          f"{js_1} B; after 2: {high_2}, {js_2}; after 10: {high_10}, {js_10}; after 100: "
          f"program high-water {high_100} B, in use {in_use_100} B, JavaScript {js_100} B")
    check(high_100 == high_1 and in_use_100 == in_use_1,
          f"in place: the program's heap grew: {figures}")
    # The JavaScript heap grows only by the browser's own bounded records (a layout
    # shift as the bar changes, compiled code), some 15 kB over 90 runs; a leak of one
    # screen a run would be 900 kB a run.
    check(js_100 <= js_10 + 96 * 1024 and js_100 <= js_2 + 256 * 1024,
          f"in place: the JavaScript heap grew: {figures}")
    tools.call("HeapProfiler.disable")
    # The last run in place, at its closing prompt, against the native screen again.
    tools.evaluate('document.getElementById("again").click()')
    tools.wait_for("in place: the start prompt", at_start_prompt)
    tools.press(" ", "Space", 32)
    tools.wait_for("in place: the closing prompt", at_closing_prompt)
    compare(tools.canvas(), fresh, "in place: run 102")
    tools.press("Enter", "Enter", 13)
    tools.wait_for("in place: the end", lambda s: s["status"] == 0)
    # A second later the run in place has new sites, from the clock, as a fresh load has.
    calendar = tools.calendar
    tools.evaluate(f"Date.now = () => {(calendar + 1) * 1000}")
    tools.evaluate('document.getElementById("again").click()')
    tools.wait_for("in place, a second later: the start prompt", at_start_prompt)
    tools.press(" ", "Space", 32)
    state = tools.wait_for("in place, a second later: the closing prompt", at_closing_prompt)
    try:
        tools.calendar = calendar + 1
        check(closing_line(state["line"], (calendar + 1) & 0xFFFF),
              f"in place, a second later: {state['line']!r}")
        compare(tools.canvas(), native_screen(tools, tool, " ", words, scratch),
                "in place, a second later")
    finally:
        tools.calendar = calendar
    tools.press("Enter", "Enter", 13)
    tools.wait_for("in place, a second later: the end", lambda s: s["status"] == 0)


# The statuses that come from the words, with the help below them, fresh and in place.
WORD_ERRORS = [
    (["N:abc"], 26, "status 26: too few sites"),
    (["N:300"], 27, "status 27: too many sites"),
    (["L:X"], 21, "status 21: unknown layout letter, or sites that cannot be placed"),
    (["N:50"] * 10, 11, "status 11: too many words, or sites with no spread"),
]


def help_after_word_errors(tools, base, tool, scratch):
    """Every status that comes from the words has the help on how words go in the
    address below it, and Run again ends the same way, with the same screen."""
    for words, status, line in WORD_ERRORS:
        what = "page " + " ".join(words)
        load(tools, base, words)
        for attempt in ("fresh", "run again"):
            state = tools.wait_for(f"{what}, {attempt}: the end", lambda s: s["status"] is not None)
            shown = bar(tools)
            check(state["status"] == status and state["line"] == line and shown["help"] is not None
                  and "?N:120" in shown["help"], f"{what}, {attempt}: {state}, {shown}")
            compare(tools.canvas(), native_screen(tools, tool, "", words, scratch), f"{what}, {attempt}")
            tools.evaluate('document.getElementById("again").click()')
    tools.wait_for("the last word error: its end", lambda s: s["status"] is not None)


# A fragment's setting the program does not take, and the program's line on standard
# error for it in the visitor's words, naming what the visitor typed (the page's pace
# is 4000 a second).
BAD_SETTINGS = [
    ("pace=" + pace, "#pace=%s is not a number of attempts per second or max; the search runs "
     "at 4000 attempts/s" % pace) for pace in ["abc", "0", "-5", "1e9"]
] + [("seed=12x", "#seed=12x is not a whole number from 0 to 65535, so the sites come from the clock")]


SPOKEN = 'document.getElementById("spoken").textContent'


def said_lines(tools):
    return json.loads(tools.evaluate(
        'JSON.stringify([...document.querySelectorAll("#said span")].map((s) => s.textContent))'))


def bad_settings(tools, base):
    """A bad pace= or seed= in the fragment shows the program's line on its own line
    below the status, in the visitor's words, once a run and again after Run again,
    and says it at the start prompt; an empty pace= is ignored, as natively."""
    for setting, line in BAD_SETTINGS:
        what = "#" + setting
        load(tools, base, ["N:30"], fragment="#" + urllib.parse.quote(setting, safe="="))
        for attempt in ("fresh", "run again"):
            tools.wait_for(f"{what}, {attempt}: the start prompt", at_start_prompt)
            check(said_lines(tools) == [line] and line in tools.evaluate(SPOKEN),
                  f"{what}, {attempt}: {bar(tools)}, {said_lines(tools)}, said {tools.evaluate(SPOKEN)!r}")
            tools.press("Escape", "Escape", 27)
            tools.wait_for(f"{what}: the closing prompt", at_closing_prompt)
            tools.press("Enter", "Enter", 13)
            tools.wait_for(f"{what}: the end", lambda s: s["status"] == 0)
            tools.evaluate('document.getElementById("again").click()')
    load(tools, base, ["N:30"], fragment="#pace=")
    tools.wait_for("empty pace: the start prompt", at_start_prompt)
    check(said_lines(tools) == [] and bar(tools)["line"] == "any key begins the search, at 4000 attempts/s",
          f"empty pace: {bar(tools)}")


def seed_in_place(tools, base, tool, scratch):
    """With #seed= a run in place has the same sites again, as a fresh load has, even
    seconds later."""
    words = ["N:60"]
    load(tools, base, words, fragment="#seed=4242&pace=max")
    calendar = tools.calendar
    try:
        for attempt in ("fresh", "run again, 5 s later"):
            tools.wait_for(f"#seed=4242, {attempt}: the start prompt", at_start_prompt)
            tools.press(" ", "Space", 32)
            state = tools.wait_for(f"#seed=4242, {attempt}: the closing prompt", at_closing_prompt)
            check(closing_line(state["line"], 4242), f"#seed=4242, {attempt}: {state}")
            tools.calendar = 4242
            compare(tools.canvas(), native_screen(tools, tool, " ", words, scratch), f"#seed=4242, {attempt}")
            tools.calendar = calendar
            tools.press("Enter", "Enter", 13)
            tools.wait_for(f"#seed=4242, {attempt}: the end", lambda s: s["status"] == 0)
            tools.evaluate(f"Date.now = () => {(calendar + 5) * 1000}")
            tools.evaluate('document.getElementById("again").click()')
        tools.wait_for("#seed=4242, once more: the start prompt", at_start_prompt)
    finally:
        tools.calendar = calendar


# Keys and whether the page lets the browser have them during a run: the browser's own
# (the focus, reload, the address bar, back and forward, find) go through untouched and
# never reach the program; Ctrl+C and a letter are the program's.
BROWSER_KEYS = [{"key": "Tab"}, {"key": "Tab", "shiftKey": True}, {"key": "F5"}, {"key": "F5", "ctrlKey": True}, {"key": "r", "ctrlKey": True},
                {"key": "R", "ctrlKey": True, "shiftKey": True}, {"key": "l", "ctrlKey": True},
                {"key": "d", "altKey": True}, {"key": "F6"}, {"key": "ArrowLeft", "altKey": True},
                {"key": "ArrowRight", "altKey": True}, {"key": "f", "ctrlKey": True}]
PROGRAM_KEYS = [{"key": "c", "ctrlKey": True}, {"key": "a"}]
DISPATCH = """((init) => {
  const event = new KeyboardEvent("keydown", Object.assign({bubbles: true, cancelable: true}, init));
  window.dispatchEvent(event);
  return event.defaultPrevented;
})"""


def browser_keys(tools, base):
    """During a run the browser's own keys pass (not cancelled, not the program's), and
    Ctrl+C and a letter stay the program's: each starts the search at the start prompt."""
    load(tools, base, ["N:30"])
    tools.wait_for("browser keys: the start prompt", at_start_prompt)
    for init in BROWSER_KEYS:
        check(tools.evaluate(f"{DISPATCH}({json.dumps(init)})") is False,
              f"the page cancels the browser's key {init}")
    time.sleep(0.3)
    check(at_start_prompt(tools.state()), f"a browser's key reached the program: {tools.state()}")
    for init in PROGRAM_KEYS:
        tools.wait_for(f"{init}: the start prompt", at_start_prompt)
        check(tools.evaluate(f"{DISPATCH}({json.dumps(init)})") is True,
              f"the page lets the browser have {init}")
        tools.wait_for(f"{init} started the search", at_closing_prompt)
        tools.press("Enter", "Enter", 13)
        tools.wait_for(f"{init}: the end", lambda s: s["status"] == 0)
        tools.evaluate('document.getElementById("again").click()')


# Device pixel ratios, and whether whole factors (device pixels per screen pixel) fit
# a 1280 x 800 window within a fifth of its 4:3 size: at 2, 3 x 4 (1920 x 1400 of
# 2560 x 1520 or so); at 1 and 1.25 none does.
RATIOS = [(1, False), (1.25, False), (1.5, True), (2, True), (3, True)]


def colours_at_ratios(tools, base, scratch):
    """In a 1280 x 800 window at each ratio the screen shows only the sixteen colours:
    the view's canvas has one backing pixel a device pixel, is never smoothed, and uses
    whole factors where they fit, each screen pixel then a block of one size."""
    palette = {bytes(colour) for colour in EGA}
    load(tools, base, ["N:120", "L:R"])
    tools.wait_for("ratios: the start prompt", at_start_prompt)
    tools.press(" ", "Space", 32)
    tools.wait_for("ratios: the closing prompt", at_closing_prompt)
    screen = tools.canvas()
    try:
        for ratio, whole in RATIOS:
            # The emulated ratio changes without the events a browser sends when the
            # window moves to another screen: a resize on the way brings them.
            for width in (1279, 1280):
                tools.call("Emulation.setDeviceMetricsOverride", width=width, height=800,
                           deviceScaleFactor=ratio, mobile=False)
            deadline = time.monotonic() + 10
            while True:
                box = json.loads(tools.evaluate("""JSON.stringify((() => {
                  const v = document.getElementById("view"), r = v.getBoundingClientRect();
                  return [r.x, r.y, r.width, r.height, v.width, v.height, devicePixelRatio,
                          getComputedStyle(v).imageRendering, quorvanePage.placement()];
                })())"""))
                x, y, w, h, backing_w, backing_h, shown_ratio, rendering, placed = box
                if shown_ratio == ratio and abs(w * ratio - backing_w) < 0.5:
                    break
                check(time.monotonic() < deadline, f"ratio {ratio}: the view is {box}")
                time.sleep(0.05)
            check(rendering == "pixelated", f"ratio {ratio}: image-rendering {rendering}")
            check(abs(h * ratio - backing_h) < 0.5, f"ratio {ratio}: the canvas is resampled: {box}")
            px, py, pw, ph = placed
            factors = pw % WIDTH == 0 and ph % HEIGHT == 0
            check(factors == whole, f"ratio {ratio}: whole factors {factors}, not {whole}: {box}")
            shot = os.path.join(scratch, f"ratio-{ratio}.png")
            data = tools.call("Page.captureScreenshot", format="png")["data"]
            with open(shot, "wb") as f:
                f.write(base64.b64decode(data))
            width, height, rows = read_png_rgb(shot)
            left, top = round(x * ratio), round(y * ratio)
            strange = [(top + r, i // 3, row[i:i + 3].hex())
                       for r, row in enumerate(rows[top:top + backing_h])
                       for i in range(left * 3, (left + backing_w) * 3, 3)
                       if row[i:i + 3] not in palette]
            check(not strange, f"ratio {ratio}: {len(strange)} pixels of no EGA colour "
                  f"(the view from {left}, {top}), first {strange[:8]}")
            if whole:
                fx, fy = pw // WIDTH, ph // HEIGHT
                left, top = left + px, top + py
                # Each screen pixel is an fx x fy block: its every corner is the pixel.
                for dy, dx in [(0, 0), (fy - 1, fx - 1), (0, fx - 1), (fy - 1, 0)]:
                    sampled = b"".join(rows[top + r * fy + dy][(left + c * fx + dx) * 3:
                                                               (left + c * fx + dx) * 3 + 3]
                                       for r in range(HEIGHT) for c in range(WIDTH))
                    compare(sampled, screen, f"ratio {ratio}, {fx} x {fy} blocks at {dx}, {dy}")
    finally:
        emulate_desktop(tools)
    tools.press("Enter", "Enter", 13)
    tools.wait_for("ratios: the end", lambda s: s["status"] == 0)


def picture_size(tools):
    """The screen's size as shown, in CSS pixels (the view's device pixels over the ratio)."""
    return json.loads(tools.evaluate(
        "JSON.stringify(quorvanePage.placement().slice(2).map((v) => v / devicePixelRatio))"))


def phone_targets(tools, base):
    """On a phone every button is at least 44 x 44 CSS pixels, and a Fullscreen button
    takes the screen to fullscreen, where, held upright, the screen is larger than
    without it; a desktop has a visible Fullscreen button too."""
    load(tools, base, ["N:30"])
    tools.wait_for("desktop: the start prompt", at_start_prompt)
    check(tools.evaluate('document.getElementById("fullscreen").offsetParent !== null'),
          "a desktop has no visible Fullscreen button")
    emulate_phone(tools, 390, 844)
    try:
        load(tools, base, ["N:30"])
        tools.wait_for("phone: the start prompt", at_start_prompt)
        tap(tools, "#view")
        tools.wait_for("phone: the closing prompt", at_closing_prompt)
        tap(tools, "#view")
        tools.wait_for("phone: the end", lambda s: s["status"] == 0)
        tools.evaluate('document.getElementById("again").click()')
        tools.wait_for("phone, in place: the start prompt", at_start_prompt)
        sizes = json.loads(tools.evaluate("""JSON.stringify([...document.querySelectorAll("#bar button")]
            .filter((b) => b.offsetParent !== null)
            .map((b) => [b.id, b.getBoundingClientRect().width, b.getBoundingClientRect().height]))"""))
        small = [size for size in sizes if size[1] < 44 or size[2] < 44]
        check({"fullscreen", "save", "key-escape", "choose"} <= {size[0] for size in sizes} and not small,
              f"phone: buttons {sizes}")
        upright = picture_size(tools)
        tap(tools, "#fullscreen")
        tools.wait_for("phone: fullscreen", lambda s: tools.evaluate("document.fullscreenElement !== null"))
        deadline = time.monotonic() + 10
        while (larger := picture_size(tools))[0] <= upright[0] * 1.05:
            check(time.monotonic() < deadline, f"phone, upright: fullscreen shows {larger}, not "
                  f"larger than {upright}")
            time.sleep(0.05)
        tap(tools, "#view")
        tools.wait_for("phone, fullscreen: the closing prompt", at_closing_prompt)
        tap(tools, "#view")
        tools.wait_for("phone, fullscreen: the end", lambda s: s["status"] == 0)
    finally:
        emulate_desktop(tools)


def main():
    global WEB_BUILD
    tool, tours, web_build, make_icon = sys.argv[1:5]
    WEB_BUILD = web_build
    for name in PAGE_SERVER.PAGE_FILES:
        check(os.path.exists(os.path.join(web_build, name)),
              f"{web_build}/{name} is missing: build the page first (scripts/test.sh does)")
    with page_in_browser(web_build, "quorvane-web-") as (tools, _, base, scratch):
        tools.call("Runtime.enable")
        tools.call("Network.enable")
        tools.pin(CALENDAR_SECONDS)
        slow_link(tools, base)
        offline(tools, scratch)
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
        ending_run(tools, base, tool, scratch, [], 0, "")
        no_words_help(tools, base)
        key_table(tools)
        ending_run(tools, base, tool, scratch, ["N:5"], 26, "status 26: too few sites")
        runs_in_place(tools, base, tool, scratch)
        help_after_word_errors(tools, base, tool, scratch)
        bad_settings(tools, base)
        seed_in_place(tools, base, tool, scratch)
        browser_keys(tools, base)
        colours_at_ratios(tools, base, scratch)
        phone_targets(tools, base)
        taps(tools, base, tool, scratch)
        pace_keys(tools, base)
        keyboard_focus(tools, base)
        narrow_layout(tools, base)
        form_runs(tools, base, tool, scratch)
        file_runs(tools, base, tool, scratch)
        address_after_run(tools, base)
        written_words(tools, base)
        fullscreen_overlay(tools, base)
        steady_run(tools, base)
        contrast(tools, base)
        load_failures(tools, web_build, scratch)
        scripting_off(tools, base)
        no_exceptions_in_loading(tools, base)
        server_and_icons(tools, base, make_icon, web_build, scratch)
    print("page test passed")


if __name__ == "__main__":
    try:
        main()
    except TestFailure as failure:
        sys.exit(f"FAIL: {failure}")
