#!/usr/bin/env python3
"""The exact picture in real terminals that show images, under Xvfb.

Runs the built program, its calendar pinned by faketime, inside xterm in its VT340
mode (sixel) and inside kitty (its graphics protocol; kitty draws with Mesa's
software OpenGL here), and compares a screenshot of the terminal's X window with the
screen the program computes for the same seed (quorvane_framedump, the window test's
tool), enlarged as the program enlarged it (at start, and again after the window is made
larger):
  - kitty: every pixel of the picture exactly the screen's colour;
  - sixel: no pixel whose black-or-not differs, no colour channel more than one level
    off (sixel colours are whole percents);
  - around the picture, nothing but black.
A last kitty run goes through a search at the default pace: no capture over a long
series is black, and once stopped the picture is exactly the last frame of the run's
own recording (QUORVANE_RECORD), every update of the search composed into it in place.
Each of the first runs ends: by Escape at the start prompt (the closing prompt drawn over the
start prompt, the rest of the picture still exact) and a key at the closing one (exit
status 0), or by SIGTERM (the kitty image deleted in the signal's leave sequence);
the terminal's modes are as they were, the picture is gone from the screen, and the
terminal logged no error of parsing (kitty is not asked the size of sixel images).

Usage: run_pixel_terminals_test.py PATH_TO_QUORVANE PATH_TO_QUORVANE_FRAMEDUMP
"""

import calendar
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import TestFailure, check  # noqa: E402
from expected_screen import EGA, framedump_pixels  # noqa: E402
from gif_reader import read_gif  # noqa: E402
from xdisplay import X11, start_xvfb, stop_xvfb  # noqa: E402

SCREEN = (1920, 1200)
WORDS = ["N:240", "L:R"]
FAKE_TIME = "2026-01-01 00:00:00"  # read as UTC
SEED_SECONDS = calendar.timegm((2026, 1, 1, 0, 0, 0))
FONT = "DejaVu Sans Mono"


def terminal_command(kind, columns, rows, script):
    if kind == "xterm":
        return ["xterm", "-ti", "vt340", "-fa", FONT, "-fs", "9", "-bg", "black", "-fg", "white",
                "-geometry", "%dx%d+0+0" % (columns, rows), "-e", script]
    return ["kitty", "--config", "NONE", "-o", "font_family=" + FONT, "-o", "font_size=11",
            "-o", "remember_window_size=no", "-o", "initial_window_width=%dc" % columns,
            "-o", "initial_window_height=%dc" % rows, "-o", "window_padding_width=0",
            "-o", "enable_audio_bell=no", script]


