#!/usr/bin/env python3
"""Command-line tests of the built program: exact standard-output bytes and exit
statuses, run as a user runs it with standard input and output on pipes."""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

BINARY = os.path.abspath(sys.argv[1])
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
ESC = b"\x1b"


def too_few(n):
    return b"\nNumber of sites is %d.  Must be at least 9.\n" % n


def too_many(n):
    return b"\nNumber of sites is %d.  Must be no more than 240.\n" % n


def progress(n):
    return b"\nNow calculating %s elements in %dx%d distance matrix ..." % (f"{n * n:,}".encode(), n, n)


ESCAPED = b"Escape pressed.\n"
LAYOUT_X = b"\n'X' is not a permitted layout.\n"
TOO_MANY_WORDS = b"\nToo many parameters on command line.\n"

# (name, words, standard input, expected status, expected standard output)
CASES = [
    ("too few sites", ["N:5"], b"", 26, too_few(5)),
    ("bare L: gives a NUL between the quotes", ["L:"], b"", 21, b"\n'\x00' is not a permitted layout.\n"),
    ("layout tested before the count", ["N:5", "L:X"], b"", 21, LAYOUT_X),
    ("negative count wraps to a large one", ["N:-5"], b"", 27, too_many(-5)),
    ("negative count on a grid", ["N:-5", "L:G"], b"", 27, too_many(-511)),
    ("grid lowers the count before the check", ["N:8", "L:G"], b"", 26, too_few(4)),
    ("random keeps the count", ["N:8"], b"", 26, too_few(8)),
    ("15 x 15 grid is the largest", ["N:256", "L:G"], b"", 27, too_many(256)),
    ("241 random sites", ["N:241"], b"", 27, too_many(241)),
    ("bare N: is zero", ["N:"], b"", 26, too_few(0)),
    ("N:abc is zero", ["N:abc"], b"", 26, too_few(0)),
    ("digits up to the first non-digit", ["N:300abc"], b"", 27, too_many(300)),
    ("plus sign", ["N:+300"], b"", 27, too_many(300)),
    ("leading blanks and tabs", ["N: \t300"], b"", 27, too_many(300)),
    ("count modulo 65536", [f"N:{65536 + 241}"], b"", 27, too_many(241)),
    ("lower case words", ["n:300", "l:g"], b"", 27, too_many(289)),
    ("last word wins", ["N:300", "N:5"], b"", 26, too_few(5)),
    ("L:grid is a grid", ["N:5", "L:grid"], b"", 26, too_few(4)),
    ("L:Random is random", ["N:5", "L:Random"], b"", 26, too_few(5)),
    ("L:X even with a good count", ["L:X"], b"", 21, LAYOUT_X),
    ("nine words are accepted", ["A", "B", "C", "D", "E", "F", "G", "H", "N:5"], b"", 26, too_few(5)),
    ("ten words are too many", ["N:50"] * 10, b"", 11, TOO_MANY_WORDS),
    ("ten words before any other check", ["L:X"] * 10, b"", 11, TOO_MANY_WORDS),
    # An Escape typed ahead ends the build of the distances: the run went on that far.
    ("Escape during the build", ["N:50"], ESC, 23, ESCAPED),
    ("count with trailing letters accepted", ["N:120abc"], ESC, 23, ESCAPED),
    ("count with plus accepted", ["N:+50"], ESC, 23, ESCAPED),
    ("65617 is 81", ["N:65617"], ESC, 23, ESCAPED),
    ("an ignored word runs with the defaults", ["X"], ESC, 23, ESCAPED),
    ("200 sites: no progress line", ["N:200"], ESC, 23, ESCAPED),
    ("201 sites: progress line", ["N:201"], ESC, 23, progress(201) + b"\n" + ESCAPED),
    ("240 sites: progress line", ["N:240"], ESC, 23, progress(240) + b"\n" + ESCAPED),
    ("250 on a grid is 225", ["N:250", "L:G"], ESC, 23, progress(225) + b"\n" + ESCAPED),
    ("other keys do not stop the build", ["N:240"], b"ab" + ESC, 23, progress(240) + b"\n" + ESCAPED),
]

