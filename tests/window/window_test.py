#!/usr/bin/env python3
"""The program in a real window, driven as a user drives it.

Starts its own Xvfb (1920 x 1080, 24-bit) on a free display, runs the built program
with its calendar pinned by faketime (the monotonic clock left running), and with
xdotool presses the keys a user would press:

- with a display named that is not there, the run goes on without a window and says
  so in one line on standard error;
- the window appears, titled "Quorvane", 1280 x 960 (the largest whole multiple of
  640 x 480 that fits this desktop comfortably), and shows the first screen of the
  run: what it shows is checked pixel by pixel against the framebuffer the program
  computes in-process for the same seed, site count and layout (quorvane_framedump);
- F12 at the start prompt saves quorvane-0001.png, the exact framebuffer, paletted
  in the EGA palette with a 35:48 pixel aspect; a second F12 saves quorvane-0002.png;
- neither F12 nor Alt+Enter reaches the program (any key would have started the
  search);
- a key starts the search; closing the window (WM_DELETE_WINDOW, as a window
  manager's close button or Alt+F4 sends it) ends the program with status 0. That
  server has no window manager, so the request is sent as one sends it: a
  WM_PROTOCOLS client message, through libX11 with ctypes. That run has a pseudo-
  terminal for its standard input and output, as when started from a terminal on
  the desktop: after the close the terminal's modes are as they were, and text mode
  was set anew (the screen cleared) with no alternate screen left behind;
- under a window manager (openbox, when installed), Alt+Enter makes the window
  fullscreen with the picture letterboxed at 4:3, Alt+Enter again brings back the
  1280 x 960 window, and Alt+F4 ends the program with status 0.

usage: window_test.py <quorvane> <quorvane_framedump>
"""
import calendar
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import window_titles  # noqa: E402
from harness import TestFailure, check  # noqa: E402
from png_reader import read_png  # noqa: E402
from expected_screen import EGA, framedump_pixels  # noqa: E402
from xdisplay import X11, start_xvfb, stop_xvfb, wait_until, xdotool  # noqa: E402

SCREEN = (1920, 1080)
WINDOW_MANAGER = "openbox"  # a small one that grants fullscreen and closes on Alt+F4
WORDS = ["N:240", "L:R"]
FAKE_TIME = "2026-01-01 00:00:00"  # read as UTC
SEED_SECONDS = calendar.timegm((2026, 1, 1, 0, 0, 0))


def wait_for_png(path, deadline):
    """Waits until the file exists and reads as a whole PNG."""
    while time.monotonic() < deadline:
        if os.path.exists(path):
            try:
                return read_png(path)
            except (TestFailure, zlib.error, struct.error, KeyError):
                pass
        time.sleep(0.05)
    raise TestFailure(f"{os.path.basename(path)} was not written")


# --- what the window should show ---------------------------------------------------

def neighbourhood_ranges(pixels):
    """For each screen pixel, the per-channel (min, max) over the colours of it and
    its eight neighbours: a smoothly scaled picture of a whole-factor enlargement
    can only show colours within those bounds near that pixel."""
    h, w = len(pixels), len(pixels[0])
    masks = []
    for y in range(h):
        rows = [pixels[yy] for yy in (max(y - 1, 0), y, min(y + 1, h - 1))]
        line = []
        for x in range(w):
            xs = (max(x - 1, 0), x, min(x + 1, w - 1))
            m = 0
            for r in rows:
                for xx in xs:
                    m |= 1 << r[xx]
            line.append(m)
        masks.append(line)
    bounds = {}
    for line in masks:
        for m in line:
            if m not in bounds:
                colours = [EGA[i] for i in range(16) if m >> i & 1]
                bounds[m] = tuple((min(c[k] for c in colours), max(c[k] for c in colours))
                                  for k in range(3))
    return masks, bounds


