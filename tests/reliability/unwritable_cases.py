"""The window's own files (screenshot, recording) in a folder that cannot be
written."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    check, drive_to_end, KEY_FOR, reach, Run, window_titles)
from xdisplay import start_xvfb, stop_xvfb  # noqa: E402



def case_unwritable(fault_runner, what):
    log = tempfile.TemporaryFile()
    server, display = start_xvfb(log, (1280, 1024))
    env = {"DISPLAY": display, "QUORVANE_PACE": "max"}
    run = Run([fault_runner] + ["N:30"], "window", "prompt", env)
    try:
        reach(run, "prompt")
        os.rmdir(run.cwd)  # the current folder is gone: nothing can be made in it
        run.go_on()
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                window_titles.ANY],
                               capture_output=True, text=True, timeout=10,
                               env=dict(os.environ, DISPLAY=display))
        check(found.returncode == 0 and found.stdout.split(), "no window")
        window = found.stdout.split()[0]
        x_env = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=x_env, timeout=10,
                       check=True)
        subprocess.run(["xdotool", "key", "F12" if what == "screenshot" else "shift+F12"],
                       env=x_env, timeout=10, check=True)
        wanted = ("quorvane: screenshot not saved: No such file or directory"
                  if what == "screenshot" else
                  "quorvane: recording not started: No such file or directory")
        run.wait_for(lambda: b"\n" in run.errors, "a line on standard error")
        run.type(KEY_FOR["prompt"])
        ending = drive_to_end(run)
        check(ending == ("exited", 0), "ended %s" % (ending,))
        lines = bytes(run.errors).decode(errors="replace").splitlines()
        check(lines == [wanted], "standard error %r" % lines)
        run.check_given_back("at the end")
    finally:
        run.close()
        stop_xvfb(server)
        log.close()
