#!/usr/bin/env python3
"""The exit statuses named in src/settings/exit_status.h are the ones every other table
of them lists: the page's meanings (web/quorvane-page.js), the manual page's EXIT
STATUS section and the README's paragraph. A status added, dropped or renumbered in
one place and not the others fails here."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parents[2]


def header_statuses():
    text = (root / "src/settings/exit_status.h").read_text()
    found = {int(v) for v in re.findall(r"constexpr int EXIT_\w+ = (\d+);", text)}
    assert found, "no status in the header"
    return found


def page_statuses():
    text = (root / "web/quorvane-page.js").read_text()
    table = re.search(r"const MEANINGS = \{(.*?)\};", text, re.S)
    assert table, "no MEANINGS table in the page"
    return {int(k) for k in re.findall(r"^\s*(\d+):", table.group(1), re.M)}


def manual_statuses():
    text = (root / "man/quorvane.6.in").read_text()
    section = re.search(r"^\.SH EXIT STATUS\n(.*?)(?=^\.SH )", text, re.S | re.M)
    assert section, "no EXIT STATUS section in the manual page"
    return {int(k) for k in re.findall(r"^\.TP\n\.B (\d+)$", section.group(1), re.M)}


def readme_statuses():
    text = (root / "README.md").read_text()
    section = re.search(r"^## Exit statuses\n(.*?)(?=^## )", text, re.S | re.M)
    assert section, "no Exit statuses section in the README"
    # Statuses are the numbers that open the paragraph or follow a ';' or ','.
    return {int(k) for k in re.findall(r"(?:^|[;,]\s*)(\d+)\b", section.group(1), re.M)}


def main():
    want = header_statuses()
    failures = []
    for name, got in [("the page", page_statuses()), ("the manual page", manual_statuses()),
                      ("the README", readme_statuses())]:
        if got != want:
            failures.append(f"{name}: missing {sorted(want - got)}, extra {sorted(got - want)}")
    for line in failures:
        print("FAIL", line)
    print("ok" if not failures else f"{len(failures)} tables disagree with the header")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
