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
# Many cases spend their time waiting on a pseudo-terminal, an X server or a browser
# rather than computing, so two more run beside the processors' count.
ctest --preset default -j"$((jobs + 2))"
ctest --preset sanitize -j"$((jobs + 2))"

# Fuzz targets: their own configuration (clang, libFuzzer), a bounded run each.
cmake --preset fuzz -S "$root" -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs"
# Each target runs for a fixed time, not a fixed amount of work: all three at once.
ctest --preset fuzz -j"$((jobs > 3 ? jobs : 3))"