class TerminalRun:
    def __init__(self, work, name, kind, columns, rows, env, settings="QUORVANE_PACE=max"):
        self.name, self.kind, self.env = name, kind, env
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.status = os.path.join(self.dir, "status")
        self.pid_file = os.path.join(self.dir, "pid")
        script = os.path.join(self.dir, "run.sh")
        quoted = " ".join(shlex.quote(w) for w in [self.env["QUORVANE"], *WORDS])
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            f.write("stty -g > %s/modes.before\n" % shlex.quote(self.dir))
            f.write("echo $$ > %s\n" % shlex.quote(self.pid_file))
            # exec keeps the shell's pid: faketime's, whose child is the program.
            f.write("env -u DISPLAY -u WAYLAND_DISPLAY %s "
                    "FAKETIME_DONT_FAKE_MONOTONIC=1 sh -c 'echo $$ > %s.program; exec "
                    "faketime -f \"%s\" %s' 2> %s/stderr\n"
                    % (settings, shlex.quote(self.pid_file), FAKE_TIME, quoted,
                       shlex.quote(self.dir)))
            f.write("echo $? > %s.tmp\n" % shlex.quote(self.status))
            f.write("stty -g > %s/modes.after\n" % shlex.quote(self.dir))
            f.write("mv %s.tmp %s\n" % (shlex.quote(self.status), shlex.quote(self.status)))
            f.write("sleep 30\n")  # the screen stays for the last screenshot
        os.chmod(script, 0o755)
        self.log = open(os.path.join(self.dir, "terminal.log"), "wb")
        self.process = subprocess.Popen(terminal_command(kind, columns, rows, script),
                                        env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log, start_new_session=True)
        self.window = None

    def find_window(self, x11):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            check(self.process.poll() is None, "%s: the terminal ended at start" % self.name)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.process.pid)], env=self.env, capture_output=True,
                                   text=True, timeout=10).stdout.split()
            if found:
                self.window = int(found[-1])
                return
            time.sleep(0.1)
        raise TestFailure("%s: no terminal window" % self.name)

    def size(self):
        out = subprocess.run(["xwininfo", "-id", str(self.window)], env=self.env,
                             capture_output=True, text=True, timeout=10).stdout
        values = dict(line.strip().partition(":")[::2] for line in out.splitlines())
        return int(values["Width"]), int(values["Height"])

    def keys(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], env=self.env,
                       timeout=10, check=False)
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], env=self.env, timeout=10,
                       check=True)

    def program_pid(self):
        """The program's pid: faketime runs it as its child."""
        with open(self.pid_file + ".program") as f:
            faketime = int(f.read())
        with open("/proc/%d/task/%d/children" % (faketime, faketime)) as f:
            children = f.read().split()
        return int(children[0]) if children else faketime

    def ended(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.status):
                with open(self.status) as f:
                    return int(f.read())
            time.sleep(0.1)
        raise TestFailure("%s: the program did not end" % self.name)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        self.log.close()


def bounding_box(rows, is_lit):
    """(x0, y0, x1, y1) of the pixels is_lit picks, or None."""
    box = None
    for y, row in enumerate(rows):
        xs = [x for x, pixel in enumerate(row) if is_lit(pixel)]
        if xs:
            if box is None:
                box = [xs[0], y, xs[-1], y]
            box[0], box[2], box[3] = min(box[0], xs[0]), max(box[2], xs[-1]), y
    return box


def screenshot(x11, run):
    """The window's pixels as rows of (r, g, b) tuples."""
    width, height = run.size()
    planes = x11.window_pixels(run.window, width, height)
    return [list(zip(red, green, blue)) for red, green, blue in planes]


found_at = []  # where picture_problems last found the picture