# Argument vectors built on purpose: (name, program path, words, standard input,
# status, what standard output must hold). The path is what the program is told it
# was started as; its base name is what the usage screen quotes.
LONG_DIGITS = "0" * 99_996 + "50"  # 100,000 characters: N: reads it as 50
BUILT_CASES = [
    ("empty program path", "", [], b"", 0, b'Use: " N:num_sites L:layout"  \n'),
    ("path of 4,096 characters", "//" + "d/" * 2043 + "quorvane", [], b"", 0,
     b'Use: "QUORVANE N:num_sites L:layout"  \n'),
    ("base name of more than 15 characters is cut to 15", "/x/a_very_long_program_name.exe", [], b"", 0,
     b'Use: "A_VERY_LONG_PRO N:num_sites L:layout"  \n'),
    ("empty program path with a word", "", ["N:5"], b"", 26, too_few(5)),
    ("nine words of 100,000 characters", "quorvane", ["x" * 100_000] * 8 + ["N:" + LONG_DIGITS], ESC, 23, ESCAPED),
    ("ten words of 100,000 characters", "quorvane", ["N:" + LONG_DIGITS] * 10, b"", 11, TOO_MANY_WORDS),
    ("a word of bytes that are not text", "quorvane", ["\udcff\udcfe:\udc80", "N:5"], b"", 26, too_few(5)),
]

