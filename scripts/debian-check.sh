#!/usr/bin/env bash
# The Debian packages as a sponsor checks them, in clean chroots made by mmdebstrap:
# the source package of the tracked files (uncommitted edits included) built with only
# its build dependencies on bookworm, trixie and unstable (amd64) and on bookworm i386,
# with lintian, appstreamcli validate --pedantic and the three autopkgtests (in a fresh
# chroot of the same suite) after each build; and cross built for arm64 on bookworm
# with its checks and without (nocheck), where the tests built for arm64 are run under
# qemu-user when the machine runs arm64 programs (binfmt_misc). One line a target.
#
# usage: scripts/debian-check.sh [TARGET...]   (as root; by default every target)
#   targets: bookworm trixie unstable bookworm-i386 arm64-cross arm64-cross-nocheck
# environment:
#   DEBIAN_CHECK_CACHE   where the chroot tarballs are kept between runs (made again
#                        after a week) and the logs of the last run are left
#                        (default ${XDG_CACHE_HOME:-~/.cache}/quorvane-debian-check)
#   DEBIAN_CHECK_MIRROR  the Debian archive (default: this machine's apt sources, or
#                        http://deb.debian.org/debian); its -security beside it
#   DEBIAN_CHECK_JOBS    build jobs of each target (default: processors / 3, 2 at least)
#
# It costs far more than the test suite (chroots, six builds, autopkgtests, emulation),
# so it is not part of it: run it before a change to debian/ or to the build is merged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/debian-check.sh"
all_targets=(bookworm trixie unstable bookworm-i386 arm64-cross arm64-cross-nocheck)

# --- one target, inside its own mount and process namespaces -------------------------
# (the script runs itself so: what it mounts into its chroots is seen by nothing else,
# and goes away with the namespace, before the outer script removes the folders)

