#!/usr/bin/env python3
"""Graphics mode drawn in a real terminal, with no window to be had.

Runs the built program in a tmux pane (its own server socket, 100 x 30 cells, no
DISPLAY) from an interactive shell with job control, as a user would, and reads the
pane back: the panel and the prompts as text in their columns, the tour as patterns
of dots in its colours, the request to enlarge a small terminal and the picture again
once it is large enough, the main screen while the program is suspended with Ctrl+Z
(and nothing drawn after bg) and the picture again after fg, and at the end the main
screen back, the cursor shown and the terminal's modes as they were. GNU screen, with
its defaults, in a pane: the picture on black in every cell, no title, and the screen
cleared (the user's lines in screen's scrollback) after a normal end and Ctrl+C. A last run under a bare pseudo-terminal reads
the bytes the program writes: the screen is drawn once and then only what changes.
The usage screen's title is yellow on black, its text in the terminal's own colours.

Usage: run_termgfx_test.py PATH_TO_QUORVANE
"""

import fcntl
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal_answers import Vt100Answers, screen_origin  # noqa: E402

WIDTH, HEIGHT = 100, 30
# The screen's 80 x 25 cells are centred in the pane: its top-left cell.
R0, C0 = screen_origin(HEIGHT, WIDTH)
BEGIN_PROMPT = "Press a key to begin ..."
DONE_PROMPT = "Done!  Press a key to clear the screen ..."
PATTERN_ASCII = set("'.:|-_/\\+#")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


class Tmux:
    def __init__(self):
        self.socket = "quorvane-termgfx-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("TMUX", "DISPLAY", "WAYLAND_DISPLAY")}
        self.env["LANG"] = "C.UTF-8"

    def __call__(self, *args, check_status=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, env=self.env, timeout=20)
        if check_status and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def kill(self):
        socket_path = self("display-message", "-p", "#{socket_path}", check_status=False).strip()
        self("kill-server", check_status=False)
        if socket_path:
            try:
                os.unlink(socket_path)
            except OSError:
                pass


SHELL = "env -u DISPLAY -u WAYLAND_DISPLAY PS1='$ ' bash --norc --noprofile -i"