# Files of sites (QUORVANE_SITES): (name, what the file is, words, standard input,
# status, standard output, standard error). A fault is one line on standard error naming
# the file (here "sites"), the line and the fault; nothing is shown. The file is the
# text given, or "missing", "directory", "fifo" (a FIFO nobody writes to), "endless"
# (/dev/zero).
GOOD_SITES = b"NAME : t\nTYPE : TSP\nDIMENSION : 9\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n" + b"".join(
    b"%d %d %d\n" % (i + 1, i % 3 * 10, i // 3 * 10) for i in range(9)) + b"EOF\n"
SITE_FILE_CASES = [
    ("a good file, Escape during the build", GOOD_SITES, ["N:5"], ESC, 23, ESCAPED, b""),
    ("a bad word is reported first", b"", ["L:X"], b"", 21, LAYOUT_X, b""),
    ("too many words first", b"", ["N:50"] * 10, b"", 11, TOO_MANY_WORDS, b""),
    ("missing file", "missing", ["N:50"], b"", 21, b"", b"quorvane: %s: No such file or directory\n"),
    ("a directory", "directory", ["x"], b"", 21, b"", b"quorvane: %s: Is a directory\n"),
    ("a FIFO nobody writes", "fifo", ["x"], b"", 26, b"", b"quorvane: %s: only 0 sites; there must be at least 9\n"),
    ("an endless stream", "endless", ["x"], b"", 21, b"", b"quorvane: %s: longer than 4 MB: not a file of sites\n"),
    ("GEO", GOOD_SITES.replace(b"EUC_2D", b"GEO"), ["x"], b"", 21, b"",
     b"quorvane: %s, line 4: EDGE_WEIGHT_TYPE GEO is not taken: only EUC_2D, CEIL_2D or ATT\n"),
    ("a count above 240", b"1 1\n2 2\n" * 121, ["x"], b"", 27, b"", b"quorvane: %s, line 241: more than 240 sites\n"),
    ("no spread", b"3 1\n" * 5 + b"3 2\n" * 5, ["x"], b"", 11, b"",
     b"quorvane: %s, line 10: the sites have no spread in x: not distinct, or on a line\n"),
]

# QUORVANE_TOUR (a whole run, the search started by a key): (name, what the name is,
# standard error). The name is "run.tour" in a fresh folder as "file", "directory",
# "missing folder", "fifo" (nobody reads it), "full" (/dev/full) or "symlink" (to a
# file in another folder, replaced, the link kept).
TOUR_FILE_CASES = [
    ("tour file and its sites", "file", b""),
    ("tour into a directory", "directory", b"quorvane: tour not saved as %s: Is a directory\n"),
    ("tour into a missing folder", "missing folder", b"quorvane: tour not saved as %s: No such file or directory\n"),
    ("tour into a FIFO nobody reads", "fifo", b"quorvane: tour not saved as %s: No such device or address\n"),
    ("tour onto a full disk", "full", b"quorvane: tour not saved as %s: No space left on device\n"),
    ("tour through a symlink", "symlink", b""),
]

USAGE_LINES = [
    b'Use: "QUORVANE N:num_sites L:layout"  ',
    b'The number of sites ("num_sites") must be in the range 9 through 240.',
    b"There are two types of layout available:",
    b'"L:G" produces a rectangular grid. "L:R" produces a random layout.',
    b"Default values are N:81 and L:R",
    b'For example, to specify 120 locations situated randomly use "QUORVANE N:120".',
    b'To specify 169 locations on an 13x13 grid use "QUORVANE N:169 L:G".',
]


def run(words, stdin_bytes=b"", shell_input=None, timeout=120, argv0=None):
    if shell_input is not None:
        # A key typed after a delay: the producer writes into the program's pipe later.
        command = f"({shell_input}) | {BINARY} " + " ".join(words)
        p = subprocess.run(["bash", "-c", command], capture_output=True, env=ENV, timeout=timeout)
    else:
        # Keys typed ahead: all of them are there before the program starts.
        with tempfile.TemporaryFile() as keys:
            keys.write(stdin_bytes)
            keys.seek(0)
            argv = [BINARY if argv0 is None else argv0] + words
            # A cwd makes subprocess fork and exec rather than posix_spawn, which
            # Python 3.13 refuses an empty program name (ValueError) that exec takes.
            p = subprocess.run(argv, executable=BINARY, stdin=keys, capture_output=True, env=ENV,
                               timeout=timeout, cwd=os.getcwd())
    return p.returncode, p.stdout


def check_case(case):
    name, words, stdin_bytes, status, expected = case
    code, out = run(words, stdin_bytes)
    problems = []
    if code != status:
        problems.append(f"status {code}, expected {status}")
    if out != expected:
        problems.append(f"output {out!r}, expected {expected!r}")
    return name, problems


def check_built_case(case):
    name, argv0, words, stdin_bytes, status, wanted = case
    code, out = run(words, stdin_bytes, argv0=argv0)
    problems = []
    if code != status:
        problems.append(f"status {code}, expected {status}")
    if wanted not in out:
        problems.append(f"output {out[:200]!r} does not hold {wanted!r}")
    return name, problems


def check_site_file_case(case):
    name, content, words, stdin_bytes, status, expected_out, expected_err = case
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sites")
        if content == "directory":
            os.mkdir(path)
        elif content == "fifo":
            os.mkfifo(path)
        elif content == "endless":
            path = "/dev/zero"
        elif content != "missing":
            with open(path, "wb") as f:
                f.write(content)
        with tempfile.TemporaryFile() as keys:
            keys.write(stdin_bytes)
            keys.seek(0)
            p = subprocess.run([BINARY] + words, stdin=keys, capture_output=True,
                               env=dict(ENV, QUORVANE_SITES=path), timeout=120)
    problems = []
    if p.returncode != status:
        problems.append(f"status {p.returncode}, expected {status}")
    if p.stdout != expected_out:
        problems.append(f"output {p.stdout!r}, expected {expected_out!r}")
    want_err = expected_err.replace(b"%s", path.encode()) if expected_err else b""
    if p.stderr != want_err:
        problems.append(f"standard error {p.stderr!r}, expected {want_err!r}")
    return name, problems


def check_tour_file_case(case):
    name, kind, expected_err = case
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.tour")
        target = os.path.join(folder, "elsewhere", "kept.tour")
        if kind == "directory":
            os.mkdir(path)
        elif kind == "missing folder":
            path = os.path.join(folder, "nope", "run.tour")
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "full":
            path = "/dev/full"
        elif kind == "symlink":
            os.mkdir(os.path.dirname(target))
            with open(target, "w") as f:
                f.write("old")
            os.symlink(target, path)
        command = f"(sleep 0.5; printf ' ') | {BINARY} N:30"
        p = subprocess.run(["bash", "-c", command], capture_output=True, timeout=120,
                           env=dict(ENV, QUORVANE_TOUR=path, QUORVANE_SEED="4242"))
        problems = [] if p.returncode == 0 else [f"status {p.returncode}"]
        want_err = expected_err.replace(b"%s", path.encode())
        if p.stderr != want_err:
            problems.append(f"standard error {p.stderr!r}, expected {want_err!r}")
        if kind in ("file", "symlink"):
            written = target if kind == "symlink" else path
            tour = open(written, "rb").read() if os.path.isfile(written) else b""
            if not tour.startswith(b"NAME : ") or not tour.endswith(b"-1\nEOF\n"):
                problems.append(f"tour file {tour[:60]!r}")
            if kind == "symlink" and not os.path.islink(path):
                problems.append("the link was replaced")
            # The sites are named like the tour's name as given, the link's.
            if not os.path.isfile(path[:-len(".tour")] + ".tsp"):
                problems.append(f"no sites beside the tour ({os.listdir(folder)})")
        leftovers = [n for n in os.listdir(folder) if n not in ("run.tour", "run.tsp", "elsewhere")]
        if leftovers:
            problems.append(f"left beside: {leftovers}")
    return name, problems


def check_usage():
    code, out = run([])
    problems = []
    if code != 0:
        problems.append(f"status {code}")
    if b"\x1b" in out:
        problems.append("escape bytes on a pipe")
    lines = out.split(b"\n")
    if not lines[0].strip() == b"Quorvane, Version 3.10" or not lines[0].startswith(b" " * 29):
        problems.append(f"title line {lines[0]!r}")
    if lines[1] != b"" or not lines[2].startswith(b"This is the demonstration version"):
        problems.append(f"rows 1 and 2: {lines[1:3]!r}")
    for wanted in USAGE_LINES:
        if wanted not in lines:
            problems.append(f"missing line {wanted!r}")
    if any(len(line) > 78 for line in lines):
        problems.append("a line longer than 78 columns")
    return "usage screen on a pipe", problems


def check_whole_run(name, words, shell_input, timeout=120):
    def check():
        code, out = run(words, shell_input=shell_input, timeout=timeout)
        problems = [] if code == 0 else [f"status {code}"]
        if out not in (b"", b"\n"):
            problems.append(f"graphics mode wrote to the pipe: {out[:80]!r}")
        return name, problems

    return check


def main():
    checks = [lambda c=c: check_case(c) for c in CASES]
    checks += [lambda c=c: check_built_case(c) for c in BUILT_CASES]
    checks += [lambda c=c: check_site_file_case(c) for c in SITE_FILE_CASES]
    checks += [lambda c=c: check_tour_file_case(c) for c in TOUR_FILE_CASES]
    checks.append(check_usage)
    checks.append(check_whole_run("whole search on a grid", ["N:100", "L:G"], "sleep 1; printf ' '"))
    checks.append(check_whole_run("Escape at the start prompt", ["N:50"], "sleep 1; printf '\\033'"))
    checks.append(check_whole_run("no keys at all: timeout, search, end of input", ["N:50"], "true"))
    failed = 0
    with ThreadPoolExecutor(max_workers=max(4, os.cpu_count() or 4)) as pool:
        for name, problems in pool.map(lambda f: f(), checks):
            if problems:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(problems))
            else:
                print(f"ok   {name}")
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
