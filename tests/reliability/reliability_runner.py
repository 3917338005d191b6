"""The shared runner of the reliability cases (run_reliability.py and the families
beside it): the terminal's geometry and the prompts, the moments and the faults, an X
server of our own, one run of the fault runner or of the program under its shell
(Run), and plain runs with standard input and output as given (run_plain)."""
import fcntl
import os
import re
import resource
import select
import shutil
import socket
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
from xdisplay import X11  # noqa: E402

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


F_SETPIPE_SZ = 1031  # fcntl's, Linux
MODULE = "quorvane-window.so"
NOBODY_DISPLAY = ":65431"  # named, served by no one: the module is never reached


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


# --- driving a run ------------------------------------------------------------------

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


# Enough that the start prompt has one whatever the distances' polls take; at the end
# of input the closing prompt ends.
SPACES = b" " * 200