def picture_problems(shown, expected, dest, size, step=2, tolerance=2):
    """Compares what the window shows with the expected framebuffer (colour indices)
    placed at dest = (x, y, w, h) in a window of the given size. Returns a list of
    problems, empty when the picture is right."""
    dx, dy, dw, dh = dest
    width, height = size
    problems = []
    # Black bars round the picture.
    for y in range(0, height, step):
        red, green, blue = shown[y]
        for plane in (red, green, blue):
            if y < dy or y >= dy + dh:
                if plane.count(0) != width:
                    problems.append(f"bar row {y} is not black")
                    break
            elif plane[:dx].count(0) != dx or plane[dx + dw:].count(0) != width - dx - dw:
                problems.append(f"bar beside row {y} is not black")
                break
        if len(problems) > 5:
            return problems
    masks, bounds = expected
    coloured = bad = 0
    for y in range(dy, dy + dh, step):
        sy = min((2 * (y - dy) + 1) * 350 // (2 * dh), 349)
        red, green, blue = shown[y]
        mask_row = masks[sy]
        for x in range(dx, dx + dw, step):
            sx = min((2 * (x - dx) + 1) * 640 // (2 * dw), 639)
            m = mask_row[sx]
            colour = (red[x], green[x], blue[x])
            (r0, r1), (g0, g1), (b0, b1) = bounds[m]
            if not (r0 - tolerance <= colour[0] <= r1 + tolerance and
                    g0 - tolerance <= colour[1] <= g1 + tolerance and
                    b0 - tolerance <= colour[2] <= b1 + tolerance):
                bad += 1
                if bad <= 5:
                    problems.append(f"pixel ({x}, {y}) is {colour}, outside {bounds[m]} "
                                    f"of screen pixel ({sx}, {sy})")
            coloured += m != 1
    if bad > 5:
        problems.append(f"{bad} pixels in all outside their screen pixel's colours")
    if coloured < 500:
        problems.append(f"only {coloured} pixels near something drawn: nothing to compare")
    return problems


# --- running things ----------------------------------------------------------------

def window_size(env, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True,
                         text=True, timeout=10).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return int(values.get("Width", 0)), int(values.get("Height", 0))


def expect_picture(x11, window, size, dest, expected, what, seconds=5):
    """Waits until the window shows the expected picture."""
    problems = []

    def shown_right():
        nonlocal problems
        problems = picture_problems(x11.window_pixels(window, *size), expected, dest, size)
        return not problems

    try:
        wait_until(what, shown_right, seconds)
    except TestFailure:
        raise TestFailure(f"{what}: " + "; ".join(problems[:6]))


class Session:
    """One X server (with a window manager, or none) and one run of the program."""

    def __init__(self, work, name, quorvane, window_manager=None, terminal=False):
        self.name = name
        self.terminal = terminal
        self.master = self.slave = None
        self.dir = os.path.join(work, name)
        self.run_dir = os.path.join(self.dir, "run")
        os.makedirs(self.run_dir)
        self.log = open(os.path.join(self.dir, "x.log"), "wb")
        self.server = self.wm = self.program = self.x11 = None
        self.quorvane = quorvane
        self.window_manager = window_manager

    def start(self):
        self.server, display = start_xvfb(self.log)
        # The program's terminal is ours, a terminal like any emulator's, whatever
        # (if anything) the test itself was started from.
        self.env = dict(os.environ, DISPLAY=display, TZ="UTC", TERM="xterm-256color",
                        FAKETIME_DONT_FAKE_MONOTONIC="1", QUORVANE_PACE="max")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.x11 = X11(display)
        if self.window_manager:
            # Ready once it has taken over the screen and managed what is there.
            ready = os.path.join(self.dir, "wm-ready")
            self.wm = subprocess.Popen(
                [self.window_manager, "--sm-disable", "--startup", f"touch {ready}"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
            wait_until("the window manager", lambda: self.wm_ready(ready), 15)
        self.stderr_path = os.path.join(self.dir, "stderr")
        with open(os.path.join(self.dir, "stdout"), "wb") as out, \
                open(self.stderr_path, "wb") as err:
            stdin, stdout = subprocess.DEVNULL, out
            if self.terminal:
                self.master, self.slave = pty.openpty()
                self.modes_before = termios.tcgetattr(self.slave)
                stdin = stdout = self.slave
            self.program = subprocess.Popen(
                ["faketime", "-f", FAKE_TIME, self.quorvane, *WORDS], cwd=self.run_dir,
                env=self.env, stdin=stdin, stdout=stdout, stderr=err)
        self.window = wait_until(f"the window ({self.name})", self.find_window, 15)

    def wm_ready(self, ready):
        check(self.wm.poll() is None, "the window manager ended at start")
        return os.path.exists(ready)

    def find_window(self):
        check(self.program.poll() is None,
              f"the program ended early, status {self.program.returncode}")
        found = xdotool(self.env, "search", "--onlyvisible", "--name",
                        window_titles.ANY,
                        check_status=False).stdout.split()
        return int(found[0]) if found else None

    def key(self, name):
        xdotool(self.env, "key", name)

    def size(self):
        return window_size(self.env, self.window)

    def screenshot(self, number):
        path = os.path.join(self.run_dir, f"quorvane-{number:04d}.png")
        return wait_for_png(path, time.monotonic() + 5)

    def expect_picture(self, size, dest, expected, what):
        expect_picture(self.x11, self.window, size, dest, expected, what)

    def expect_end(self, how):
        try:
            status = self.program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"the program did not end after {how}")
        check(status == 0, f"the program ended with status {status} after {how}")
        with open(self.stderr_path, "rb") as f:
            errors = f.read()
        check(errors == b"", f"the program wrote to standard error: {errors!r}")
        if self.terminal:
            self.expect_terminal_restored(how)

    def expect_terminal_restored(self, how):
        check(termios.tcgetattr(self.slave) == self.modes_before,
              f"the terminal's modes were not restored after {how}")
        written = b""
        while select.select([self.master], [], [], 0)[0]:
            chunk = os.read(self.master, 65536)
            if not chunk:
                break
            written += chunk
        # Graphics mode went to the window; coming back, text mode was set anew.
        check(written.endswith(b"\x1b[H\x1b[2J"),
              f"the terminal was not cleared as a text mode set anew after {how}: "
              f"{written[-40:]!r}")
        check(b"\x1b[?1049h" not in written, "the terminal's alternate screen was used")

    def stop(self):
        for process in (self.program, self.wm):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        if self.x11 is not None:
            self.x11.close()
        if self.server is not None:
            stop_xvfb(self.server)
        self.log.close()


def bare_server(session, expected, expected_ranges):
    """No window manager: size, picture, screenshots, the window's own keys, a key to
    start the search and a close request mid-run."""
    name = xdotool(session.env, "getwindowname", str(session.window)).stdout.strip()
    check(name == window_titles.START_FULL_SPEED, f"window title {name!r}")
    size = session.size()
    check(size == (1280, 960), f"window is {size[0]} x {size[1]}, not 1280 x 960")
    session.expect_picture(size, (0, 0, 1280, 960), expected_ranges,
                           "the first screen in the window")

    xdotool(session.env, "windowfocus", "--sync", str(session.window))
    session.key("F12")
    first = session.screenshot(1)
    check((first["width"], first["height"]) == (640, 350),
          f"screenshot is {first['width']} x {first['height']}")
    check(first["palette"] == EGA, f"screenshot palette {first['palette']}")
    phys = first["phys"]
    check(phys is not None and phys[2] == 0 and phys[0] * 35 == phys[1] * 48,
          f"screenshot pixel aspect (pHYs) {phys}, not 48:35 per unit across:down")
    wrong = sum(a != b for row, want in zip(first["pixels"], expected) for a, b in zip(row, want))
    check(wrong == 0, f"{wrong} pixels of quorvane-0001.png differ from the framebuffer "
          "the program computes in-process")

    # Alt+Enter is the window's own key too. (Without a window manager the desktop
    # grants no fullscreen: that part is the other session's.)
    session.key("alt+Return")
    session.key("alt+KP_Enter")
    session.expect_picture(session.size(), (0, 0, 1280, 960), expected_ranges,
                           "the picture after Alt+Enter")

    # Still at the start prompt: neither F12 nor Alt+Enter was a key for the program
    # (any key would have started the search).
    session.key("F12")
    second = session.screenshot(2)
    check(second["pixels"] == expected, "quorvane-0002.png is not the start prompt's screen")
    with open(os.path.join(session.run_dir, "quorvane-0001.png"), "rb") as a, \
            open(os.path.join(session.run_dir, "quorvane-0002.png"), "rb") as b:
        check(a.read() == b.read(), "quorvane-0001.png was changed by the second save")

    # A key starts the search (the prompt on row 24 changes); closing the window then
    # ends the run through its normal way out.
    session.key("space")
    wait_until("the search to start", lambda: picture_problems(
        session.x11.window_pixels(session.window, 1280, 960), expected_ranges,
        (0, 0, 1280, 960), (1280, 960)), 5)
    session.key("F12")
    third = session.screenshot(3)
    check(third["pixels"][336:] != expected[336:], "a key did not start the search")
    session.x11.send_delete_window(session.window)
    session.expect_end("its window was closed")
    shots = sorted(os.listdir(session.run_dir))
    check(shots == ["quorvane-0001.png", "quorvane-0002.png", "quorvane-0003.png"],
          f"files in the working directory: {shots}")


def with_window_manager(session, expected_ranges):
    """A window manager: Alt+Enter to fullscreen and back, and Alt+F4."""
    xdotool(session.env, "windowactivate", "--sync", str(session.window))
    size = session.size()
    check(size == (1280, 960), f"window is {size[0]} x {size[1]}, not 1280 x 960")
    session.key("alt+Return")
    wait_until("fullscreen", lambda: session.size() == SCREEN, 5)
    session.expect_picture(SCREEN, (240, 0, 1440, 1080), expected_ranges,
                           "the letterboxed picture in fullscreen")
    session.key("alt+Return")
    wait_until("the window back at 1280 x 960", lambda: session.size() == (1280, 960), 5)
    session.expect_picture((1280, 960), (0, 0, 1280, 960), expected_ranges,
                           "the picture after fullscreen")
    session.key("alt+F4")
    session.expect_end("Alt+F4")


def unreachable_display(quorvane, work):
    """A display named but not there: one line on standard error, nothing of it on
    standard output, and the run goes on without a window."""
    number = 64000
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    env = dict(os.environ, DISPLAY=f":{number}")
    env.pop("WAYLAND_DISPLAY", None)
    # Spaces: some are taken by the drawing's and the search's Escape polls, one starts
    # the search, and at the end of input the closing prompt sees Escape.
    result = subprocess.run([quorvane, "N:30", "L:R"], input=b" " * 200, env=env, cwd=work,
                            capture_output=True, timeout=30)
    check(result.returncode == 0, f"without a reachable display the run ended with status "
          f"{result.returncode}")
    lines = result.stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("quorvane: cannot open a window"),
          f"standard error without a reachable display: {lines}")
    check(b"window" not in result.stdout, "the window's failure went to standard output")


def run(quorvane, framedump):
    for tool in ("Xvfb", "xdotool", "xwininfo", "faketime"):
        check(shutil.which(tool), f"{tool} is missing (scripts/setup.sh --tests installs it)")
    work = tempfile.mkdtemp(prefix="quorvane-window-")
    sessions = []
    try:
        # The framebuffer the program computes for this seed and these words.
        expected_path = os.path.join(work, "expected.png")
        expected = framedump_pixels(framedump, SEED_SECONDS, WORDS, expected_path)
        expected_ranges = neighbourhood_ranges(expected)

        unreachable_display(quorvane, work)

        bare = Session(work, "bare", quorvane, terminal=True)
        sessions.append(bare)
        bare.start()
        bare_server(bare, expected, expected_ranges)

        if shutil.which(WINDOW_MANAGER):
            managed = Session(work, "managed", quorvane, WINDOW_MANAGER)
            sessions.append(managed)
            managed.start()
            with_window_manager(managed, expected_ranges)
        else:
            print(f"note: {WINDOW_MANAGER} is missing: fullscreen and Alt+F4 not checked")
    finally:
        for session in sessions:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    started = time.monotonic()
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"window test passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