class Pane:
    """One session of the tmux server: an interactive shell in a pane (or what the
    command runs)."""

    def __init__(self, tmux, name, command=SHELL):
        self.tmux, self.name = tmux, name
        tmux("new-session", "-d", "-s", name, "-x", str(WIDTH), "-y", str(HEIGHT), command)

    def lines(self):
        text = self.tmux("capture-pane", "-p", "-t", self.name)
        height = int(self.option("window_height") or HEIGHT)
        width = int(self.option("window_width") or WIDTH)
        rows = text.split("\n")[:height]
        rows += [""] * (height - len(rows))
        return [row.ljust(width) for row in rows]

    def coloured_cells(self):
        """The pane as rows of (character, foreground) cells; foreground None is the
        terminal's own, an int 0-15 an ANSI colour, a tuple an RGB colour."""
        text = self.tmux("capture-pane", "-p", "-e", "-t", self.name)
        # tmux writes only the changes of attributes, from cell to cell and from one
        # line to the next.
        return [[(ch, fg) for ch, fg, _ in row] for row in self.attributed_cells()]

    def attributed_cells(self):
        """The pane as rows of (character, foreground, background) cells, colours as
        coloured_cells gives them; every cell, trailing blanks too."""
        text = self.tmux("capture-pane", "-p", "-e", "-N", "-t", self.name)
        rows, colours = [], (None, None)
        for line in text.split("\n")[:HEIGHT]:
            cells, i = [], 0
            while i < len(line):
                match = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
                if match:
                    colours = apply_sgr(colours, match.group(1))
                    i += match.end()
                elif line[i] == "\x1b":
                    end = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|.)", line[i:])
                    i += end.end() if end else 1
                else:
                    cells.append((line[i],) + colours)
                    i += 1
            rows.append(cells + [(" ",) + colours] * (WIDTH - len(cells)))
        return rows

    def option(self, name):
        return self.tmux("display-message", "-p", "-t", self.name, "#{%s}" % name).strip()

    def keys(self, *keys):
        self.tmux("send-keys", "-t", self.name, *keys)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", self.name, "-x", str(width), "-y", str(height))

    def wait_for(self, predicate, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        check(False, "timed out waiting for " + what + "; the pane shows:\n" +
              "\n".join(row.rstrip() for row in self.lines()))
        return False

    def wait_for_prompt(self, prompt, name):
        """Waits for a prompt centred on the screen's row 24."""
        column = (80 - len(prompt)) // 2
        return self.wait_for(lambda: text_at(self.lines(), 24, column, prompt),
                             "%s: %r on row 24 from column %d" % (name, prompt, column))


def apply_sgr(colours, parameters):
    """The (foreground, background) after an SGR sequence's parameters."""
    fg, bg = colours
    codes = [int(p) if p else 0 for p in re.split("[;:]", parameters)] if parameters else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            fg = bg = None
        elif code == 39:
            fg = None
        elif code == 49:
            bg = None
        elif 30 <= code <= 37:
            fg = code - 30
        elif 90 <= code <= 97:
            fg = code - 90 + 8
        elif 40 <= code <= 47:
            bg = code - 40
        elif code in (38, 48) and i + 1 < len(codes):
            if codes[i + 1] == 5 and i + 2 < len(codes):
                value = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                value = tuple(codes[i + 2:i + 5])
                i += 4
            else:
                value = None
            if code == 38:
                fg = value
            else:
                bg = value
        i += 1
    return fg, bg


def is_braille(ch):
    return "\u2801" <= ch <= "\u28ff"


def window_cells(cells):
    """The cells of the tour's window: columns 0 to 48 of rows 0 to 22 of the screen."""
    return [cells[R0 + r][C0 + c] for r in range(23) for c in range(49)]


def text_at(lines, row, column, text):
    """Whether the text stands at the screen's row and column."""
    return lines[R0 + row][C0 + column:C0 + column + len(text)] == text


def text_at_cell(lines, row, column, text):
    """Whether the text stands at the terminal's row and column."""
    return row < len(lines) and lines[row][column:column + len(text)] == text


def right_aligned(lines, row):
    """The value that ends in column 78 of a panel row of the screen."""
    line = lines[R0 + row][C0:C0 + 80]
    return line[67:79].strip(), line[79] == " " and line[78] != " "


def start_run(pane, workdir, program, environment, words):
    """Starts the program from the pane's shell; TERM None in the environment keeps the
    pane's own."""
    script = os.path.join(workdir, pane.name + ".sh")
    status = os.path.join(workdir, pane.name + ".status")
    environment = {"TERM": "xterm-256color", **environment}
    with open(script, "w") as f:
        f.write("stty -g > %s.before\n" % shlex.quote(status))
        f.write("env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM -u NO_COLOR -u LC_ALL -u LC_CTYPE "
                "-u QUORVANE_CELLS QUORVANE_PACE=max %s %s %s\n"
                % (" ".join(shlex.quote(k + "=" + v) for k, v in environment.items()
                            if v is not None), shlex.quote(program), " ".join(words)))
        f.write("echo $? > %s.tmp\n" % shlex.quote(status))
        f.write("stty -g > %s.after\n" % shlex.quote(status))
        f.write("mv %s.tmp %s\n" % (shlex.quote(status), shlex.quote(status)))
    pane.wait_for(lambda: "$" in "".join(pane.lines()), "the shell's prompt", timeout=10)
    pane.title_before = pane.option("pane_title")
    pane.script = shlex.quote(script)
    pane.keys("sh " + shlex.quote(script), "Enter")
    return status


def finish_run(pane, status, name):
    if not pane.wait_for(lambda: os.path.exists(status), name + ": the program's end"):
        return
    with open(status) as f:
        check(f.read().strip() == "0", name + ": exit status 0")
    with open(status + ".before") as f1, open(status + ".after") as f2:
        before, after = f1.read(), f2.read()
    check(before == after, name + ": terminal modes unchanged (%r, then %r)" % (before, after))
    check(pane.option("alternate_on") == "0", name + ": the alternate screen is left")
    check(pane.option("cursor_flag") == "1", name + ": the cursor is shown")
    check(pane.option("pane_title") == pane.title_before,
          name + ": the pane's title given back (%r, was %r)"
          % (pane.option("pane_title"), pane.title_before))
    lines = pane.lines()
    check(not any("Number of sites" in row or "Done!" in row for row in lines),
          name + ": the main screen does not show the graphics screen")
    check(any("sh " + pane.script in row for row in lines),
          name + ": the user's screen kept, with the command line that started the run")


def check_first_screen(lines, name, sites=30):
    check(text_at(lines, 0, 50, "Quorvane, V3.10"), name + ": title in row 0 at column 50")
    check(text_at(lines, 2, 50, "    Demonstration version"), name + ": row 2 at column 50")
    check(text_at(lines, 4, 50, "Number of sites: %d" % sites), name + ": number of sites in row 4")
    check(text_at(lines, 7, 50, "Time elapsed:"), name + ": 'Time elapsed:' in row 7")
    check(text_at(lines, 8, 50, " 0 seconds"), name + ": elapsed time in row 8")
    check(text_at(lines, 11, 50, "Initial distance:"), name + ": 'Initial distance:' in row 11")
    check(text_at(lines, 12, 50, "Current distance:"), name + ": 'Current distance:' in row 12")
    check(text_at(lines, 13, 50, "Percent decrease:"), name + ": 'Percent decrease:' in row 13")
    initial, ends_at_78 = right_aligned(lines, 11)
    check(re.fullmatch(r"\d+\.\d\d", initial) is not None and ends_at_78,
          name + ": initial distance right-aligned to column 78: %r" % lines[11][50:])
    check(right_aligned(lines, 12) == (initial, True), name + ": current distance as the initial")
    check(right_aligned(lines, 13) == ("0.00%", True), name + ": decrease 0.00%")
    check(text_at(lines, 24, 28, BEGIN_PROMPT), name + ": start prompt centred on row 24")
    check(all(row[:C0].strip() == "" and row[C0 + 80:].strip() == "" for row in lines) and
          all(row.strip() == "" for row in lines[:R0] + lines[R0 + 25:]),
          name + ": nothing drawn outside the centred 80 x 25 cells")


def braille_run(tmux, workdir, program):
    """The whole run in braille and 16 colours, with a resize and a suspend."""
    name = "braille, 16 colours"
    pane = Pane(tmux, "braille")
    status = start_run(pane, workdir, program, {"LANG": "C.UTF-8"}, ["N:30", "L:R"])
    if not pane.wait_for_prompt(BEGIN_PROMPT, name):
        return
    check(pane.option("alternate_on") == "1", name + ": drawn on the alternate screen")
    check(pane.option("cursor_flag") == "0", name + ": cursor hidden")
    lines = pane.lines()
    check_first_screen(lines, name)
    cells = pane.coloured_cells()
    window = window_cells(cells)
    dots = [cell for cell in window if cell[0] != " "]
    check(len(dots) >= 60 and all(is_braille(ch) for ch, _ in dots),
          name + ": the tour as braille in the window (%d cells)" % len(dots))
    check(all(fg in (2, 11) for _, fg in dots), name + ": tour cells green or yellow")
    yellow = sum(1 for _, fg in dots if fg == 11)
    green = sum(1 for _, fg in dots if fg == 2)
    check(yellow >= 15, name + ": site markers in bright yellow (%d cells)" % yellow)
    check(green >= 30, name + ": tour lines in green (%d cells)" % green)
    title = cells[R0][C0 + 50]
    check(title == ("Q", 6), name + ": title in cyan, got %r" % (title,))

    pane.keys("x")
    if not pane.wait_for_prompt(DONE_PROMPT, name):
        return
    closing = pane.lines()
    check(text_at(closing, 4, 50, "Number of sites: 30"), name + ": panel kept after the search")
    current, ends_at_78 = right_aligned(closing, 12)
    check(ends_at_78 and float(current) <= float(right_aligned(closing, 11)[0]),
          name + ": current distance no longer than the initial one")

    # Too small: a request to enlarge it; large enough again: the same picture. The
    # program is blocked waiting for a key meanwhile.
    pane.resize(60, 20)
    pane.wait_for(lambda: "enlarge" in pane.lines()[0], name + ": request to enlarge")
    check("Please enlarge the terminal to 80 x 22 (it is 60 x " in pane.lines()[0],
          name + ": the request names the least size: %r" % pane.lines()[0].rstrip())
    check(all("Number of sites" not in row for row in pane.lines()), name + ": nothing else shown")
    # 80 x 24 to 80 x 22 (a tmux pane in an 80 x 24 terminal is 80 x 23): the whole
    # screen in those rows, rows 0 to 13 in their places, the prompt on the last row.
    squeezed = {0: "Quorvane, V3.10", 4: "Number of sites: 30", 7: "Time elapsed:",
                11: "Initial distance:", 12: "Current distance:", 13: "Percent decrease:"}
    for rows in (24, 23, 22):
        # (tmux itself moves the old picture up a row as the pane shrinks: the prompt
        # alone on the last row does not say the program has drawn anew)
        def drawn():
            lines = pane.lines()
            return (text_at_cell(lines, rows - 1, 19, DONE_PROMPT) and
                    all(text_at_cell(lines, row, 50, text) for row, text in squeezed.items()))
        pane.resize(80, rows)
        if pane.wait_for(drawn, name + ": every text in its row and the closing prompt on row "
                         "%d at 80 x %d" % (rows - 1, rows), timeout=5):
            check(sum(is_braille(ch) for line in pane.lines()[:rows - 1] for ch in line[:49])
                  >= 60, name + ": the tour in braille at 80 x %d" % rows)
    pane.resize(80, 21)
    pane.wait_for(lambda: "enlarge" in pane.lines()[0], name + ": request to enlarge at 80 x 21")
    # Larger than 80 x 25: centred.
    pane.resize(160, 50)
    pane.wait_for(lambda: text_at_cell(pane.lines(), 12 + 4, 40 + 50, "Number of sites: 30"),
                  name + ": the screen centred at 160 x 50", timeout=5)
    lines = pane.lines()
    check(text_at_cell(lines, 12 + 24, 40 + 19, DONE_PROMPT) and
          all(line.strip() == "" for line in lines[:12] + lines[37:50]),
          name + ": centred at 160 x 50, nothing above or below")
    pane.resize(WIDTH, HEIGHT)
    pane.wait_for(lambda: pane.lines() == closing, name + ": the picture again after enlarging",
                  timeout=5)

    # Ctrl+Z gives the terminal back; in the background (bg) nothing is drawn there; fg
    # takes it again and draws everything anew.
    pane.keys("C-z")
    pane.wait_for(lambda: pane.option("alternate_on") == "0", name + ": main screen on Ctrl+Z",
                  timeout=5)
    check(pane.option("cursor_flag") == "1", name + ": cursor shown while suspended")
    pane.keys("bg", "Enter")
    time.sleep(1)
    pane.keys("jobs", "Enter")
    pane.wait_for(lambda: any("Running" in row for row in pane.lines()),
                  name + ": running after bg", timeout=5)
    check(pane.option("alternate_on") == "0" and
          not any("Number of sites" in row for row in pane.lines()),
          name + ": drawn in the background")
    pane.keys("fg", "Enter")
    pane.wait_for(lambda: pane.option("alternate_on") == "1" and pane.lines() == closing,
                  name + ": the same picture after fg", timeout=5)
    check(pane.option("cursor_flag") == "0", name + ": cursor hidden again after fg")

    pane.keys("y")
    finish_run(pane, status, name)


def ascii_truecolor_run(tmux, workdir, program):
    """Without UTF-8: ASCII patterns only; COLORTERM=truecolor: the EGA colours."""
    name = "ascii, 24-bit colour"
    pane = Pane(tmux, "ascii")
    # Paced, so the pace is shown in the pane's title meanwhile.
    status = start_run(pane, workdir, program,
                       {"LANG": "C", "COLORTERM": "truecolor", "QUORVANE_PACE": "4000"},
                       ["N:30", "L:R"])
    if not pane.wait_for_prompt(BEGIN_PROMPT, name):
        return
    check_first_screen(pane.lines(), name)
    cells = pane.coloured_cells()
    check(all(ord(ch) < 128 for row in cells for ch, _ in row), name + ": ASCII only")
    dots = [cell for cell in window_cells(cells) if cell[0] != " "]
    check(len(dots) >= 60 and all(ch in PATTERN_ASCII for ch, _ in dots),
          name + ": the tour as ASCII patterns (%r)" % "".join(sorted(set(ch for ch, _ in dots))))
    colours = set(fg for _, fg in dots)
    check(colours <= {(0, 170, 0), (255, 255, 85)} and len(colours) == 2,
          name + ": EGA green and yellow, got %r" % colours)
    check(cells[R0][C0 + 50] == ("Q", (0, 170, 170)), name + ": title in EGA cyan")
    pane.keys("Escape")
    if pane.wait_for_prompt(DONE_PROMPT, name):
        pane.keys("y")
        finish_run(pane, status, name)


def no_colour_run(tmux, workdir, program):
    """NO_COLOR: the same screen with no colour at all; quadrants on request."""
    name = "no colour, quadrants"
    pane = Pane(tmux, "plain")
    status = start_run(pane, workdir, program,
                       {"LANG": "C.UTF-8", "NO_COLOR": "1", "QUORVANE_CELLS": "quadrants"},
                       ["N:25", "L:G"])
    if not pane.wait_for_prompt(BEGIN_PROMPT, name):
        return
    check_first_screen(pane.lines(), name, sites=25)
    cells = pane.coloured_cells()
    check(all(fg is None for row in cells for _, fg in row), name + ": no colour anywhere")
    dots = [ch for ch, _ in window_cells(cells) if ch != " "]
    check(len(dots) >= 30 and all("\u2580" <= ch <= "\u259f" for ch in dots),
          name + ": the tour as quadrant blocks")
    pane.keys("Escape")
    if pane.wait_for_prompt(DONE_PROMPT, name):
        pane.keys("y")
        finish_run(pane, status, name)


def usage_run(tmux, workdir, program):
    """The usage screen in the pane: its title yellow on black (its attribute's
    background, so it reads on a light terminal too), its text in the terminal's own
    colours."""
    name = "usage screen"
    pane = Pane(tmux, "usage")
    status = start_run(pane, workdir, program, {"LANG": "C.UTF-8"}, [])
    if not pane.wait_for(lambda: os.path.exists(status), name + ": the program's end"):
        return
    text = pane.tmux("capture-pane", "-p", "-e", "-t", pane.name)
    title = re.search(r"((?:\x1b\[[0-9;]*m)+)Quorvane, Version", text)
    paragraph = re.search(r"((?:\x1b\[[0-9;]*m)*)This is the demonstration version", text)
    check(title is not None and "93" in title.group(1) and
          "40" in title.group(1), name + ": the title yellow on black: %r"
          % (title.group(1) if title else text[:200]))
    check(paragraph is not None and "40" not in paragraph.group(1) and
          "93" not in paragraph.group(1),
          name + ": the text in the terminal's own colours: %r"
          % (paragraph.group(1) if paragraph else text[:200]))


def gnu_screen_run(tmux, workdir, program):
    """GNU screen with its defaults (no alternate screen, no background colour erase,
    titles not given back), in the pane, itself on what it takes for an xterm (so it
    shows a window's title as the pane's): the picture on black in every cell, no
    title sent; a paced run ended by its keys, another by Ctrl+C, each leaving the
    screen cleared and the user's lines in screen's scrollback."""
    session = "quorvane-termgfx-%d" % os.getpid()
    for ending in ("keys", "ctrl_c"):
        name = "GNU screen, " + ending
        pane = Pane(tmux, "screen_" + ending,
                    "env -u TMUX -u STY TERM=xterm-256color screen -S %s-%s -c /dev/null %s"
                    % (session, ending, SHELL))
        try:
            pane.wait_for(lambda: "$" in "".join(pane.lines()), name + ": the shell's prompt",
                          timeout=10)
            pane.keys("echo earlier output", "Enter")
            status = start_run(pane, workdir, program,
                               {"LANG": "C.UTF-8", "QUORVANE_PACE": "4000", "TERM": None},
                               ["N:30", "L:R"])
            if not pane.wait_for_prompt(BEGIN_PROMPT, name):
                continue
            check_first_screen(pane.lines(), name)
            cells = pane.attributed_cells()
            grey = [(r, c) for r, row in enumerate(cells) for c, (_, _, bg) in enumerate(row)
                    if bg not in (0, (0, 0, 0))]
            check(not grey, name + ": %d cells not black, the first at %r"
                  % (len(grey), grey[:1]))
            if ending == "keys":
                pane.keys("x")
                if not pane.wait_for_prompt(DONE_PROMPT, name):
                    continue
                pane.keys("y")
                pane.wait_for(lambda: os.path.exists(status), name + ": the program's end")
            else:
                pane.keys("C-c")  # which ends the script too
            check(pane.option("pane_title") == pane.title_before,
                  name + ": a title sent (%r, was %r)"
                  % (pane.option("pane_title"), pane.title_before))
            # (after Ctrl+C bash starts its prompt on a line of its own)
            pane.wait_for(lambda: [row.strip() for row in pane.lines()[:2]
                                   if row.strip()] == ["$"] and
                          not any(row.strip() for row in pane.lines()[2:]),
                          name + ": the screen cleared, the prompt on top", timeout=5)
            history = os.path.join(workdir, pane.name + ".history")
            subprocess.run(["screen", "-S", "%s-%s" % (session, ending), "-X", "hardcopy", "-h",
                            history], timeout=10, check=False)
            pane.wait_for(lambda: os.path.exists(history), name + ": screen's scrollback",
                          timeout=5)
            with open(history, errors="replace") as f:
                kept = f.read()
            check("$ echo earlier output\nearlier output\n" in kept,
                  name + ": the user's lines not in screen's scrollback: %r" % kept[:300])
        finally:
            subprocess.run(["screen", "-S", "%s-%s" % (session, ending), "-X", "quit"],
                           capture_output=True, timeout=10, check=False)


class PtyRun:
    """The program on a bare pseudo-terminal of WIDTH x HEIGHT, and every byte it writes."""

    def __init__(self, program, term):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", HEIGHT, WIDTH, 0, 0))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR", "LC_ALL",
                            "LC_CTYPE", "QUORVANE_CELLS", "TMUX")}
        env.update(TERM=term, LANG="C.UTF-8", QUORVANE_PACE="max")
        self.process = subprocess.Popen([program, "N:30", "L:R"], stdin=slave, stdout=slave,
                                        stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.output = b""
        self.answers = Vt100Answers()

    def read_until(self, predicate, timeout=20.0):
        """Reads until the predicate holds, the time is up or the terminal closes."""
        deadline = time.monotonic() + timeout
        while not predicate() and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break  # the program has gone and the terminal is closed
            if not chunk:
                break
            self.output += chunk
            answer = self.answers.feed(chunk)
            if answer:
                os.write(self.master, answer)
        return predicate()

    def read_to_end(self):
        self.read_until(lambda: False, timeout=10)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """The exit status, after making sure the program is gone."""
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            os.close(self.master)


def raw_output_run(program):
    """The bytes written to the terminal: the first screen once, then only changes."""
    name = "raw output"
    run = PtyRun(program, "xterm-256color")
    if check(run.read_until(lambda: BEGIN_PROMPT.encode() in run.output), name + ": start prompt"):
        # The screen is complete and stays the same: nothing more is written.
        run.read_until(lambda: False, timeout=0.5)
        quiet_from = len(run.output)
        run.read_until(lambda: False, timeout=0.5)
        check(len(run.output) == quiet_from, name + ": nothing written while the screen stays "
              "the same (%d bytes)" % (len(run.output) - quiet_from))
        run.type(b"x")
        if check(run.read_until(lambda: DONE_PROMPT.encode() in run.output),
                 name + ": closing prompt"):
            run.type(b"y")
        run.read_to_end()
    check(run.finish() == 0, name + ": exit status 0")
    output = run.output
    enter, leave = output.find(b"\x1b[?1049h"), output.rfind(b"\x1b[?1049l")
    check(0 <= enter < leave, name + ": the alternate screen entered and left")
    graphics = output[enter:leave]
    # Once when it is entered, and once more as text mode is set anew before it is left.
    check(graphics.count(b"\x1b[2J") == 2 and graphics.rfind(b"\x1b[2J") > graphics.rfind(b"Done!"),
          name + ": the screen cleared once only while drawn")
    for label in (b"Quorvane, V3.10", b"Number of sites: 30", b"Time elapsed:",
                  b"Initial distance:", b"Current distance:", b"Percent decrease:"):
        check(graphics.count(label) == 1, name + ": %r written once, not with every frame (%d)"
              % (label.decode(), graphics.count(label)))
    check(b"Number of sites" not in output[leave:], name + ": nothing of it after leaving")


def dumb_terminal_run(program):
    """TERM=dumb: no escape sequences, so graphics mode is not drawn in the terminal."""
    name = "dumb terminal"
    run = PtyRun(program, "dumb")
    run.read_until(lambda: False, timeout=0.5)
    run.type(b"\x1b")  # Escape at the start prompt: no search
    run.read_until(lambda: False, timeout=0.5)
    run.type(b"y")  # the key of the closing prompt
    run.read_to_end()
    check(run.finish() == 0, name + ": exit status 0")
    check(b"\x1b" not in run.output, name + ": no escape sequence written: %r" % run.output[:200])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    if shutil.which("tmux") is None:
        sys.exit("tmux is needed for this test")
    tmux = Tmux()
    workdir = tempfile.mkdtemp(prefix="quorvane-termgfx-")
    try:
        for run in (braille_run, ascii_truecolor_run, no_colour_run, usage_run):
            run(tmux, workdir, program)
        if shutil.which("screen") is not None:
            gnu_screen_run(tmux, workdir, program)
        else:
            print("GNU screen is missing (scripts/setup.sh --tests installs it): not tried")
        raw_output_run(program)
        dumb_terminal_run(program)
    finally:
        tmux.kill()
        shutil.rmtree(workdir, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
