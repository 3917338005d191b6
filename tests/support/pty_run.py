"""The program under a real pseudo-terminal of ROWS x COLS, as the foreground job of a
small job-control shell, with DISPLAY and WAYLAND_DISPLAY unset so graphics mode is
drawn in the terminal. Keys are typed on the master side; the screen is followed by a
small terminal emulator, enough to read the prompts on row 24; the terminal answers
what the program asks as a VT100 does, unless a run is given other answers. Or the
program typed into a real interactive bash (BashSession), for job control."""

import fcntl
import os
import re
import select
import signal
import struct
import termios
import threading
import time

from harness import TestFailure, check
from job_shell import end_job, shell
from terminal_answers import Vt100Answers, screen_origin
from terminal_screen import Screen

ROWS, COLS = 30, 100
# The screen is centred in the terminal: its rows are this many rows down.
ROW_OFFSET = screen_origin(ROWS, COLS)[0]
BEGIN_PROMPT = "Press a key to begin ..."
STOP_PROMPT = "Press Escape to stop."
DONE_PROMPT = "Done!  Press a key to clear the screen ..."
PROMPT_ROW = 24 + ROW_OFFSET
ALTERNATE_ON = b"\x1b[?1049h"
ALTERNATE_OFF = b"\x1b[?1049l"


def take_output(session, data):
    """What the program wrote to a session's terminal: kept, answered as the terminal
    answers (one answer or a list of them), and shown on its screen."""
    with session.lock:
        session.output += data
    answers = session.answers.feed(data)
    for answer in answers if isinstance(answers, list) else [answers]:
        if answer:
            os.write(session.master, answer)
    session.screen.feed(data)


class Run:
    """One run of the program under its own pseudo-terminal; pace None leaves
    QUORVANE_PACE unset; environment adds to or overrides the variables (None removes
    one); shown is what the terminal shows before the start (the shell's lines);
    alternate_screen False: a terminal without one. The answers are fed what the program writes and give the
    bytes to type back (or a list of them); they may write on answers.master_fd
    themselves."""

    def __init__(self, binary, args, typed_ahead=b"", pace="max", answers=None, pixels=(0, 0),
                 environment=None, shown=b"", alternate_screen=True):
        self.screen = Screen(ROWS, COLS, alternate_screen)
        self.screen.feed(shown)  # what the terminal showed before
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, *pixels))
        self.original = termios.tcgetattr(self.slave)
        os.write(self.master, typed_ahead)  # waits in the terminal until the program reads
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR",
                            "QUORVANE_CELLS", "TMUX", "QUORVANE_PACE")}
        env.update(TERM="xterm-256color", LANG="C.UTF-8")
        if pace is not None:
            env["QUORVANE_PACE"] = pace
        env.update(environment or {})
        env = {k: v for k, v in env.items() if v is not None}
        report_r, report_w = os.pipe()
        self.shell_pid = os.fork()
        if self.shell_pid == 0:
            os.close(report_r)
            os.close(self.master)
            shell([binary] + args, env, None, self.slave, (self.slave,) * 3, report_w)
        os.close(report_w)
        self.report = report_r
        self.output = bytearray()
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
            take_output(self, data)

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
        raise TestFailure("timed out waiting for %s; row %d: %r; events: %s"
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

    def unread_input(self, seconds=0.05):
        """What the terminal holds for its next reader (the shell, after the program):
        bytes typed or answered that nobody took. The line discipline is put into
        character mode for the look, since a line mode shows nothing of a line not ended."""
        modes = termios.tcgetattr(self.slave)
        look = [list(part) if isinstance(part, list) else part for part in modes]
        look[3] &= ~(termios.ICANON | termios.ECHO)
        look[6][termios.VMIN], look[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, look)
        data = b""
        try:
            while select.select([self.slave], [], [], seconds)[0]:
                chunk = os.read(self.slave, 4096)
                if not chunk:
                    break
                data += chunk
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        return data

    def close(self):
        end_job(getattr(self, "pid", None), self.shell_pid)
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


class BashSession:
    """A real interactive bash on a pseudo-terminal of ROWS x COLS, typed into as a
    user types, for what job control (Ctrl+Z, bg, fg, kill %1) does to the screen.
    Without line editing, bash writes no escape sequence of its own: every one in the
    output is the program's. DISPLAY and WAYLAND_DISPLAY unset; the terminal answers
    as a VT100."""

    PROMPT = "$ "

    def __init__(self):
        self.screen = Screen(ROWS, COLS)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR",
                            "QUORVANE_CELLS", "TMUX", "STY", "QUORVANE_PACE", "PROMPT_COMMAND")}
        env.update(TERM="xterm-256color", LANG="C.UTF-8", PS1=self.PROMPT)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in range(3):
                    os.dup2(slave, fd)
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "--noediting", "-i"], env)
            finally:
                os._exit(127)
        os.close(slave)
        self.output = bytearray()
        self.answers = Vt100Answers()
        self.lock = threading.Lock()
        self.jobs = []  # the programs' pids, killed at the end whatever became of them
        self.reader = threading.Thread(target=self.read_output, daemon=True)
        self.reader.start()
        self.wait_text(self.PROMPT, 0, 10)

    def read_output(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            take_output(self, data)

    def mark(self):
        """Where the output stands now, for since()."""
        with self.lock:
            return len(self.output)

    def since(self, mark):
        with self.lock:
            return bytes(self.output[mark:])

    def type(self, data):
        os.write(self.master, data)

    def command(self, line, wait_prompt=True):
        """Types a command line; returns the mark before it. wait_prompt: waits for the
        next prompt (the command has ended, or stopped)."""
        mark = self.mark()
        self.type(line.encode() + b"\r")
        if wait_prompt:
            self.wait_text("\n" + self.PROMPT, mark)
        return mark

    def wait_for(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.02)
        raise TestFailure("timed out waiting for %s; the screen:\n%s"
                          % (what, "\n".join(self.screen.row(r).rstrip() for r in range(ROWS))))

    def wait_text(self, text, mark, timeout=15):
        """Waits for the text in the output after the mark; returns that output."""
        self.wait_for(lambda: text.encode() in self.since(mark), timeout, repr(text))
        return self.since(mark)

    def job_pid(self):
        """The pid of the last job, as bash says it (jobs -p)."""
        out = self.since(self.command("echo job=$(jobs -p %+)"))
        pid = int(re.search(rb"job=(\d+)", out).group(1))
        self.jobs.append(pid)
        return pid

    def close(self):
        for pid in self.jobs:
            for number in (signal.SIGKILL, signal.SIGCONT):
                try:
                    os.killpg(pid, number)
                except OSError:
                    pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)
        self.reader.join(5)