def picture_problems(shot, expected, factor, exact, prompt_changed=False):
    """Finds the picture in the screenshot by its lit pixels and compares it, pixel by
    pixel, with the expected screen enlarged by factor. prompt_changed: the prompt row
    (the screen's last 14 pixel rows) must differ from the expected one instead, the
    rest stay the same."""
    expected_box = bounding_box(expected, lambda index: index != 0)
    shown_box = bounding_box(shot, lambda rgb: rgb != (0, 0, 0))
    if shown_box is None:
        return ["nothing shown"]
    fx, fy = factor
    left = shown_box[0] - expected_box[0] * fx
    top = shown_box[1] - expected_box[1] * fy
    found_at[:] = [left, top]
    width, height = 640 * fx, 350 * fy
    if left < 0 or top < 0 or top + height > len(shot) or left + width > len(shot[0]):
        return ["the picture at (%d, %d) does not fit the window" % (left, top)]
    problems, bad, prompt_differs = [], 0, 0
    prompt_top = top + 336 * fy
    for y, row in enumerate(shot):
        for x, rgb in enumerate(row):
            inside = left <= x < left + width and top <= y < top + height
            if prompt_changed and inside and y >= prompt_top:
                prompt_differs += rgb != EGA[expected[(y - top) // fy][(x - left) // fx]]
                continue
            want = EGA[expected[(y - top) // fy][(x - left) // fx]] if inside else (0, 0, 0)
            if exact or not inside:
                wrong = rgb != want
            else:
                wrong = ((rgb == (0, 0, 0)) != (want == (0, 0, 0)) or
                         any(abs(a - b) > 1 for a, b in zip(rgb, want)))
            if wrong:
                bad += 1
                if bad <= 5:
                    problems.append("pixel (%d, %d) is %r, not %r" % (x, y, rgb, want))
    if bad > 5:
        problems.append("%d pixels differ in all" % bad)
    if prompt_changed and prompt_differs < 100:
        problems.append("the prompt has not changed (%d pixels)" % prompt_differs)
    return problems


def expect_picture(x11, run, expected, factor, exact, seconds=20, prompt_changed=False,
                   moved_from=None):
    """Waits until the window shows the picture (moved_from: somewhere right of and below
    that place)."""
    deadline = time.monotonic() + seconds
    while True:
        problems = picture_problems(screenshot(x11, run), expected, factor, exact,
                                    prompt_changed)
        if moved_from and not problems and not (found_at[0] >= moved_from[0] + 60 and
                                                found_at[1] >= moved_from[1] + 40):
            problems = ["not centred again after the resize (at %r, was %r)"
                        % (found_at, moved_from)]
        if not problems:
            return
        if time.monotonic() >= deadline:
            raise TestFailure("%s: %s" % (run.name, "; ".join(problems)))
        time.sleep(0.3)


def wait_for_size(run, size, seconds=10):
    deadline = time.monotonic() + seconds
    while run.size() != size:
        check(time.monotonic() < deadline, "%s: the window was not resized" % run.name)
        time.sleep(0.1)


def expect_given_back(x11, run, status):
    got = run.ended()
    # Killed by a signal, the program's status reaches the shell through faketime,
    # which says only that it failed.
    check(got == status if status == 0 else got != 0,
          "%s: exit status %d, not %s" % (run.name, got, status or "a failure"))
    with open(os.path.join(run.dir, "modes.before")) as f1, \
            open(os.path.join(run.dir, "modes.after")) as f2:
        before, after = f1.read().strip(), f2.read().strip()
        check(before == after, "%s: terminal modes changed (%s, then %s)" % (run.name, before, after))
    green = EGA[2]
    deadline = time.monotonic() + 5
    while any(green in row for row in screenshot(x11, run)):
        check(time.monotonic() < deadline, "%s: the picture is still shown" % run.name)
        time.sleep(0.2)
    # Nothing asked that the terminal takes for an error (kitty, asked the sixel size,
    # logs a parse error).
    run.log.flush()
    with open(run.log.name, errors="replace") as f:
        errors = [line for line in f if "PARSE ERROR" in line]
    check(not errors, "%s: the terminal logged %r" % (run.name, errors[:2]))


def lit_pixels(x11, run):
    """How many pixels of the window are not black (a cheap look: no comparison)."""
    width, height = run.size()
    planes = x11.window_pixels(run.window, width, height)
    return sum(len(plane) - plane.count(0) for row in planes for plane in row)


def kitty_search_run(x11, work, env, expected):
    """kitty through a search at the default pace: every update written into the shown
    image in place, so no capture over a long series is ever black; stopped, the
    picture is exactly the last frame of the run's own recording."""
    record = os.path.join(work, "kitty_search.gif")
    run = TerminalRun(work, "kitty_search", "kitty", 100, 30, env,
                      settings="QUORVANE_RECORD=%s" % shlex.quote(record))
    try:
        run.find_window(x11)
        expect_picture(x11, run, expected, (1, 1), True)
        run.keys("space")
        captures, black, least = 0, 0, None
        until = time.monotonic() + 8
        while time.monotonic() < until:
            lit = lit_pixels(x11, run)
            captures += 1
            black += lit < 1000
            least = lit if least is None else min(least, lit)
        print("kitty_search: %d captures, the least lit %d pixels" % (captures, least), flush=True)
        check(black == 0, "kitty_search: %d of %d captures black" % (black, captures))
        check(captures >= 40, "kitty_search: only %d captures" % captures)
        run.keys("Escape")
        # The closing screen, once it stays the same; the recording is in place (and its
        # last frame known) only when the run has ended.
        shot, deadline = None, time.monotonic() + 10
        while True:
            time.sleep(0.5)
            again = screenshot(x11, run)
            if again == shot:
                break
            check(time.monotonic() < deadline, "kitty_search: the closing screen never settled")
            shot = again
        run.keys("y")
        expect_given_back(x11, run, 0)
        last, frames = read_gif(record)
        check(frames >= 4, "kitty_search: the search recorded only %d frames" % frames)
        problems = picture_problems(shot, last, (1, 1), True)
        check(not problems, "kitty_search: against the recording's last frame: %s"
              % "; ".join(problems))
        print("PASS kitty through a paced search", flush=True)
    finally:
        run.stop()
    return run


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    quorvane, framedump = (os.path.abspath(a) for a in sys.argv[1:])
    for tool in ("Xvfb", "xdotool", "xwininfo", "faketime", "xterm", "kitty"):
        check(shutil.which(tool), "%s is missing (scripts/setup.sh --tests installs it)" % tool)
    work = tempfile.mkdtemp(prefix="quorvane-pixels-")
    log = open(os.path.join(work, "x.log"), "wb")
    server, display = start_xvfb(log, SCREEN)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "TMUX", "STY", "QUORVANE_CELLS", "COLORTERM")}
    env.update(DISPLAY=display, TZ="UTC", LANG="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1",
               QUORVANE=quorvane, HOME=work, XDG_CONFIG_HOME=work)
    x11 = X11(display)
    runs = []
    try:
        expected_path = os.path.join(work, "expected.png")
        expected = framedump_pixels(framedump, SEED_SECONDS, WORDS, expected_path)
        # (name, terminal, columns, rows, factor, exact, how it ends)
        for name, kind, columns, rows, factor, exact, ending in (
                ("sixel in xterm", "xterm", 100, 32, (1, 1), False, "keys"),
                ("kitty", "kitty", 100, 30, (1, 1), True, "keys"),
                ("kitty, enlarged", "kitty", 170, 66, (2, 3), True, "signal")):
            run = TerminalRun(work, name.replace(" ", "_").replace(",", ""), kind, columns,
                              rows, env)
            runs.append(run)
            run.find_window(x11)
            expect_picture(x11, run, expected, factor, exact)
            if ending == "keys":
                # A larger window: the picture drawn anew, centred again, nothing left of
                # the old one.
                width, height = run.size()
                before = list(found_at)
                subprocess.run(["xdotool", "windowsize", str(run.window), str(width + 160),
                                str(height + 120)], env=env, timeout=10, check=True)
                wait_for_size(run, (width + 160, height + 120))
                expect_picture(x11, run, expected, factor, exact, moved_from=before)
                run.keys("Escape")  # no search: the closing prompt
                # Only the prompt's row is drawn again (a sixel band, a kitty image
                # replaced in place); the rest of the picture stays exact.
                expect_picture(x11, run, expected, factor, exact, seconds=10,
                               prompt_changed=True)
                run.keys("y")
                expect_given_back(x11, run, 0)
            else:
                os.kill(run.program_pid(), signal.SIGTERM)
                expect_given_back(x11, run, None)
            print("PASS %s" % name, flush=True)
            run.stop()
        runs.append(kitty_search_run(x11, work, env, expected))
    except TestFailure as failure:
        print("FAIL: %s" % failure)
        for run in runs:
            for file in ("stderr", "terminal.log"):
                path = os.path.join(run.dir, file)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        print("%s %s: %s" % (run.name, file, f.read()[-2000:]))
        return 1
    finally:
        for run in runs:
            run.stop()
        x11.close()
        stop_xvfb(server)
        log.close()
        shutil.rmtree(work, ignore_errors=True)
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
