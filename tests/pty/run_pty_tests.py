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
  usage_colours The usage screen's title in yellow on black, its text in the
                terminal's own colours; the lines shown before kept in the scrollback.
  fatal_exit    N:5 ends with status 26 and its message; modes as they were.
  typed_ahead_escape
                Escape typed before the start stops the distances: status 23.
  normal_end    N:9, a key at the start prompt, a key at the closing prompt: status 0,
                the user's screen back as it was and a held line after it; the
                cursor parked at 1;1 after each frame.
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
                no answer becomes a key and that typed keys keep their order; the
                sixel size is asked after the attributes said sixel, never of kitty.
  multiplexers  No kitty question inside tmux or screen (TMUX, STY, TERM screen* or
                tmux*).
  screen_choice QUORVANE_SCREEN=terminal with a display named: drawn in the terminal,
                no window tried; an unknown value: one line, and auto.
  kitty_updates kitty is sent the image whole once, then only edits of it in place.
  owed_answers  A terminal whose answers take 0.6 s: Ctrl+C, SIGTERM, SIGHUP, SIGQUIT
                and an error status while they are owed; none of their bytes is left
                for the shell to read.
  owed_answers_suspend
                Ctrl+Z while they are owed: none left for the shell while stopped.
  second_ctrl_c A second Ctrl+C during that wait ends the program at once.
  suspend_early_answers
                Ctrl+Z while kitty's or a sixel terminal's answers are owed, then
                SIGCONT: drawn as they said (kitty, sixel), not in cells.
  suspend_bg_fg, suspend_bg_fg_script, suspend_kill
                In a real interactive bash: Ctrl+Z during the search (of the program,
                or of a script that runs it), then bg (it runs on, drawing nothing on
                the shell's screen) and fg (no SIGCONT: the picture again, Escape and
                the closing key work, status 0), or kill %1 (status 143, nothing more
                written, the user's lines kept).
  gnu_screen    STY set or TERM screen* without TMUX: the black background painted
                row by row, no title sent, the screen (which has no alternate one)
                cleared on a normal end and on Ctrl+C; tmux keeps its titles.
  nothing_drawn Standard input or output not a terminal, TERM unset or dumb: one line
                says why nothing is drawn; none with standard error in a file.

Usage: run_pty_tests.py PATH_TO_QUORVANE [CASE ...]   (no case: all of them)
"""

import os
import re
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import check, run_cases  # noqa: E402
from pty_run import (ALTERNATE_OFF, ALTERNATE_ON, BEGIN_PROMPT, COLS, DONE_PROMPT,  # noqa: E402
                     PROMPT_ROW, ROW_OFFSET, ROWS, STOP_PROMPT, BashSession, Run,
                     start_at_prompt)


def end_with_closing_key(run):
    """The key at the closing prompt: the run must end with status 0, the terminal
    given back."""
    run.type(b"y")
    check(run.ending() == ("exited", 0), "must end with status 0")
    run.check_given_back("after the end")


def case_usage_colours(binary):
    # The usage screen's title, written with an attribute, brings its background (black)
    # with its colour, so it reads on a light terminal too; the paragraphs, printed
    # text, keep the terminal's own colours. What the terminal showed before is pushed
    # up into its scrollback first (line feeds from the last row), not cleared away.
    shown = [b"$ earlier output", b"$ quorvane"]
    run = Run(binary, [], shown=b"\r\n".join(shown) + b"\r\n")
    try:
        check(run.ending() == ("exited", 0), "the usage screen must end with status 0")
        out = run.text()
        check(out.replace(b"\r\n", b"\n").startswith(b"\r" + b"\n" * ROWS +
                                                      b"\x1b[0m\x1b[H\x1b[2J"),
              "the screen not scrolled up before it is cleared: %r" % out[:80])
        kept = [line.encode() for line in run.screen.scrollback]
        check(kept[:2] == shown, "the earlier lines not in the scrollback: %r" % kept[:3])
        title = out.find(b"Quorvane, Version")
        colour = out.rfind(b"\x1b[", 0, title)
        check(title > 0 and out[colour:title] == b"\x1b[0;93;40m",
              "the title's colour: %r" % out[colour:title])
        paragraph = out.find(b"This is the demonstration version")
        colour = out.rfind(b"\x1b[", 0, paragraph)
        check(out[colour:colour + 4] == b"\x1b[0m", "the paragraph's colour: %r"
              % out[colour:paragraph])
        run.check_given_back("after the usage screen")
    finally:
        run.close()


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
    # The user's screen comes back as it was: the program's screen is the alternate
    # screen, where text mode is set anew (cleared) before it is left. A line held
    # during graphics mode (an unknown cell style) is written after it, and stays.
    run = Run(binary, ["N:9", "L:G"], environment={"QUORVANE_CELLS": "pixels"},
              shown=b"$ earlier output\r\n$ quorvane N:9 L:G\r\n")
    try:
        run.wait_for(run.is_raw, 10, "raw mode")
        run.wait_prompt(BEGIN_PROMPT)
        run.type(b"x")
        run.wait_prompt(DONE_PROMPT)
        check(run.is_raw(), "raw mode lost during the run")
        # After each frame the hidden cursor waits at the top-left cell.
        time.sleep(0.2)
        check(run.text().endswith(b"\x1b[H") and (run.screen.r, run.screen.c) == (0, 0),
              "the cursor not parked at 1;1: %r" % run.text()[-40:])
        run.type(b"y")
        check(run.ending() == ("exited", 0), "a normal end must exit with status 0")
        run.check_given_back("after the normal end")
        out = run.text()
        leave = out.rfind(ALTERNATE_OFF)
        check(out.rfind(b"\x1b[2J", 0, leave) > out.rfind(b"Done!"),
              "text mode was not set anew on the program's screen before it was left")
        check(b"\x1b[2J" not in out[leave:] and b"\x1b[H" not in out[leave:],
              "the user's screen was cleared: %r" % out[leave:])
        check(run.screen.row(0).rstrip() == "$ earlier output" and
              run.screen.row(1).rstrip() == "$ quorvane N:9 L:G",
              "the user's screen not as it was: %r" % [run.screen.row(r).rstrip() for r in (0, 1)])
        check(run.screen.row(2).startswith("quorvane: QUORVANE_CELLS=pixels: not one of"),
              "the held line is not after the user's own: %r" % run.screen.row(2).rstrip())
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
        end_with_closing_key(run)
    finally:
        run.close()


def case_function_key(binary):
    key_starts_search(binary, b"\x1bOP")


def case_arrow_key(binary):
    key_starts_search(binary, b"\x1b[A")


# --- the terminal's answers ---

KITTY_QUERY = b"\x1b_Gi=31,"
ATTRIBUTES_QUERY = b"\x1b[c"
SIXEL_SIZE_QUERY = b"\x1b[?2;1;0S"
KITTY_ANSWER = b"\x1b_Gi=31;OK\x1b\\"
CELL_ANSWER = b"\x1b[6;16;8t"  # cells 8 x 16 pixels
KITTY_IMAGE = b"\x1b_Ga=T,f=24,o=z"
SIXEL_IMAGE = b"\x1bP0;1;0q"


class Scripted:
    """A terminal that answers the program's questions, once all of them have come,
    with a script: bytes, or pauses in seconds, in order. The attributes asked again
    (after the sixel size, which it does not tell) get the script's attributes."""

    def __init__(self, *script):
        self.script, self.seen = list(script), b""
        said = re.findall(rb"\x1b\[\?[0-9;]*c", b"".join(s for s in script if isinstance(s, bytes)))
        self.attributes = said[-1] if said else b""

    def feed(self, data):
        if self.script is None:
            self.seen += data
            asked = self.seen.count(ATTRIBUTES_QUERY)
            self.seen = self.seen[-len(ATTRIBUTES_QUERY):] if not asked else b""
            return [self.attributes] * asked
        self.seen += data
        if KITTY_QUERY not in self.seen or ATTRIBUTES_QUERY not in self.seen:
            return []
        script, self.script = self.script, None
        self.seen = b""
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
    at the closing prompt. Returns what the program wrote."""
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
        end_with_closing_key(run)
        return run.text()
    finally:
        run.close()


def case_answers_kitty(binary):
    # kitty is not asked the largest sixel image (it logs the question as an error),
    # although it says sixel too.
    out = answered_case(binary, Scripted(KITTY_ANSWER, CELL_ANSWER, b"\x1b[?62;4;22c"), "kitty")
    check(SIXEL_SIZE_QUERY not in out, "kitty asked the sixel size")


def case_kitty_updates(binary):
    # After the first frame, kitty is sent only the changes, each an edit of the shown
    # image in place followed by showing it; the image is never sent again whole (kitty
    # showed it black meanwhile), and a tick of the clock costs little.
    answers = Scripted(KITTY_ANSWER, CELL_ANSWER, b"\x1b[?62;c")
    run = answered_run(binary, answers, (COLS * 8, ROWS * 16), pace=None)
    try:
        run.wait_for(lambda: KITTY_IMAGE in run.text(), 15, "the first picture")
        time.sleep(0.5)
        run.type(b"x")  # the search, at the default pace, for a few ticks of the clock
        time.sleep(3.5)
        run.type(b"\x1b")
        time.sleep(0.5)
        end_with_closing_key(run)
        out = run.text()
        check(out.count(b"a=T,") == 1, "the image sent whole %d times" % out.count(b"a=T,"))
        edits = re.findall(rb"((?:\x1b_Ga=f,r=1,i=\d+,[^;]*;[^\x1b]*\x1b\\)+)\x1b_Ga=a,i=\d+,c=1,q=2",
                           out)
        check(len(edits) >= 4, "only %d updates, each edited and then shown" % len(edits))
        check(min(len(edit) for edit in edits) < 2000,
              "no small update (a tick of the clock): %r" % sorted(len(e) for e in edits))
        check(out.count(b"a=f,") == sum(edit.count(b"a=f,") for edit in edits),
              "an edit not followed by showing it")
    finally:
        run.close()


def case_answers_sixel(binary):
    # No cell size said: it comes from the terminal's size in pixels. The sixel size is
    # asked once the attributes said sixel.
    out = answered_case(binary, Scripted(b"\x1b[?62;4;22c"), "sixel")
    check(out.find(SIXEL_SIZE_QUERY) > out.find(ATTRIBUTES_QUERY) >= 0, "the sixel size not asked")
    # A long answer, as a VT525-class terminal gives (plain xterm's is 35 bytes): taken
    # whole, so sixel is seen in it.
    answered_case(binary, Scripted(b"\x1b[?65;1;2;3;6;7;8;9;12;15;16;17;18;21;22;28;29;4c"),
                  "sixel")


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
        end_with_closing_key(run)
    finally:
        run.close()


def case_multiplexers(binary):
    # Inside tmux or screen the kitty question is not sent (tmux would take it for the
    # pane's title); the device attributes are still asked.
    for environment, asked in (({}, True), ({"TMUX": "/tmp/tmux-0/default,1,0"}, False),
                               ({"STY": "1.pts-0.host"}, False),
                               ({"TERM": "screen-256color"}, False),
                               ({"TERM": "tmux-256color"}, False)):
        run = Run(binary, ["N:9"], environment=environment)
        try:
            run.wait_prompt(BEGIN_PROMPT)
            out = run.text()
            check((KITTY_QUERY in out) == asked and ATTRIBUTES_QUERY in out,
                  "%s: kitty question %s" % (environment, "missing" if asked else "sent"))
            run.type(b"\x1b")
            run.wait_prompt(DONE_PROMPT)
            end_with_closing_key(run)
        finally:
            run.close()


def case_screen_choice(binary):
    # With a display named (one nobody serves), QUORVANE_SCREEN=terminal draws in the
    # terminal without trying a window; auto tries the window first and says why it
    # cannot; a value it does not know is said in one line, and is auto.
    for value, window_tried, complaint in (("terminal", False, False), ("auto", True, False),
                                           ("sideways", True, True)):
        # (Under the address sanitizer: SDL, failing to reach the display, leaves its
        # D-Bus connection's buffer behind, a leak of the library's, not the program's.)
        leaks = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        run = Run(binary, ["N:9"], environment={"DISPLAY": ":4242", "QUORVANE_SCREEN": value,
                                                "ASAN_OPTIONS": leaks})
        try:
            run.wait_prompt(BEGIN_PROMPT)
            run.type(b"\x1b")
            run.wait_prompt(DONE_PROMPT)
            end_with_closing_key(run)
            out = run.text()
            check((b"cannot open a window" in out) == window_tried,
                  "QUORVANE_SCREEN=%s: a window %s" % (value, "not tried" if window_tried else "tried"))
            check(out.count(b"QUORVANE_SCREEN=") == (1 if complaint else 0),
                  "QUORVANE_SCREEN=%s: %d lines about it" % (value, out.count(b"QUORVANE_SCREEN=")))
        finally:
            run.close()


# --- answers still owed on the way out ---

# What xterm in its VT340 mode and kitty answer, a round for each time the attributes
# are asked (xterm is asked the size of its sixel images after it said sixel).
VT340_ATTRIBUTES = b"\x1b[?63;1;2;4;6;9;15;16;22;28c"
XTERM_VT340_ANSWERS = [VT340_ATTRIBUTES, b"\x1b[?2;0;1000;1000S" + VT340_ATTRIBUTES]
KITTY_ANSWERS = [KITTY_ANSWER + b"\x1b[6;18;9t\x1b[?62;c"]


class Delayed:
    """A terminal at the far end of a slow link: each round of questions (up to the
    attributes) is answered at once, the given seconds after it was sent; it notes
    when the first was asked and answered."""

    def __init__(self, seconds, rounds):
        self.seconds, self.rounds, self.seen = seconds, list(rounds), b""
        self.asked = self.sent = None

    def feed(self, data):
        self.seen += data
        while ATTRIBUTES_QUERY in self.seen and self.rounds:
            self.seen = self.seen.split(ATTRIBUTES_QUERY, 1)[1]
            if self.asked is None:
                self.asked = time.monotonic()
            threading.Timer(self.seconds, self.send, [self.rounds.pop(0)]).start()
        return []

    def send(self, answer):
        os.write(self.master_fd, answer)
        if self.sent is None:
            self.sent = time.monotonic()

    def wait_asked(self, run):
        run.wait_for(lambda: self.asked is not None, 10, "the questions")


def ends_owing(binary, answer, end, expected, words=("N:30",), typed_ahead=b""):
    """A run ended (by end(run)) while the slow terminal's answers are still owed: the
    program must end as expected, the terminal given back, and no byte of the answers
    left for the shell to read."""
    answers = Delayed(0.6, answer)
    run = Run(binary, list(words), typed_ahead=typed_ahead, answers=answers)
    try:
        answers.wait_asked(run)
        end(run)
        ending = run.ending()
        check(ending == expected, "ended %s, not %s" % (ending, expected))
        run.wait_for(lambda: answers.sent is not None, 5, "the answers")
        run.check_given_back("after the end")
        left = run.unread_input(0.2)
        check(left == b"", "the answers were left for the shell: %r" % left)
    finally:
        run.close()


def case_owed_answers(binary):
    # Each way out, 0.2 s into the wait for answers that take 0.6 s. Escape typed ahead
    # stops the distances: an error status, from the run's set-up.
    def after(seconds, act):
        return lambda run: (time.sleep(seconds), act(run))

    def kill(number):
        return lambda run: os.kill(run.pid, number)

    for answer, end, expected, words, typed_ahead in (
            (XTERM_VT340_ANSWERS, after(0.2, lambda run: run.type(b"\x03")),
             ("killed", signal.SIGINT), ("N:30",), b""),
            (KITTY_ANSWERS, after(0.2, kill(signal.SIGTERM)), ("killed", signal.SIGTERM),
             ("N:30",), b""),
            (XTERM_VT340_ANSWERS, after(0.2, kill(signal.SIGHUP)), ("killed", signal.SIGHUP),
             ("N:30",), b""),
            (KITTY_ANSWERS, after(0.2, kill(signal.SIGQUIT)), ("killed", signal.SIGQUIT),
             ("N:30",), b""),
            (XTERM_VT340_ANSWERS, lambda run: None, ("exited", 23), ("N:240",), b"\x1b")):
        ends_owing(binary, answer, end, expected, words, typed_ahead)


def case_owed_answers_suspend(binary):
    # Ctrl+Z while the answers are owed: none is left for the shell while the program
    # is stopped; continued, the run goes on to its end.
    answers = Delayed(0.6, XTERM_VT340_ANSWERS)
    run = Run(binary, ["N:30"], answers=answers)
    try:
        answers.wait_asked(run)
        time.sleep(0.2)
        run.type(b"\x1a")
        check(run.wait_event("stopped", 10) == "stopped %d" % signal.SIGTSTP, "Ctrl+Z must stop it")
        run.wait_for(lambda: answers.sent is not None, 5, "the answers")
        run.check_given_back("while stopped")
        left = run.unread_input(0.2)
        check(left == b"", "the answers were left for the shell: %r" % left)
        os.kill(run.pid, signal.SIGCONT)
        run.wait_event("continued", 10)
        run.wait_prompt(BEGIN_PROMPT)
        run.type(b"\x1b")
        run.wait_prompt(DONE_PROMPT)
        end_with_closing_key(run)
    finally:
        run.close()


def case_second_ctrl_c(binary):
    # The first Ctrl+C waits for the answers owed; a second one ends the program at once,
    # long before they come.
    answers = Delayed(0.9, XTERM_VT340_ANSWERS)
    run = Run(binary, ["N:30"], answers=answers)
    try:
        answers.wait_asked(run)
        time.sleep(0.1)
        run.type(b"\x03")
        time.sleep(0.1)
        run.type(b"\x03")
        check(run.ending() == ("killed", signal.SIGINT), "must be killed by SIGINT")
        check(answers.sent is None, "the program waited for the answers after a second Ctrl+C")
        run.check_given_back("after two Ctrl+C")
    finally:
        run.close()


# --- job control in a real interactive shell ---

def started_in_bash(binary, shell, from_script=False):
    """The program started from the shell (or from a script the shell runs) at a slow
    pace, through its start prompt into the search, which draws a frame every few
    hundredths of a second; then Ctrl+Z."""
    shell.command("echo earlier output")
    command = "%s N:120" % binary
    if from_script:
        command = "sh -c '\"$0\" N:120; true' %s" % binary
    shell.command("QUORVANE_PACE=1000 " + command, wait_prompt=False)
    shell.wait_for(lambda: BEGIN_PROMPT in shell.screen.row(PROMPT_ROW), 15, "the start prompt")
    shell.type(b" ")
    shell.wait_for(lambda: STOP_PROMPT in shell.screen.row(PROMPT_ROW), 15, "the search")
    mark = shell.mark()
    shell.type(b"\x1a")
    shell.wait_text("Stopped", mark)
    shell.job_pid()


def earlier_lines_kept(shell, when):
    rows = [shell.screen.row(r).rstrip() for r in (0, 1)]
    check(rows == ["$ echo earlier output", "earlier output"],
          "%s: the user's lines not as they were: %r" % (when, rows))


def background_and_back(binary, from_script):
    # Ctrl+Z, then bg: the program goes on without drawing on the shell's screen; then
    # fg (which sends no SIGCONT to a job that runs) gives it the terminal: raw mode and
    # the alternate screen again, the picture drawn anew, and Escape and the closing key
    # work. Started from a script, the job's leader is the script's shell.
    shell = BashSession()
    try:
        started_in_bash(binary, shell, from_script)
        mark = shell.command("bg")
        time.sleep(1.5)
        jobs = shell.since(shell.command("jobs"))
        check(b"Running" in jobs, "the job after bg: %r" % jobs)
        drawn = shell.since(mark)
        check(b"\x1b" not in drawn, "drawn in the background: %r" % drawn[:300])
        mark = shell.command("fg", wait_prompt=False)
        shell.wait_for(lambda: ALTERNATE_ON in shell.since(mark) and
                       (STOP_PROMPT in shell.screen.row(PROMPT_ROW) or
                        DONE_PROMPT in shell.screen.row(PROMPT_ROW)), 10, "the picture after fg")
        check(shell.screen.row(4 + ROW_OFFSET).strip().endswith("Number of sites: 120"),
              "the panel not drawn anew: %r" % shell.screen.row(4 + ROW_OFFSET))
        if STOP_PROMPT in shell.screen.row(PROMPT_ROW):
            shell.type(b"\x1b")
        shell.wait_for(lambda: DONE_PROMPT in shell.screen.row(PROMPT_ROW), 10,
                       "the closing prompt after Escape")
        mark = shell.mark()
        shell.type(b"y")
        shell.wait_text(shell.PROMPT, mark)
        status = shell.since(shell.command("echo status=$?"))
        check(b"status=0" in status, "the run's end: %r" % status)
        earlier_lines_kept(shell, "after the end")
    finally:
        shell.close()


def case_suspend_bg_fg(binary):
    background_and_back(binary, from_script=False)


def case_suspend_bg_fg_script(binary):
    background_and_back(binary, from_script=True)


def case_suspend_kill(binary):
    # Ctrl+Z, then kill %1: the program ends by SIGTERM and writes nothing more (its
    # leave sequence on the main screen would move the cursor back to where the run
    # started, and the shell's lines would overwrite the user's).
    shell = BashSession()
    try:
        started_in_bash(binary, shell)
        mark = shell.command("kill %1")
        # Until bash has seen the job end it still counts it stopped, and wait answers
        # 148 at once ("job 1 is stopped"): asked again until it has.
        status = shell.since(shell.command(
            "for i in $(seq 200); do wait %1; s=$?; [ $s != 148 ] && break; "
            "sleep 0.05; done; echo status=$s"))
        check(b"status=%d" % (128 + signal.SIGTERM) in status, "killed: %r" % status)
        written = shell.since(mark)
        check(b"\x1b" not in written, "written after the terminal was given back: %r" % written)
        check(b"Terminated" in written, "the shell did not say the job ended: %r" % written)
        earlier_lines_kept(shell, "after kill %1")
    finally:
        shell.close()


def case_suspend_early_answers(binary):
    # Ctrl+Z while the answers are owed on a slow link (kitty's, a sixel terminal's):
    # what the terminal said is taken, so that after the return the picture is what it
    # can show, not cells. The sixel terminal is asked the size of its images then.
    for answers, drawn in ((KITTY_ANSWERS, "kitty"), (XTERM_VT340_ANSWERS, "sixel")):
        slow = Delayed(0.6, answers)
        run = Run(binary, ["N:30"], answers=slow, pixels=(COLS * 8, ROWS * 16))
        try:
            slow.wait_asked(run)
            time.sleep(0.2)
            run.type(b"\x1a")
            check(run.wait_event("stopped", 10) == "stopped %d" % signal.SIGTSTP,
                  "Ctrl+Z must stop it")
            run.wait_for(lambda: slow.sent is not None, 5, "the answers")
            time.sleep(0.2)
            os.kill(run.pid, signal.SIGCONT)
            run.wait_for(lambda: drawn_as(run) != "nothing", 15, "the first screen")
            check(drawn_as(run) == drawn, "drawn as %s, not %s" % (drawn_as(run), drawn))
            asked_size = SIXEL_SIZE_QUERY in run.text()
            check(asked_size == (drawn == "sixel"), "the sixel size %s" %
                  ("not asked" if drawn == "sixel" else "asked of kitty"))
            time.sleep(0.3)
            run.type(b"\x1b")
            time.sleep(0.5)
            end_with_closing_key(run)
        finally:
            run.close()


# --- GNU screen ---

def case_gnu_screen(binary):
    # GNU screen with its defaults: no alternate screen, no background colour erase,
    # titles never given back. Its black is painted cell by cell, no title is sent
    # (the run is paced, so elsewhere it would be), and both a normal end and Ctrl+C
    # leave the screen cleared. tmux, whose TERM may be screen too, keeps its titles.
    for environment, inside_screen, ending in (
            ({"STY": "4242.pts-1.host"}, True, "keys"),
            ({"TERM": "screen.xterm-256color"}, True, "ctrl_c"),
            ({"TERM": "screen", "TMUX": "/tmp/tmux-0/default,1,0"}, False, "keys")):
        run = Run(binary, ["N:9"], pace="4000", environment=environment,
                  alternate_screen=not inside_screen, shown=b"$ earlier output\r\n")
        try:
            run.wait_prompt(BEGIN_PROMPT)
            if ending == "keys":
                run.type(b"\x1b")
                run.wait_prompt(DONE_PROMPT)
                end_with_closing_key(run)
            else:
                run.type(b"\x03")
                check(run.ending() == ("killed", signal.SIGINT), "Ctrl+C must end it")
            out = run.text()
            titled = b"\x1b]0;" in out or b"\x1b[22;0t" in out
            check(titled != inside_screen, "%s: a title %s" % (environment, "sent" if titled
                                                                 else "not sent"))
            painted = re.search(rb"\x1b\[0;40m\x1b\[2J((?:\x1b\[\d+;1H {%d})+)" % COLS, out)
            rows = painted.group(1).count(b"H") if painted else 0
            check(rows == (ROWS if inside_screen else 0),
                  "%s: %d rows painted black, not %d" % (environment, rows,
                                                         ROWS if inside_screen else 0))
            if inside_screen:
                left = [r for r in range(ROWS) if run.screen.row(r).strip()]
                check(left == [], "%s, %s: rows still drawn at the end: %r"
                      % (environment, ending, [run.screen.row(r).rstrip() for r in left]))
        finally:
            run.close()


# --- when nothing can be drawn ---

def case_nothing_drawn(binary):
    # A person at a terminal whose run cannot be drawn hears why, in one line; with
    # standard error in a file (a script), nothing is said.
    line = re.compile(rb"quorvane: ([^\r\n]*nothing is drawn[^\r\n]*)\r?\n")
    for name, command, environment, said in (
            ("input piped", '(sleep 1; printf x) | exec "$0" N:9', {},
             b"standard input is not a terminal"),
            ("output to a file", 'exec "$0" N:9 > /dev/null', {}, b"standard output is not"),
            ("TERM unset", 'exec "$0" N:9', {"TERM": None}, b"TERM is not set"),
            ("TERM=dumb", 'exec "$0" N:9', {"TERM": "dumb"}, b"TERM=dumb"),
            ("errors to a file", '(sleep 1; printf x) | exec "$0" N:9 2> "$1"', {}, None)):
        with tempfile.NamedTemporaryFile() as errors:
            run = Run("/bin/sh", ["-c", command, binary, errors.name], environment=environment)
            try:
                for key in (b"x", b"y") if "printf" not in command else ():
                    time.sleep(1)
                    run.type(key)  # the start key, the closing one
                check(run.ending() == ("exited", 0), "%s: must end with status 0" % name)
                found = line.findall(run.text()) + line.findall(errors.read())
                check(len(found) == (1 if said else 0) and (not said or said in found[0]),
                      "%s: the lines about it: %r" % (name, found))
            finally:
                run.close()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    return run_cases(CASES, sys.argv[2:] or list(CASES), binary)


if __name__ == "__main__":
    sys.exit(main())
