#!/usr/bin/env python3
"""The Debian package, as a user gets it: built with CPack from the build tree,
unpacked with dpkg -x into a scratch root, and checked as installed.

- the package is quorvane_<version>_amd64.deb, section games, with a description and
  a Depends field computed by dpkg-shlibdeps (versioned, naming the SDL2 library);
- the unpacked program shows the same usage screen (bytes and status) as the build's;
- the manual page, the documents, the desktop entry and the icons are where they
  belong; the manual page and the changelog are compressed as Debian wants (gzip -9n);
  groff finds no fault in the page and man renders it; desktop-file-validate accepts
  the entry; the changelog's newest entry is this version;
- every shared object or module that the program links or opens (the build passes
  their names) is in the package under lib/quorvane/, and when the package holds one, the unpacked program opens its window
  from the unpacked tree under its own Xvfb;
- lintian reports no error (its warnings are printed, not failed).

usage: package_test.py --build-dir DIR --cpack CPACK --program QUORVANE --version V
                       --source-dir DIR --modules=NAME[,NAME...]
"""
import argparse
import gzip
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import window_titles  # noqa: E402

# A run of the program never reaches a desktop, a recording or a pace the user set: it
# runs at full speed.
PLAIN_ENV = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_PACE", "QUORVANE_RECORD")}
PLAIN_ENV["QUORVANE_PACE"] = "max"


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def run(command, **options):
    options.setdefault("capture_output", True)
    options.setdefault("timeout", 240)
    return subprocess.run(command, **options)


def build_package(args, scratch):
    out = os.path.join(scratch, "out")
    result = run([args.cpack, "-G", "DEB", "--config",
                  os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", out], text=True)
    check(result.returncode == 0, f"cpack failed:\n{result.stdout}\n{result.stderr}")
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    name = f"quorvane_{args.version}_amd64.deb"
    check(debs == [name], f"cpack made {debs}, not [{name!r}]")
    return os.path.join(out, name)


def control_fields(deb):
    result = run(["dpkg-deb", "--field", deb], text=True)
    check(result.returncode == 0, f"dpkg-deb --field: {result.stderr}")
    fields, key = {}, None
    for line in result.stdout.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def check_control(fields, version):
    check(fields.get("Package") == "quorvane", f"Package: {fields.get('Package')!r}")
    check(fields.get("Version") == version, f"Version: {fields.get('Version')!r}, not {version}")
    check(fields.get("Architecture") == "amd64", f"Architecture: {fields.get('Architecture')!r}")
    check(fields.get("Section") == "games", f"Section: {fields.get('Section')!r}")
    description = fields.get("Description", "")
    check(description.split("\n")[0].strip() != "" and description.count("\n") >= 3,
          f"Description has no summary or no long description: {description!r}")
    depends = [d.strip() for d in fields.get("Depends", "").split(",")]
    # Computed by dpkg-shlibdeps: every library with the least version that has the
    # symbols used, among them the C library and SDL2's.
    check(any(d.startswith("libc6 (>= ") for d in depends),
          f"Depends names no versioned libc6, so it was not computed: {depends}")
    check(any(d.startswith("libsdl2-2.0-0") for d in depends),
          f"Depends does not name the SDL2 library: {depends}")


def check_gzip_9n(path):
    """The header of a file compressed with gzip -9n: no file name, no time stamp,
    best compression."""
    with open(path, "rb") as f:
        header = f.read(10)
    check(header[:3] == b"\x1f\x8b\x08", f"{path}: not gzip")
    flags, mtime, extra = header[3], struct.unpack("<I", header[4:8])[0], header[8]
    check(flags & 0x08 == 0 and mtime == 0, f"{path}: name or time stamp in the gzip header")
    check(extra == 2, f"{path}: not compressed with the best compression")
    with gzip.open(path, "rb") as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def usage_screen(program):
    result = run([program], stdin=subprocess.DEVNULL, env=PLAIN_ENV, timeout=30)
    return result.returncode, result.stdout


def check_files(root, args, scratch):
    usr = os.path.join(root, "usr")
    program = os.path.join(usr, "games", "quorvane")
    check(os.access(program, os.X_OK), "usr/games/quorvane is not there, or not executable")
    installed, built = usage_screen(program), usage_screen(args.program)
    check(installed[0] == 0 and installed[1] == built[1],
          f"the installed usage screen (status {installed[0]}) differs from the build's:\n"
          f"{installed[1]!r}\n{built[1]!r}")
    check(f"Version {args.version}".encode() in installed[1],
          "the usage screen does not show the package's version")

    page = check_gzip_9n(os.path.join(usr, "share/man/man6/quorvane.6.gz"))
    page_path = os.path.join(scratch, "quorvane.6")
    with open(page_path, "wb") as f:
        f.write(page)
    check(f'"Quorvane {args.version}"'.encode() in page, "the manual page has another version")
    groff = run(["groff", "-man", "-ww", "-z", page_path], text=True)
    check(groff.returncode == 0 and groff.stdout == "" and groff.stderr == "",
          f"groff -man -ww -z: status {groff.returncode}\n{groff.stdout}{groff.stderr}")
    shown = run(["man", "-P", "cat", "-l", page_path], text=True,
                env=dict(PLAIN_ENV, MANWIDTH="80", LC_ALL="C.UTF-8"))
    check(shown.returncode == 0, f"man -l: status {shown.returncode}: {shown.stderr}")
    for heading in ("SYNOPSIS", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS"):
        check(heading in shown.stdout, f"man -l shows no {heading}")

    doc = os.path.join(usr, "share/doc/quorvane")
    with open(os.path.join(args.source_dir, "README.md"), "rb") as a, \
            open(os.path.join(doc, "README.md"), "rb") as b:
        check(a.read() == b.read(), "share/doc/quorvane/README.md is not the README")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not in Debian's machine-readable format")
    for part in ("License: Expat\n Permission is hereby granted",
                 "Files: src/platform/font_8x14.cpp", "License: OFL-1.1\n Copyright (c) 2010",
                 "SIL OPEN FONT LICENSE Version 1.1"):
        check(part in copyright_text, f"the copyright file lacks {part!r}")
    changelog = check_gzip_9n(os.path.join(doc, "changelog.Debian.gz"))
    changelog_path = os.path.join(scratch, "changelog")
    with open(changelog_path, "wb") as f:
        f.write(changelog)
    newest = run(["dpkg-parsechangelog", "-l", changelog_path, "-S", "Version"], text=True)
    check(newest.stdout.strip() == args.version,
          f"the changelog's newest entry is {newest.stdout.strip()!r}, not {args.version}: "
          "add an entry for this version to data/changelog.Debian")

    entry = os.path.join(usr, "share/applications/quorvane.desktop")
    validate = run(["desktop-file-validate", entry], text=True)
    check(validate.returncode == 0 and validate.stdout.strip() == "",
          f"desktop-file-validate: status {validate.returncode}\n{validate.stdout}"
          f"{validate.stderr}")
    with open(entry, encoding="utf-8") as f:
        lines = set(f.read().splitlines())
    for line in ("Exec=quorvane N:81 L:R", "Terminal=false", "Icon=quorvane"):
        check(line in lines, f"the desktop entry lacks {line!r}")
    for size in (48, 256):
        icon = os.path.join(usr, f"share/icons/hicolor/{size}x{size}/apps/quorvane.png")
        check(os.path.exists(icon), f"no {size}x{size} icon")
        check(png_size(icon) == (size, size), f"the {size}x{size} icon is {png_size(icon)}")
    return program


# --- the window, when the package holds its module ---------------------------------

def start_xvfb(log):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
         "tcp", "-noreset"], pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log,
        stderr=log)
    os.close(write_end)
    number, deadline = b"", time.monotonic() + 15
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            server.wait()
            raise TestFailure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def wait_until(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        check(time.monotonic() < deadline, f"timed out waiting for {what}")
        time.sleep(0.05)


def check_window(program, modules, scratch):
    """The unpacked program opens its window with the module of the unpacked tree."""
    with open(os.path.join(scratch, "x.log"), "wb") as log:
        server, display = start_xvfb(log)
        env = dict(PLAIN_ENV, DISPLAY=display)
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
                             window_titles.pattern(window_titles.FULL_SPEED)],
                            env=env, text=True, timeout=10).stdout.split()
                return found[0] if found else None

            window_id = wait_until("the unpacked program's window", window, 20)
            with open(f"/proc/{quorvane.pid}/maps", encoding="utf-8") as f:
                mapped = {line.split()[-1] for line in f if "/" in line}
            for module in modules:
                check(module in mapped, f"{module} of the unpacked tree is not the one loaded: "
                      f"{sorted(m for m in mapped if 'quorvane' in m)}")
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
            server.terminate()
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    with open(stderr_path, "rb") as f:
        errors = f.read()
    check(errors == b"", f"the unpacked program wrote to standard error: {errors!r}")


