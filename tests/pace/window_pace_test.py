#!/usr/bin/env python3
"""The pace and the recording in a real window, under an Xvfb server of its own.

QUORVANE_PACE unset: the window is watched, so the title bar shows the watchable pace
and its keys; Ctrl+F12 doubles it and Ctrl+F11 halves it at once, at the start prompt,
without starting the search; Shift+F12 starts a recording into quorvane-0001.gif in
the current directory and stops it again, a whole GIF; then a key starts the search,
the title says what the picture shows, Space pauses (the title says so), Enter goes
on to the next picture and pauses there, Space goes on, the keypad's * goes to full speed (so the search
soon ends), the closing prompt's title names the seed (QUORVANE_SEED=4242), and a key
ends the run with status 0 and nothing on standard error. Before that, spaces piped
into standard input start a run of 9 sites and never pause it.

Usage: window_pace_test.py PATH_TO_QUORVANE
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import window_titles  # noqa: E402
from harness import TestFailure, check  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb, wait_until, xdotool  # noqa: E402


def piped_spaces_never_pause(binary, env, work):
    """Spaces piped into standard input are no person's: the first starts the search of
    9 sites, the rest never pause it, and it reaches its closing prompt."""
    program = subprocess.Popen([binary, "N:9", "L:R"], cwd=work, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        program.stdin.write(b" " * 200)
        program.stdin.close()
        seen = set()
        deadline = time.monotonic() + 30
        while not any(window_titles.is_done(name, 4242) for name in seen):
            check(time.monotonic() < deadline, "piped spaces: no closing prompt, titles %r" % seen)
            check(program.poll() is None, "piped spaces: the program ended early")
            found = xdotool(env, "search", "--onlyvisible", "--name", window_titles.ANY,
                            check_status=False).stdout.split()
            for window in found:
                seen.add(xdotool(env, "getwindowname", window, check_status=False).stdout.strip())
            time.sleep(0.05)
        check(window_titles.PAUSED not in seen, "piped spaces paused the search")
    finally:
        program.kill()
        program.wait()


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="quorvane-pace-window-") as work:
        log = open(os.path.join(work, "x.log"), "wb")
        server, display = start_xvfb(log)
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QUORVANE_PACE", None)
        env.pop("QUORVANE_RECORD", None)
        env["QUORVANE_SEED"] = "4242"
        err_path = os.path.join(work, "stderr")
        program = None
        try:
            piped_spaces_never_pause(binary, env, work)
            with open(err_path, "wb") as err:
                program = subprocess.Popen([binary, "N:240", "L:R"], cwd=work, env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=err)

            def window_named(name):
                check(program.poll() is None, "the program ended early")
                found = xdotool(env, "search", "--onlyvisible", "--name",
                                window_titles.pattern(name), check_status=False).stdout.split()
                return int(found[0]) if found else None

            paced = window_titles.PACED
            window = wait_until("the paced title", lambda: window_named(paced % 4000), 15)
            xdotool(env, "windowfocus", "--sync", str(window))

            def title():
                return xdotool(env, "getwindowname", str(window)).stdout.strip()

            def wait_for_title(wanted):
                wait_until(wanted, lambda: title() == wanted, 10)
            for keys, rate in ((["ctrl+F12"], 8000), (["ctrl+F11", "ctrl+F11"], 2000)):
                for key in keys:
                    xdotool(env, "key", key)
                wait_for_title(paced % rate)

            gif = os.path.join(work, "quorvane-0001.gif")
            xdotool(env, "key", "shift+F12")
            wait_until("the recording to start", lambda: os.path.exists(gif), 10)
            xdotool(env, "key", "shift+F12")
            time.sleep(0.5)  # the window's events are handled while the prompt polls
            with open(gif, "rb") as f:
                data = f.read()
            check(data.startswith(b"GIF89a") and data.endswith(b";"),
                     "the recording is not a whole GIF: %r ... %r" % (data[:6], data[-4:]))
            check(not os.path.exists(os.path.join(work, "quorvane-0002.gif")),
                     "a second recording was started")

            xdotool(env, "key", "space")
            wait_until("what the search is doing in the title",
                       lambda: window_titles.doing(title()) is not None, 10)
            # Space pauses, Enter goes on to the next picture and pauses there, Space
            # goes on.
            xdotool(env, "key", "space")
            wait_for_title(window_titles.PAUSED)
            xdotool(env, "key", "Return")
            wait_until("the step under way", lambda: title() != window_titles.PAUSED, 10)
            wait_until("paused at the next picture", lambda: title() == window_titles.PAUSED, 40)
            xdotool(env, "key", "space")
            wait_until("the search going on", lambda: window_titles.doing(title()) is not None, 10)
            xdotool(env, "key", "KP_Multiply")
            # Full speed, and soon the end of the search.
            wait_until("the closing title", lambda: window_titles.is_done(title(), 4242), 10)
            xdotool(env, "key", "y")
            try:
                status = program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise TestFailure("the program did not end")
            check(status == 0, "ended with status %d" % status)
            with open(err_path, "rb") as f:
                errors = f.read()
            check(errors == b"", "the program wrote to standard error: %r" % errors)
            check(len(data) == os.path.getsize(gif), "the stopped recording kept growing")
        except TestFailure as failure:
            print("FAIL window_pace: %s" % failure)
            return 1
        finally:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
            stop_xvfb(server)
            log.close()
    print("PASS window_pace")
    return 0


if __name__ == "__main__":
    sys.exit(main())
