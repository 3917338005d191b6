#!/usr/bin/env python3
"""Generate src/machine/font_8x14.cpp, the 8 x 14 glyph table used for text in graphics mode.

The glyphs come from the Terminus Font (SIL Open Font License 1.1) in the 8 x 14 console
files that Debian ships in the console-setup-linux package.  Each character code 0..255 is
taken as code page 437, turned into its Unicode character, and looked up through the PSF
file's own Unicode table, so the result does not depend on how a file orders its glyphs.

Usage:  tools/make_font.py [--fonts DIR] [--out FILE]
Python 3 standard library only.
"""

import argparse
import gzip
import os
import struct
import sys

WIDTH = 8
HEIGHT = 14

# Looked through in this order; the first file with a real glyph for a character wins.
# FullGreek is one of the three 512-glyph sets that keep the double-line box drawing and
# the solid triangles as glyphs of their own, and it has every Greek letter and maths sign
# the code page needs; Uni3 fills the few Latin letters it leaves out.  The 256-glyph
# sets (and Uni2/Uni3 too) map double box lines onto single ones and triangles onto
# arrows; the check in `build` keeps such stand-ins out.
FONT_FILES = [
    "FullGreek-Terminus14.psf.gz",
    "Uni3-Terminus14.psf.gz",
]

# Code page 437, code by code.  0 is NUL and 255 the no-break space; both are drawn blank.
# 1..31 and 127 are the graphic symbols the PC shows for those codes.
CP437 = (
    "\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~\u2302"
    "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5"
    "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192"
    "\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb"
    "\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510"
    "\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567"
    "\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580"
    "\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229"
    "\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0"
)
assert len(CP437) == 256

# Codes drawn blank whatever the font says.
BLANK_CODES = {0x00, 0xFF}

# Look-alike characters to try, in order, when a file lacks the proper one.
SUBSTITUTES = {
    "\u263a": ["\u263b"],  # white smiling face -> black smiling face
    "\u263b": ["\u263a"],
    "\u2022": ["\u2219", "\u00b7"],  # bullet -> bullet operator, middle dot
    "\u25d8": ["\u2588"],  # inverse bullet -> full block
    "\u25cb": ["\u25e6", "o"],  # white circle -> white bullet, o
    "\u25d9": ["\u2588"],  # inverse white circle -> full block
    "\u263c": ["\u00a4", "*"],  # sun -> currency sign, asterisk
    "\u25ba": ["\u25b6", "\u25b8", ">"],  # black pointers
    "\u25c4": ["\u25c0", "\u25c2", "<"],
    "\u25b2": ["\u25b4", "^"],
    "\u25bc": ["\u25be", "v"],
    "\u25ac": ["\u2584", "_"],  # black rectangle -> lower half block
    "\u21a8": ["\u2195"],  # up down arrow with base -> up down arrow
    "\u203c": ["!"],
    "\u221f": ["\u2514", "\u2517"],  # right angle -> box corner
    "\u2302": ["\u25b3", "^"],  # house -> white up-pointing triangle
    "\u20a7": ["P"],  # peseta sign
    "\u0192": ["f"],
    "\u2310": ["\u00ac"],  # reversed not sign -> not sign
    "\u00df": ["\u03b2"],  # sharp s -> beta
    "\u00b5": ["\u03bc"],  # micro sign -> mu
    "\u03a3": ["\u2211"],
    "\u03a9": ["\u2126"],  # omega -> ohm sign
    "\u03c6": ["\u03d5", "\u00f8"],
    "\u03b5": ["\u2208"],
    "\u2229": ["n"],
    "\u2320": ["\u2502"],  # integral halves -> vertical line
    "\u2321": ["\u2502"],
    "\u2219": ["\u00b7"],
    "\u207f": ["n"],
    "\u25a0": ["\u2588"],
    "\u266a": ["\u266b"],
    "\u266b": ["\u266a"],
}


