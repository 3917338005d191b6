#!/usr/bin/env python3
"""Remakes docs/screenshot.png: the program's own F12 screenshot of a finished run.

Runs the program in a window on its own Xvfb, with the calendar pinned by faketime
(2026-01-01 00:00:00 UTC) so the seed, and with it the sites and the tour, are always
the same; starts the search with a key, waits for the closing prompt, presses F12 and
keeps the PNG the program wrote. Needs Xvfb, xdotool and faketime (scripts/setup.sh
--tests installs them).

usage: docs/make_screenshot.py [--program PATH] [--out PATH]
       (default: builds build/default/quorvane, writes docs/screenshot.png)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import window_titles  # noqa: E402
from png_reader import read_png  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402
WORDS = ["N:120", "L:R"]
FAKE_TIME = "2026-01-01 00:00:00"  # read as UTC


def closing_prompt_shown(rows):
    """Row 24 (pixel rows 336 to 349) holds the 42-character closing prompt, which is
    twice as wide as the search's "Press Escape to stop."."""
    lit = [x for row in rows[336:350] for x, colour in enumerate(row) if colour]
    return bool(lit) and max(lit) - min(lit) > 300


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "screenshot.png"))
    args = parser.parse_args()
    program = args.program
    if program is None:
        subprocess.run(["cmake", "--preset", "default", "-S", ROOT], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", os.path.join(ROOT, "build", "default"), "--target",
                        "quorvane"], check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(ROOT, "build", "default", "quorvane")
    program = os.path.abspath(program)

    work = tempfile.mkdtemp(prefix="quorvane-screenshot-")
    quorvane = None
    with open(os.path.join(work, "x.log"), "wb") as log:
        server, display = start_xvfb(log, (1280, 1024))
        try:
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "QUORVANE_PACE", "QUORVANE_RECORD")}
            # At full speed: the picture is of the search the program makes unpaced.
            env.update(DISPLAY=display, TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1",
                       QUORVANE_PACE="max")
            quorvane = subprocess.Popen(["faketime", "-f", FAKE_TIME, program, *WORDS],
                                        cwd=work, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL)

            def xdotool(*words):
                return subprocess.run(["xdotool", *words], env=env, capture_output=True,
                                      text=True, timeout=10).stdout.split()

            deadline = time.monotonic() + 20
            window = []
            while not window:
                if quorvane.poll() is not None or time.monotonic() > deadline:
                    sys.exit("the program's window did not appear")
                window = xdotool("search", "--onlyvisible", "--name",
                                 window_titles.ANY)
                time.sleep(0.1)
            xdotool("windowfocus", "--sync", window[0])
            xdotool("key", "space")  # starts the search
            for number in range(1, 40):
                time.sleep(0.5)
                xdotool("key", "F12")
                shot = os.path.join(work, f"quorvane-{number:04d}.png")
                for _ in range(40):
                    if os.path.exists(shot):
                        break
                    time.sleep(0.05)
                time.sleep(0.1)  # written in whole
                if os.path.exists(shot) and closing_prompt_shown(read_png(shot)["pixels"]):
                    shutil.copyfile(shot, args.out)
                    break
            else:
                sys.exit("the run did not reach its closing prompt")
            xdotool("key", "space")  # ends the run
            status = quorvane.wait(timeout=10)
            if status != 0:
                sys.exit(f"the program ended with status {status}")
        finally:
            if quorvane is not None and quorvane.poll() is None:
                quorvane.kill()
            stop_xvfb(server)
            shutil.rmtree(work, ignore_errors=True)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
