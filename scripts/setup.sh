#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --tests, those the tests
# need). As root it uses apt-get; otherwise it prints the install line and stops.
set -euo pipefail
packages=(g++ cmake make pkg-config python3 libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev)
packages+=(libgif-dev)  # recordings
# And those of the Debian package (debian/control), which are the build's as well.
root=$(cd "$(dirname "$0")/.." && pwd)
while read -r p; do
  [[ "$p" == debhelper-compat ]] && p=debhelper  # the compat level is debhelper's
  packages+=("$p")
done < <(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/{s/^Build-Depends://;/^[A-Z][A-Za-z-]*:/d;p}' \
  "$root/debian/control" | tr ',' '\n' | sed 's/[(<:[].*//; s/[[:space:]]//g' | grep -v '^$')
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(xvfb xdotool x11-utils faketime tmux screen openbox)
  packages+=(xterm kitty fonts-dejavu-core)  # terminals that show pixels, and their font
  packages+=(clang libclang-rt-14-dev valgrind)  # fuzz targets, memory checks
  packages+=(git dpkg-dev devscripts lintian appstream desktop-file-utils groff man-db)  # the package test
  packages+=(autopkgtest xauth console-setup-linux)  # its installed-package tests; the font's source
fi
case "${1:-}" in --tests) packages+=(emscripten brotli chromium python3-websocket) ;; --web) packages+=(emscripten brotli) ;; esac  # the web page
# scripts/debian-check.sh: chroots of other suites and architectures, and arm64 programs run
if [[ "${1:-}" == "--debian-check" ]]; then packages+=(git dpkg-dev mmdebstrap autopkgtest qemu-user-static binfmt-support); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then exit 0; fi
if [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