class Psf:
    """A PSF1 or PSF2 console font with its Unicode table."""

    def __init__(self, path):
        self.path = path
        with gzip.open(path, "rb") if path.endswith(".gz") else open(path, "rb") as f:
            data = f.read()
        self.glyph_of = {}  # single Unicode character -> glyph index
        if data[:2] == b"\x36\x04":
            self._read_psf1(data)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            self._read_psf2(data)
        else:
            raise ValueError(f"{path}: not a PSF font")
        if self.width != WIDTH or self.height != HEIGHT:
            raise ValueError(f"{path}: glyphs are {self.width} x {self.height}, want 8 x 14")
        if not self.glyph_of:
            raise ValueError(f"{path}: no Unicode table")

    def _read_psf1(self, data):
        mode, charsize = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        self.width, self.height, self.row_bytes = 8, charsize, 1
        self.bytes_per_glyph = charsize
        start = 4
        self.glyphs = data[start : start + count * charsize]
        if not mode & 0x06:  # neither PSF1_MODEHASTAB nor PSF1_MODEHASSEQ
            return
        pos = start + count * charsize
        for index in range(count):
            in_sequence = False
            while True:
                (value,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:
                    in_sequence = True  # combining sequences follow; only single characters count
                elif not in_sequence:
                    self.glyph_of.setdefault(chr(value), index)

    def _read_psf2(self, data):
        (_magic, _version, headersize, flags, count, charsize, height, width) = struct.unpack_from(
            "<8I", data, 0
        )
        self.width, self.height = width, height
        self.row_bytes = (width + 7) // 8
        self.bytes_per_glyph = charsize
        self.glyphs = data[headersize : headersize + count * charsize]
        if not flags & 0x01:
            return
        pos = headersize + count * charsize
        for index in range(count):
            end = data.index(b"\xff", pos)
            entry = data[pos:end]
            pos = end + 1
            singles = entry.split(b"\xfe", 1)[0]  # what follows 0xFE are sequences
            for ch in singles.decode("utf-8"):
                self.glyph_of.setdefault(ch, index)

    def glyph(self, ch):
        index = self.glyph_of.get(ch)
        if index is None:
            return None
        start = index * self.bytes_per_glyph
        # One byte a row for an 8-wide font; keep the leftmost byte should a wider one appear.
        return [self.glyphs[start + row * self.row_bytes] for row in range(HEIGHT)]


def describe(ch):
    return f"U+{ord(ch):04X}"


def build(fonts):
    # A file's Unicode table may point several characters at one glyph to approximate the
    # ones it has no room for (double box lines drawn single, triangles drawn as arrows).
    # Where that merges two different characters of the code page, the glyph is a stand-in
    # for at least one of them, so it is taken for neither.
    wanted = {ch for code, ch in enumerate(CP437) if code not in BLANK_CODES}
    shared = []
    for font in fonts:
        at = {}
        for ch, index in font.glyph_of.items():
            if ch in wanted:
                at.setdefault(index, set()).add(ch)
        shared.append(at)

    def real_glyph(n, ch, candidate):
        index = fonts[n].glyph_of.get(candidate)
        if index is None or not shared[n].get(index, set()) <= {ch, candidate}:
            return None
        return fonts[n].glyph(candidate)

    table = []
    notes = []  # (code, text) for every code not drawn from its own character
    used = set()
    for code, ch in enumerate(CP437):
        if code in BLANK_CODES:
            table.append([0] * HEIGHT)
            continue
        found = None
        for candidate in [ch] + SUBSTITUTES.get(ch, []):
            for n, font in enumerate(fonts):
                rows = real_glyph(n, ch, candidate)
                if rows is not None:
                    found = (candidate, font, rows)
                    break
            if found:
                break
        if found is None:
            table.append([0] * HEIGHT)
            notes.append((code, f"{describe(ch)} has no glyph of its own: blank"))
            continue
        candidate, font, rows = found
        used.add(font.path)
        table.append(rows)
        if candidate != ch:
            notes.append(
                (code, f"{describe(ch)} has no glyph of its own: drawn as {describe(candidate)}")
            )
    return table, notes, used


def render(table, notes, fonts, used):
    names = [os.path.basename(f.path) for f in fonts if f.path in used]
    out = []
    out.append("// Generated by tools/make_font.py from the Terminus Font (SIL Open Font License 1.1,")
    out.append("// see FONT-LICENSE.txt), 8 x 14 console file(s) from Debian's console-setup-linux:")
    for name in names:
        out.append(f"//   /usr/share/consolefonts/{name}")
    out.append("// Do not edit by hand; rerun the generator instead.")
    out.append("//")
    out.append("// Codes 0 and 255 are blank by design.")
    if notes:
        out.append("// Codes whose own character no Terminus 14 file has:")
        for code, text in notes:
            out.append(f"//   0x{code:02X}: {text}")
    else:
        out.append("// Every other code has its own glyph.")
    out.append('#include "machine/font.h"')
    out.append("")
    out.append("// clang-format off")
    out.append("const unsigned char font_8x14[256][14] = {")
    for code, rows in enumerate(table):
        ch = CP437[code]
        label = f"0x{code:02X} {describe(ch)}"
        if 0x20 < ord(ch) < 0x7F and ch != "\\":
            label += f" '{ch}'"
        body = ", ".join(f"0x{b:02X}" for b in rows)
        out.append(f"    {{{body}}}, // {label}")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", default="/usr/share/consolefonts")
    parser.add_argument(
        "--out", default=os.path.join(here, "..", "src", "machine", "font_8x14.cpp")
    )
    args = parser.parse_args()

    fonts = []
    for name in FONT_FILES:
        path = os.path.join(args.fonts, name)
        if os.path.exists(path):
            fonts.append(Psf(path))
    if not fonts:
        sys.exit(f"no Terminus 14 font found in {args.fonts} (install console-setup-linux)")

    table, notes, used = build(fonts)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(render(table, notes, fonts, used))
    print(f"wrote {os.path.normpath(args.out)}; {len(notes)} code(s) fell back")
    for code, text in notes:
        print(f"  0x{code:02X}: {text}")


if __name__ == "__main__":
    main()
