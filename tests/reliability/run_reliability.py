#!/usr/bin/env python3
"""Faults and exits tried on purpose, in each moment of a run and through each device.

One table of cases (CASES below), one harness, one case a call, so CTest runs the rows
side by side. A case names a device, a moment of the run and a fault:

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
import fcntl
import os
import random
import re
import resource
import select
import shutil
import socket
import stat
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import window_titles  # noqa: E402
from harness import TestFailure as CaseFailed, check  # noqa: E402
from job_shell import end_job, shell  # noqa: E402
from terminal_answers import Vt100Answers, screen_origin  # noqa: E402
from terminal_screen import Screen  # noqa: E402
from xdisplay import X11, start_xvfb, stop_xvfb  # noqa: E402

ROWS, COLS = 30, 100
SMALL_ROWS, SMALL_COLS = 20, 60
# The screen is centred in the terminal.
ROW_OFFSET, COL_OFFSET = screen_origin(ROWS, COLS)
PROMPT_ROW = 24 + ROW_OFFSET
BEGIN = "Press a key to begin ..."
STOP = "Press Escape to stop."
DONE = "Done!  Press a key to clear the screen ..."
ENLARGE = "Please enlarge the terminal"
WORDS = ["N:120", "L:R"]
# The poll of each moment at which the fault lands: well inside the distances (one
# poll a row) and the search; the closing prompt polls once.
POLL_AT = {"build": 60, "prompt": 2, "search": 100, "closing": 1}
KEY_FOR = {"prompt": b"x", "closing": b"y"}
FAKETIME = ["faketime", "-f", "+0 x40"]  # the 20-second start timeout in half a second
SIGNALS = {"sigint": signal.SIGINT, "sigterm": signal.SIGTERM, "sighup": signal.SIGHUP,
           "sigquit": signal.SIGQUIT}
TYPED = {signal.SIGINT: b"\x03", signal.SIGQUIT: b"\x1c"}  # as a user types them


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


F_SETPIPE_SZ = 1031  # fcntl's, Linux
MODULE = "quorvane-window.so"
NOBODY_DISPLAY = ":65431"  # named, served by no one: the module is never reached


def module_cut(length):
    return lambda whole: whole[:length]


def other_machine(whole):
    damaged = bytearray(whole)
    damaged[18:20] = (183 if whole[18:20] != b"\xb7\x00" else 62).to_bytes(2, "little")
    return bytes(damaged)


# What is done to a whole module, and what the one line must say of it.
MODULE_DAMAGE = {
    "cut_short": (module_cut(4096), "cut short"),  # its headers whole, its segments not
    "cut_in_header": (module_cut(40), "cut short"),
    "empty": (module_cut(0), "empty"),
    "not_elf": (lambda whole: b"#!/bin/sh\n" + whole[10:], "not an ELF file"),
    "other_machine": (other_machine, "another kind of machine"),
}


CASES = build_cases()


# --- an X server of our own ---------------------------------------------------------

def kill_and_hold(server, display):
    """Kills the X server and keeps its display number from being taken again: every
    case starts its server on the first free number, so one started meanwhile would
    otherwise get this number and the program would open its window there. The
    server's socket name is bound here and never listened on, so a new server passes
    the number by and a client finds nobody there. Returns a function that lets the
    number go."""
    server.kill()
    server.wait()
    holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    holder.bind("\0/tmp/.X11-unix/X" + display.lstrip(":"))
    return holder.close


def close_window(display_name):
    """Sends WM_DELETE_WINDOW to the program's window, as a window manager does, and
    waits until the server has handled it."""
    found = subprocess.run(["xdotool", "search", "--name",
                            window_titles.ANY],
                           capture_output=True, text=True, timeout=10,
                           env=dict(os.environ, DISPLAY=display_name))
    check(found.returncode == 0 and found.stdout.split(), "no Quorvane window to close")
    window = int(found.stdout.split()[0])
    x11 = X11(display_name)
    try:
        x11.send_delete_window(window)
    finally:
        x11.close()


# --- one run of the program ---------------------------------------------------------

class Run:
    """The fault runner (or the program) under its shell, with the harness holding
    the other ends of its terminal or pipes, of its moment reports and of its go-on
    pipe."""

    def __init__(self, argv, device, moment, env_extra=None, ignore_hangup=False, cwd=None):
        self.device = device
        self.lock = threading.Lock()
        self.events = []  # from the shell and from the fault runner, in arrival order
        self.output = bytearray()
        self.errors = bytearray()
        self.screen = Screen(ROWS, COLS)
        self.answers = Vt100Answers()
        self.hanging_up = False
        self.cwd = cwd or tempfile.mkdtemp(prefix="quorvane-reliability-")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR",
                            "QUORVANE_CELLS", "TMUX", "QUORVANE_FAULT")}
        env.update(TERM="xterm-256color", LANG="C.UTF-8", QUORVANE_PACE="max")
        env.update(env_extra or {})
        moments_r, moments_w = os.pipe()
        go_r, go_w = os.pipe()
        self.go = go_w
        env["QUORVANE_FAULT"] = "%s:%d:%d:%d" % (moment or "none", POLL_AT.get(moment, 0),
                                                moments_w, go_r)
        err_r, err_w = os.pipe()
        if device in ("terminal", "window", "terminal_stderr"):
            self.master, slave = os.openpty()
            self.set_size(ROWS, COLS)
            self.original = termios.tcgetattr(slave)
            stdio = (slave, slave, slave if device == "terminal_stderr" else err_w)
            self.input = self.master
            out_r = None
        else:
            self.master, slave = None, None
            in_r, self.input = os.pipe()
            out_r, out_w = os.pipe()
            stdio = (None if device.endswith("no_stdin") else in_r,
                     None if device.endswith("no_stdout") else out_w, err_w)
            for fd in (in_r, out_w):
                if fd not in stdio:
                    os.close(fd)
        commands_r, self.commands = os.pipe()
        report_r, report_w = os.pipe()
        self.shell_pid = os.fork()
        if self.shell_pid == 0:
            for fd in (moments_r, go_w, err_r, report_r, self.commands, self.input, out_r):
                if fd is not None and fd != self.master:
                    os.close(fd)
            if self.master is not None:
                os.close(self.master)
            shell(argv, env, self.cwd, slave, stdio, report_w, commands_r, (moments_w, go_r),
                  ignore_hangup)
        self.slave = slave  # kept, to read its modes
        for fd in {moments_w, go_r, err_w, commands_r, report_w} | {
                fd for fd in stdio if fd is not None and fd != slave}:
            os.close(fd)
        readers = [(report_r, self.on_line), (moments_r, self.on_line), (err_r, self.on_error),
                   (self.master if self.master is not None else out_r, self.on_output)]
        self.threads = [threading.Thread(target=self.reader, args=r, daemon=True) for r in readers]
        for thread in self.threads:
            thread.start()
        self.pid = int(self.wait_event("pid").split()[1])

    # -- readers --
    def reader(self, fd, sink):
        pending = b""
        while True:
            if fd == self.master:
                # Never blocked in a read of the terminal: hang_up must be able to stop
                # this reader and let go of its side of the terminal at once.
                ready, _, _ = select.select([fd], [], [], 0.02)
                if self.hanging_up:
                    return
                if not ready:
                    continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                return
            if sink != self.on_line:
                with self.lock:
                    sink(data)
                continue
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                with self.lock:
                    sink(line.decode())

    def on_line(self, line):
        self.events.append(line)

    def on_error(self, data):
        self.errors.extend(data)

    def on_output(self, data):
        self.output.extend(data)
        answer = self.answers.feed(data)
        if answer and self.master is not None:
            os.write(self.master, answer)
        self.screen.feed(data)

    # -- waiting --
    def wait_for(self, predicate, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if predicate():
                    return
            time.sleep(0.005)
        with self.lock:
            raise CaseFailed("timed out waiting for %s; events %s; row %d %r; stderr %r" % (
                what, self.events, PROMPT_ROW, self.screen.row(PROMPT_ROW).rstrip(),
                bytes(self.errors)))

    def next_event(self, timeout=20):
        self.wait_for(lambda: self.events, "the next event", timeout)
        with self.lock:
            return self.events.pop(0)

    def wait_event(self, prefix, timeout=20):
        """Waits for an event with this prefix, dropping none of the others."""
        found = []

        def seen():
            found[:] = [e for e in self.events if e.startswith(prefix)]
            return bool(found)

        self.wait_for(seen, "event %r" % (prefix,), timeout)
        with self.lock:
            self.events.remove(found[0])
        return found[0]

    def row(self, r=PROMPT_ROW):
        return self.screen.row(r)

    # -- acting --
    def type(self, data):
        os.write(self.input, data)

    def hang_up(self):
        """Closes the harness's sides of the terminal, as a terminal emulator does
        when its window is closed: the program's side is hung up."""
        self.hanging_up = True
        self.threads[3].join()
        os.close(self.slave)
        os.close(self.master)
        self.slave = self.master = None

    def go_on(self):
        os.write(self.go, b"g")

    def fg(self):
        os.write(self.commands, b"fg\n")

    def set_size(self, rows, cols):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def is_raw(self):
        lflag = termios.tcgetattr(self.slave)[3]
        return not lflag & termios.ICANON and not lflag & termios.ECHO

    def text(self):
        with self.lock:
            return bytes(self.output)

    def settle_output(self):
        """Waits until the terminal has been quiet for a moment: all written is read."""
        last, quiet_since = -1, time.monotonic()
        while time.monotonic() - quiet_since < 0.15:
            size = len(self.text())
            if size != last:
                last, quiet_since = size, time.monotonic()
            time.sleep(0.01)

    def check_given_back(self, when):
        if self.master is None:
            return
        self.settle_output()
        modes = termios.tcgetattr(self.slave)
        check(modes == self.original, "%s: terminal modes not as they were" % when)
        out = self.text()
        check(out.rfind(b"\x1b[?1049h") < out.rfind(b"\x1b[?1049l") or b"\x1b[?1049h" not in out,
              "%s: the alternate screen was not left" % when)
        check(out.rfind(b"\x1b[?25l") < out.rfind(b"\x1b[?25h") or b"\x1b[?25l" not in out,
              "%s: the cursor was left hidden" % when)
        colours = re.findall(rb"\x1b\[([0-9;]*)m", out)
        check(not colours or colours[-1] in (b"", b"0"),
              "%s: a colour was left set (%r)" % (when, colours[-1] if colours else b""))

    def close(self):
        end_job(getattr(self, "pid", None), self.shell_pid)
        for fd in (self.master, self.slave, self.input, self.go, self.commands):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        shutil.rmtree(self.cwd, ignore_errors=True)


