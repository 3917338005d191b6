"""Standard input and output as the program may be given them: closed, at its end,
random bytes; closed, a pipe with no reader, /dev/full."""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    check, FAKETIME, run_plain)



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
