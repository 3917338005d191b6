"""What test harnesses that stand in for a terminal share: the answers a plain VT100
gives to what the program asks, and where the program's 80 x 25 screen lands in a
terminal of a given size.

The program asks its terminal what it can show before graphics mode and waits for
the answer to the device attributes query (CSI c), up to a deadline. A harness that
plays the terminal answers that query as a VT100 does, so that runs do not wait for
the deadline; it says nothing to the other questions, as a VT100 would not.
"""

import re

VT100_ATTRIBUTES = b"\x1b[?1;2c"
_QUERY = re.compile(rb"\x1b\[0?c")
_PARTIAL = re.compile(rb"\x1b(\[0?)?$")


class Vt100Answers:
    """Fed the program's output chunk by chunk; returns the bytes to type back."""

    def __init__(self, attributes=VT100_ATTRIBUTES):
        self.attributes = attributes
        self.tail = b""

    def feed(self, data):
        data = self.tail + bytes(data)
        count = len(_QUERY.findall(data))
        partial = _PARTIAL.search(data)
        self.tail = data[partial.start():] if partial else b""
        return self.attributes * count


def screen_origin(rows, cols):
    """The terminal's row and column of the screen's top-left cell: centred in a
    terminal larger than 80 x 25, at the top-left of one of 80 x 22 to 80 x 24."""
    return max(0, (rows - 25) // 2), max(0, (cols - 80) // 2)
