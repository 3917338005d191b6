#!/usr/bin/env python3
"""The includes of src/ against the floors of src/floors.txt: a file may include from
its own part or from a floor below, never from a floor above nor from another part of
its own floor, and every folder of src/ holding sources belongs to a named part.

    include_floors.py SRC_DIR

Prints each include that breaks the order (file, line, what it includes, both floors)
and exits 1; exits 0 when the whole tree keeps it."""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_floors(path):
    """Part name -> floor number, 0 the top floor."""
    floors = {}
    number = 0
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        for part in line:
            if part in floors:
                raise SystemExit(f"{path}: part {part} named twice")
            floors[part] = number
        number += 1
    return floors


def part_of(relative):
    """The part a path below src/ belongs to: its first folder."""
    return relative.parts[0] if len(relative.parts) > 1 else None


def check(src):
    floors = read_floors(src / "floors.txt")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src)
        own = part_of(relative)
        if own not in floors:
            faults.append(f"{relative}: its part {own} is on no floor of floors.txt")
            continue
        for number, text in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(text)
            if not match:
                continue
            target = Path(match.group(1))
            # A name without a folder is the part's own or generated at build time.
            if len(target.parts) < 2 or not (src / target).exists():
                continue
            other = part_of(target)
            if other == own:
                continue
            if other not in floors:
                faults.append(f"{relative}:{number}: includes {target}, whose part "
                              f"{other} is on no floor")
            elif floors[other] < floors[own]:
                faults.append(f"{relative}:{number}: includes {target}, from {other} on "
                              f"floor {floors[other] + 1}, above {own} on floor "
                              f"{floors[own] + 1}")
            elif floors[other] == floors[own]:
                faults.append(f"{relative}:{number}: includes {target}, from {other}, "
                              f"beside {own} on floor {floors[own] + 1}")
    return faults


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    faults = check(Path(sys.argv[1]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
