#!/usr/bin/env python3
"""The Debian packages, built as Debian builds them and checked as a user gets them.

Two builds with dpkg-buildpackage, each from a copy of the tracked files (git
archive of the working tree's state, so the checkout stays clean), in folders of
different names and at the same time: one with its checks (the unit and command-line
tests run), one with the nocheck profile. Then:

- the nocheck build configured no test (neither GoogleTest nor Python looked for),
  and the other ran the unit and command-line tests and no others;
- the source package holds every tracked file (but the version control's own) and
  nothing else; dpkg-source drops the build trees at the top of a checkout and keeps
  folders of their names anywhere else (a fixture tree);
- debian/copyright puts the font's files under its licence;
- both give the same four .deb files, byte for byte: quorvane, quorvane-window and
  their -dbgsym packages, each -dbgsym with the build id of its binary;
- no maintainer scripts; quorvane depends on no SDL2 or libpng, not even through
  its dependencies, and recommends quorvane-window, which depends on quorvane of
  the same version and on SDL2 and libpng (computed, so versioned);
- lintian --pedantic gives no error and no warning; hardening-check passes on both
  ELF files; appstreamcli validate --pedantic says nothing of the metainfo but its
  missing homepage; desktop-file-validate passes the entry; the two synopses differ;
- unpacked with dpkg -x: the usage screen is the build's; a whole off-screen run
  (recorded, to show it got as far as graphics mode) ends with status 0; without
  quorvane-window a named display gives one line that names it and the run goes on;
  with it, the window opens under Xvfb with the packaged module and the icon;
- the manual page, the changelog, the copyright, the README, the icons and the
  metainfo agree with the sources and the project's version;
- where Debian's console-setup-linux is installed, tools/make_font.py still gives
  the committed font table byte for byte;
- as root, autopkgtest runs debian/tests against the packages installed on this
  machine (autopkgtest ... -- null), one such run at a time, and the packages are
  purged again whatever happened; it is skipped, and says so, for another user or
  where quorvane was installed before.

usage: package_test.py --source-dir DIR --version V --program BUILT_QUORVANE
"""
import argparse
import fcntl
import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import window_titles  # noqa: E402
from harness import TestFailure, check  # noqa: E402
from png_reader import RGB, read_png_rgb  # noqa: E402
from xdisplay import start_xvfb, stop_xvfb, wait_until  # noqa: E402

# Neither a build nor a run of the program may see the user's desktop, pace or build
# options; a run goes at full speed.
PLAIN_ENV = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_PACE", "QUORVANE_RECORD",
                          "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES", "MAKEFLAGS", "MFLAGS")}
PLAIN_ENV["QUORVANE_PACE"] = "max"
PACKAGES = ("quorvane", "quorvane-window", "quorvane-dbgsym", "quorvane-window-dbgsym")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
MODULE = "usr/lib/quorvane/quorvane-window.so"
PROGRAM = "usr/games/quorvane"




def run(command, **options):
    options.setdefault("capture_output", True)
    options.setdefault("timeout", 240)
    options.setdefault("text", True)
    options.setdefault("env", PLAIN_ENV)
    return subprocess.run(command, **options)