# The chroot's folder ready for apt and the build: devices, processes, a temporary
# folder of its own, the name servers, and the suite's sources.
enter_ready() {
  local dir=$1 suite=$2
  mount --rbind /dev "$dir/dev"
  mount -t proc proc "$dir/proc"
  mount -t tmpfs tmpfs "$dir/tmp"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  rm -f "$dir"/etc/apt/sources.list.d/*
  {
    echo "deb $MIRROR $suite main"
    if [[ $suite != unstable ]]; then
      echo "deb $MIRROR $suite-updates main"
      echo "deb $SECURITY $suite-security main"
    fi
  } >"$dir/etc/apt/sources.list"
  # A mirror frozen in time (a snapshot) serves Release files past their Valid-Until.
  if [[ -n ${DEBIAN_CHECK_EXPIRED:-} ]]; then
    echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/90debian-check"
  fi
  in_root "$dir" apt-get update -q
  in_root "$dir" apt-get -y -q dist-upgrade
}

in_root() {
  local dir=$1
  shift
  chroot "$dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    LC_ALL=C.UTF-8 HOME=/root "$@"
}

as_builder() {
  local dir=$1
  shift
  chroot "$dir" runuser -u builder -- env -i PATH=/usr/bin:/bin HOME=/home/builder \
    LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$JOBS ${NOCHECK:+nocheck}" "$@"
}

unpack() {
  local tarball=$1 dir=$2
  mkdir -p "$dir"
  tar -C "$dir" --numeric-owner -xf "$tarball"
}

# lintian of the suite on the build's .changes: nothing but X (experimental) tags, and
# what one lintian says of a package that builds on every suite from bookworm on:
# bookworm's does not know the Standards-Version yet, nor the tag of the AppStream
# validation overridden for the missing homepage (debian/README.source); unstable's
# finds compat 13 old and two fields redundant that bookworm's dpkg still needs
# (compat 14 and those defaults came after bookworm).
LINTIAN_SUITES='^(W: quorvane source: newer-standards-version |E: quorvane-window: alien-tag appstream-metadata-validation-failed |P: quorvane source: (package-uses-old-debhelper-compat-version 13|redundant-priority-optional-field|redundant-rules-requires-root-no-field))'
run_lintian() {
  local dir=$1 changes=$2
  in_root "$dir" apt-get install -y -q --no-install-recommends lintian >/dev/null
  local said others
  said=$(in_root "$dir" runuser -u builder -- lintian --pedantic --info --no-cfg "$changes" \
    2>&1) || true
  echo "$said"
  others=$(grep -E '^[EWIPO]: ' <<<"$said" | grep -vE "$LINTIAN_SUITES" || true)
  if [[ -n $others ]]; then
    summary+=", lintian: $(tr '\n' ';' <<<"$others")"
    return 1
  fi
  local experimental
  experimental=$(grep -cE '^X: ' <<<"$said" || true)
  if [[ $experimental -eq 0 ]]; then summary+=", lintian: no tag"; else
    summary+=", lintian: $experimental X tags only"
  fi
  if grep -qE "$LINTIAN_SUITES" <<<"$said"; then
    summary+=" but those of its suite: $(grep -E "$LINTIAN_SUITES" <<<"$said" |
      awk '{ i = ($3 == "source:" ? 4 : 3); print $i ($i == "alien-tag" ? " " $(i + 1) : "") }' |
      sort -u | tr '\n' ' ' | sed 's/ $//')"
  fi
}

# appstreamcli of the suite on the packaged metainfo: nothing but the missing homepage
# (and, before AppStream 1.0, the developer element it does not know yet).
run_appstream() {
  local dir=$1 deb=$2
  in_root "$dir" apt-get install -y -q --no-install-recommends appstream >/dev/null
  rm -rf "$dir/tmp/metainfo"
  dpkg-deb -x "$dir$deb" "$dir/tmp/metainfo"
  local said
  said=$(in_root "$dir" sh -c 'appstreamcli validate --pedantic --no-net \
    /tmp/metainfo/usr/share/metainfo/*.metainfo.xml' 2>&1) || true
  echo "$said"
  local others
  others=$(grep -E '^[EWIP]: ' <<<"$said" |
    grep -vE ': (url-homepage-missing|unknown-tag developer)$' || true)
  if [[ -n $others ]] || ! grep -qE '^W: .*: url-homepage-missing$|Validation was successful' \
    <<<"$said"; then
    summary+=", appstream: $(tr '\n' ';' <<<"$others")"
    return 1
  fi
  summary+=", appstream: only url-homepage-missing"
}

# The three autopkgtests of the built packages in a fresh chroot of the suite.
run_autopkgtest() {
  local tarball=$1 suite=$2 changes=$3 work=$4
  local testbed="$work/testbed"
  unpack "$tarball" "$testbed"
  enter_ready "$testbed" "$suite"
  local status=0
  autopkgtest --output-dir "$work/autopkgtest" "$changes" -- chroot "$testbed" || status=$?
  local result
  result=$(awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 } $3 { printf " %s", $3 }' \
    "$work/autopkgtest/summary" 2>/dev/null || true)
  summary+=", autopkgtest: ${result:-none}"
  [[ $status -eq 0 ]] && [[ $(wc -l <"$work/autopkgtest/summary") -eq 3 ]]
}

job() {
  local target=$1 work=$2 dsc=$3
  local suite=${target%%-*} arch=amd64 cross="" tarball
  case $target in
    bookworm-i386) arch=i386 ;;
    arm64-cross) suite=bookworm cross=arm64 ;;
    arm64-cross-nocheck) suite=bookworm cross=arm64 NOCHECK=1 ;;
  esac
  tarball=$(tarball_of "$suite" "$arch" "$cross")
  local dir="$work/root" ok=1
  label="$suite $arch${cross:+ -> $cross}${NOCHECK:+, nocheck}"
  summary=""
  unpack "$tarball" "$dir"
  enter_ready "$dir" "$suite"
  in_root "$dir" useradd --create-home builder
  mkdir -p "$dir/build"
  cp "$(dirname "$dsc")"/quorvane_* "$dir/build/"
  chown -R --reference="$dir/home/builder" "$dir/build"
  local name
  name=$(basename "$dsc")
  local profiles=() deps=(apt-get build-dep -y -q)
  [[ -n $cross ]] && deps+=(-a "$cross")
  [[ -n ${NOCHECK:-} ]] && profiles=(-P "${cross:+cross,}nocheck") && deps+=("${profiles[@]}")
  in_root "$dir" "${deps[@]}" "/build/$name"
  as_builder "$dir" dpkg-source -x "/build/$name" /build/src
  local build=(dpkg-buildpackage -us -uc)
  [[ -n $cross ]] && build+=(-a "$cross" -B)
  [[ -n ${NOCHECK:-} ]] && build+=("-P${cross:+cross,}nocheck")
  local status=0
  chroot "$dir" sh -c 'cd /build/src && exec "$@"' sh \
    runuser -u builder -- env -i PATH=/usr/bin:/bin HOME=/home/builder LC_ALL=C.UTF-8 \
    DEB_BUILD_OPTIONS="parallel=$JOBS${NOCHECK:+ nocheck}" "${build[@]}" \
    >"$work/build.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]] || ! ls "$dir"/build/*.changes >/dev/null 2>&1; then
    echo "$label: FAIL (the build ended with status $status: $(tail -1 "$work/build.log"))" \
      >"$work/line"
    return 1
  fi
  local tests
  tests=$(grep -oE '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$work/build.log" |
    tail -1 || true)
  if [[ -n $cross || -n ${NOCHECK:-} ]]; then
    if grep -q 'tests passed' "$work/build.log"; then
      summary+=" built, but its tests ran on the build machine"
      ok=0
    else
      summary+=" built, no test run by the build"
    fi
  elif [[ $tests =~ ^100%\ tests\ passed,\ 0\ tests\ failed\ out\ of\ ([0-9]+)$ ]]; then
    summary+=" built, ${BASH_REMATCH[1]}/${BASH_REMATCH[1]} build-time tests passed"
  else
    summary+=" built, but the build-time tests: ${tests:-none ran}"
    ok=0
  fi
  local changes=("$dir"/build/*.changes) window=("$dir"/build/quorvane-window_*.deb)
  # SSE2 keeps i386's arithmetic that of every other processor: the package says so.
  if [[ $arch == i386 ]]; then
    local program=("$dir"/build/quorvane_*_i386.deb)
    if dpkg-deb -f "${program[0]}" Depends | grep -qE '(^|, )sse2-support(,|$)'; then
      summary+=", depends on sse2-support"
    else
      summary+=", but does not depend on sse2-support"
      ok=0
    fi
  fi
  if [[ -z $cross ]]; then
    run_lintian "$dir" "${changes[0]#"$dir"}" >"$work/lintian.log" 2>&1 || ok=0
    run_appstream "$dir" "${window[0]#"$dir"}" >"$work/appstream.log" 2>&1 || ok=0
    run_autopkgtest "$tarball" "$suite" "${changes[0]}" "$work" >"$work/autopkgtest.log" 2>&1 || ok=0
  elif [[ -z ${NOCHECK:-} ]]; then
    run_emulated "$dir" >"$work/emulated.log" 2>&1 || ok=0
  fi
  local verdict=FAIL
  [[ $ok -eq 1 ]] && verdict=PASS
  echo "$label: $verdict (${summary# })" >"$work/line"
  [[ $ok -eq 1 ]]
}

# The arm64 tests of a cross build with its checks, where this machine runs arm64
# programs (qemu-user through binfmt_misc): the recording ended by a signal, ten times
# (it must not depend on the machine's speed), then the unit tests once.
run_emulated() {
  local dir=$1
  if ! grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-aarch64; then
    summary+=", arm64 tests not run (no qemu-user for arm64 in binfmt_misc)"
    return 0
  fi
  local units=("$dir"/build/src/obj-*/quorvane_unit)
  local tree=${units[0]%/quorvane_unit}
  tree=${tree#"$dir"}
  # Through ctest, as the build runs them: it gives each test the signals' default
  # dispositions, whatever this script's background jobs were started with.
  local status=0
  in_root "$dir" runuser -u builder -- sh -c "cd $tree && ctest --output-on-failure \
    --repeat until-fail:10 -R '^Recording.RunEndedBySigtermLeavesAWholeFile\$'" || status=$?
  if [[ $status -eq 0 ]]; then
    summary+=", under qemu-user the SIGTERM recording test passed 10 times of 10"
  else
    summary+=", under qemu-user the SIGTERM recording test failed"
    return 1
  fi
  status=0
  in_root "$dir" runuser -u builder -- sh -c "cd $tree && ctest --output-on-failure -j$JOBS \
    -L '^(unit|cli)\$'" || status=$?
  local counted
  counted=$(grep -oE '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' \
    "$(dirname "$dir")/emulated.log" | tail -1 || true)
  if [[ $status -eq 0 ]]; then
    summary+=", and the build-time tests: ${counted:-all passed}"
  else
    summary+=", but the build-time tests under qemu-user: ${counted:-failed}"
    return 1
  fi
}

