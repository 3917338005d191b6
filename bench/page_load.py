#!/usr/bin/env python3
"""The page on a slow link, in headless Chromium: the time from the request to the
first picture of the program and the bytes sent, under the mobile preset (1.6 Mbit/s,
150 ms round trips, a processor 4 times slower): a first visit (nothing cached), then
a visit again (what the first left: the browser's cache, and the service worker where
the page has one). Medians of RUNS. Nothing is asserted.

usage: bench/page_load.py BUILD_WEB [RUNS]
"""
import os
import statistics
import sys

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import page_browser  # noqa: E402  (the DevTools client, the page's server, the browser's start)


def main():
    web_build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    figures = {True: ([], []), False: ([], [])}
    with page_browser.page_in_browser(web_build, "quorvane-page-load-") as (tools, _, base, _):
        tools.pin(page_browser.CALENDAR_SECONDS, clock_running=True)
        for _ in range(runs):
            for first in (True, False):
                shown, sizes, _ = page_browser.first_picture(tools, base + "?N:120&L:G", first)
                figures[first][0].append(shown)
                figures[first][1].append(sum(sizes.values()))
                print(f"{'first visit' if first else 'again'}: first picture {shown:.0f} ms, "
                      f"{sum(sizes.values())} bytes: "
                      + ", ".join(f"{name} {size}" for name, size in sorted(sizes.items())), flush=True)
    for first, (times, totals) in figures.items():
        print(f"{'first visit' if first else 'again'}, median of {runs}: first picture "
              f"{statistics.median(times):.0f} ms, {statistics.median(totals):.0f} bytes")


if __name__ == "__main__":
    main()
