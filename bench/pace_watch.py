#!/usr/bin/env python3
"""What a person sees of a search at a pace: how long it lasts, and how often the
tour's length on the panel changes, through the terminal and the window.

For each pace and each number of random sites, runs the built program, starts the
search with a key, and times it from the key to the closing prompt:
  terminal  a pseudo-terminal (graphics drawn in the terminal); its screen is followed,
            and the panel's "Current distance" is read every 20 ms: the number of
            different lengths shown, and when the last one came
  window    a window on an Xvfb server of its own, the key typed on standard input;
            the closing prompt is seen as the program's first wait of a whole second
            (the keyboard's slice: the pace's waits are at most a tenth of a second)
All runs go at once, one process each (a paced run takes little of a core). Nothing
is asserted. The pace "default" leaves QUORVANE_PACE unset: the device's own pace.

With --seeds K each pace and number of sites is run on the terminal only, K times,
with QUORVANE_SEED from 1 to K (the same runs every time), and the figures are the
longest quiet stretch (the screen, the elapsed time aside, showing nothing new, read
every 20 ms) and the time to the closing prompt: their median and largest over the
seeds.

Usage: bench/pace_watch.py PATH_TO_QUORVANE [--paces 2000,4000,8000] [--sites 9,81,240]
                           [--seeds K]
"""

import argparse
import multiprocessing
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import pty_run as pty  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402

PANEL_ROW, PANEL_LABEL = 12, "Current distance:"
ELAPSED_ROW = 8


def pace_of(pace):
    return None if pace == "default" else pace


def terminal(binary, pace, sites, seed=None):
    if seed is not None:
        os.environ["QUORVANE_SEED"] = str(seed)  # this worker's own environment
    run = pty.start_at_prompt(binary, ["N:%d" % sites, "L:R"], pace=pace_of(pace))
    try:
        run.type(b" ")
        started = time.monotonic()
        lengths, last_change = [], started
        # Everything on the screen but the elapsed time, and when it last changed.
        rows = [r for r in range(pty.ROWS) if r != ELAPSED_ROW + pty.ROW_OFFSET]
        picture, pictured_at, quiet = None, started, 0.0
        changes = []
        while pty.DONE_PROMPT not in run.screen.row(pty.PROMPT_ROW):
            now = time.monotonic()
            row = run.screen.row(PANEL_ROW + pty.ROW_OFFSET)
            shown = row.split(PANEL_LABEL)[1].strip() if PANEL_LABEL in row else ""
            if shown and (not lengths or lengths[-1] != shown):
                lengths.append(shown)
                last_change = now
            seen = "\n".join(run.screen.row(r) for r in rows)
            if seen != picture:
                quiet = max(quiet, now - pictured_at)
                picture, pictured_at = seen, now
                changes.append(now)
            if now - started > 600:
                raise RuntimeError("no closing prompt after 600 s")
            time.sleep(0.02)
        ended = time.monotonic()
        quiet = max(quiet, ended - pictured_at)
        run.type(b"y")
        run.ending()
        return {"seconds": ended - started, "lengths": len(set(lengths)),
                "last change": last_change - started, "quiet": quiet,
                "shortest": shortest_picture(changes, ended)}
    finally:
        run.close()


def shortest_picture(changes, ended):
    """The shortest time a picture of the search stayed on the screen: between two
    changes of the screen (the elapsed time aside), changes less than 0.1 s apart taken
    as one picture still arriving; the last (up to the closing prompt) left out. The
    first change is the start prompt giving way, with the first picture of the
    search soon after."""
    starts = []
    for t in changes:
        if not starts or t - starts[-1] >= 0.1:
            starts.append(t)
        else:
            starts[-1] = t
    spans = [b - a for a, b in zip(starts, starts[1:])]
    return min(spans) if spans else None


