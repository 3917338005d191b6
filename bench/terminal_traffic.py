#!/usr/bin/env python3
"""What graphics mode in a terminal that shows images sends, and what it costs the
terminal, during a search at the default pace.

  bytes     through a pseudo-terminal that answers as kitty or as a sixel terminal,
            the picture at 1 x 1 and at 2 x 2: the bytes written per second over the first
            SECONDS of the search of N:81 L:R, the first screen left out
  kitty     the real kitty under an Xvfb server of its own, the picture at 2 x 2: the
            share of a core that kitty itself uses (user + system time from /proc) over
            the same seconds of the search, and the program's own
Nothing is asserted.

Usage: bench/terminal_traffic.py PATH_TO_QUORVANE [--seconds 15] [--skip-kitty]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import pty_run as pty  # noqa: E402

KITTY = b"\x1b_Gi=31;OK\x1b\\"
ATTRIBUTES_QUERY = b"\x1b[c"


class Answers:
    """Answers the questions once, as the terminal played."""

    def __init__(self, answer):
        self.answer, self.seen, self.done = answer, b"", False

    def feed(self, data):
        if self.done:
            return []
        self.seen += data
        if ATTRIBUTES_QUERY not in self.seen:
            return []
        self.done = True
        return [self.answer]


def bytes_per_second(binary, answer, cell, seconds):
    pixels = (pty.COLS * cell[0], pty.ROWS * cell[1])
    run = pty.Run(binary, ["N:81", "L:R"], pace=None, answers=Answers(answer), pixels=pixels)
    try:
        time.sleep(1.5)  # the first screen drawn
        run.type(b" ")
        start = len(run.text())
        time.sleep(seconds)
        sent = len(run.text()) - start
        run.type(b"\x1b")
        time.sleep(0.5)
        run.type(b"y")
        run.ending()
        return sent / seconds
    finally:
        run.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def kitty_cpu(binary, seconds):
    from xdisplay import start_xvfb, stop_xvfb, xdotool
    work = tempfile.mkdtemp(prefix="quorvane-traffic-")
    server, display = start_xvfb(screen=(1920, 1200))
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "TMUX", "STY", "QUORVANE_CELLS", "QUORVANE_PACE")}
    env.update(DISPLAY=display, LANG="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1", HOME=work,
               XDG_CONFIG_HOME=work)
    pid_file = os.path.join(work, "pid")
    script = os.path.join(work, "run.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho $$ > %s\nexec env -u DISPLAY %s N:81 L:R\n" % (pid_file, binary))
    os.chmod(script, 0o755)
    # 160 x 46 cells of about 9 x 19 pixels: the picture at 2 x 2.
    terminal = subprocess.Popen(
        ["kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=11",
         "-o", "remember_window_size=no", "-o", "initial_window_width=160c",
         "-o", "initial_window_height=46c", "-o", "window_padding_width=0", script],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(pid_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(2)
        with open(pid_file) as f:
            program = int(f.read())
        window = xdotool(env, "search", "--onlyvisible", "--pid", str(terminal.pid)).stdout.split()[-1]
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", "space")
        time.sleep(0.5)
        kitty0, program0, wall0 = cpu_seconds(terminal.pid), cpu_seconds(program), time.monotonic()
        time.sleep(seconds)
        kitty1, program1, wall1 = cpu_seconds(terminal.pid), cpu_seconds(program), time.monotonic()
        return (100 * (kitty1 - kitty0) / (wall1 - wall0),
                100 * (program1 - program0) / (wall1 - wall0))
    finally:
        os.killpg(terminal.pid, 9)
        terminal.wait()
        stop_xvfb(server)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--skip-kitty", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for name, answer, cell in (
            ("kitty, 1 x 1", KITTY + b"\x1b[6;16;8t\x1b[?62;c", (8, 16)),
            ("kitty, 2 x 2", KITTY + b"\x1b[6;32;16t\x1b[?62;c", (16, 32)),
            ("sixel, 1 x 1", b"\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;16;22;28c", (8, 16)),
            ("sixel, 2 x 2", b"\x1b[6;32;16t\x1b[?2;0;2000;2000S\x1b[?63;1;2;4;6;9;15;16;22;28c",
             (16, 32))):
        print("%-14s %8.0f bytes/s" % (name, bytes_per_second(binary, answer, cell, args.seconds)),
              flush=True)
    if not args.skip_kitty:
        kitty, program = kitty_cpu(binary, args.seconds)
        print("kitty at 2 x 2: kitty %.1f %% of a core, the program %.1f %%" % (kitty, program))


if __name__ == "__main__":
    main()
