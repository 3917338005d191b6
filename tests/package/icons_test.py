#!/usr/bin/env python3
"""The committed icons are what the icon tool draws today: the desktop's PNGs in
data/icons/ pixel for pixel (libpng may compress them differently), and the window's
table src/devices/window/window_icon.h byte for byte. The build installs and compiles
them as they are, so a change to the tool or to the search shows here until they are
drawn again (cmake --build build/default --target remake_icons).

usage: icons_test.py --source-dir DIR --make-icon QUORVANE_MAKE_ICON
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from harness import TestFailure, check  # noqa: E402
from png_reader import RGB, read_png_rgb  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
REMAKE = "cmake --build build/default --target remake_icons"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--make-icon", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quorvane-icons-") as scratch:
        drawn = {size: os.path.join(scratch, f"{size}.png") for size in ICON_SIZES}
        header = os.path.join(scratch, "window_icon.h")
        command = [args.make_icon]
        for size, path in drawn.items():
            command += [str(size), path]
        command += ["64", header]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=120)
        try:
            check(result.returncode == 0 and result.stderr == "",
                  f"the icon tool: status {result.returncode}, {result.stderr!r}")
            for size, path in drawn.items():
                committed = os.path.join(args.source_dir, f"data/icons/{size}x{size}/quorvane.png")
                check(os.path.exists(committed), f"{committed} is missing: {REMAKE}")
                check(read_png_rgb(committed, colour_types=(RGB,)) ==
                      read_png_rgb(path, colour_types=(RGB,)),
                      f"the {size}x{size} icon differs from what the tool draws: {REMAKE}")
            with open(header, "rb") as f:
                wanted = f.read()
            with open(os.path.join(args.source_dir, "src/devices/window/window_icon.h"), "rb") as f:
                check(f.read() == wanted,
                      f"src/devices/window/window_icon.h differs from what the tool writes: {REMAKE}")
        except TestFailure as failure:
            print(f"FAIL: {failure}")
            return 1
    print("icons: all current")
    return 0


if __name__ == "__main__":
    sys.exit(main())
