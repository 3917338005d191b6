#!/usr/bin/env python3
"""The page's whole search against the native build's, in one run.

The search of 240 random sites (N:240 L:R), for a few calendar seconds as seeds:
- in the page, in headless Chromium: from the start key to the closing prompt, as the
  page itself measures it (performance.now() when the key was delivered, and when the
  program next waited for a key); the monotonic clock runs, the calendar is pinned;
- natively: the whole process of the tours tool for the same search (set-up is a few
  milliseconds of it);
- for the split of the page's time: the tours tool's WebAssembly build in Node.js
  (no page, no Asyncify), whole process, less that of its smallest search (G 9),
  which is mostly Node's start.
Prints the medians and their ratios.

usage: bench/web_bench.py <build/default/tests/web/quorvane_tours> <build/web> [runs]
"""
import os
import statistics
import subprocess
import sys
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import page_browser  # noqa: E402  (the DevTools client, the page's server, the browser's start)

SEEDS = [1767225600, 1767225601, 1767265600]


def pin_calendar_only(tools, seconds):
    if tools.pinned is not None:
        tools.call("Page.removeScriptToEvaluateOnNewDocument", identifier=tools.pinned)
    tools.pinned = tools.call("Page.addScriptToEvaluateOnNewDocument",
                              source=f"Date.now = () => {seconds * 1000};")["identifier"]


def page_search_ms(tools, base):
    # At full speed: at a pace the page's first wait since the key would be the pace's.
    # A navigation to the same address with a fragment stays in the document: through
    # about:blank, so the page loads anew.
    tools.call("Page.navigate", url="about:blank")
    while tools.evaluate("location.href") != "about:blank":
        time.sleep(0.01)
    tools.call("Page.navigate", url=base + "?N:240&L:R#pace=max")
    tools.wait_for("the start prompt",
                   lambda s: s["waiting"] and s["row24"].strip() == "Press a key to begin ...")
    tools.press(" ", "Space", 32)
    tools.wait_for("the closing prompt", lambda s: s["row24"].strip().startswith("Done!"))
    return tools.evaluate("quorvanePage.waitingSince - quorvanePage.lastKeyAt")


def native_search_ms(tool, seed):
    start = time.perf_counter()
    subprocess.run([tool, "R", "240", str(seed)], stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def node_ms(web_build, layout, sites, seed):
    start = time.perf_counter()
    subprocess.run(["node", "--no-experimental-fetch", os.path.join(web_build, "quorvane_tours.js"),
                    layout, str(sites), str(seed)], stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def main():
    tool, web_build = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    page, native, node, node_start = [], [], [], []
    with page_browser.page_in_browser(web_build, "quorvane-web-bench-") as (tools, _, root, _):
        base = root + "index.html"
        for _ in range(runs):
            for seed in SEEDS:
                pin_calendar_only(tools, seed)
                page.append(page_search_ms(tools, base))
                native.append(native_search_ms(tool, seed))
                node.append(node_ms(web_build, "R", 240, seed))
                node_start.append(node_ms(web_build, "G", 9, seed))
    p, n = statistics.median(page), statistics.median(native)
    print(f"N:240 L:R whole search, median of {len(page)} ({len(SEEDS)} seeds x {runs})")
    print(f"  page (Chromium, WebAssembly): {p:8.1f} ms")
    print(f"  native (whole process):       {n:8.1f} ms")
    w = statistics.median(node) - statistics.median(node_start)
    print(f"  Node.js, WebAssembly (less its start): {w:8.1f} ms")
    print(f"  page / native:                {p / n:8.2f}")
    print(f"  Node.js / native:             {w / n:8.2f}")


if __name__ == "__main__":
    main()