# --- the moment cases ---------------------------------------------------------------

def ending_of(event):
    kind, number = event.split()
    return kind, int(number)


def drive_to_end(run, typed_keys=True):
    """Answers the prompts that come (when keys are to be typed) and returns how the
    program ended."""
    while True:
        event = run.next_event()
        if event.startswith(("exited", "killed")):
            return ending_of(event)
        kind, _, moment = event.partition(" ")
        if kind == "moment" and typed_keys and moment in KEY_FOR:
            run.type(KEY_FOR[moment])
        check(kind != "stopped", "stopped unexpectedly: %s" % event)


def reach(run, moment):
    """Drives the run to the pause in the moment, answering the prompts before it."""
    while True:
        event = run.next_event()
        check(not event.startswith(("exited", "killed")),
              "ended before the %s: %s; stderr %r" % (moment, event, bytes(run.errors)))
        kind, _, at = event.partition(" ")
        if kind == "paused":
            check(at == moment, "paused in %s, not %s" % (at, moment))
            return
        if kind == "moment" and at != moment and at in KEY_FOR:
            run.type(KEY_FOR[at])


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


# --- standard input and output ------------------------------------------------------

def plain_env():
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_FAULT")}
    env["QUORVANE_PACE"] = "max"
    return env


def run_plain(argv, stdin, stdout, close_fds=(), timeout=60):
    """Runs the program with the given standard input and output (file objects, file
    descriptors, or None for closed); returns its wait status and standard error."""
    def prepare():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for fd in close_fds:
            os.close(fd)

    process = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                               env=plain_env(), preexec_fn=prepare)
    _, errors = process.communicate(timeout=timeout)
    return process.returncode, errors