def check_lintian(deb):
    result = run(["lintian", "--no-cfg", deb], text=True)
    lines = (result.stdout + result.stderr).splitlines()
    errors = [line for line in lines if line.startswith("E: ")]
    for line in lines:
        print(f"lintian: {line}")
    check(not errors, "lintian reports errors:\n" + "\n".join(errors))
    check(result.returncode in (0, 1) and not any(l.startswith("internal error") for l in lines),
          f"lintian did not run: status {result.returncode}")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--build-dir", "--cpack", "--program", "--version", "--source-dir"):
        parser.add_argument(option, required=True)
    parser.add_argument("--modules", default="")
    args = parser.parse_args()
    expected_modules = [m for m in args.modules.split(",") if m]
    scratch = tempfile.mkdtemp(prefix="quorvane-package-")
    try:
        deb = build_package(args, scratch)
        check_control(control_fields(deb), args.version)
        root = os.path.join(scratch, "root")
        result = run(["dpkg", "-x", deb, root], text=True)
        check(result.returncode == 0, f"dpkg -x: {result.stderr}")
        program = check_files(root, args, scratch)
        module_dir = os.path.join(root, "usr/lib/quorvane")
        packed = sorted(os.listdir(module_dir)) if os.path.isdir(module_dir) else []
        for module in expected_modules:
            check(module in packed, f"the build makes {module}, but the package has no "
                  f"usr/lib/quorvane/{module} (it holds {packed})")
        modules = [os.path.join(module_dir, m) for m in packed if m.endswith(".so")]
        if modules:
            check_window(program, modules, scratch)
        check_lintian(deb)
    except TestFailure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("package: all checks passed" + (" (window from the unpacked tree)" if modules else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
