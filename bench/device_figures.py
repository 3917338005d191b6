#!/usr/bin/env python3
"""Whole-process figures of the program through each device: off-screen (standard
input and output pipes, no display named), the terminal (a pseudo-terminal, no
display named) and the window (a display named: an Xvfb of this script's own). The
pseudo-terminal plays three terminals, by what it answers to the program's questions:
a plain VT100 (the screen in braille), kitty (kitty images) and a sixel terminal
(sixel images); it is 100 x 30 cells of 8 x 17 pixels. For the terminals, the bytes
the program writes are counted too.

- start-up: from exec to the first tour on screen, N:240, no key typed: the moment the
  program first blocks waiting for a key at the start prompt (it shows the screen
  just before it waits), seen in /proc/PID/syscall;
- idle: CPU time used while waiting at the start prompt and at the closing prompt, in
  percent of one core, summed over all of the program's threads; and at the closing
  prompt the run's peak resident memory (VmHWM);
- the whole run of N:240 with spaces supplied as fast as it takes them (no prompt
  waits): CPU time and wall time, and their ratios to off-screen;
- the display update: bench binary's BM_display_update (erase, draw, present at once)
  run in-process through each device;
- with --before OLD: exec to exit of `quorvane N:5` (status 26, nothing but the
  command line read), OLD against this build, in turn.

Every run is at QUORVANE_PACE=max, so the whole runs through the three devices make
the same search. Medians of --runs runs (default 15). Nothing is asserted: this prints
figures.

usage: device_figures.py BUILD_DIR [--runs N] [--before OLD_QUORVANE]
"""
import argparse
import fcntl
import json
import os
import pty
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
from terminal_answers import VT100_ATTRIBUTES  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402

WORDS = ["N:240", "L:R"]
ALL_DEVICES = ("off-screen", "terminal", "kitty", "sixel", "window")
DEVICES = ALL_DEVICES  # those chosen with --devices
TERMINALS = ("terminal", "kitty", "sixel")
# What each terminal answers to the program's questions (sent once they have come).
ANSWERS = {"terminal": VT100_ATTRIBUTES, "kitty": b"\x1b_Gi=31;OK\x1b\\\x1b[6;17;8t\x1b[?62;22c",
           "sixel": b"\x1b[?62;4;22c"}
ROWS, COLS, CELL_W, CELL_H = 30, 100, 8, 17
IDLE_SECONDS = 3.0