def random_keys(escape_at):
    """Bytes that are not an Escape, with one Escape at the given place (or none)."""
    rng = random.Random(10)
    data = bytearray(rng.choice([b for b in range(256) if b != 27]) for _ in range(4096))
    if escape_at is not None:
        data[escape_at] = 27
    return bytes(data)


def case_stdin(binary, name):
    words = ["N:50"]
    with tempfile.TemporaryFile() as keys, tempfile.TemporaryFile() as out:
        if name == "stdin_random":
            keys.write(random_keys(None))
        elif name == "stdin_random_escape":
            keys.write(random_keys(3))
        keys.seek(0)
        stdin = {"stdin_closed": subprocess.DEVNULL, "stdin_eof": subprocess.DEVNULL}.get(name, keys)
        close = (0,) if name == "stdin_closed" else ()
        status, errors = run_plain(FAKETIME + [binary] + words, stdin, out, close)
        out.seek(0)
        text = out.read()
    wanted = 23 if name == "stdin_random_escape" else 0
    check(status == wanted, "status %s, expected %d; stderr %r" % (status, wanted, errors))
    if wanted == 23:
        check(text == b"Escape pressed.\n", "output %r" % text)


def case_stdout(binary, how, what):
    words, wanted = {"fatal": (["N:5"], 26), "usage": ([], 0), "run": (["N:9", "L:G"], 0)}[what]
    argv = (FAKETIME if what == "run" else []) + [binary] + words
    if how == "closed":
        status, errors = run_plain(argv, subprocess.DEVNULL, subprocess.DEVNULL, close_fds=(1,))
    elif how == "full":
        with open("/dev/full", "wb") as full:
            status, errors = run_plain(argv, subprocess.DEVNULL, full)
    else:
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader has gone before the first byte
        try:
            status, errors = run_plain(argv, subprocess.DEVNULL, write_end)
        finally:
            os.close(write_end)
    check(status >= 0, "killed by signal %d" % -status)
    check(status == wanted, "status %d, expected %d; stderr %r" % (status, wanted, errors))


