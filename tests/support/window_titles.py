"""The titles the program gives its window (and the terminal), and the patterns
xdotool finds them by.

Before the search begins the title gives the pace and its keys (PACED); during the
search it also says what the search is doing (DOING, one of PHASES, the reversal's with
its share; QUIET when the device's own pace has quickened); at full speed FULL_SPEED;
at the closing prompt DONE with the run's seed and what the run says of its tour
(is_done tells it). A harness finds the program's window by ANY, whatever the moment
of the run.
"""

import re

FULL_SPEED = "Quorvane - full speed, * to slow"
PACED = "Quorvane - %d attempts/s, + - * to change"
DOING = "Quorvane - %s - %d attempts/s, + - * to change"
QUIET = "Quorvane - %s - %d attempts/s, quiet, + - * to change"
DONE = "Quorvane - done, seed %d"
PHASES = ("first tours", "moving sites", "reversing stretches", "last sweeps")
# Any title of the program's, as a pattern for `xdotool search --name`.
ANY = "^Quorvane - "


def pattern(title):
    """The title as a whole-name pattern for `xdotool search --name`."""
    return "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"


def doing(title):
    """What a title says the search is doing ("moving sites", "reversing stretches"
    without its share), or None when it says nothing of it."""
    found = re.match(r"Quorvane - (first tours|moving sites|reversing stretches [0-9]+ %"
                     r"|last sweeps) - [0-9.]+ attempts/s, (quiet, )?\+ - \* to change$", title)
    return None if found is None else re.sub(r" [0-9]+ %$", "", found.group(1))


def is_done(title, seed):
    """Whether a title is the closing one of the run with this seed: DONE, then how far
    the tour can be from the shortest ("at most 4.1 % above the shortest tour", exactly
    "3.2 % above the shortest tour" for an equally spaced grid, or "the shortest tour")."""
    words = r"((at most )?[0-9]+\.[0-9] % above the shortest tour|the shortest tour)"
    return re.fullmatch(re.escape(DONE % seed) + " - " + words, title) is not None
