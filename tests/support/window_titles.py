"""The titles the program gives its window (and the terminal), and the patterns
xdotool finds them by.

At the start prompt the title says how to begin, with the pace (PACED, or
START_FULL_SPEED); during the search it says what the picture shows (DOING, one of
PHASES; QUIET when the device's own pace has quickened) and the keys; at full speed
FULL_SPEED; paused PAUSED; at the closing prompt DONE with the run's seed, and
between them what the run says of its tour where it says something (is_done tells the
closing title). A harness finds the program's window by ANY, whatever the moment of
the run.
"""

import re

START_FULL_SPEED = "Quorvane - any key begins the search, at full speed"
FULL_SPEED = "Quorvane - full speed, the search may end at once - * to slow"
PACED = "Quorvane - any key begins the search, at %d attempts/s"
DOING = "Quorvane - %s - %d attempts/s, + - * to change, Space to pause"
QUIET = "Quorvane - %s - %d attempts/s, quiet, + - * to change, Space to pause"
PAUSED = "Quorvane - paused - Space to go on, Enter for the next picture"
DONE = "Quorvane - done, seed %d - any key closes"
# What the closing title says of the tour, between the seed and the key.
TOUR_WORDS = r"((at most )?[0-9]+\.[0-9] % above the shortest tour|the shortest tour)"
PHASES = ("first tours", "best first tour", "moving sites", "reversing stretches", "last sweeps")
# Any title of the program's, as a pattern for `xdotool search --name`.
ANY = "^Quorvane - "


def pattern(title):
    """The title as a whole-name pattern for `xdotool search --name`."""
    return "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"


def doing(title):
    """What a title says the picture shows ("moving sites"), or None when it says
    nothing of it."""
    found = re.match(r"Quorvane - (%s) - [0-9.]+ attempts/s, (quiet, )?\+ - \* to change, "
                     r"Space to pause$" % "|".join(PHASES), title)
    return None if found is None else found.group(1)


def is_done(title, seed):
    """Whether a title is the closing one of the run with this seed: DONE, with how far
    the tour can be from the shortest after the seed ("at most 4.1 % above the shortest
    tour", exactly "3.2 % above the shortest tour" for an equally spaced grid, or "the
    shortest tour")."""
    seed_part, key_part = (DONE % seed).split(" - any key closes")[0], " - any key closes"
    return re.fullmatch(re.escape(seed_part) + " - " + TOUR_WORDS + re.escape(key_part), title) is not None