def blocked_a_second(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 3 and fields[0] == "7" and fields[3] == "0x3e8"


def window(binary, pace, sites, display):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QUORVANE_RECORD")}
    env.update(DISPLAY=display)
    env.pop("QUORVANE_PACE", None)
    if pace_of(pace) is not None:
        env["QUORVANE_PACE"] = pace
    child = subprocess.Popen([binary, "N:%d" % sites, "L:R"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        time.sleep(2)  # the window open, the first tour drawn, at the start prompt
        child.stdin.write(b" ")
        child.stdin.flush()
        started = time.monotonic()
        while not blocked_a_second(child.pid):
            if time.monotonic() - started > 600:
                raise RuntimeError("no closing prompt after 600 s")
            time.sleep(0.005)
        return {"seconds": time.monotonic() - started}
    finally:
        child.kill()
        child.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--paces", default="2000,4000,8000")
    parser.add_argument("--sites", default="9,81,240")
    parser.add_argument("--seeds", type=int, default=0)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    paces = args.paces.split(",")
    sites = [int(n) for n in args.sites.split(",")]
    if args.seeds > 0:
        return over_seeds(binary, paces, sites, args.seeds)
    server, display = start_xvfb()
    # One process a run: the terminal's harness forks, which threads do not survive.
    queue = multiprocessing.Queue()

    def measure(key, work):
        try:
            queue.put((key, work()))
        except Exception as error:  # noqa: BLE001  (reported, the others go on)
            queue.put((key, {"error": str(error)}))

    workers = []
    for pace in paces:
        for n in sites:
            for device in ("terminal", "window"):
                if device == "terminal":
                    work = (lambda p=pace, n=n: terminal(binary, p, n))
                else:
                    work = (lambda p=pace, n=n: window(binary, p, n, display))
                worker = multiprocessing.Process(target=measure, args=((device, pace, n), work))
                worker.start()
                workers.append(worker)
    results = {}
    try:
        for _ in workers:
            key, figures = queue.get()
            results[key] = figures
        for worker in workers:
            worker.join()
    finally:
        stop_xvfb(server)
    for pace in paces:
        for n in sites:
            for device in ("terminal", "window"):
                figures = results[(device, pace, n)]
                if "error" in figures:
                    line = figures["error"]
                else:
                    line = "%6.1f s" % figures["seconds"]
                    if "lengths" in figures:
                        line += "   %4d lengths shown, the last at %5.1f s" % (
                            figures["lengths"], figures["last change"])
                print("pace %-5s N:%-3d %-8s %s" % (pace, n, device, line), flush=True)
    return 0


def over_seeds(binary, paces, sites, seeds):
    queue = multiprocessing.Queue()

    def measure(key, pace, n, seed):
        try:
            queue.put((key, terminal(binary, pace, n, seed)))
        except Exception as error:  # noqa: BLE001  (reported, the others go on)
            queue.put((key, {"error": str(error)}))

    workers = []
    for pace in paces:
        for n in sites:
            for seed in range(1, seeds + 1):
                worker = multiprocessing.Process(target=measure,
                                                 args=((pace, n, seed), pace, n, seed))
                worker.start()
                workers.append(worker)
    results = {}
    for _ in workers:
        key, figures = queue.get()
        results[key] = figures
    for worker in workers:
        worker.join()
    for pace in paces:
        for n in sites:
            runs = [results[(pace, n, seed)] for seed in range(1, seeds + 1)]
            errors = [r["error"] for r in runs if "error" in r]
            runs = [r for r in runs if "error" not in r]
            line = "pace %-7s N:%-3d %2d seeds" % (pace, n, len(runs))
            if runs:
                quiet = [r["quiet"] for r in runs]
                seconds = [r["seconds"] for r in runs]
                line += ("   longest quiet stretch: median %5.1f s, largest %5.1f s"
                         "   to the closing prompt: median %5.1f s, largest %5.1f s" % (
                             statistics.median(quiet), max(quiet),
                             statistics.median(seconds), max(seconds)))
                shortest = [r["shortest"] for r in runs if r["shortest"] is not None]
                if shortest:
                    line += "   shortest picture: median %5.2f s, least %5.2f s" % (
                        statistics.median(shortest), min(shortest))
                line += "   to the closing prompt: least %5.1f s" % min(seconds)
            for error in errors:
                line += "\n    " + error
            print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