# --- the chroot tarballs, kept in the cache --------------------------------------------

tarball_of() {
  local suite=$1 arch=$2 cross=$3
  echo "$CACHE/$suite-$arch${cross:++$cross}.tar"
}

make_tarball() {
  local suite=$1 arch=$2 cross=$3 tarball
  tarball=$(tarball_of "$suite" "$arch" "$cross")
  if [[ -f $tarball ]] && [[ -z $(find "$tarball" -mtime +7) ]]; then return 0; fi
  local options=(--variant=buildd --architectures="$arch${cross:+,$cross}")
  [[ -n $cross ]] && options+=(--include="crossbuild-essential-$cross")
  [[ -n ${DEBIAN_CHECK_EXPIRED:-} ]] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  mmdebstrap --quiet "${options[@]}" "$suite" "$tarball.part.tar" "$MIRROR" \
    >"$CACHE/logs/mmdebstrap-$suite-$arch${cross:++$cross}.log" 2>&1 || {
    echo "debian-check: mmdebstrap $suite $arch failed:" >&2
    tail -5 "$CACHE/logs/mmdebstrap-$suite-$arch${cross:++$cross}.log" >&2
    return 1
  }
  mv "$tarball.part.tar" "$tarball"
}

# --- the whole check ------------------------------------------------------------------

