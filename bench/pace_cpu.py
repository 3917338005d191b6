#!/usr/bin/env python3
"""CPU used per second of a paced search, through each graphics device.

Runs the built program with QUORVANE_PACE on 240 random sites, starts the search,
and reads the program's own CPU time (utime + stime from /proc) over a window of
SECONDS of the search, so the start prompt (which polls) is left out. Devices:
  offscreen  standard input a pipe, standard output /dev/null, no display
  terminal   a pseudo-terminal (graphics drawn in the terminal)
  window     a window on an Xvfb server of its own (the server's CPU is not counted)

Usage: bench/pace_cpu.py PATH_TO_QUORVANE [SECONDS] [PACE ...]
Prints one line per device and pace: CPU seconds per second of search, as a percentage
of one core.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import pty_run as pty  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(pid, start_search, seconds):
    start_search()
    time.sleep(0.5)  # past the first phase's set-up
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_seconds(pid), time.monotonic()
    return (c1 - c0) / (t1 - t0)


def environment(pace, display=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_RECORD")}
    env["QUORVANE_PACE"] = pace
    if display:
        env["DISPLAY"] = display
    return env


def piped(binary, pace, seconds, display=None):
    child = subprocess.Popen([binary, "N:240", "L:R"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=environment(pace, display))
    try:
        time.sleep(1.5)  # set-up done, at the start prompt

        def start():
            child.stdin.write(b" ")
            child.stdin.flush()
        return measure(child.pid, start, seconds)
    finally:
        child.kill()
        child.wait()


def terminal(binary, pace, seconds):
    run = pty.start_at_prompt(binary, ["N:240", "L:R"], pace=pace)
    try:
        return measure(run.pid, lambda: run.type(b" "), seconds)
    finally:
        run.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    paces = sys.argv[3:] or ["4000"]
    server, display = start_xvfb()
    try:
        for pace in paces:
            for name, run in (("offscreen", lambda: piped(binary, pace, seconds)),
                              ("terminal", lambda: terminal(binary, pace, seconds)),
                              ("window", lambda: piped(binary, pace, seconds, display))):
                share = run()
                print("%-9s pace %-6s %5.2f %% of a core" % (name, pace, 100 * share), flush=True)
    finally:
        stop_xvfb(server)
    return 0


if __name__ == "__main__":
    sys.exit(main())
