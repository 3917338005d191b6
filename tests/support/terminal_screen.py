"""A small terminal emulator for the harnesses that stand in for a terminal: text,
cursor addressing, erasing, the alternate screen, the main screen's scrollback."""

import codecs
import threading


class Screen:
    """A small terminal emulator: text, cursor addressing, erasing, the alternate
    screen (alternate False: none, as GNU screen by default), and the lines scrolled
    off the top of the main screen. Enough to read back what the program shows, not a
    full VT100."""

    def __init__(self, rows, cols, alternate=True):
        self.rows, self.cols = rows, cols
        self.cells = self.blank()
        self.alternate = alternate
        self.saved_main = None
        self.scrollback = []
        self.r = self.c = 0
        self.state, self.params = "text", ""
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.lock = threading.Lock()

    def blank(self):
        return [[" "] * self.cols for _ in range(self.rows)]

    def row(self, r):
        with self.lock:
            return "".join(self.cells[r])

    def feed(self, data):
        with self.lock:
            for ch in self.decoder.decode(data):
                self.put(ch)

    def put(self, ch):
        o = ord(ch)
        if self.state == "esc":
            self.state = {"[": "csi", "]": "osc", "(": "charset", ")": "charset", "_": "string",
                          "P": "string"}.get(ch, "text")
            self.params = ""
            return
        if self.state == "string":  # a kitty image, a sixel image: up to ST, not shown
            if ch == "\x1b":
                self.state = "string_escape"
            return
        if self.state == "string_escape":
            self.state = "text" if ch == "\\" else "string"
            return
        if self.state == "charset":
            self.state = "text"
            return
        if self.state == "osc":
            if ch == "\x07":
                self.state = "text"
            elif ch == "\x1b":
                self.state = "esc"
            return
        if self.state == "csi":
            if 0x20 <= o <= 0x3F:
                self.params += ch
                return
            self.state = "text"
            if 0x40 <= o <= 0x7E:
                self.csi(ch)
            return
        if ch == "\x1b":
            self.state = "esc"
        elif ch == "\r":
            self.c = 0
        elif ch == "\n":
            self.line_feed()
        elif ch == "\b":
            self.c = max(0, self.c - 1)
        elif o < 0x20 or o == 0x7F:
            pass
        else:
            if self.c >= self.cols:
                self.c = 0
                self.line_feed()
            self.cells[self.r][self.c] = ch
            self.c += 1

    def line_feed(self):
        if self.r == self.rows - 1:
            line = self.cells.pop(0)
            if self.saved_main is None:
                self.scrollback.append("".join(line).rstrip())
            self.cells.append([" "] * self.cols)
        else:
            self.r += 1

    def csi(self, final):
        private = self.params[:1] in ("?", "<", ">", "=")
        fields = (self.params[1:] if private else self.params).split(";")
        nums = [int(f) if f.isdigit() else 0 for f in fields]

        def n(i, default):
            return nums[i] if i < len(nums) and nums[i] else default

        if private:
            if final in "hl" and 1049 in nums and self.alternate:
                if final == "h" and self.saved_main is None:
                    self.saved_main = (self.cells, self.r, self.c)
                    self.cells = self.blank()
                elif final == "l" and self.saved_main is not None:
                    self.cells, self.r, self.c = self.saved_main
                    self.saved_main = None
            return
        if final in "Hf":
            self.r = min(n(0, 1), self.rows) - 1
            self.c = min(n(1, 1), self.cols) - 1
        elif final == "J":
            mode = nums[0]
            if mode in (2, 3):
                self.cells = self.blank()
            elif mode == 0:
                self.erase(self.r, self.c, self.cols)
                for r in range(self.r + 1, self.rows):
                    self.erase(r, 0, self.cols)
        elif final == "K":
            mode = nums[0]
            if mode == 0:
                self.erase(self.r, self.c, self.cols)
            elif mode == 1:
                self.erase(self.r, 0, self.c + 1)
            else:
                self.erase(self.r, 0, self.cols)
        elif final == "X":
            self.erase(self.r, self.c, min(self.cols, self.c + n(0, 1)))
        elif final == "A":
            self.r = max(0, self.r - n(0, 1))
        elif final == "B":
            self.r = min(self.rows - 1, self.r + n(0, 1))
        elif final == "C":
            self.c = min(self.cols - 1, self.c + n(0, 1))
        elif final == "D":
            self.c = max(0, self.c - n(0, 1))
        elif final == "G":
            self.c = min(n(0, 1), self.cols) - 1
        elif final == "d":
            self.r = min(n(0, 1), self.rows) - 1

    def erase(self, r, start, end):
        for c in range(start, end):
            self.cells[r][c] = " "
