#!/usr/bin/env python3
"""The same searches in both builds: a seeded sample of the tours tool's table of
13,180 whole searches (every random layout from 9 to 240 sites with 40 seeds, every
grid from 3 x 3 to 15 x 15 with 300 seeds, tests/web/tours.cpp), run by the native
tool and by its WebAssembly build in Node.js, each in a few processes side by side,
must agree line for line: first and final length to the last bit, iterations, and the
tour. bench/web_tours.py runs the whole table.

usage: tours_test.py <native quorvane_tours> <web build directory> [SAMPLE [SEED [JOBS]]]
       (defaults: 600 searches, seed 2026, 4 processes a build)
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tours_table  # noqa: E402


def main():
    native_tool, web_build = sys.argv[1], sys.argv[2]
    sample = int(sys.argv[3]) if len(sys.argv) > 3 else 600
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 2026
    jobs = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    native_command, web_command = tours_table.commands(native_tool, web_build)
    size = tours_table.table_size(native_command)
    if size != 13180:
        sys.exit(f"the table has {size} searches, not 13,180")
    # The whole table's ends are always in: the smallest and largest of each layout.
    ends = [0, 40 * 232 - 1, 40 * 232, size - 1]
    indices = sorted(set(ends + random.Random(seed).sample(range(size), sample)))
    results = tours_table.run_builds({"native": native_command, "web": web_command},
                                     indices, jobs)
    differ = tours_table.compare(results["native"].lines, results["web"].lines)
    if differ:
        sys.exit(f"{differ} of {len(indices)} searches differ (sample seed {seed})")
    print(f"all {len(indices)} searches agree (a sample of the {size}, seed {seed})")


if __name__ == "__main__":
    main()
