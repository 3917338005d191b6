#!/usr/bin/env python3
"""The window module: loaded only when a display is named, found only from the
program's own file, and a run that cannot have it goes on without a window.

- the program and its core name neither SDL2 nor libpng; the module names both;
- a run with no display named loads neither library;
- under a live Xvfb the program beside its module opens a window, and so does a copy
  laid out as installed (bin/quorvane with lib/quorvane/quorvane-window.so): closed,
  the window ends the run with status 0 and nothing on standard error;
- a copy of the program in a scratch directory, with a display named, and beside it no
  module, a file that is not one, a module whose library is missing, a library with no
  entry point, or a module from another build: each run ends as a run without a window
  does (status 0), with one line on standard error naming the cause (and paths as the
  user would write them, without ".."). A module in the
  current directory or on LD_LIBRARY_PATH is never taken.

usage: module_test.py <quorvane> <quorvane-window.so> <needs-gone module> <gone library>
       <other-build module>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import window_titles  # noqa: E402
from harness import TestFailure, check  # noqa: E402
from xdisplay import X11, start_xvfb, stop_xvfb, wait_until, xdotool  # noqa: E402

MODULE = "quorvane-window.so"
# Enough spaces that no prompt of a 30-site run waits; at the end of input the closing
# prompt sees Escape.
KEYS = b" " * 200


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def run(program, env, cwd):
    return subprocess.run([program, "N:30", "L:R"], input=KEYS, env=env, cwd=cwd,
                          capture_output=True, timeout=60)


def expect_window(program, env, cwd, what):
    """The window appears; closed, as a window manager closes it, the run ends with
    status 0 and nothing on standard error."""
    # In the sanitizer build: the desktop's libraries that SDL opens (D-Bus, X11's)
    # keep allocations to the end of the process, which the leak checker would report;
    # the module's own code allocates nothing. Every other check stays on.
    options = env.get("ASAN_OPTIONS", "")
    env = dict(env, ASAN_OPTIONS=f"{options}:detect_leaks=0" if options else "detect_leaks=0")
    err_path = os.path.join(cwd, "stderr")
    with open(err_path, "wb") as err:
        process = subprocess.Popen([program, "N:30", "L:R"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err, env=env, cwd=cwd)
    try:
        def find():
            check(process.poll() is None, f"{what}: ended with status {process.returncode} "
                  "before a window appeared")
            found = xdotool(env, "search", "--onlyvisible", "--name",
                            window_titles.ANY,
                            check_status=False).stdout.split()
            return int(found[0]) if found else None

        window = wait_until(f"{what}: the window", find, 15)
        x11 = X11(env["DISPLAY"])
        try:
            x11.send_delete_window(window)
        finally:
            x11.close()
        status = process.wait(timeout=15)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    check(status == 0, f"{what}: status {status} after the window was closed")
    with open(err_path, "rb") as f:
        errors = f.read()
    check(errors == b"", f"{what}: standard error {errors!r}")


def expect_no_window(program, env, cwd, cause, what):
    result = run(program, env, cwd)
    check(result.returncode == 0, f"{what}: status {result.returncode}")
    lines = result.stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("quorvane: cannot open a window: ")
          and cause in lines[0], f"{what}: standard error {lines}, expected one line with {cause!r}")
    # Paths as the user would write them: the folder above, never "bin/..".
    check("/.." not in lines[0], f"{what}: a path with '..': {lines[0]}")


def links(quorvane, module):
    for library in needed(quorvane):
        check("SDL2" not in library and "png" not in library,
              f"the program itself needs {library}")
    module_needs = needed(module)
    for wanted in ("libSDL2", "libpng"):
        check(any(library.startswith(wanted) for library in module_needs),
              f"the module does not name {wanted}: {module_needs}")


def no_display_loads_nothing(quorvane, work):
    env = dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", LD_DEBUG="files")
    result = run(quorvane, env, work)
    check(result.returncode == 0, f"run with no display: status {result.returncode}")
    loaded = result.stderr.decode(errors="replace")
    check("file=" in loaded, "LD_DEBUG=files reported nothing: cannot see what was loaded")
    for library in ("libSDL2", "libpng", MODULE):
        check(library not in loaded, f"a run with no display named loaded {library}")


def run_tests(quorvane, module, needs_gone, gone, other_build):
    for tool in ("Xvfb", "xdotool", "readelf"):
        check(shutil.which(tool), f"{tool} is missing (scripts/setup.sh --tests installs it)")
    links(quorvane, module)
    work = tempfile.mkdtemp(prefix="quorvane-module-")
    server = None
    try:
        no_display_loads_nothing(quorvane, work)
        with open(os.path.join(work, "x.log"), "wb") as log:
            server, display = start_xvfb(log)
        env = dict(os.environ, DISPLAY=display, QUORVANE_PACE="max")
        env.pop("WAYLAND_DISPLAY", None)

        expect_window(quorvane, env, work, "the program beside its module")
        installed = os.path.join(work, "installed")
        os.makedirs(os.path.join(installed, "bin"))
        os.makedirs(os.path.join(installed, "lib", "quorvane"))
        shutil.copy(quorvane, os.path.join(installed, "bin"))
        shutil.copy(module, os.path.join(installed, "lib", "quorvane", MODULE))
        expect_window(os.path.join(installed, "bin", "quorvane"), env, work,
                      "the installed layout")

        # What lies beside a copy of the program, and what the one line must name.
        cases = [
            ("nothing", None, f"{MODULE} is neither in {os.path.realpath(work)}/nothing nor in "
             f"{os.path.realpath(work)}/lib/quorvane"),
            ("not a module", b"not a shared object\n", MODULE),
            ("its library missing", needs_gone, "libquorvane_test_gone"),
            ("no entry point", gone, "no entry point quorvane_window_module"),
            ("another build", other_build, "from another build"),
        ]
        for name, content, cause in cases:
            scratch = os.path.join(work, name.replace(" ", "-"))
            os.makedirs(scratch)
            copy = shutil.copy(quorvane, scratch)
            if isinstance(content, bytes):
                with open(os.path.join(scratch, MODULE), "wb") as f:
                    f.write(content)
            elif content is not None:
                shutil.copy(content, os.path.join(scratch, MODULE))
            # A real module in the current directory and on the library path changes
            # nothing: the module is looked for only where the program is.
            elsewhere = os.path.join(scratch, "elsewhere")
            os.makedirs(elsewhere)
            shutil.copy(module, elsewhere)
            tempted = dict(env, LD_LIBRARY_PATH=elsewhere)
            expect_no_window(copy, tempted, elsewhere, cause, f"module: {name}")
    finally:
        if server is not None:
            stop_xvfb(server)
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip().split("usage: ", 1)[1], file=sys.stderr)
        return 2
    try:
        run_tests(*(os.path.abspath(arg) for arg in sys.argv[1:]))
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("module test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
