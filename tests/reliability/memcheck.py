#!/usr/bin/env python3
"""Whole runs under valgrind's memcheck: no memory error, no leak of the program's
own, the normal status. The 20-second start timeout passes fast under faketime.

valgrind computes long double in 64 bits, so the search may take other decisions
there than natively: only errors, leaks and the status are checked, never the tour.

Cases:
  offscreen_9, offscreen_81, offscreen_240
             standard input at its end (the start prompt times out, the closing
             prompt ends at once), standard output a pipe: graphics off-screen.
  terminal_81
             a pseudo-terminal: graphics drawn in the terminal; the key for the
             closing prompt is typed once it shows.

usage: memcheck.py QUORVANE CASE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reliability_runner as harness  # noqa: E402  (the pseudo-terminal and its shell)

ERROR_STATUS = 97  # what valgrind exits with when it found an error or a leak
VALGRIND = ["valgrind", "--quiet", "--error-exitcode=%d" % ERROR_STATUS, "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect"]
CASES = ["offscreen_9", "offscreen_81", "offscreen_240", "terminal_81"]


def offscreen(binary, sites):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QUORVANE_PACE"] = "max"
    p = subprocess.run(harness.FAKETIME + VALGRIND + [binary, "N:%d" % sites],
                       stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=600)
    harness.check(p.returncode == 0, "status %d; valgrind says:\n%s"
                  % (p.returncode, p.stderr.decode(errors="replace")[-4000:]))


def terminal(binary, sites):
    run = harness.Run(harness.FAKETIME + VALGRIND + [binary, "N:%d" % sites], "terminal", None)
    try:
        run.wait_for(lambda: harness.DONE in run.row(), "the closing prompt", 600)
        run.type(b"y")
        ending = harness.ending_of(run.wait_event(("exited", "killed"), 120))
        harness.check(ending == ("exited", 0), "ended %s; valgrind says:\n%s"
                      % (ending, bytes(run.errors).decode(errors="replace")[-4000:]))
        run.check_given_back("at the end")
    finally:
        run.close()


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__)
        return 2
    binary, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    device, sites = name.split("_")
    try:
        (offscreen if device == "offscreen" else terminal)(binary, int(sites))
    except harness.CaseFailed as failure:
        print("FAIL %s: %s" % (name, failure), flush=True)
        return 1
    print("PASS %s" % name, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
