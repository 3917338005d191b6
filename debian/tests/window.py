#!/usr/bin/env python3
"""The installed program opens its window with the installed module, on the display
xvfb-run gives it: a run of 9 sites at full speed, ended by Escape at both prompts,
ends with status 0 and nothing on standard error."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
import window_titles  # noqa: E402

PROGRAM = "/usr/games/quorvane"
MODULE = "/usr/lib/quorvane/quorvane-window.so"


def xdotool(*words):
    return subprocess.run(["xdotool", *words], capture_output=True, text=True,
                          timeout=10).stdout.split()


def fail(message):
    print(f"window: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QUORVANE_RECORD")}
    env["QUORVANE_PACE"] = "max"
    scratch = os.environ.get("AUTOPKGTEST_TMP") or tempfile.mkdtemp()
    errors_path = os.path.join(scratch, "window.stderr")
    with open(errors_path, "wb") as errors:
        quorvane = subprocess.Popen([PROGRAM, "N:9"], cwd=scratch, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=errors)
    try:
        deadline, window = time.monotonic() + 30, None
        while window is None:
            if quorvane.poll() is not None:
                fail(f"the program ended with status {quorvane.returncode} before its window "
                     "appeared")
            if time.monotonic() > deadline:
                fail("no window in 30 seconds")
            found = xdotool("search", "--onlyvisible", "--name",
                            window_titles.pattern(window_titles.START_FULL_SPEED))
            window = found[0] if found else None
            if window is None:
                time.sleep(0.2)
        with open(f"/proc/{quorvane.pid}/maps", encoding="utf-8") as maps:
            if not any(line.rstrip().endswith(" " + MODULE) for line in maps):
                fail(f"the window is not drawn by {MODULE}")
        # Escape skips the search, and any key then ends the run at its closing prompt.
        # A key that comes before the window has its focus is lost, so Escape is
        # pressed until the program ends.
        deadline, status = time.monotonic() + 30, None
        while status is None:
            if time.monotonic() > deadline:
                fail("the program did not end after Escape at both prompts")
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "Escape")
            try:
                status = quorvane.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                pass
        if status != 0:
            fail(f"the window's run ended with status {status}")
    finally:
        if quorvane.poll() is None:
            quorvane.kill()
            quorvane.wait()
    with open(errors_path, "rb") as f:
        written = f.read()
    if written:
        fail(f"the program wrote to standard error: {written!r}")
    print("window: opened with the installed module, ended by Escape with status 0")


if __name__ == "__main__":
    main()
