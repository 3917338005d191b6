#!/usr/bin/env python3
"""The page's first visit on a slow link, in headless Chromium: the time from the
request to the first picture of the program and the bytes sent, under the mobile
preset (1.6 Mbit/s, 150 ms round trips, a processor 4 times slower), nothing cached.
Each run is a fresh first visit; medians of RUNS. Nothing is asserted.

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
    times, totals = [], []
    with page_browser.page_in_browser(web_build, "quorvane-page-load-") as (tools, _, base, _):
        tools.pin(page_browser.CALENDAR_SECONDS, clock_running=True)
        for _ in range(runs):
            shown, sizes = page_browser.first_picture(tools, base + "?N:120&L:G")
            times.append(shown)
            totals.append(sum(sizes.values()))
            print(f"first picture {shown:.0f} ms, {sum(sizes.values())} bytes: "
                  + ", ".join(f"{name} {size}" for name, size in sorted(sizes.items())), flush=True)
    print(f"median of {runs}: first picture {statistics.median(times):.0f} ms, "
          f"{statistics.median(totals):.0f} bytes")


if __name__ == "__main__":
    main()
