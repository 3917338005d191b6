#!/usr/bin/env python3
"""The program under a real pseudo-terminal: its terminal modes and exit statuses.

Each case starts the built program on the slave side of a fresh pseudo-terminal, as
the foreground job of a small job-control "shell" (a session leader that waits for it
and reports when it stops, continues and ends), with DISPLAY and WAYLAND_DISPLAY unset
so graphics mode is drawn in the terminal, and QUORVANE_PACE=max (a run goes at the
speed it always had, unless a case asks for a pace). Keys are typed on the master side; the
screen is followed by a small terminal emulator, enough to read the prompts on row 24.
The modes of the slave (termios) are compared with what they were before the start.

Cases:
  fatal_exit    N:5 ends with status 26 and its message; modes as they were.
  typed_ahead_escape
                Escape typed before the start stops the distances: status 23.
  normal_end    N:9, a key at the start prompt, a key at the closing prompt: status 0.
  ctrl_c        Ctrl+C typed at the start prompt: killed by SIGINT (130 in a shell).
  sigterm       SIGTERM at the start prompt: killed by SIGTERM.
  sighup        SIGHUP at the start prompt: killed by SIGHUP.
  ctrl_z        Ctrl+Z: stopped, modes as they were and the main screen back while
                stopped; continued: raw mode again and the screen drawn anew; then
                Escape at the start prompt, a key at the closing one: status 0.
  function_key  F1 (an SS3 sequence) at the start prompt starts the search.
  arrow_key     Up (a CSI sequence) at the start prompt starts the search; Escape
                stops it.
  answers_*     The terminal's answers to what the program asks before graphics
                mode: kitty's graphics answer (kitty images), sixel in the device
                attributes (sixel images), no answer at all (cells, after the
                deadline), answers after the deadline, a graphics answer cut short,
                and answers split among typed keys. Each checks what is drawn, that
                no answer becomes a key and that typed keys keep their order.

Usage: run_pty_tests.py PATH_TO_QUORVANE [CASE ...]   (no case: all of them)
"""

import codecs
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal_answers import Vt100Answers, screen_origin  # noqa: E402

ROWS, COLS = 30, 100
# The screen is centred in the terminal: its rows are this many rows down.
ROW_OFFSET = screen_origin(ROWS, COLS)[0]
BEGIN_PROMPT = "Press a key to begin ..."
STOP_PROMPT = "Press Escape to stop."
DONE_PROMPT = "Done!  Press a key to clear the screen ..."
PROMPT_ROW = 24 + ROW_OFFSET
ALTERNATE_ON = b"\x1b[?1049h"
ALTERNATE_OFF = b"\x1b[?1049l"


class CaseFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


