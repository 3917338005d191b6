"""The moment cases: a signal, a suspend, a resize, a hang-up, a closed window or a
killed X server landing in a chosen moment of a run (the distances, the start prompt,
the search, the closing prompt), off-screen, in a terminal or in a window."""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    BEGIN, CaseFailed, check, close_window, COL_OFFSET, COLS, DONE, drive_to_end,
    ending_of, ENLARGE, FAKETIME, KEY_FOR, kill_and_hold, PROMPT_ROW, reach, ROW_OFFSET,
    ROWS, Run, SIGNALS, SMALL_COLS, SMALL_ROWS, STOP, TYPED, WORDS)
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402



def picture_shown_again(run, moment):
    """After a redraw, row 24 shows the prompt of the moment (or of a later one)."""
    wanted = {"build": (BEGIN,), "prompt": (BEGIN,), "search": (STOP, DONE),
              "closing": (DONE,)}[moment]
    run.wait_for(lambda: any(text in run.row() for text in wanted), "the picture again")
    # Rows are drawn top to bottom: with row 24 back, the rest of the picture (the
    # tour and the panel) must be back too, not only what changed since.
    shown = sum(1 for r in range(ROW_OFFSET, PROMPT_ROW)
                for ch in run.row(r)[COL_OFFSET:COL_OFFSET + 80] if ch != " ")
    check(shown >= 150, "only %d cells of the picture drawn again" % shown)


def case_moment(fault_runner, device, moment, fault):
    env, server, log, release_display = {}, None, None, None
    if device.startswith("window"):
        log = tempfile.TemporaryFile()
        server, display = start_xvfb(log, (1280, 1024))
        env["DISPLAY"] = display
    hangup = fault == "hangup"
    run = Run((FAKETIME if hangup else []) + [fault_runner] + WORDS, device, moment, env,
              ignore_hangup=hangup)
    try:
        reach(run, moment)
        if device.startswith("window") and moment != "build":
            check(b"\x1b[?1049h" not in run.text(), "graphics mode went to the terminal, not a window")
        for lost, fd in (("no_stdin", 0), ("no_stdout", 1)):
            if device.endswith(lost):
                # The descriptor the program was started without is the next one a
                # file or a connection gets, unless the program fills it first.
                taken = os.readlink("/proc/%d/fd/%d" % (run.pid, fd)) if os.path.exists(
                    "/proc/%d/fd/%d" % (run.pid, fd)) else "closed"
                check(taken in ("closed", "/dev/null"), "descriptor %d is now %s" % (fd, taken))
        if fault in SIGNALS:
            number = SIGNALS[fault]
            if device != "offscreen" and number in TYPED:
                run.type(TYPED[number])
            else:
                os.kill(run.pid, number)
            ending = ending_of(run.wait_event(("exited", "killed")))
            check(ending == ("killed", number), "expected killed by %d, got %s" % (number, ending))
            check(not [n for n in os.listdir(run.cwd) if n.startswith("core")], "a core file")
            run.check_given_back("after %s" % fault)
        elif fault == "suspend":
            for time_round in ("first", "second"):  # a second Ctrl+Z works as the first
                if device == "offscreen":
                    os.kill(run.pid, signal.SIGTSTP)
                else:
                    run.type(b"\x1a")
                check(run.wait_event("stopped") == "stopped %d" % signal.SIGTSTP,
                      "not stopped the %s time" % time_round)
                run.check_given_back("while stopped the %s time" % time_round)
                run.screen.feed(b"\x1b[2J")  # the shell's own screen, as a user sees it
                run.fg()
                run.wait_event("continued")
                if device != "offscreen":
                    run.wait_for(run.is_raw, "raw mode after fg")
            run.go_on()
            if device == "terminal" and moment != "build":
                picture_shown_again(run, moment)
            if moment in KEY_FOR:
                run.type(KEY_FOR[moment])
            ending = drive_to_end(run)
            check(ending == ("exited", 0), "after the suspend: %s" % (ending,))
            run.check_given_back("at the end")
        elif fault == "resize":
            # Shrunk during the distances, the terminal is already too small when the
            # first picture is to be drawn.
            run.set_size(SMALL_ROWS, SMALL_COLS)
            run.go_on()
            run.wait_for(lambda: ENLARGE in run.screen.row(0), "the request to enlarge")
            run.set_size(ROWS, COLS)
            picture_shown_again(run, moment)
            if moment in KEY_FOR:
                run.type(KEY_FOR[moment])
            ending = drive_to_end(run)
            check(ending == ("exited", 0), "after the resize: %s" % (ending,))
            run.check_given_back("at the end")
        elif fault == "hangup":
            # The terminal goes away (its window closed) under a program that ignores
            # SIGHUP: input at its end, output failing. The run must still end, by its
            # normal path, with no key to be had.
            run.hang_up()
            run.go_on()
            ending = drive_to_end(run, typed_keys=False)
            check(ending == ("exited", 0), "after the terminal went away: %s; stderr %r"
                  % (ending, bytes(run.errors)[-300:]))
        elif fault == "close":
            close_window(env["DISPLAY"])
            run.go_on()
            ending = drive_to_end(run, typed_keys=False)
            check(ending == ("exited", 0) and not run.errors,
                  "after the window was closed: %s; stderr %r" % (ending, bytes(run.errors)[-300:]))
            run.check_given_back("at the end")
        elif fault == "xkill" and moment == "build":
            # Gone before graphics mode: no window to be had, so the run goes on in the
            # terminal, after one line saying why.
            release_display = kill_and_hold(server, env["DISPLAY"])
            run.go_on()
            ending = drive_to_end(run)
            check(ending == ("exited", 0), "with the X server gone: %s" % (ending,))
            run.settle_output()  # the exit can be reported before its output is all read
            check(b"\x1b[?1049h" in run.text(),
                  "graphics mode did not go to the terminal; stderr %r; output ends %r"
                  % (bytes(run.errors), run.text()[-400:]))
            lines = bytes(run.errors).decode(errors="replace").splitlines()
            check(len(lines) == 1 and "cannot open a window" in lines[0],
                  "standard error must be one line saying why: %r" % lines)
            run.check_given_back("at the end")
        elif fault == "xkill":
            server.kill()
            server.wait()
            run.go_on()
            ending = ending_of(run.wait_event(("exited", "killed")))
            check(ending == ("exited", 1), "after the X server went: %s" % (ending,))
            lines = bytes(run.errors).decode(errors="replace").splitlines()
            check(len(lines) == 1 and env["DISPLAY"] in lines[0],
                  "standard error must be one line naming %s: %r" % (env["DISPLAY"], lines))
            run.check_given_back("after the X server went")
        else:
            raise CaseFailed("unknown fault %s" % fault)
    finally:
        run.close()
        if server is not None and server.poll() is None:
            stop_xvfb(server)
        if release_display is not None:
            release_display()
        if log is not None:
            log.close()
