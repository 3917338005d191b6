#!/usr/bin/env python3
"""The whole table of the tours tool (13,180 whole searches: every random layout from
9 to 240 sites with 40 seeds, every grid from 3 x 3 to 15 x 15 with 300 seeds), native
against WebAssembly in Node.js, each build in JOBS processes, both builds at once:
how many agree to the last bit, and each build's CPU and wall time.

usage: bench/web_tours.py <build/default/tests/web/quorvane_tours> <build/web> [JOBS]
       (JOBS: processes a build, default 6)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import tours_table  # noqa: E402


def main():
    native_tool, web_build = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    native_command, web_command = tours_table.commands(native_tool, web_build)
    size = tours_table.table_size(native_command)
    results = tours_table.run_builds({"native": native_command, "web": web_command},
                                     list(range(size)), jobs)
    native, web = results["native"], results["web"]
    differ = tours_table.compare(native.lines, web.lines)
    print(f"{size - differ} of {size} searches agree")
    print(f"native: CPU {native.cpu:8.1f} s, wall {native.wall:6.1f} s ({jobs} processes)")
    print(f"Node:   CPU {web.cpu:8.1f} s, wall {web.wall:6.1f} s ({jobs} processes)")
    print(f"Node / native, CPU: {web.cpu / native.cpu:.2f}")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
