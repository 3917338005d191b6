"""The table of whole searches of the tours tool (tests/web/tours.cpp), run by the
native tool and by its WebAssembly build in Node.js, each in a few processes, all at
once; what the web test (a seeded sample) and the benchmark (the whole table) share.

A build's processes are given the indices round-robin, and their lines are put back in
table order. Each build's CPU time is its own processes' (user + system), from their
ends one by one; its wall time runs from the start to the end of its last process."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LINE = re.compile(r"[GR] +\d+ +\d+ initial \S+ final \S+ steps \d+ tour( \d+)+")


def commands(native_tool, web_build):
    """The two builds' commands; ends the harness if the web build or Node is missing."""
    script = os.path.join(web_build, "quorvane_tours.js")
    if not os.path.exists(script):
        sys.exit(f"{script} is missing: build the page first (cmake --preset web && "
                 "cmake --build build/web; scripts/test.sh does both)")
    node = shutil.which("node")
    if node is None:
        sys.exit("node is missing (scripts/setup.sh --tests installs it)")
    return [native_tool], [node, "--no-experimental-fetch", script]


def table_size(native_command):
    out = subprocess.run(native_command + ["count"], capture_output=True, text=True, check=True)
    return int(out.stdout)


class Result:
    def __init__(self):
        self.lines = []
        self.wall = 0.0
        self.cpu = 0.0


def run_builds(builds, indices, jobs):
    """builds: {name: command}. Runs every build over the indices in `jobs` processes
    each, all at once; returns {name: Result}, or ends the harness on a failure."""
    started = time.monotonic()
    runs = []
    for name, command in builds.items():
        for k in range(jobs):
            share = indices[k::jobs]
            if not share:
                continue
            errors = tempfile.TemporaryFile()
            process = subprocess.Popen(command + [str(i) for i in share],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=errors)
            runs.append({"name": name, "share": share, "process": process, "errors": errors})

    def finish(run):
        process = run["process"]
        run["out"] = process.stdout.read().decode(errors="replace")
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        run["cpu"] = usage.ru_utime + usage.ru_stime
        run["ended"] = time.monotonic()

    threads = [threading.Thread(target=finish, args=(run,)) for run in runs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    results = {name: Result() for name in builds}
    shares = {name: [] for name in builds}
    for run in runs:
        result = results[run["name"]]
        if run["process"].returncode != 0:
            run["errors"].seek(0)
            sys.exit(f"{builds[run['name']][-1]} ended with status {run['process'].returncode}:"
                     f"\n{run['errors'].read().decode(errors='replace')}")
        # The progress line of the distances shares standard output: take the results.
        found = [m.group(0) for m in LINE.finditer(run["out"])]
        if len(found) != len(run["share"]):
            sys.exit(f"{builds[run['name']][-1]}: {len(found)} results for "
                     f"{len(run['share'])} searches")
        shares[run["name"]].append(found)
        result.cpu += run["cpu"]
        result.wall = max(result.wall, run["ended"] - started)
    for name, found in shares.items():
        for k in range(max(len(f) for f in found)):
            results[name].lines.extend(f[k] for f in found if k < len(f))
    return results


def compare(native, web):
    """Prints the searches that differ; returns how many."""
    differ = [(n, w) for n, w in zip(native, web) if n != w]
    for n, w in differ[:20]:
        print(f"native: {n[:160]}\n   web: {w[:160]}")
    return len(differ) + abs(len(native) - len(web))
