"""Recordings (QUORVANE_RECORD) into a FIFO, read or not, a symlink, a directory, a
missing folder, and a file whose writer is killed."""
import fcntl
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    CaseFailed, check, ending_of, F_SETPIPE_SZ, plain_env, reach, Run, SPACES)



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
