#!/usr/bin/env bash
# Builds the program (installing what is missing) and runs it with the given words.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" --target quorvane -j"$(nproc)" >/dev/null
exec "$root/build/default/quorvane" "$@"