# --- recordings, the window module, held lines ----------------------------------------

def gif_frames(data):
    """The number of frames of a whole GIF: its header, its blocks, and its trailer as
    its last byte. Fails on anything cut short or left over."""
    check(data[:6] == b"GIF89a", "not a GIF: %r" % data[:16])
    flags, at = data[10], 13
    if flags & 0x80:
        at += 3 * (2 << (flags & 7))

    def sub_blocks(at):
        while True:
            check(at < len(data), "the GIF is cut short")
            if data[at] == 0:
                return at + 1
            at += data[at] + 1

    frames = 0
    while True:
        check(at < len(data), "the GIF ends before its trailer")
        kind = data[at]
        if kind == 0x3B:
            check(at == len(data) - 1, "%d bytes after the trailer" % (len(data) - at - 1))
            return frames
        if kind == 0x21:
            at = sub_blocks(at + 2)
        elif kind == 0x2C:
            frames += 1
            local = data[at + 9]
            at += 10 + (3 * (2 << (local & 7)) if local & 0x80 else 0)
            at = sub_blocks(at + 1)  # after the code size
        else:
            raise CaseFailed("a block of kind 0x%02x at %d" % (kind, at))


# Enough that the start prompt has one whatever the distances' polls take; at the end
# of input the closing prompt ends.
SPACES = b" " * 200


def recording_env(record):
    return dict(plain_env(), QUORVANE_RECORD=record, QUORVANE_PACE="max")


def run_recording(binary, work, record):
    """A whole run off-screen recording into record: a space starts the search, the
    end of input ends the closing prompt. Returns the status and standard error's
    lines."""
    result = subprocess.run([binary, "N:20"], input=SPACES, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=recording_env(record), cwd=work,
                            timeout=60)
    return result.returncode, result.stderr.decode(errors="replace").splitlines()


def read_fifo_while(fd, running, into):
    """Reads a FIFO opened without waiting for a writer, until it has been written and
    closed (before any writer, a read finds nothing as well)."""
    while True:
        select.select([fd], [], [], 0.05)
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            continue
        if data:
            into.extend(data)
        elif not running():
            return
        else:
            time.sleep(0.01)