def checked(command, **options):
    result = run(command, **options)
    check(result.returncode == 0, f"{' '.join(command)}: status {result.returncode}\n"
          f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result.stdout


# --- the two builds ----------------------------------------------------------------

def copy_sources(source_dir, folder):
    """The tracked files as they stand in the working tree, uncommitted edits included
    (git stash create makes that tree without touching the checkout)."""
    # The commit made needs a name, and a machine that has none configured (a CI
    # runner, as root in someone else's checkout) must still make it.
    git = ["git", "-C", source_dir, "-c", f"safe.directory={source_dir}", "-c",
           "user.name=Package test", "-c", "user.email=package-test@quorvane.invalid"]
    tree = checked(git + ["stash", "create"]).strip() or "HEAD"
    os.makedirs(folder)
    archive = subprocess.Popen(git + ["archive", tree], stdout=subprocess.PIPE)
    unpacked = run(["tar", "-x", "-C", folder], stdin=archive.stdout)
    archive.stdout.close()
    check(archive.wait() == 0 and unpacked.returncode == 0, f"git archive | tar: {unpacked.stderr}")


def build(folder, nocheck):
    # Two builds at once beside the rest of the suite: half the machine each.
    jobs = str(min(max(2, (os.cpu_count() or 2) // 2), 6))
    command = ["dpkg-buildpackage", "-us", "-uc", "-j" + jobs]
    # The build's own tests set the pace they need: none comes from here.
    env = {k: v for k, v in PLAIN_ENV.items() if k != "QUORVANE_PACE"}
    if nocheck:
        command += ["-b", "-Pnocheck"]
        env["DEB_BUILD_OPTIONS"] = "nocheck"
    result = run(command, cwd=folder, env=env, timeout=900)
    log = result.stdout + result.stderr
    check(result.returncode == 0, f"dpkg-buildpackage in {folder}: status {result.returncode}\n"
          f"{log[-6000:]}")
    return log


def check_tests_of_builds(checked_log, nocheck_folder):
    # ctest's summary of the labels that ran: the unit and command-line tests only.
    summary = re.search(r"Label Time Summary:\n((?:\S+\s+=.*\n)+)", checked_log)
    check(summary is not None and "100% tests passed" in checked_log,
          "the build with checks ran no tests, or not all passed")
    labels = sorted(line.split()[0] for line in summary.group(1).splitlines())
    check(labels == ["cli", "unit"], f"the build with checks ran tests labelled {labels}")
    caches = glob.glob(os.path.join(nocheck_folder, "obj-*", "CMakeCache.txt"))
    check(len(caches) == 1, f"the nocheck build left {caches}")
    with open(caches[0], encoding="utf-8") as f:
        entries = f.read()
    check("BUILD_TESTING:BOOL=OFF" in entries, "the nocheck build was configured with tests")
    for needed_by_tests in ("GTest_DIR", "Python3_EXECUTABLE", "benchmark_DIR"):
        check(needed_by_tests not in entries,
              f"the nocheck build looked for {needed_by_tests[:-4]}, which only tests need")


def debs_of(parent, version):
    debs = sorted(name for name in os.listdir(parent) if name.endswith(".deb"))
    wanted = sorted(f"{package}_{version}_amd64.deb" for package in PACKAGES)
    check(debs == wanted, f"{parent} holds {debs}, not {wanted}")
    return {name.split("_")[0]: os.path.join(parent, name) for name in debs}


def check_reproducible(first, second):
    for package, path in first.items():
        with open(path, "rb") as a, open(second[package], "rb") as b:
            check(a.read() == b.read(), f"{package}: the two builds give different .deb files")


def files_under(folder):
    """The files and links of a tree, by their paths inside it."""
    found = set()
    for top, folders, names in os.walk(folder):
        for name in names + [f for f in folders if os.path.islink(os.path.join(top, f))]:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def tarball_files(tarball):
    """The files and links of a source package's tarball, below its top folder."""
    names = checked(["tar", "-tvf", tarball]).splitlines()
    return {line.split(None, 5)[5].split(" -> ")[0].split("/", 1)[1] for line in names
            if line[0] in "-l"}


# The version control's own files, which dpkg-source leaves out by default.
VCS_FILES = (".gitignore", ".gitattributes", ".gitmodules", ".gitreview", ".mailmap")


def check_source_package(parent, tracked, version):
    """The source package holds every tracked file but the version control's own, and
    nothing else."""
    held = tarball_files(os.path.join(parent, f"quorvane_{version}.tar.xz"))
    tracked = {path for path in tracked if os.path.basename(path) not in VCS_FILES}
    check(held == tracked, f"the source package lacks {sorted(tracked - held)[:10]} and "
          f"holds {sorted(held - tracked)[:10]} that are not tracked")


def check_tar_ignore(source, scratch, version):
    """dpkg-source drops the build trees at the top of a checkout, those of every CMake
    preset and debhelper's, and keeps folders of those names anywhere else."""
    tree = os.path.join(scratch, "ignored", "checkout")
    shutil.copytree(os.path.join(source, "debian"), os.path.join(tree, "debian"))
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)["configurePresets"]
    dropped = [preset["binaryDir"].replace("${sourceDir}/", "") + "/CMakeCache.txt"
               for preset in presets]
    dropped += ["obj-x86_64-linux-gnu/CMakeCache.txt", "obj-aarch64-linux-gnu/quorvane",
                "obj-arm-linux-gnueabihf/quorvane"]
    kept = ["tests/build/case.txt", "data/Testing/case.txt", "src/obj-store.cpp",
            "docs/build.md"]
    for path in dropped + kept:
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
            f.write("x\n")
    checked(["dpkg-source", "-b", "checkout"], cwd=os.path.dirname(tree))
    held = tarball_files(os.path.join(os.path.dirname(tree), f"quorvane_{version}.tar.xz"))
    check(not held & set(dropped), f"the source package holds {sorted(held & set(dropped))}")
    check(set(kept) <= held, f"the source package lacks {sorted(set(kept) - held)}")


def check_copyright_files(source, tracked, copyright_text):
    """The files of the font fall under its licence in debian/copyright (its last Files
    paragraph that names them): the table the generator writes, and those that carry
    the font's copyright notice (the first line of the OFL-1.1 licence paragraph)."""
    notice = licence_paragraph(copyright_text, "OFL-1.1").split("\n")[0].rstrip(",").encode()
    stanzas = []
    for paragraph in copyright_text.split("\n\n"):
        found = re.match(r"Files:((?:.*\n?)(?: .*\n?)*)", paragraph)
        licence = re.search(r"^License: (\S+)", paragraph, re.M)
        if found and licence:
            patterns = found.group(1).split()
            stanzas.append(([re.compile(re.escape(p).replace(r"\*", ".*").replace(r"\?", ".")
                                        + "$") for p in patterns], licence.group(1)))
    for path in sorted(tracked):
        if path == "debian/copyright" or not os.path.isfile(os.path.join(source, path)):
            continue
        with open(os.path.join(source, path), "rb") as f:
            text = f.read()
        if notice not in text and not text.startswith(b"// Generated by tools/make_font.py"):
            continue
        licences = [licence for patterns, licence in stanzas
                    if any(p.match(path) for p in patterns)]
        check(licences and licences[-1] == "OFL-1.1",
              f"debian/copyright puts {path}, of the font, under {licences[-1:]}, not OFL-1.1")


# --- the packages as archives --------------------------------------------------------

def fields(deb):
    output, values, key = checked(["dpkg-deb", "--field", deb]), {}, None
    for line in output.splitlines():
        if line.startswith(" ") and key:
            values[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    return values


def relations(value):
    return [item.strip() for item in value.split(",") if item.strip()]


def check_control(debs, version):
    program, window = fields(debs["quorvane"]), fields(debs["quorvane-window"])
    for name, values in (("quorvane", program), ("quorvane-window", window)):
        check(values.get("Version") == version, f"{name}: Version {values.get('Version')!r}")
        check(values.get("Section") == "games", f"{name}: Section {values.get('Section')!r}")
        check(values.get("Description", "").count("\n") >= 3, f"{name}: no long description")
        scripts = checked(["dpkg-deb", "--info", debs[name]])
        for script in ("preinst", "postinst", "prerm", "postrm", "triggers"):
            check(not re.search(rf"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s*{script}\b", scripts, re.M),
                  f"{name} has a {script}")
    synopses = [values["Description"].split("\n")[0] for values in (program, window)]
    check(not synopses[1].startswith(synopses[0]) and not synopses[0].startswith(synopses[1]),
          f"one synopsis is the other with words added: {synopses}")
    depends = relations(program.get("Depends", ""))
    check(any(d.startswith("libc6 (>= ") for d in depends),
          f"quorvane's Depends names no versioned libc6, so it was not computed: {depends}")
    check(not any(d.startswith(("libsdl2", "libpng")) for d in depends),
          f"quorvane depends on a library of the window: {depends}")
    check(relations(program.get("Recommends", "")) == ["quorvane-window"],
          f"quorvane recommends {program.get('Recommends')!r}")
    depends = relations(window.get("Depends", ""))
    check(f"quorvane (= {version})" in depends, f"quorvane-window's Depends: {depends}")
    for library in ("libsdl2-2.0-0 (>= ", "libpng16-16 (>= "):
        check(any(d.startswith(library) for d in depends),
              f"quorvane-window's Depends lacks {library.split()[0]}: {depends}")
    return depends


def check_no_window_libraries_pulled(debs):
    """Neither the dependencies of quorvane nor theirs lead to SDL2, whatever this
    machine has installed; and apt installs it without recommends and without SDL2."""
    names = [d.split()[0].split(":")[0] for d in relations(fields(debs["quorvane"])["Depends"])]
    closure = checked(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                       "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances",
                       "--no-pre-depends"] + names)
    pulled = sorted({line.strip() for line in closure.splitlines()
                     if re.match(r"^\s*(libsdl2|libpng)", line)})
    check(not pulled, f"quorvane's dependencies pull in {pulled}")
    simulated = checked(["apt-get", "-s", "--no-install-recommends", "install",
                         debs["quorvane"]])
    check(re.search(r"^Inst quorvane ", simulated, re.M) is not None,
          f"apt-get -s does not install quorvane:\n{simulated}")
    check(not re.search(r"^Inst libsdl2", simulated, re.M),
          f"apt-get -s --no-install-recommends brings SDL2:\n{simulated}")


def build_id(elf):
    found = re.search(r"Build ID: ([0-9a-f]+)", checked(["readelf", "-n", elf]))
    check(found is not None, f"{elf} has no build id")
    return found.group(1)


def check_debug_symbols(debs, root):
    for package, binary in (("quorvane-dbgsym", PROGRAM), ("quorvane-window-dbgsym", MODULE)):
        wanted = build_id(os.path.join(root, binary))
        check(fields(debs[package]).get("Build-Ids") == wanted,
              f"{package}: Build-Ids {fields(debs[package]).get('Build-Ids')!r}, not {wanted}")
        debug = f"./usr/lib/debug/.build-id/{wanted[:2]}/{wanted[2:]}.debug"
        check(debug in checked(["dpkg-deb", "--contents", debs[package]]),
              f"{package} lacks {debug}")


def check_lintian(changes):
    result = run(["lintian", "--pedantic", "--info", "--no-cfg", changes], timeout=300)
    lines = (result.stdout + result.stderr).splitlines()
    for line in lines:
        if re.match(r"^[EWIPXO]: ", line):
            print(f"lintian: {line}")
    # What bookworm's lintian says of a package that builds on later suites too: it
    # knows Standards-Version 4.6.2 at most, and not the tag of the AppStream validation
    # overridden for the missing homepage (debian/README.source).
    faults = [line for line in lines if re.match(r"^[EW]: ", line)
              and not re.match(r"^(W: quorvane source: newer-standards-version |"
                               r"E: quorvane-window: alien-tag "
                               r"appstream-metadata-validation-failed )", line)]
    check(not faults, "lintian reports errors or warnings:\n" + "\n".join(faults))
    # Status 2 says it reported an error, judged above by its lines; 1 that it could not
    # process a package.
    check(result.returncode in (0, 2) and not any("internal error" in l for l in lines),
          f"lintian did not run: status {result.returncode}\n{result.stderr}")


# --- the unpacked files --------------------------------------------------------------

def gunzip_9n(path):
    with open(path, "rb") as f:
        header = f.read(10)
    check(header[:3] == b"\x1f\x8b\x08" and header[3] & 0x08 == 0 and header[4:8] == b"\0" * 4,
          f"{path}: not gzip, or a name or a time stamp in its header")
    with gzip.open(path, "rb") as f:
        return f.read()


def changelog_entry(path):
    version = checked(["dpkg-parsechangelog", "-l", path, "-S", "Version"]).strip()
    seconds = int(checked(["dpkg-parsechangelog", "-l", path, "-S", "Timestamp"]).strip())
    return version, time.strftime("%Y-%m-%d", time.gmtime(seconds))


def licence_paragraph(copyright_text, name):
    """The text of a stand-alone License paragraph, undone from its Debian form."""
    found = re.search(rf"^License: {re.escape(name)}\n((?: .*\n?)+)", copyright_text, re.M)
    check(found is not None, f"debian/copyright has no License: {name} paragraph")
    lines = [line[1:] for line in found.group(1).splitlines()]
    return "\n".join("" if line == "." else line for line in lines)


def words_of(text):
    return " ".join(text.split())


def check_documents(root, scratch, args):
    usr = os.path.join(root, "usr")
    doc = os.path.join(usr, "share/doc/quorvane")
    debian_changelog = os.path.join(args.source_dir, "debian/changelog")
    version, date = changelog_entry(debian_changelog)
    check(version == args.version,
          f"debian/changelog's newest entry is {version}, the project's version {args.version}")
    installed = os.path.join(scratch, "changelog")
    with open(installed, "wb") as f:
        f.write(gunzip_9n(os.path.join(doc, "changelog.gz")))
    check(changelog_entry(installed) == (version, date), "the installed changelog is another")

    page = gunzip_9n(os.path.join(usr, "share/man/man6/quorvane.6.gz"))
    page_path = os.path.join(scratch, "quorvane.6")
    with open(page_path, "wb") as f:
        f.write(page)
    check(f'.TH QUORVANE 6 {date} "Quorvane {args.version}"'.encode() in page,
          f"the manual page's date and version are not {date} and {args.version}")
    groff = run(["groff", "-man", "-ww", "-z", page_path])
    check(groff.returncode == 0 and groff.stdout + groff.stderr == "",
          f"groff -man -ww -z: status {groff.returncode}\n{groff.stdout}{groff.stderr}")
    shown = checked(["man", "-P", "cat", "-l", page_path],
                    env=dict(PLAIN_ENV, MANWIDTH="80", LC_ALL="C.UTF-8"))
    for heading in ("SYNOPSIS", "KEYS", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"):
        check(heading in shown, f"the manual page shows no {heading}")

    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not in Debian's machine-readable format")
    # The licences quoted are those of the files that carry them, word for word.
    for name, path, start in (("Expat", "LICENSE", "Permission is hereby granted"),
                              ("OFL-1.1", "src/machine/FONT-LICENSE.txt", "Copyright (c) 2010")):
        with open(os.path.join(args.source_dir, path), encoding="utf-8") as f:
            original = f.read()
        original = original[original.index(start):]
        check(words_of(licence_paragraph(copyright_text, name)) == words_of(original),
              f"debian/copyright's {name} text differs from {path}")

    with open(os.path.join(doc, "README"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(args.source_dir, "data/README"), encoding="utf-8") as f:
        check(readme == f.read(), "share/doc/quorvane/README is not the user's README")
    check(os.path.realpath(os.path.join(usr, "share/doc/quorvane-window")) == os.path.realpath(doc),
          "quorvane-window's documents are not those of quorvane")
    return date


# What appstreamcli validate --pedantic may say of the metainfo: the project has no
# homepage yet, and bookworm's appstreamcli predates the developer element
# (debian/README.source).
METAINFO_ALLOWED = {"url-homepage-missing", "unknown-tag developer"}


def check_metainfo(metainfo):
    result = run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo])
    said = {m.group(1).strip() for m in re.finditer(r"^[EWIP]: [^:]+:[^:]*: (.*)$",
                                                   result.stdout + result.stderr, re.M)}
    check(said <= METAINFO_ALLOWED and (result.returncode == 0 or said),
          f"appstreamcli validate --pedantic: {sorted(said - METAINFO_ALLOWED)}\n"
          f"{result.stdout}{result.stderr}")


def check_desktop_files(root, date, args):
    share = os.path.join(root, "usr/share")
    entry = os.path.join(share, "applications/quorvane.desktop")
    validate = run(["desktop-file-validate", entry])
    check(validate.returncode == 0 and validate.stdout.strip() == "",
          f"desktop-file-validate: {validate.stdout}{validate.stderr}")
    for size in ICON_SIZES:
        icon = os.path.join(share, f"icons/hicolor/{size}x{size}/apps/quorvane.png")
        check(os.path.exists(icon), f"no {size}x{size} icon")
        width, height, rows = read_png_rgb(icon, colour_types=(RGB,))
        check((width, height) == (size, size), f"the {size}x{size} icon is {width} x {height}")
        check(len(set(rows)) > 2, f"the {size}x{size} icon shows no tour")
    metainfo = os.path.join(share, "metainfo/org.example.quorvane.quorvane.metainfo.xml")
    check_metainfo(metainfo)
    with open(metainfo, encoding="utf-8") as f:
        text = f.read()
    check(f'<release version="{args.version}" date="{date}"/>' in text,
          f"the metainfo's release is not {args.version} of {date}")
    for wanted in ("<launchable type=\"desktop-id\">quorvane.desktop</launchable>",
                   "<content_rating type=\"oars-1.1\"/>", "<category>Game</category>"):
        check(wanted in text, f"the metainfo lacks {wanted}")


# --- the sources the packages carry ---------------------------------------------------

FONT_FILES = ("FullGreek-Terminus14.psf.gz", "Uni3-Terminus14.psf.gz")


def check_font_table(source, scratch):
    """The committed glyph table is what the generator makes of Debian's Terminus files
    today; without them (console-setup-linux not installed) there is nothing to hold it
    to."""
    fonts = "/usr/share/consolefonts"
    if not all(os.path.exists(os.path.join(fonts, name)) for name in FONT_FILES):
        print(f"package: no Terminus 14 files in {fonts} (console-setup-linux): "
              "the font table is not compared")
        return
    made = os.path.join(scratch, "font_8x14.cpp")
    checked(["python3", os.path.join(source, "tools/make_font.py"), "--fonts", fonts,
             "--out", made])
    with open(made, "rb") as a, open(os.path.join(source, "src/machine/font_8x14.cpp"),
                                     "rb") as b:
        check(a.read() == b.read(), "tools/make_font.py no longer gives the committed "
              "src/machine/font_8x14.cpp from this machine's console-setup-linux")


# --- the installed packages ----------------------------------------------------------

# One installing run at a time on a machine, whichever checkout it comes from.
INSTALL_LOCK = "/run/lock/quorvane-package-test.lock"


def installed(package):
    result = run(["dpkg-query", "-W", "-f=${Status}", package])
    return result.returncode == 0 and "installed" in result.stdout.split()


def purge_packages():
    env = dict(PLAIN_ENV, DEBIAN_FRONTEND="noninteractive")
    result = run(["apt-get", "purge", "-y", "-q", "quorvane", "quorvane-window"], env=env,
                 timeout=300)
    left = [p for p in ("quorvane", "quorvane-window", "autopkgtest-satdep") if installed(p)]
    check(result.returncode == 0 and not left and not os.path.exists("/" + PROGRAM),
          f"purging the packages: status {result.returncode}, still installed {left}\n"
          f"{result.stderr[-2000:]}")


def run_autopkgtest(changes, scratch):
    """debian/tests against the built packages, installed into this machine (autopkgtest's
    null testbed), and purged after: all three pass, and at least one of them is not
    superficial."""
    if os.geteuid() != 0:
        print("package: autopkgtest skipped: installing the packages needs root")
        return
    os.makedirs(os.path.dirname(INSTALL_LOCK), exist_ok=True)
    with open(INSTALL_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if installed("quorvane") or installed("quorvane-window"):
            print("package: autopkgtest skipped: quorvane is installed on this machine, "
                  "and its tests would replace it")
            return
        output = os.path.join(scratch, "autopkgtest")
        try:
            result = run(["autopkgtest", "--output-dir", output, changes, "--", "null"],
                         timeout=600)
        finally:
            purge_packages()
    log = result.stdout + result.stderr
    check(result.returncode == 0, f"autopkgtest: status {result.returncode}\n{log[-6000:]}")
    with open(os.path.join(output, "summary"), encoding="utf-8") as f:
        summary = dict(line.split(None, 1) for line in f.read().splitlines() if line.strip())
    print("package: autopkgtest: " + ", ".join(f"{t} {r.strip()}" for t, r in summary.items()))
    check(sorted(summary) == ["cli", "smoke", "window"], f"autopkgtest ran {sorted(summary)}")
    check(all(r.startswith("PASS") for r in summary.values()),
          f"autopkgtest: {summary}\n{log[-6000:]}")
    check(any(r.strip() == "PASS" for r in summary.values()),
          "autopkgtest: every test that passed is superficial")


# --- the unpacked program ------------------------------------------------------------

def usage_screen(program):
    result = run([program], stdin=subprocess.DEVNULL, text=False, timeout=30)
    return result.returncode, result.stdout


def whole_run(program, env, folder):
    """A run of 9 sites off-screen at full speed, a key at the start prompt after a
    second (the distances long built), ended at its closing prompt by the end of its
    input."""
    env = dict(env, QUORVANE_PACE="max")
    result = run(["bash", "-c", f"(sleep 1; printf ' ') | '{program}' N:9"], env=env,
                 cwd=folder, text=False, timeout=120)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def check_runs(full_root, bare_root, scratch, args):
    program = os.path.join(full_root, PROGRAM)
    installed, built = usage_screen(program), usage_screen(args.program)
    check(installed == built and installed[0] == 0,
          f"the unpacked usage screen (status {installed[0]}) is not the build's")
    check(f"Version {args.version}".encode() in installed[1],
          "the usage screen does not show the project's version")

    recorded = os.path.join(scratch, "run.gif")
    with ThreadPoolExecutor(max_workers=2) as pool:
        offscreen = pool.submit(whole_run, program, dict(PLAIN_ENV, QUORVANE_RECORD=recorded),
                                scratch)
        # No window package, and a display named: nothing is connected to it.
        bare = pool.submit(whole_run, os.path.join(bare_root, PROGRAM),
                           dict(PLAIN_ENV, DISPLAY=":0"), scratch)
        status, output, errors = offscreen.result()
        check(status == 0 and output in (b"", b"\n") and errors == "",
              f"the off-screen run: status {status}, output {output[:80]!r}, errors {errors!r}")
        with open(recorded, "rb") as f:
            check(f.read(6) == b"GIF89a", "the off-screen run recorded no GIF")
        status, output, errors = bare.result()
        lines = errors.splitlines()
        check(status == 0 and output in (b"", b"\n"),
              f"without quorvane-window the run ended with status {status}: {output[:80]!r}")
        check(len(lines) == 1 and "package quorvane-window" in lines[0],
              f"without quorvane-window standard error is not one line naming it: {errors!r}")


def window_icon(window_id, env):
    """_NET_WM_ICON of the window: width, height and its ARGB pixels."""
    shown = run(["xprop", "-id", window_id, "-notype", "-f", "_NET_WM_ICON", "32c",
                 "_NET_WM_ICON"], env=env, timeout=10).stdout
    values = [int(v) for v in re.findall(r"\d+", shown.partition("=")[2])]
    check(len(values) >= 2, f"the window has no icon: {shown!r}")
    return values[0], values[1], values[2:]


def check_window(root, scratch):
    """The unpacked program opens its window with the packaged module, and the
    window's icon is the 64 x 64 icon of the desktop."""
    program = os.path.join(root, PROGRAM)
    with open(os.path.join(scratch, "x.log"), "wb") as log:
        server, display = start_xvfb(log, (1280, 1024))
        env = dict(PLAIN_ENV, DISPLAY=display, QUORVANE_PACE="max")
        stderr_path = os.path.join(scratch, "window.stderr")
        quorvane = None
        try:
            with open(stderr_path, "wb") as err:
                quorvane = subprocess.Popen([program, "N:9"], cwd=scratch, env=env,
                                            stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err)

            def window():
                check(quorvane.poll() is None,
                      f"the unpacked program ended with status {quorvane.returncode} "
                      "before its window appeared")
                found = run(["xdotool", "search", "--onlyvisible", "--name",
                             window_titles.ANY],
                            env=env, timeout=10).stdout.split()
                return found[0] if found else None

            window_id = wait_until("the unpacked program's window", window, 20)
            with open(f"/proc/{quorvane.pid}/maps", encoding="utf-8") as f:
                mapped = {line.split()[-1] for line in f if "/" in line}
            module = os.path.join(root, MODULE)
            check(module in mapped, f"{module} is not the module loaded: "
                  f"{sorted(m for m in mapped if 'quorvane' in m)}")
            width, height, pixels = window_icon(window_id, env)
            size, _, rows = read_png_rgb(os.path.join(
                root, "usr/share/icons/hicolor/64x64/apps/quorvane.png"), colour_types=(RGB,))
            wanted = [0xFF000000 | (row[i] << 16) | (row[i + 1] << 8) | row[i + 2]
                      for row in rows for i in range(0, 3 * size, 3)]
            check((width, height) == (64, 64) and pixels == wanted,
                  f"the window's icon ({width} x {height}) is not the 64 x 64 icon")
            # Escape skips the search, and any key then ends the run at its closing
            # prompt. A key that comes before the window has its focus is lost, so
            # Escape is pressed until the program ends.
            status, deadline = None, time.monotonic() + 20
            while status is None:
                check(time.monotonic() < deadline,
                      "the unpacked program did not end after Escape at both prompts")
                run(["xdotool", "windowfocus", "--sync", window_id], env=env, timeout=10)
                run(["xdotool", "key", "Escape"], env=env, timeout=10)
                try:
                    status = quorvane.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    pass
            check(status == 0, f"the unpacked program's window run ended with status {status}")
        finally:
            if quorvane is not None and quorvane.poll() is None:
                quorvane.kill()
                quorvane.wait()
            stop_xvfb(server)
    with open(stderr_path, "rb") as f:
        errors = f.read()
    check(errors == b"", f"the unpacked program wrote to standard error: {errors!r}")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source-dir", "--version", "--program"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="quorvane-package-")
    try:
        # Folders of different names and depths: nothing of the path may reach a file.
        checked_source = os.path.join(scratch, "one", "quorvane")
        nocheck_source = os.path.join(scratch, "two", "deeper", "quorvane-" + args.version)
        copy_sources(args.source_dir, checked_source)
        copy_sources(args.source_dir, nocheck_source)
        tracked = files_under(checked_source)
        with open(os.path.join(checked_source, "debian/copyright"), encoding="utf-8") as f:
            check_copyright_files(checked_source, tracked, f.read())
        check_tar_ignore(checked_source, scratch, args.version)
        check_font_table(checked_source, scratch)
        with ThreadPoolExecutor(max_workers=2) as pool:
            checked_build = pool.submit(build, checked_source, False)
            nocheck_build = pool.submit(build, nocheck_source, True)
            checked_log = checked_build.result()
            nocheck_build.result()
        check_tests_of_builds(checked_log, nocheck_source)
        check_source_package(os.path.dirname(checked_source), tracked, args.version)
        debs = debs_of(os.path.dirname(checked_source), args.version)
        check_reproducible(debs, debs_of(os.path.dirname(nocheck_source), args.version))
        check_control(debs, args.version)

        full_root, bare_root = os.path.join(scratch, "full"), os.path.join(scratch, "bare")
        for deb in (debs["quorvane"], debs["quorvane-window"]):
            checked(["dpkg", "-x", deb, full_root])
        checked(["dpkg", "-x", debs["quorvane"], bare_root])
        check(not os.path.exists(os.path.join(bare_root, MODULE)), "quorvane holds the module")
        checked(["hardening-check", "--nocfprotection", os.path.join(full_root, PROGRAM),
                 os.path.join(full_root, MODULE)])
        check_debug_symbols(debs, full_root)
        changes = os.path.join(os.path.dirname(checked_source),
                               f"quorvane_{args.version}_amd64.changes")
        with ThreadPoolExecutor(max_workers=2) as pool:
            # lintian takes seconds and autopkgtest a minute; the runs and the window
            # meanwhile. What apt would install is asked before the packages are.
            lintian = pool.submit(check_lintian, changes)
            check_no_window_libraries_pulled(debs)
            autopkgtest = pool.submit(run_autopkgtest, changes, scratch)
            date = check_documents(full_root, scratch, args)
            check_desktop_files(full_root, date, args)
            check_runs(full_root, bare_root, scratch, args)
            check_window(full_root, scratch)
            lintian.result()
            autopkgtest.result()
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("package: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