class Screen:
    """A small terminal emulator: text, cursor addressing, erasing, the alternate
    screen. Enough to read back what the program shows, not a full VT100."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.cells = self.blank()
        self.saved_main = None
        self.r = self.c = 0
        self.state, self.params = "text", ""
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.lock = threading.Lock()

    def blank(self):
        return [[" "] * self.cols for _ in range(self.rows)]

    def row(self, r):
        with self.lock:
            return "".join(self.cells[r])

    def feed(self, data):
        with self.lock:
            for ch in self.decoder.decode(data):
                self.put(ch)

    def put(self, ch):
        o = ord(ch)
        if self.state == "esc":
            self.state = {"[": "csi", "]": "osc", "(": "charset", ")": "charset"}.get(ch, "text")
            self.params = ""
            return
        if self.state == "charset":
            self.state = "text"
            return
        if self.state == "osc":
            if ch == "\x07":
                self.state = "text"
            elif ch == "\x1b":
                self.state = "esc"
            return
        if self.state == "csi":
            if 0x20 <= o <= 0x3F:
                self.params += ch
                return
            self.state = "text"
            if 0x40 <= o <= 0x7E:
                self.csi(ch)
            return
        if ch == "\x1b":
            self.state = "esc"
        elif ch == "\r":
            self.c = 0
        elif ch == "\n":
            self.line_feed()
        elif ch == "\b":
            self.c = max(0, self.c - 1)
        elif o < 0x20 or o == 0x7F:
            pass
        else:
            if self.c >= self.cols:
                self.c = 0
                self.line_feed()
            self.cells[self.r][self.c] = ch
            self.c += 1

    def line_feed(self):
        if self.r == self.rows - 1:
            self.cells.pop(0)
            self.cells.append([" "] * self.cols)
        else:
            self.r += 1

    def csi(self, final):
        private = self.params[:1] in ("?", "<", ">", "=")
        fields = (self.params[1:] if private else self.params).split(";")
        nums = [int(f) if f.isdigit() else 0 for f in fields]

        def n(i, default):
            return nums[i] if i < len(nums) and nums[i] else default

        if private:
            if final in "hl" and 1049 in nums:
                if final == "h" and self.saved_main is None:
                    self.saved_main = (self.cells, self.r, self.c)
                    self.cells = self.blank()
                elif final == "l" and self.saved_main is not None:
                    self.cells, self.r, self.c = self.saved_main
                    self.saved_main = None
            return
        if final in "Hf":
            self.r = min(n(0, 1), self.rows) - 1
            self.c = min(n(1, 1), self.cols) - 1
        elif final == "J":
            mode = nums[0]
            if mode in (2, 3):
                self.cells = self.blank()
            elif mode == 0:
                self.erase(self.r, self.c, self.cols)
                for r in range(self.r + 1, self.rows):
                    self.erase(r, 0, self.cols)
        elif final == "K":
            mode = nums[0]
            if mode == 0:
                self.erase(self.r, self.c, self.cols)
            elif mode == 1:
                self.erase(self.r, 0, self.c + 1)
            else:
                self.erase(self.r, 0, self.cols)
        elif final == "X":
            self.erase(self.r, self.c, min(self.cols, self.c + n(0, 1)))
        elif final == "A":
            self.r = max(0, self.r - n(0, 1))
        elif final == "B":
            self.r = min(self.rows - 1, self.r + n(0, 1))
        elif final == "C":
            self.c = min(self.cols - 1, self.c + n(0, 1))
        elif final == "D":
            self.c = max(0, self.c - n(0, 1))
        elif final == "G":
            self.c = min(n(0, 1), self.cols) - 1
        elif final == "d":
            self.r = min(n(0, 1), self.rows) - 1

    def erase(self, r, start, end):
        for c in range(start, end):
            self.cells[r][c] = " "


def shell(binary, args, slave, master, report, pace):
    """The session leader: makes the pty its controlling terminal, starts the program
    as the foreground process group, and reports what becomes of it."""
    try:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        pid = os.fork()
        if pid == 0:
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(slave, os.getpid())
            for number in (signal.SIGTTOU, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                           signal.SIGQUIT, signal.SIGTSTP, signal.SIGPIPE):
                signal.signal(number, signal.SIG_DFL)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.closerange(3, 256)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR",
                                "QUORVANE_CELLS", "TMUX", "QUORVANE_PACE")}
            env.update(TERM="xterm-256color", LANG="C.UTF-8")
            if pace is not None:
                env["QUORVANE_PACE"] = pace
            try:
                os.execve(binary, [binary] + args, env)
            finally:
                os._exit(127)
        try:
            os.setpgid(pid, pid)
        except OSError:
            pass
        os.write(report, b"pid %d\n" % pid)
        while True:
            _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
            if os.WIFSTOPPED(status):
                os.write(report, b"stopped %d\n" % os.WSTOPSIG(status))
            elif os.WIFCONTINUED(status):
                os.write(report, b"continued\n")
            elif os.WIFEXITED(status):
                os.write(report, b"exited %d\n" % os.WEXITSTATUS(status))
                break
            elif os.WIFSIGNALED(status):
                os.write(report, b"killed %d\n" % os.WTERMSIG(status))
                break
    finally:
        os._exit(0)


class Run:
    """One run of the program under its own pseudo-terminal; pace None leaves
    QUORVANE_PACE unset."""

    def __init__(self, binary, args, typed_ahead=b"", pace="max", answers=None, pixels=(0, 0)):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, *pixels))
        self.original = termios.tcgetattr(self.slave)
        os.write(self.master, typed_ahead)  # waits in the terminal until the program reads
        report_r, report_w = os.pipe()
        self.shell_pid = os.fork()
        if self.shell_pid == 0:
            os.close(report_r)
            shell(binary, args, self.slave, self.master, report_w, pace)
        os.close(report_w)
        self.report = report_r
        self.output = bytearray()
        self.screen = Screen(ROWS, COLS)
        self.answers = answers or Vt100Answers()
        self.answers.master_fd = self.master
        self.events = []
        self.ended = False  # the program has exited or been killed
        self.closing = False  # the readers are to stop
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self.read_output, daemon=True),
                        threading.Thread(target=self.read_events, daemon=True)]
        for reader in self.readers:
            reader.start()
        self.pid = int(self.wait_event("pid ", 10).split()[1])

    def read_output(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                if self.finished() or self.closing:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
            for answer in self.answers.feed(data) if isinstance(self.answers, Scripted) \
                    else [self.answers.feed(data)]:
                if answer:
                    os.write(self.master, answer)
            self.screen.feed(data)

    def read_events(self):
        pending = b""
        while True:
            data = os.read(self.report, 4096)
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                with self.lock:
                    self.events.append(line.decode())
                    self.ended |= line.startswith((b"exited", b"killed"))

    def finished(self):
        with self.lock:
            return self.ended

    def wait_for(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.02)
        raise CaseFailed("timed out waiting for %s; row %d: %r; events: %s"
                         % (what, PROMPT_ROW, self.screen.row(PROMPT_ROW).rstrip(), self.events))

    def wait_event(self, prefix, timeout):
        found = []

        def seen():
            with self.lock:
                found[:] = [e for e in self.events if e.startswith(prefix)]
            return bool(found)

        self.wait_for(seen, timeout, "event %r" % (prefix,))
        with self.lock:
            self.events.remove(found[0])
        return found[0]

    def wait_prompt(self, text, timeout=15):
        self.wait_for(lambda: text in self.screen.row(PROMPT_ROW), timeout, "%r on row %d" % (text, PROMPT_ROW))

    def ending(self, timeout=15):
        """How the program ended: ("exited", status) or ("killed", signal)."""
        kind, number = self.wait_event(("exited", "killed"), timeout).split()
        self.readers[0].join(5)  # the last of the output read
        return kind, int(number)

    def type(self, data):
        os.write(self.master, data)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def is_raw(self):
        lflag = self.modes()[3]
        return not lflag & termios.ICANON and not lflag & termios.ECHO

    def text(self):
        with self.lock:
            return bytes(self.output)

    def check_given_back(self, when):
        modes = self.modes()
        check(modes == self.original, "%s: terminal modes not restored: %s, were %s"
              % (when, describe(modes), describe(self.original)))
        out = self.text()
        check(out.rfind(ALTERNATE_ON) < out.rfind(ALTERNATE_OFF) or ALTERNATE_ON not in out,
              "%s: the alternate screen was not left" % when)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except (OSError, AttributeError):
            pass
        try:
            os.waitpid(self.shell_pid, 0)
        except ChildProcessError:
            pass
        self.closing = True
        for reader in self.readers:
            reader.join()  # before the descriptors go: their numbers are reused
        for fd in (self.master, self.slave, self.report):
            os.close(fd)


def describe(modes):
    iflag, oflag, cflag, lflag = modes[:4]
    names = [("ICANON", lflag, termios.ICANON), ("ECHO", lflag, termios.ECHO),
             ("ISIG", lflag, termios.ISIG), ("IEXTEN", lflag, termios.IEXTEN),
             ("ICRNL", iflag, termios.ICRNL), ("IXON", iflag, termios.IXON),
             ("OPOST", oflag, termios.OPOST), ("ONLCR", oflag, termios.ONLCR)]
    flags = " ".join(("" if value & bit else "-") + name for name, value, bit in names)
    cc = modes[6]
    return "[%s VMIN=%r VTIME=%r]" % (flags, cc[termios.VMIN], cc[termios.VTIME])


def start_at_prompt(binary, args, pace="max"):
    """Starts the program and waits for its start prompt, in raw mode."""
    run = Run(binary, args, pace=pace)
    run.wait_for(run.is_raw, 10, "raw mode")
    run.wait_prompt(BEGIN_PROMPT)
    lflag, oflag = run.modes()[3], run.modes()[1]
    check(lflag & termios.ISIG, "raw mode must keep ISIG (Ctrl+C, Ctrl+Z)")
    check(oflag & termios.OPOST and oflag & termios.ONLCR, "raw mode must keep output processing")
    return run


def case_fatal_exit(binary):
    run = Run(binary, ["N:5"])
    try:
        check(run.ending() == ("exited", 26), "N:5 must exit with status 26")
        run.wait_for(lambda: b"Must be at least 9." in run.text(), 5, "the message")
        plain = re.sub(rb"\x1b\[[0-9;]*m", b"", run.text())
        check(b"\r\nNumber of sites is 5.  Must be at least 9.\r\n" in plain,
              "message not as expected: %r" % run.text())
        run.check_given_back("after the fatal exit")
    finally:
        run.close()


def case_typed_ahead_escape(binary):
    run = Run(binary, ["N:240"], typed_ahead=b"\x1b")
    try:
        ending = run.ending()
        check(ending == ("exited", 23), "Escape typed ahead must stop the distances: %s" % (ending,))
        plain = re.sub(rb"\x1b\[[0-9;]*[mK]", b"", run.text())
        check(b"Escape pressed.\r\n" in plain, "message not as expected: %r" % run.text())
        run.check_given_back("after the Escape")
    finally:
        run.close()


def case_normal_end(binary):
    run = start_at_prompt(binary, ["N:9", "L:G"])
    try:
        run.type(b"x")
        run.wait_prompt(DONE_PROMPT)
        check(run.is_raw(), "raw mode lost during the run")
        run.type(b"y")
        check(run.ending() == ("exited", 0), "a normal end must exit with status 0")
        run.check_given_back("after the normal end")
    finally:
        run.close()


def ended_by_signal(binary, deliver, signal_number):
    run = start_at_prompt(binary, ["N:9"])
    try:
        deliver(run)
        ending = run.ending()
        check(ending == ("killed", signal_number),
              "expected to be killed by signal %d, got %s" % (signal_number, ending))
        run.check_given_back("after signal %d" % signal_number)
    finally:
        run.close()


def case_ctrl_c(binary):
    ended_by_signal(binary, lambda run: run.type(b"\x03"), signal.SIGINT)


def case_sigterm(binary):
    ended_by_signal(binary, lambda run: os.kill(run.pid, signal.SIGTERM), signal.SIGTERM)


def case_sighup(binary):
    ended_by_signal(binary, lambda run: os.kill(run.pid, signal.SIGHUP), signal.SIGHUP)


def case_ctrl_z(binary):
    run = start_at_prompt(binary, ["N:9"])
    try:
        run.type(b"\x1a")
        check(run.wait_event("stopped", 10) == "stopped %d" % signal.SIGTSTP, "Ctrl+Z must stop it")
        run.check_given_back("while stopped")
        run.screen.feed(b"\x1b[2J")  # as a shell would show its own screen
        os.kill(run.pid, signal.SIGCONT)
        run.wait_event("continued", 10)
        run.wait_for(run.is_raw, 10, "raw mode after SIGCONT")
        run.wait_prompt(BEGIN_PROMPT)  # the screen drawn anew
        run.type(b"\x1b")  # Escape: no search
        run.wait_prompt(DONE_PROMPT)
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0 after the suspend")
        run.check_given_back("after the end")
    finally:
        run.close()


def key_starts_search(binary, key):
    # 240 random sites. The whole search can end within one frame of the terminal,
    # so the stop prompt may never be shown: a search that ran is seen on the closing
    # screen instead, as a decrease of the tour on the panel (row 13), which a skipped
    # search leaves at 0.00%.
    run = start_at_prompt(binary, ["N:240", "L:R"])
    try:
        run.type(key)
        seen = []

        def prompt_changed():
            row = run.screen.row(PROMPT_ROW)
            if STOP_PROMPT in row:
                seen.append(STOP_PROMPT)
            return STOP_PROMPT in row or DONE_PROMPT in row

        run.wait_for(prompt_changed, 15, "the prompt to change after %r" % key)
        if DONE_PROMPT not in run.screen.row(PROMPT_ROW):
            # Stops the search if it is still running. It may have ended meanwhile, and
            # then this Escape is the closing prompt's key: the search was seen running.
            run.type(b"\x1b")
            run.wait_for(lambda: DONE_PROMPT in run.screen.row(PROMPT_ROW) or run.finished(), 40,
                         "the closing prompt after Escape")
            if run.finished():
                check(run.ending() == ("exited", 0), "must end with status 0")
                run.check_given_back("after the end")
                return
        decrease = re.search(r"(\d+\.\d\d)%", run.screen.row(13 + ROW_OFFSET))
        check(seen or (decrease is not None and float(decrease.group(1)) > 0),
              "%r did not start the search: the closing prompt came at once, row 13: %r"
              % (key, run.screen.row(13 + ROW_OFFSET).rstrip()))
        check(not run.finished(), "the program ended before the closing key")
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        run.check_given_back("after the end")
    finally:
        run.close()


def case_function_key(binary):
    key_starts_search(binary, b"\x1bOP")


def case_arrow_key(binary):
    key_starts_search(binary, b"\x1b[A")


# --- the terminal's answers ---

KITTY_QUERY = b"\x1b_Gi=31,"
ATTRIBUTES_QUERY = b"\x1b[c"
KITTY_ANSWER = b"\x1b_Gi=31;OK\x1b\\"
CELL_ANSWER = b"\x1b[6;16;8t"  # cells 8 x 16 pixels
KITTY_IMAGE = b"\x1b_Ga=T,f=24,o=z"
SIXEL_IMAGE = b"\x1bP0;1;0q"


class Scripted:
    """A terminal that answers the program's questions, once all of them have come,
    with a script: bytes, or pauses in seconds, in order."""

    def __init__(self, *script):
        self.script, self.seen = list(script), b""

    def feed(self, data):
        if self.script is None:
            return []
        self.seen += data
        if KITTY_QUERY not in self.seen or ATTRIBUTES_QUERY not in self.seen:
            return []
        script, self.script = self.script, None
        answers = []
        for step in script:
            if isinstance(step, bytes):
                answers.append(step)
            else:  # a pause: the bytes so far are sent first
                for answer in answers:
                    os.write(self.master_fd, answer)
                answers = []
                time.sleep(step)
        return answers


def answered_run(binary, answers, pixels=(0, 0), pace="max"):
    return Run(binary, ["N:30", "L:R"], answers=answers, pixels=pixels, pace=pace)


def drawn_as(run):
    out = run.text()
    graphics = out[out.find(ALTERNATE_ON):]
    if KITTY_IMAGE in graphics:
        return "kitty"
    if SIXEL_IMAGE in graphics:
        return "sixel"
    if "\u28ff".encode()[:2] in graphics:  # the lead bytes of braille
        return "cells"
    return "nothing"


def answered_case(binary, answers, drawn, pixels=(COLS * 8, ROWS * 16), keys=b"\x1b", wait=0):
    """A run with the given answers: it must be drawn as expected, with no search
    started by an answer; the keys (Escape at the start prompt: no search) then end it
    at the closing prompt."""
    run = answered_run(binary, answers, pixels)
    try:
        run.wait_for(lambda: drawn_as(run) != "nothing", 15, "the first screen")
        time.sleep(wait)
        check(drawn_as(run) == drawn, "drawn as %s, not %s" % (drawn_as(run), drawn))
        check(not run.finished(), "an answer was taken as keys: the program ended")
        if drawn == "cells":
            run.wait_prompt(BEGIN_PROMPT)
        run.type(keys)
        if drawn == "cells":
            run.wait_prompt(DONE_PROMPT)
            check("0.00%" in run.screen.row(13 + ROW_OFFSET), "a search ran: %r"
                  % run.screen.row(13 + ROW_OFFSET))
        else:
            time.sleep(0.5)
        check(not run.finished(), "the program ended before the closing key")
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        run.check_given_back("after the end")
    finally:
        run.close()


def case_answers_kitty(binary):
    answered_case(binary, Scripted(KITTY_ANSWER, CELL_ANSWER, b"\x1b[?62;4;22c"), "kitty")


def case_answers_sixel(binary):
    # No cell size said: it comes from the terminal's size in pixels.
    answered_case(binary, Scripted(b"\x1b[?62;4;22c"), "sixel")


def case_answers_none(binary):
    # Nothing answers; and a terminal that takes sixel but whose cells have no pixel
    # size known is drawn in cells too.
    answered_case(binary, Scripted(), "cells")
    answered_case(binary, Scripted(b"\x1b[?62;4c"), "cells", pixels=(0, 0))


def case_answers_late(binary):
    # After the deadline: cells, and the answers (split after their Escape) are
    # swallowed when they come, while the start prompt waits.
    answered_case(binary, Scripted(1.5, b"\x1b", 0.1, b"_Gi=31;OK\x1b\\\x1b", 0.1, b"[?62;4c"),
                  "cells", wait=1.0)


def case_answers_garbled(binary):
    # The graphics answer cut short by the next answer: no kitty, but sixel from the
    # attributes; and an answer that says no.
    answered_case(binary, Scripted(b"\x1b_Gi=31\x1b[?62;4c"), "sixel")
    answered_case(binary, Scripted(b"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?1;2c"), "cells")


def case_answers_typed_keys(binary):
    # Late answers, split, with 'x' and Escape typed between them at the start prompt:
    # 'x' starts the search, Escape stops it, and the closing prompt waits for 'y'. In
    # the other order Escape would decline the search and 'x' end the run at once.
    # (Keys typed while the first screen is drawn are the drawing's to take.)
    # A slow pace keeps the search going until the Escape.
    answers = Scripted(1.5, b"x\x1b_Gi=31;", 0.05, b"OK\x1b\\\x1b", 0.05, b"\x1b[?62;4c")
    run = answered_run(binary, answers, (COLS * 8, ROWS * 16), pace="20")
    try:
        run.wait_prompt(DONE_PROMPT)
        time.sleep(0.5)
        check(not run.finished(), "the typed keys were taken out of order")
        check(drawn_as(run) == "cells", "drawn as %s after a late answer" % drawn_as(run))
        run.type(b"y")
        check(run.ending() == ("exited", 0), "must end with status 0")
        run.check_given_back("after the end")
    finally:
        run.close()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(CASES)
    failed = 0
    for name in names:
        start = time.monotonic()
        try:
            CASES[name](binary)
            print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
        except CaseFailed as failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
