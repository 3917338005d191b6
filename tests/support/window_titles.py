"""The titles the program gives its window, and the patterns xdotool finds them by.

A harness that runs the program at QUORVANE_PACE=max finds its window by FULL_SPEED.
"""

import re

FULL_SPEED = "Quorvane - full speed, * to slow"
PACED = "Quorvane - %d attempts/s, + - * to change"


def pattern(title):
    """The title as a whole-name pattern for `xdotool search --name`."""
    return "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"
