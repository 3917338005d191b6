"""What every test harness here shares: its failure, its check, and the loop over a
harness's cases."""

import time


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def run_cases(cases, names, *args):
    """Runs the named cases (functions of args) in turn, a PASS or FAIL line each with
    its time; returns the exit status: 1 if any failed."""
    failed = 0
    for name in names:
        start = time.monotonic()
        try:
            cases[name](*args)
            print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
        except TestFailure as failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure), flush=True)
    return 1 if failed else 0
