#!/usr/bin/env python3
"""The page's whole search against the native build's, in one run.

The search of 240 random sites (N:240 L:R), for a few calendar seconds as seeds:
- in the page, in headless Chromium: from the start key to the closing prompt, as the
  page itself measures it (performance.now() when the key was delivered, and when the
  program next waited for a key); the monotonic clock runs, the calendar is pinned;
- natively: the whole process of the tours tool for the same search (set-up is a few
  milliseconds of it), and the search alone: a process making it REPEAT + 1 times less
  one making it once, over REPEAT;
- the tours tool's WebAssembly build in Node.js (no page, no Asyncify), the search
  alone in the same way: Node's start, its compilation of the module and the code's
  warming up drop out (a process of one search less one of the smallest, G 9, as this
  benchmark took before, let Node's compiling on other threads hide part of it);
- what the page adds over Node, from wrappers the benchmark puts around the page's
  turn (the program giving the browser its turn: the time until the browser hands it
  back) and show (a picture drawn on the canvas) before the key: how many of each and
  their time; the rest of the page's time over Node's is Asyncify's unwinding and
  rewinding at each turn and its instrumented code, and the canvas device's own work.
Prints the medians and their ratios.

usage: bench/web_bench.py <build/default/tests/web/quorvane_tours> <build/web> [runs]
"""
import json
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
    tools.evaluate(WRAPPERS)
    tools.press(" ", "Space", 32)
    tools.wait_for("the closing prompt", lambda s: s["row24"].strip().startswith("Done!"))
    spent = tools.evaluate("quorvanePage.waitingSince - quorvanePage.lastKeyAt")
    split = tools.evaluate("JSON.stringify(window.quorvaneBenchSplit)")
    return spent, json.loads(split)


# Counts and times the page's turns and pictures from the key on (the key's own turn
# included: the split is of the page's whole search).
WRAPPERS = """(() => {
  const page = quorvanePage, split = {turns: 0, turnMs: 0, shows: 0, showMs: 0};
  const show = page.show, turn = page.turn;
  page.show = function () {
    const start = performance.now();
    show.apply(this, arguments);
    split.showMs += performance.now() - start;
    split.shows++;
  };
  page.turn = function () {
    const start = performance.now();
    split.turns++;
    return turn.apply(this, arguments).then(function (value) {
      split.turnMs += performance.now() - start;
      return value;
    });
  };
  window.quorvaneBenchSplit = split;
})()"""


REPEAT = 5


def process_ms(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def search_alone_ms(command, seed):
    """The search alone: REPEAT + 1 of it in one process, less one, over REPEAT."""
    many = process_ms(command + ["R", "240", str(seed), str(REPEAT + 1)])
    once = process_ms(command + ["R", "240", str(seed), "1"])
    return (many - once) / REPEAT


def main():
    tool, web_build = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    page, native, native_alone, node, splits = [], [], [], [], []
    node_command = ["node", "--no-experimental-fetch", os.path.join(web_build, "quorvane_tours.js")]
    with page_browser.page_in_browser(web_build, "quorvane-web-bench-") as (tools, _, root, _):
        base = root + "index.html"
        for _ in range(runs):
            for seed in SEEDS:
                pin_calendar_only(tools, seed)
                spent, split = page_search_ms(tools, base)
                page.append(spent)
                splits.append(split)
                native.append(process_ms([tool, "R", "240", str(seed)]))
                native_alone.append(search_alone_ms([tool], seed))
                node.append(search_alone_ms(node_command, seed))
    p, n = statistics.median(page), statistics.median(native)
    a, w = statistics.median(native_alone), statistics.median(node)
    print(f"N:240 L:R whole search, median of {len(page)} ({len(SEEDS)} seeds x {runs})")
    print(f"  page (Chromium, WebAssembly):       {p:8.1f} ms")
    print(f"  native (whole process):             {n:8.1f} ms")
    print(f"  native, the search alone:           {a:8.1f} ms")
    print(f"  Node.js, WebAssembly, search alone: {w:8.1f} ms")
    print(f"  page / native (whole process):      {p / n:8.2f}")
    print(f"  page / native (search alone):       {p / a:8.2f}")
    print(f"  Node.js / native (search alone):    {w / a:8.2f}")
    median = {key: statistics.median(split[key] for split in splits) for key in splits[0]}
    rest = p - w - median["turnMs"] - median["showMs"]
    print(f"  the page over Node.js:              {p - w:8.1f} ms, of which")
    print(f"    turns to the browser:             {median['turnMs']:8.1f} ms "
          f"({median['turns']:.0f} turns)")
    print(f"    pictures on the canvas:           {median['showMs']:8.1f} ms "
          f"({median['shows']:.0f} pictures)")
    print(f"    the rest (Asyncify, the device):  {rest:8.1f} ms")


if __name__ == "__main__":
    main()