def case_record(binary, fault_runner, name):
    work = tempfile.mkdtemp(prefix="quorvane-record-")
    named = os.path.join(work, "run.gif")
    try:
        if name == "fifo":
            os.mkfifo(named)
            fd = os.open(named, os.O_RDONLY | os.O_NONBLOCK)
            received, done = bytearray(), threading.Event()
            reader = threading.Thread(target=read_fifo_while,
                                      args=(fd, lambda: not done.is_set(), received))
            reader.start()
            try:
                status, lines = run_recording(binary, work, named)
            finally:
                done.set()
                reader.join()
                os.close(fd)
            check(status == 0 and not lines, "status %d, stderr %r" % (status, lines))
            check(stat.S_ISFIFO(os.lstat(named).st_mode), "the FIFO was replaced")
            check(gif_frames(bytes(received)) >= 3, "too few frames through the FIFO")
            check(os.listdir(work) == ["run.gif"], "left in the folder: %s" % os.listdir(work))
        elif name == "fifo_stalled":
            # Read by nobody, and already full: the program's first write must wait.
            os.mkfifo(named)
            reader = os.open(named, os.O_RDONLY | os.O_NONBLOCK)
            filler = os.open(named, os.O_WRONLY | os.O_NONBLOCK)
            try:
                fcntl.fcntl(filler, F_SETPIPE_SZ, 4096)
                try:
                    while True:
                        os.write(filler, b"x" * 512)
                except BlockingIOError:
                    pass
                process = subprocess.Popen([binary, "N:20"], stdin=subprocess.PIPE,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           env=recording_env(named), cwd=work)
                process.stdin.write(SPACES)
                process.stdin.close()

                def waiting_for_the_reader():
                    check(process.poll() is None, "ended with %s" % process.returncode)
                    fds = "/proc/%d/fd" % process.pid
                    try:
                        with open("/proc/%d/wchan" % process.pid) as f:
                            in_poll = "poll" in f.read()
                        links = [os.readlink(os.path.join(fds, n)) for n in os.listdir(fds)]
                    except OSError:
                        return False
                    return in_poll and named in links

                deadline = time.monotonic() + 20
                while not waiting_for_the_reader():
                    check(time.monotonic() < deadline, "never waited for the FIFO's reader")
                    time.sleep(0.01)
                process.terminate()
                try:
                    status = process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                    raise CaseFailed("SIGTERM did not end a run waiting for its reader")
                check(status == -signal.SIGTERM, "status %d after SIGTERM" % status)
            finally:
                os.close(reader)
                os.close(filler)
            check(stat.S_ISFIFO(os.lstat(named).st_mode), "the FIFO was replaced")
        elif name == "fifo_unread":
            os.mkfifo(named)
            status, lines = run_recording(binary, work, named)
            check(status == 0, "status %d" % status)
            check(lines == ["quorvane: cannot record into %s: nothing is reading from it" % named],
                  "standard error %r" % lines)
            check(stat.S_ISFIFO(os.lstat(named).st_mode), "the FIFO was replaced")
            check(os.listdir(work) == ["run.gif"], "left in the folder: %s" % os.listdir(work))
        elif name == "symlink":
            target = os.path.join(work, "kept.gif")
            with open(target, "wb") as f:
                f.write(b"old")
            os.symlink("kept.gif", named)
            status, lines = run_recording(binary, work, named)
            check(status == 0 and not lines, "status %d, stderr %r" % (status, lines))
            check(os.path.islink(named) and os.readlink(named) == "kept.gif", "the link is gone")
            with open(target, "rb") as f:
                check(gif_frames(f.read()) >= 3, "too few frames in the target")
            check(sorted(os.listdir(work)) == ["kept.gif", "run.gif"],
                  "left in the folder: %s" % os.listdir(work))
        elif name in ("directory", "missing_folder"):
            if name == "directory":
                os.mkdir(named)
                record, reason = named, "Is a directory"
            else:
                record, reason = os.path.join(work, "gone", "run.gif"), "No such file or directory"
            status, lines = run_recording(binary, work, record)
            check(status == 0, "status %d" % status)
            check(lines == ["quorvane: cannot record into %s: %s" % (record, reason)],
                  "standard error %r" % lines)
            made = [os.path.relpath(os.path.join(d, n), work)
                    for d, dirs, files in os.walk(work) for n in dirs + files]
            check(made == (["run.gif"] if name == "directory" else []), "made: %s" % made)
        elif name == "killed":
            with open(named, "wb") as f:
                f.write(b"the old recording")
            run = Run([fault_runner, "N:60"], "offscreen", "search",
                      {"QUORVANE_RECORD": named, "QUORVANE_PACE": "max"}, cwd=work)
            try:
                reach(run, "search")
                fds = "/proc/%d/fd" % run.pid
                writing = [os.readlink(os.path.join(fds, n)) for n in os.listdir(fds)]
                check(any(link.startswith(work + "/") for link in writing),
                      "no file of the folder is being written: %s" % writing)
                os.kill(run.pid, signal.SIGKILL)
                ending = ending_of(run.wait_event(("exited", "killed")))
                check(ending == ("killed", signal.SIGKILL), "ended %s" % (ending,))
                with open(named, "rb") as f:
                    check(f.read() == b"the old recording", "the named file was changed")
                check(os.listdir(work) == ["run.gif"], "left in the folder: %s" % os.listdir(work))
            finally:
                run.close()
        else:
            raise CaseFailed("unknown recording case %s" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def case_module(binary, name):
    damage, wording = MODULE_DAMAGE[name]
    work = tempfile.mkdtemp(prefix="quorvane-module-")
    try:
        os.makedirs(os.path.join(work, "bin"))
        os.makedirs(os.path.join(work, "lib", "quorvane"))
        program = shutil.copy(binary, os.path.join(work, "bin"))
        module = os.path.realpath(os.path.join(work, "lib", "quorvane", MODULE))
        with open(os.path.join(os.path.dirname(binary), MODULE), "rb") as f:
            whole = f.read()
        with open(module, "wb") as f:
            f.write(damage(whole))
        env = dict(plain_env(), DISPLAY=NOBODY_DISPLAY, QUORVANE_PACE="max")
        result = subprocess.run([program, "N:20"], input=SPACES, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env, cwd=work, timeout=60)
        check(result.returncode >= 0, "killed by signal %d" % -result.returncode)
        check(result.returncode == 0, "status %d" % result.returncode)
        lines = result.stderr.decode(errors="replace").splitlines()
        check(len(lines) == 1 and lines[0].startswith("quorvane: cannot open a window: %s: "
                                                      % module) and wording in lines[0],
              "standard error %r: one line naming %s and %r expected" % (lines, module, wording))
    finally:
        shutil.rmtree(work, ignore_errors=True)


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


def case_unwritable(fault_runner, what):
    log = tempfile.TemporaryFile()
    server, display = start_xvfb(log, (1280, 1024))
    env = {"DISPLAY": display, "QUORVANE_PACE": "max"}
    run = Run([fault_runner] + ["N:30"], "window", "prompt", env)
    try:
        reach(run, "prompt")
        os.rmdir(run.cwd)  # the current folder is gone: nothing can be made in it
        run.go_on()
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                window_titles.ANY],
                               capture_output=True, text=True, timeout=10,
                               env=dict(os.environ, DISPLAY=display))
        check(found.returncode == 0 and found.stdout.split(), "no window")
        window = found.stdout.split()[0]
        x_env = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=x_env, timeout=10,
                       check=True)
        subprocess.run(["xdotool", "key", "F12" if what == "screenshot" else "shift+F12"],
                       env=x_env, timeout=10, check=True)
        wanted = ("quorvane: screenshot not saved: No such file or directory"
                  if what == "screenshot" else
                  "quorvane: recording not started: No such file or directory")
        run.wait_for(lambda: b"\n" in run.errors, "a line on standard error")
        run.type(KEY_FOR["prompt"])
        ending = drive_to_end(run)
        check(ending == ("exited", 0), "ended %s" % (ending,))
        lines = bytes(run.errors).decode(errors="replace").splitlines()
        check(lines == [wanted], "standard error %r" % lines)
        run.check_given_back("at the end")
    finally:
        run.close()
        stop_xvfb(server)
        log.close()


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
