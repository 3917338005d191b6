#!/usr/bin/env bash
# Builds the web page (installing what is missing) and serves its own files on a local
# port (web/serve.py):
#   scripts/web.sh [PORT]    (default 8640), then open http://127.0.0.1:PORT/?N:120&L:G
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8640}
"$root/scripts/setup.sh" --web
cmake --preset web -S "$root" >/dev/null
cmake --build "$root/build/web" --target quorvane_served -j"$(nproc)" >/dev/null
exec python3 "$root/web/serve.py" "$root/build/web" "$port"
