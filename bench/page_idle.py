#!/usr/bin/env python3
"""CPU the page uses while the program waits at a prompt, in headless Chromium.

Loads the page with the words N:9 L:R (the calendar pinned, the monotonic clock
running), waits for the start prompt, and measures over SECONDS: the page's main
thread (DevTools Performance.getMetrics, TaskDuration) and all of the browser's
processes (user + system time from /proc), the latter less the same browser showing
about:blank for as long. Then a key starts the search and the same is measured at the
closing prompt. Each measurement begins SETTLE seconds after the prompt is shown, past
the load's and the search's own work. Percent of one core, medians of RUNS. Nothing
is asserted.

usage: bench/page_idle.py BUILD_WEB [RUNS] [SECONDS]
"""
import os
import statistics
import sys
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import page_browser  # noqa: E402  (the DevTools client, the page's server, the browser's start)

TICKS = os.sysconf("SC_CLK_TCK")
SETTLE = 2.0


def tree_cpu_seconds(root):
    """User + system time of the process and all its descendants."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(pid), fields))
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        for child, fields in children.get(pid, []):
            total += int(fields[11]) + int(fields[12])
            todo.append(child)
    try:
        with open(f"/proc/{root}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    except OSError:
        pass
    return total / TICKS


def task_seconds(tools):
    metrics = tools.call("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def measure(tools, browser, seconds):
    c0, t0, w0 = tree_cpu_seconds(browser.pid), task_seconds(tools), time.monotonic()
    time.sleep(seconds)
    c1, t1, w1 = tree_cpu_seconds(browser.pid), task_seconds(tools), time.monotonic()
    return 100 * (t1 - t0) / (w1 - w0), 100 * (c1 - c0) / (w1 - w0)


def main():
    web_build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 3
    figures = {"blank": [], "start prompt": [], "closing prompt": []}
    page = page_browser.page_in_browser(web_build, "quorvane-page-idle-")
    with page as (tools, browser, root, _):
        base = root + "index.html"
        tools.call("Performance.enable")
        tools.pin(page_browser.CALENDAR_SECONDS, clock_running=True)
        for _ in range(runs):
            tools.call("Page.navigate", url="about:blank")
            time.sleep(1)
            figures["blank"].append(measure(tools, browser, seconds))
            tools.call("Page.navigate", url=base + "?N:9&L:R")
            tools.wait_for("the start prompt", lambda s: s["waiting"] and
                           s["row24"].strip() == "Press a key to begin ...")
            time.sleep(SETTLE)
            figures["start prompt"].append(measure(tools, browser, seconds))
            tools.press(" ", "Space", 32)
            tools.wait_for("the closing prompt", lambda s: s["waiting"] and
                           s["row24"].strip().startswith("Done!"))
            time.sleep(SETTLE)
            figures["closing prompt"].append(measure(tools, browser, seconds))
    blank = statistics.median(f[1] for f in figures["blank"])
    print(f"page idle, % of one core over {seconds:.0f} s, median of {runs}:")
    print(f"  about:blank, all of the browser: {blank:.3f}")
    for what in ("start prompt", "closing prompt"):
        main_thread = statistics.median(f[0] for f in figures[what])
        browser_total = statistics.median(f[1] for f in figures[what])
        print(f"  {what:15} main thread {main_thread:.3f}   all of the browser "
              f"{browser_total:.3f} (less about:blank: {browser_total - blank:.3f})")


if __name__ == "__main__":
    main()
