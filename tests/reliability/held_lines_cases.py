"""Lines for standard error held while the terminal shows graphics mode, and
written once each, in order, when it is back in text mode."""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    check, drive_to_end, ending_of, KEY_FOR, MODULE, NOBODY_DISPLAY, reach, ROWS, Run,
    TYPED)



def case_held(fault_runner, how):
    """Standard error is the terminal: the lines of the start of graphics mode (a
    directory to record into, and no window: no module, or a module and no server)
    must not be lost to the alternate screen or to the final clear."""
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="quorvane-held-"))
    try:
        folder = os.path.join(scratch, "folder")
        os.mkdir(folder)
        expected = ["quorvane: cannot record into %s: Is a directory" % folder]
        if how == "no_server":
            program = fault_runner  # beside its module: the window itself says why
            expected.append("quorvane: cannot open a window: ")
        else:
            program = shutil.copy(fault_runner, scratch)  # and no module beside it
            expected.append("quorvane: cannot open a window: %s is neither in %s nor in "
                            "%s/lib/quorvane (it comes with the package quorvane-window)"
                            % (MODULE, scratch, os.path.dirname(scratch)))
        # The terminal device's own line: a picture asked for that this terminal (which
        # tells no size of its cells) cannot show.
        expected.append("quorvane: QUORVANE_CELLS=sixel: the terminal did not say the size of "
                        "its cells in pixels; drawing in character cells")
        moment = "search" if how == "sigint" else "prompt"
        run = Run([program, "N:30"], "terminal_stderr", moment,
                  {"DISPLAY": NOBODY_DISPLAY, "QUORVANE_RECORD": folder, "QUORVANE_PACE": "max",
                   "QUORVANE_CELLS": "sixel"})
        try:
            reach(run, moment)
            run.settle_output()
            check(b"quorvane:" not in run.text(), "a line was written during graphics mode")
            if how == "sigint":
                run.type(TYPED[signal.SIGINT])
                ending = ending_of(run.wait_event(("exited", "killed")))
                check(ending == ("killed", signal.SIGINT), "ended %s" % (ending,))
            else:
                run.go_on()
                run.type(KEY_FOR["prompt"])
                ending = drive_to_end(run)
                check(ending == ("exited", 0), "ended %s" % (ending,))
            run.settle_output()
            out = run.text()
            text_mode_at = out.rfind(b"\x1b[?1049l")
            if how == "end":
                text_mode_at = max(text_mode_at, out.rfind(b"\x1b[2J"))
            at = text_mode_at
            for line in expected:
                wanted = line.encode() + (b"" if line.endswith(": ") else b"\r\n")
                check(out.count(wanted) == 1, "%r written %d times" % (line, out.count(wanted)))
                check(out.find(wanted) > at, "%r not after text mode, in order" % line)
                at = out.find(wanted)
            shown = "".join(run.screen.row(r) for r in range(ROWS))  # long lines wrap
            check(all(line in shown for line in expected), "not on the screen: %r" % shown)
            check(b".." not in out[text_mode_at:], "a path with ..")
            run.check_given_back("at the end")
        finally:
            run.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
