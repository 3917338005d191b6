#!/usr/bin/env python3
"""The same searches in both builds: the final tours of a seed table (every grid from
3 x 3 to 15 x 15, random layouts of 9, 10, 50, 100, 239 and 240 sites, three seeds),
printed by the native tool and by its WebAssembly build run in Node.js, must agree
line for line: first and final length to the last bit, iterations, and the tour.

usage: tours_test.py <native quorvane_tours> <web build directory>
"""
import os
import re
import shutil
import subprocess
import sys

LINE = re.compile(r"[GR] +\d+ +\d+ initial \S+ final \S+ steps \d+ tour( \d+)+")


def start(command):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def results(command, process):
    out, err = process.communicate(timeout=240)
    if process.returncode != 0:
        sys.exit(f"{command[0]} ended with status {process.returncode}:\n{err}")
    # The progress line of the distances shares the standard output: take the results.
    return [m.group(0) for m in LINE.finditer(out)]


def main():
    native_tool, web_build = sys.argv[1], sys.argv[2]
    script = os.path.join(web_build, "quorvane_tours.js")
    if not os.path.exists(script):
        sys.exit(f"{script} is missing: build the page first (cmake --preset web && "
                 "cmake --build build/web; scripts/test.sh does both)")
    node = shutil.which("node")
    if node is None:
        sys.exit("node is missing (scripts/setup.sh --tests installs it)")
    # Side by side: the two builds are independent.
    native_command, web_command = [native_tool], [node, "--no-experimental-fetch", script]
    native_run, web_run = start(native_command), start(web_command)
    native = results(native_command, native_run)
    web = results(web_command, web_run)
    if len(native) != 57 or len(web) != len(native):
        sys.exit(f"expected 57 results from each build, got {len(native)} native and {len(web)} web")
    differ = [(n, w) for n, w in zip(native, web) if n != w]
    for n, w in differ:
        print(f"native: {n[:160]}\n   web: {w[:160]}")
    if differ:
        sys.exit(f"{len(differ)} of {len(native)} searches differ")
    print(f"all {len(native)} searches agree")


if __name__ == "__main__":
    main()