class Run:
    """One run of a program through a device: keys go in through `send`, the
    terminal's output (if any) is drained and kept."""

    def __init__(self, device, display, argv):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", QUORVANE_PACE="max")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        if device == "window":
            env["DISPLAY"] = display
        self.output = bytearray()
        self.lock = threading.Lock()
        self.answer = ANSWERS.get(device)
        if device in TERMINALS:
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", ROWS, COLS, COLS * CELL_W, ROWS * CELL_H))
            self.input = master
            self.started = time.monotonic()
            self.process = subprocess.Popen(argv, stdin=slave, stdout=slave,
                                            stderr=subprocess.DEVNULL, env=env,
                                            start_new_session=True)
            os.close(slave)
            self.drain = threading.Thread(target=self.drain_master, args=(master,), daemon=True)
            self.drain.start()
        else:
            read_end, self.input = os.pipe()
            self.started = time.monotonic()
            self.process = subprocess.Popen(argv, stdin=read_end, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, env=env)
            os.close(read_end)
        self.pipe = device not in TERMINALS
        self.pid = self.process.pid
        self.rusage = None

    def drain_master(self, master):
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk
            if self.answer is not None and b"\x1b[c" in self.output:
                os.write(master, self.answer)
                self.answer = None

    def send(self, data):
        os.write(self.input, data)

    def unread(self):
        """Bytes written that the program has not read yet (pipes only)."""
        return int.from_bytes(fcntl.ioctl(self.input, termios.FIONREAD, b"\0" * 4), "little")

    def waiting_for_key(self):
        """Blocked in a wait for a key: poll() with a timeout (the start prompt's sleep
        until the clock's next second, the keyboard's slice of 1000 ms, the window's
        event wait). Before the prompts and in a search at full speed the program polls
        only without waiting. A terminal is asked first what it can show: not before it
        answered."""
        if self.answer is not None:
            return False
        try:
            with open(f"/proc/{self.pid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            return False
        return len(fields) > 3 and fields[0] == "7" and fields[3] != "0x0"

    def cpu_seconds(self):
        total = 0
        try:
            for task in os.listdir(f"/proc/{self.pid}/task"):
                with open(f"/proc/{self.pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
        return total / 1e9

    def wait_until_waiting(self, seconds=30):
        deadline = time.monotonic() + seconds
        while not self.waiting_for_key():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the program did not reach a prompt ({self.process.poll()})")
        return time.monotonic()

    def finish(self, timeout=60):
        _, status, self.rusage = os.wait4(self.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(status)
        self.ended = time.monotonic()
        try:
            os.close(self.input)
        except OSError:
            pass
        return self.process.returncode

    def stop(self):
        if self.process.returncode is None:
            self.process.send_signal(signal.SIGTERM)
            self.finish()


def start_up(quorvane, device, display):
    run = Run(device, display, [quorvane, *WORDS])
    shown = run.wait_until_waiting()
    run.stop()
    return (shown - run.started) * 1000


def idle(quorvane, device, display):
    run = Run(device, display, [quorvane, *WORDS])
    figures = {}
    try:
        run.wait_until_waiting()
        time.sleep(0.3)
        before = run.cpu_seconds()
        time.sleep(IDLE_SECONDS)
        figures["start prompt"] = (run.cpu_seconds() - before) / IDLE_SECONDS * 100
        run.send(b" ")
        if run.pipe:
            while run.unread():
                time.sleep(0.001)
        elif device == "terminal":
            deadline = time.monotonic() + 60
            while b"Done!" not in run.output and time.monotonic() < deadline:
                time.sleep(0.01)
        else:
            time.sleep(2)  # no text to read in an image: the search is over by then
        run.wait_until_waiting()
        time.sleep(0.3)
        before = run.cpu_seconds()
        time.sleep(IDLE_SECONDS)
        figures["closing prompt"] = (run.cpu_seconds() - before) / IDLE_SECONDS * 100
        # The whole run is behind it: its peak resident memory (the high-water mark of
        # this program's own address space; the rusage of a child started from here
        # would count this script's memory from before the exec).
        with open(f"/proc/{run.pid}/status") as f:
            figures["peak MB"] = next(int(line.split()[1]) for line in f
                                      if line.startswith("VmHWM:")) / 1024
        run.send(b" ")
        run.finish()
    finally:
        run.stop()
    return figures


def whole_run_figures(quorvane, device, display):
    run = Run(device, display, [quorvane, *WORDS])
    spaces = b" " * 4096

    # Blocking writes, as fast as the program reads; they fail once it has ended. A
    # terminal answers the program's questions first (keys typed before the answer
    # would fill the queue ahead of it, and the answer would come too late).
    def feed():
        while run.answer is not None:
            time.sleep(0.0005)
        while True:
            try:
                run.send(spaces)
            except OSError:
                return

    threading.Thread(target=feed, daemon=True).start()
    status = run.finish()
    usage = run.rusage
    return {"status": status, "cpu": usage.ru_utime + usage.ru_stime,
            "wall": run.ended - run.started}


def exec_to_exit(program):
    started = time.monotonic()
    pid = os.posix_spawn(program, [program, "N:5"], dict(os.environ, DISPLAY="",
                                                         WAYLAND_DISPLAY=""),
                         file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    return (os.waitstatus_to_exitcode(status), (time.monotonic() - started) * 1000,
            (usage.ru_utime + usage.ru_stime) * 1000)


def display_update(bench, device, display):
    out = tempfile.NamedTemporaryFile(suffix=".json", delete=False)
    out.close()
    argv = [bench, "--benchmark_filter=^BM_display_update$", f"--benchmark_out={out.name}",
            "--benchmark_out_format=json", "--benchmark_repetitions=5"]
    run = Run(device, display, argv)
    run.finish(timeout=300)
    with open(out.name) as f:
        results = json.load(f)["benchmarks"]
    os.unlink(out.name)
    median = next(r for r in results if r.get("aggregate_name") == "median")
    # Bytes written per update: all of them, over every iteration of every repetition
    # (the first screens of the repetitions are counted in; they are few).
    iterations = sum(r["iterations"] for r in results if r.get("run_type") == "iteration")
    return (median["real_time"], median["cpu_time"], median.get("label", ""),
            len(run.output) / iterations)


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--before")
    parser.add_argument("--devices", nargs="+", choices=ALL_DEVICES, default=ALL_DEVICES)
    args = parser.parse_args()
    global DEVICES
    DEVICES = tuple(d for d in ALL_DEVICES if d in args.devices or d == "off-screen")
    # Stopped from outside, the X server and the runs are still cleaned up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    quorvane = os.path.abspath(os.path.join(args.build, "quorvane"))
    bench = os.path.abspath(os.path.join(args.build, "quorvane_bench"))
    server, display = start_xvfb()
    try:
        print(f"machine: {os.cpu_count()} cores, {os.uname().release}")
        print("\nstart-up, exec to the first tour on screen (N:240), median of "
              f"{args.runs}, ms:")
        for device in DEVICES:
            times = [start_up(quorvane, device, display) for _ in range(args.runs)]
            print(f"  {device:10}  {median(times):7.1f}   (min {min(times):.1f}, "
                  f"max {max(times):.1f})")

        print(f"\nidle, CPU over {IDLE_SECONDS:.0f} s, % of one core:")
        for device in DEVICES:
            figures = idle(quorvane, device, display)
            print(f"  {device:10}  start prompt {figures['start prompt']:.3f}   "
                  f"closing prompt {figures['closing prompt']:.3f}   (peak resident memory "
                  f"of the run: {figures['peak MB']:.1f} MB)")

        print(f"\nwhole run N:240, median of {args.runs}:")
        runs = {device: [whole_run_figures(quorvane, device, display)
                         for _ in range(args.runs)] for device in DEVICES}
        base_cpu = median([r["cpu"] for r in runs["off-screen"]])
        base_wall = median([r["wall"] for r in runs["off-screen"]])
        for device in DEVICES:
            cpu = median([r["cpu"] for r in runs[device]])
            wall = median([r["wall"] for r in runs[device]])
            statuses = sorted({r["status"] for r in runs[device]})
            print(f"  {device:10}  cpu {cpu * 1000:7.1f} ms (x{cpu / base_cpu:.2f})   wall "
                  f"{wall * 1000:7.1f} ms (x{wall / base_wall:.2f})   "
                  f"status {statuses}")

        print("\none display update (erase, draw, present at once), median of 5, us:")
        for device in DEVICES:
            real, cpu, label, written = display_update(bench, device, display)
            print(f"  {device:10}  wall {real:8.1f}   cpu of the program's thread {cpu:8.1f}"
                  f"   (device: {label})" +
                  (f"   {written:.0f} bytes an update" if device in TERMINALS else ""))

        if args.before:
            before = os.path.abspath(args.before)
            print(f"\nexec to exit of `quorvane N:5`, in turn, median of {4 * args.runs + 1}:")
            pairs = [(exec_to_exit(before), exec_to_exit(quorvane))
                     for _ in range(4 * args.runs + 1)]
            for name, index in (("before", 0), ("after", 1)):
                statuses = sorted({p[index][0] for p in pairs})
                print(f"  {name:7} wall {median([p[index][1] for p in pairs]):6.2f} ms   "
                      f"cpu {median([p[index][2] for p in pairs]):6.2f} ms   status {statuses}")
            ratio = median([p[1][1] / p[0][1] for p in pairs])
            print(f"  after / before, wall, pair by pair: {ratio:.3f}")
    finally:
        stop_xvfb(server)
    return 0


if __name__ == "__main__":
    sys.exit(main())
