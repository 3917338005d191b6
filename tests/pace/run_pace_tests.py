#!/usr/bin/env python3
"""The pace on a real terminal: the terminal's title while the search is paced.

Each case runs the built program under a fresh pseudo-terminal (the harness of the
terminal tests), with graphics mode drawn in the terminal.

Cases:
  paced_title   QUORVANE_PACE=2000: the user's title is saved (CSI 22;0t), the title
                shows the pace, and during the search what the search is doing, +
                doubles it there, * goes to full speed and back, the closing prompt
                names the seed (QUORVANE_SEED=4242), and the title is given back
                (CSI 23;0t) at the end, after the last title set.
  default_title QUORVANE_PACE unset: the terminal is watched, so the search starts at
                the watchable pace, and the title says so.
  unpaced_title QUORVANE_PACE=max: the title is never touched.
  signal_title  SIGTERM during a paced search: the title is given back all the same.
  pause_title   the terminal's own pace: Space typed pauses the search, the title says
                so and the panel's elapsed time stands still; Space goes on.

Usage: run_pace_tests.py PATH_TO_QUORVANE CASE ...
"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_run as pty  # noqa: E402
from harness import check, run_cases  # noqa: E402
from window_titles import FULL_SPEED, PACED, PAUSED, doing, is_done  # noqa: E402

ELAPSED_ROW = 8  # the panel's "Time elapsed"
SAVE_TITLE = b"\x1b[22;0t"
RESTORE_TITLE = b"\x1b[23;0t"




def title(text):
    return b"\x1b]0;" + text.encode() + b"\x07"


def titles(out):
    """The titles set, in order."""
    return [t.decode() for t in re.findall(rb"\x1b\]0;([^\x07]*)\x07", out)]


def at_pace(rate):
    """Whether a title set during the search gives this pace."""
    return lambda t: doing(t) is not None and t.endswith(" - %d attempts/s, + - * to change, "
                                                         "Space to pause" % rate)


def paced_run(pace):
    return pty.start_at_prompt(BINARY, ["N:240", "L:R"], pace=pace)


def case_paced_title():
    os.environ["QUORVANE_SEED"] = "4242"
    run = paced_run("2000")
    try:
        out = run.text()
        check(SAVE_TITLE in out, "the user's title was not saved: %r" % out[:200])
        check(out.find(SAVE_TITLE) < out.find(title(PACED % 2000)),
              "the pace's title must follow the save")
        run.type(b" ")
        run.wait_prompt(pty.STOP_PROMPT)
        run.wait_for(lambda: any(map(at_pace(2000), titles(run.text()))), 10,
                     "what the search is doing in the title")
        run.type(b"+")
        run.wait_for(lambda: any(map(at_pace(4000), titles(run.text()))), 10,
                     "the doubled pace in the title")
        # * (first the keypad's, in application mode) to full speed and, at the next
        # poll, back: typed together, as full speed would end the search before a
        # second key typed later.
        run.type(b"\x1bOj*")

        def full_speed_and_back():
            shown = titles(run.text())
            if FULL_SPEED not in shown:
                return False
            return any(map(at_pace(4000), shown[shown.index(FULL_SPEED):]))
        run.wait_for(full_speed_and_back, 10, "full speed, then the pace * left, in the title")
        run.type(b"\x1b")
        run.wait_prompt(pty.DONE_PROMPT, 30)
        run.wait_for(lambda: any(is_done(t, 4242) for t in titles(run.text())[-1:]), 10,
                     "the seed in the title at the closing prompt")
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        out = run.text()
        check(out.count(SAVE_TITLE) == 1, "the title saved more than once")
        check(out.rfind(RESTORE_TITLE) > out.rfind(b"\x1b]0;"),
              "the user's title not given back after the last title set")
        run.check_given_back("after the end")
        shown = titles(out)
        check(all(a != b for a, b in zip(shown, shown[1:])), "a title set again unchanged")
    finally:
        run.close()
        del os.environ["QUORVANE_SEED"]


def case_default_title():
    run = paced_run(None)
    try:
        out = run.text()
        check(title(PACED % 4000) in out, "no watchable pace in the title: %r" % out[:300])
        run.type(b"\x1b")
        run.wait_prompt(pty.DONE_PROMPT, 30)
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        check(run.text().rfind(RESTORE_TITLE) > run.text().rfind(b"\x1b]0;"),
              "the user's title not given back")
    finally:
        run.close()


def case_unpaced_title():
    run = paced_run("max")
    try:
        run.type(b" ")
        run.wait_prompt(pty.DONE_PROMPT, 60)
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        out = run.text()
        for sequence in (SAVE_TITLE, RESTORE_TITLE, b"\x1b]0;"):
            check(sequence not in out, "unpaced, the title was touched: %r" % sequence)
    finally:
        run.close()


def case_signal_title():
    run = paced_run("500")
    try:
        run.type(b" ")
        run.wait_prompt(pty.STOP_PROMPT)
        os.kill(run.pid, signal.SIGTERM)
        check(run.ending() == ("killed", signal.SIGTERM), "must be killed by SIGTERM")
        out = run.text()
        check(out.rfind(RESTORE_TITLE) > out.rfind(b"\x1b]0;"),
              "the user's title not given back after SIGTERM")
        run.check_given_back("after SIGTERM")
    finally:
        run.close()


def case_pause_title():
    run = paced_run(None)
    try:
        run.type(b" ")
        run.wait_prompt(pty.STOP_PROMPT)
        run.wait_for(lambda: any(doing(t) is not None for t in titles(run.text())), 10,
                     "what the picture shows in the title")
        run.type(b" ")
        run.wait_for(lambda: titles(run.text())[-1:] == [PAUSED], 10, "the paused title")
        time.sleep(0.3)
        elapsed = run.screen.row(ELAPSED_ROW + pty.ROW_OFFSET)
        time.sleep(2.2)
        check(run.screen.row(ELAPSED_ROW + pty.ROW_OFFSET) == elapsed,
              "the elapsed time moved while paused: %r" % elapsed)
        run.type(b" ")
        run.wait_for(lambda: doing(titles(run.text())[-1]) is not None, 10,
                     "the search going on after Space")
        run.type(b"\x1b")
        run.wait_prompt(pty.DONE_PROMPT, 30)
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
    finally:
        run.close()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    global BINARY
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    BINARY = os.path.abspath(sys.argv[1])
    return run_cases(CASES, sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
