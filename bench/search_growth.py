#!/usr/bin/env python3
"""Growth of the whole search with the number of sites.

Runs the growth benchmark of the built benchmark program (random and grid layouts of
9, 25, 81, 144 and 240 sites asked for (the grid of 240 places 15 x 15), off-screen, fixed seeds), prints its table of iterations
per phase and time per iteration in Markdown (medians of interleaved repetitions), and renders docs/search_growth.png with
gnuplot (Debian package gnuplot-nox).

Usage: bench/search_growth.py [BUILD_DIR]     (default: build/default)
"""

import json
import os
import subprocess
import sys
import tempfile

# The machines are shared: each figure is the median of this many runs, interleaved.
REPETITIONS = 9
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_benchmark(build_dir):
    program = os.path.join(build_dir, "quorvane_bench")
    output = subprocess.run(
        [program, "--benchmark_filter=BM_search_growth", "--benchmark_format=json",
         "--benchmark_repetitions=%d" % REPETITIONS, "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    rows = []
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        # Names look like BM_search_growth/grid:1/sites:81
        fields = dict(part.split(":") for part in entry["run_name"].split("/")[1:])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        rows.append({
            "layout": "grid" if fields["grid"] == "1" else "random",
            "sites": int(entry["placed"]),
            "ms": entry["cpu_time"] * scale,
            "phases": [int(entry["phase%d" % p]) for p in range(1, 5)],
            "iterations": int(entry["search_iterations"]),
            "ns_per_iteration": entry["time_per_iteration"] * 1e9,
        })
    rows.sort(key=lambda r: (r["layout"] != "random", r["sites"]))
    return rows


def print_table(rows):
    print("| layout | sites | phase 1 | phase 2 | phase 3 | phase 4 | iterations | search ms | ns per iteration |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| %s | %d | %s | %d | %.3f | %.1f |" % (
            r["layout"], r["sites"], " | ".join(str(n) for n in r["phases"]),
            r["iterations"], r["ms"], r["ns_per_iteration"]))


def plot(rows, path):
    with tempfile.TemporaryDirectory() as scratch:
        for layout in ("random", "grid"):
            with open(os.path.join(scratch, layout + ".dat"), "w") as data:
                for r in rows:
                    if r["layout"] == layout:
                        data.write("%d %.6f %.3f\n" % (r["sites"], r["ms"], r["ns_per_iteration"]))
        script = """
set terminal pngcairo size 900,520 font ",11"
set output "{out}"
set title "Whole search, off-screen: time and time per iteration"
set xlabel "sites"
set ylabel "whole search (ms)"
set y2label "time per iteration (ns)"
set ytics nomirror
set y2tics
set key top left
set grid
set xrange [0:250]
set yrange [0:*]
set y2range [0:*]
plot "{d}/random.dat" using 1:2 with linespoints lw 2 title "random: search ms", \\
     "{d}/grid.dat" using 1:2 with linespoints lw 2 title "grid: search ms", \\
     "{d}/random.dat" using 1:3 axes x1y2 with linespoints dt 2 title "random: ns per iteration", \\
     "{d}/grid.dat" using 1:3 axes x1y2 with linespoints dt 2 title "grid: ns per iteration"
""".format(out=path, d=scratch)
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default")
    rows = run_benchmark(build_dir)
    print_table(rows)
    out = os.path.join(ROOT, "docs", "search_growth.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    plot(rows, out)
    print("\nplot: %s" % os.path.relpath(out, ROOT))


if __name__ == "__main__":
    main()