if [[ ${1:-} == --job ]]; then
  shift
  job "$@"
  exit
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "debian-check: run it as root (it makes chroots and installs into them)" >&2
  exit 1
fi
"$root/scripts/setup.sh" --debian-check

CACHE=${DEBIAN_CHECK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-debian-check}
mkdir -p "$CACHE/logs"
# The archive this machine uses, where it names one.
mirror=$(grep -rhv '^[[:space:]]*#' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null |
  grep -oE 'https?://[^ ]+/debian/?( |$)' | head -1 | tr -d ' ' || true)
MIRROR=${DEBIAN_CHECK_MIRROR:-${mirror:-http://deb.debian.org/debian}}
MIRROR=${MIRROR%/}
SECURITY=${MIRROR}-security
processors=$(nproc)
JOBS=${DEBIAN_CHECK_JOBS:-$((processors / 3 > 2 ? processors / 3 : 2))}
# A mirror frozen in time (a snapshot, as on a machine behind the archive) serves
# unstable's Release file past its Valid-Until date; apt takes it only when told to.
if python3 - "$MIRROR/dists/unstable/InRelease" <<'EOF'
import email.utils, re, sys, time, urllib.request
text = urllib.request.urlopen(sys.argv[1], timeout=60).read().decode("utf-8", "replace")
until = re.search(r"^Valid-Until: (.*)$", text, re.M)
sys.exit(0 if until and email.utils.parsedate_to_datetime(until.group(1)).timestamp()
         < time.time() else 1)
EOF
then
  export DEBIAN_CHECK_EXPIRED=1
  echo "debian-check: $MIRROR is a snapshot past its Release files' Valid-Until: apt is told to take them"
fi
# The arm64 tests run under qemu-user where binfmt_misc hands arm64 programs to it.
if [[ ! -e /proc/sys/fs/binfmt_misc/status ]]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
fi
if [[ -e /proc/sys/fs/binfmt_misc/status ]] && ! grep -qs enabled /proc/sys/fs/binfmt_misc/qemu-aarch64; then
  update-binfmts --enable qemu-aarch64 2>/dev/null || true
fi
export MIRROR SECURITY JOBS CACHE

targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || {
    echo "debian-check: no target $target (${all_targets[*]})" >&2
    exit 2
  }
done

work=$(mktemp -d /var/tmp/quorvane-debian-check.XXXXXX)
# shellcheck disable=SC2317
cleanup() {
  # The chroots' mounts lived in the jobs' namespaces, gone by now: nothing mounted is
  # left below the folder that is removed.
  if findmnt -rno TARGET | grep -q "^$work/"; then
    echo "debian-check: $work still has mounts below it: left in place" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# The source package, as the package test makes it: the tracked files as they stand.
git=(git -C "$root" -c "safe.directory=$root" -c user.name=debian-check
  -c user.email=debian-check@quorvane.invalid)
tree=$("${git[@]}" stash create)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
mkdir -p "$work/source/quorvane-$version"
"${git[@]}" archive "${tree:-HEAD}" | tar -x -C "$work/source/quorvane-$version"
(cd "$work/source" && dpkg-source -b "quorvane-$version" >/dev/null)
dsc="$work/source/quorvane_$version.dsc"

# The tarballs the targets need, made at once.
declare -A wanted=()
for target in "${targets[@]}"; do
  case $target in
    bookworm-i386) wanted["bookworm i386 -"]=1 ;;
    arm64-cross*) wanted["bookworm amd64 arm64"]=1 ;;
    *) wanted["$target amd64 -"]=1 ;;
  esac
done
pids=()
for key in "${!wanted[@]}"; do
  read -r suite arch cross <<<"$key"
  [[ $cross == - ]] && cross=""
  make_tarball "$suite" "$arch" "$cross" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || exit 1; done

# The targets side by side, each in its own namespaces.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  env --default-signal=INT,QUIT unshare --mount --pid --fork --kill-child "$self" --job "$target" "$work/$target" "$dsc" \
    >"$work/$target/job.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
done
for target in "${targets[@]}"; do
  rm -rf "$CACHE/logs/$target"
  mkdir -p "$CACHE/logs/$target"
  cp "$work/$target"/*.log "$CACHE/logs/$target/" 2>/dev/null || true
  if [[ -s $work/$target/line ]]; then
    cat "$work/$target/line"
  else
    echo "$target: FAIL (set-up: $(tail -1 "$work/$target/job.log"))"
    failed=1
  fi
done
echo "debian-check: logs in $CACHE/logs"
exit "$failed"
