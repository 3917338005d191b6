#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite: the
# default build with every test, then the sanitizer build with the unit,
# command-line, pseudo-terminal and reliability tests, then the fuzz targets for a
# bounded time. Warnings are errors here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests
jobs=$(nproc)
for preset in default sanitize; do
  cmake --preset "$preset" -S "$root" -DQUORVANE_WERROR=ON >/dev/null
  cmake --build "$root/build/$preset" -j"$jobs"
done
# The web page, which the tests labelled "web" compare with the native build.
cmake --preset web -S "$root" -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$root/build/web" -j"$jobs"
cd "$root"
ctest --preset default -j"$jobs"
ctest --preset sanitize -j"$jobs"

# Fuzz targets: their own configuration (clang, libFuzzer), a bounded run each.
cmake --preset fuzz -S "$root" -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs"
ctest --preset fuzz -j"$jobs"
