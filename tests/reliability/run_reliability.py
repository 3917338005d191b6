#!/usr/bin/env python3
"""Faults and exits tried on purpose, in each moment of a run and through each device.

One table of cases (CASES below), one case a call, so CTest runs the rows side by
side. The cases of each family live in a file of their own beside this one
(moment_cases.py, stdio_cases.py, record_cases.py, module_cases.py,
held_lines_cases.py, unwritable_cases.py), over the shared runner of
reliability_runner.py. A moment case names a device, a moment of the run and a fault:

devices
  offscreen  standard input and output are pipes: graphics mode is shown nowhere.
  terminal   a pseudo-terminal of 30 x 100 cells, as the foreground job of a small
             job-control shell: graphics mode is drawn in the terminal.
  window     the same terminal, and an X server of our own (Xvfb): a window.
  window_no_stdin, window_no_stdout
             a window, started with standard input or output closed (pipes else).
moments (reached through quorvane_fault_runner, which stops at a chosen poll of the
keyboard until the harness says go on, so the fault lands there every time)
  build      the distances being built (text mode)
  prompt     the start prompt
  search     the search
  closing    the closing prompt
faults
  sigint, sigterm, sighup, sigquit
             Ctrl+C and Ctrl+\\ are typed on a terminal; the others are sent. The
             program must end killed by that same signal (the shell sees 128 + n),
             leave no core file (the core limit is 0), and give the terminal back:
             its modes as before, the main screen, the cursor shown, no colour set.
  suspend    Ctrl+Z (SIGTSTP sent, off-screen), twice: stopped, the terminal given
             back while stopped; after fg, raw mode again, the picture drawn whole anew,
             and the run goes on to its end, status 0.
  hangup     the terminal goes away (its master side closed) under a program started
             with SIGHUP ignored, as by nohup: the run ends by its normal path,
             status 0, the start timeout passing fast under faketime.
  resize     the terminal shrunk to 20 x 60 and grown back to 30 x 100: while too
             small a request to enlarge it (shrunk during the distances: already
             for the first picture), then the picture again; status 0.
  close      the window closed (WM_DELETE_WINDOW, as a window manager sends it):
             the run ends through its closing prompt with status 0, no key typed.
  xkill      the X server killed: status 1, one line on standard error naming the
             lost display, the terminal given back. Killed during the distances,
             before there is a window: one line saying no window can be opened, and
             the run goes on in the terminal to status 0.
Recordings (QUORVANE_RECORD), the real program off-screen unless told:
  record_fifo            a FIFO with a reader: it receives a whole GIF and stays a FIFO
  record_fifo_unread     a FIFO nobody reads: one line, no wait, the run goes on
  record_fifo_stalled    a FIFO full and not read: the program waits for its reader,
                         and SIGTERM still ends it
  record_symlink         a symlink: kept, its target replaced by a whole GIF
  record_directory, record_missing_folder
                         one line, the run goes on, nothing made anywhere
  record_killed          the fault runner killed (SIGKILL) in the search: the named
                         file keeps its old content, nothing lies beside it
The window module, damaged (a copy of the program laid out as installed, a display
named that no server has): module_{cut_short,cut_in_header,empty,not_elf,other_machine}
  status 0, one line naming the file and what is wrong with it, no crash.
Lines for standard error when it is the terminal
(terminal_held_lines_{end,sigint,no_server}): a display named and a directory to
  record into, and a copy of the fault runner with no module beside it (or the fault
  runner beside its module, and no server): both lines are held while graphics mode
  is shown and
  written once each, in order, after the terminal is back in text mode (after the
  final clear, or as Ctrl+C ends the run).
The window's own files in a folder that cannot be written
(window_{screenshot,record}_unwritable): F12 or Shift+F12 in a window whose current
  folder has been removed: one line, and the run goes on to status 0.
Cases without a moment (the real program, off-screen):
  stdin_closed, stdin_eof, stdin_random, stdin_random_escape
             the 20-second start timeout run fast under faketime; the run ends
             through its normal path: 0, or 23 when an Escape reaches the distances.
  stdout_{closed,epipe,full}_{fatal,usage,run}
             standard output closed, a pipe with no reader, /dev/full: a fatal
             message that cannot be written still ends with its own status (26 for
             N:5), the usage screen and a whole run with 0, and no signal kills the
             program.

usage: run_reliability.py QUORVANE QUORVANE_FAULT_RUNNER CASE
       run_reliability.py --list
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from reliability_runner import SIGNALS, CaseFailed  # noqa: E402
from held_lines_cases import case_held  # noqa: E402
from module_cases import MODULE_DAMAGE, case_module  # noqa: E402
from moment_cases import case_moment  # noqa: E402
from record_cases import case_record  # noqa: E402
from stdio_cases import case_stdin, case_stdout  # noqa: E402
from unwritable_cases import case_unwritable  # noqa: E402


# --- the table ---------------------------------------------------------------------

def build_cases():
    cases = {}
    for device in ("offscreen", "terminal", "window"):
        for moment in ("build", "prompt", "search", "closing"):
            for fault in SIGNALS:
                cases[f"{device}_{moment}_{fault}"] = (device, moment, fault)
            cases[f"{device}_{moment}_suspend"] = (device, moment, "suspend")
    for moment in ("build", "prompt", "search", "closing"):
        cases[f"terminal_{moment}_resize"] = ("terminal", moment, "resize")
    for moment in ("prompt", "search", "closing"):
        cases[f"terminal_{moment}_hangup"] = ("terminal", moment, "hangup")
    cases["window_build_xkill"] = ("window", "build", "xkill")
    for moment in ("prompt", "search", "closing"):
        cases[f"window_{moment}_close"] = ("window", moment, "close")
        cases[f"window_{moment}_xkill"] = ("window", moment, "xkill")
    # Started with standard input or output closed, the window's connection to its
    # display must not take the free descriptor (and be read as keys, or written to).
    for lost in ("no_stdin", "no_stdout"):
        cases[f"window_{lost}_prompt_close"] = (f"window_{lost}", "prompt", "close")
    for name in ("stdin_closed", "stdin_eof", "stdin_random", "stdin_random_escape"):
        cases[name] = ("stdin", None, name)
    for how in ("closed", "epipe", "full"):
        for what in ("fatal", "usage", "run"):
            cases[f"stdout_{how}_{what}"] = ("stdout", how, what)
    for name in ("fifo", "fifo_unread", "fifo_stalled", "symlink", "directory",
                 "missing_folder", "killed"):
        cases[f"record_{name}"] = ("record", None, name)
    for name in MODULE_DAMAGE:
        cases[f"module_{name}"] = ("module", None, name)
    for how in ("end", "sigint", "no_server"):
        cases[f"terminal_held_lines_{how}"] = ("held", None, how)
    for what in ("screenshot", "record"):
        cases[f"window_{what}_unwritable"] = ("unwritable", None, what)
    return cases


CASES = build_cases()



def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__)
        return 2
    binary, fault_runner, name = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    device, moment, fault = CASES[name]
    start = time.monotonic()
    try:
        if device == "stdin":
            case_stdin(binary, fault)
        elif device == "stdout":
            case_stdout(binary, moment, fault)
        elif device == "record":
            case_record(binary, fault_runner, fault)
        elif device == "module":
            case_module(binary, fault)
        elif device == "held":
            case_held(fault_runner, fault)
        elif device == "unwritable":
            case_unwritable(fault_runner, fault)
        else:
            case_moment(fault_runner, device, moment, fault)
    except CaseFailed as failure:
        print("FAIL %s: %s" % (name, failure), flush=True)
        return 1
    print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
