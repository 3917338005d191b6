"""The window module damaged: cut short, empty, not ELF, another machine's."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reliability_runner import (  # noqa: E402
    check, MODULE, NOBODY_DISPLAY, plain_env, SPACES)



def module_cut(length):
    return lambda whole: whole[:length]


def other_machine(whole):
    damaged = bytearray(whole)
    damaged[18:20] = (183 if whole[18:20] != b"\xb7\x00" else 62).to_bytes(2, "little")
    return bytes(damaged)


# What is done to a whole module, and what the one line must say of it.
MODULE_DAMAGE = {
    "cut_short": (module_cut(4096), "cut short"),  # its headers whole, its segments not
    "cut_in_header": (module_cut(40), "cut short"),
    "empty": (module_cut(0), "empty"),
    "not_elf": (lambda whole: b"#!/bin/sh\n" + whole[10:], "not an ELF file"),
    "other_machine": (other_machine, "another kind of machine"),
}


def case_module(binary, name):
    damage, wording = MODULE_DAMAGE[name]
    work = tempfile.mkdtemp(prefix="quorvane-module-")
    try:
        os.makedirs(os.path.join(work, "bin"))
        os.makedirs(os.path.join(work, "lib", "quorvane"))
        program = shutil.copy(binary, os.path.join(work, "bin"))
        module = os.path.realpath(os.path.join(work, "lib", "quorvane", MODULE))
        with open(os.path.join(os.path.dirname(binary), MODULE), "rb") as f:
            whole = f.read()
        with open(module, "wb") as f:
            f.write(damage(whole))
        env = dict(plain_env(), DISPLAY=NOBODY_DISPLAY, QUORVANE_PACE="max")
        result = subprocess.run([program, "N:20"], input=SPACES, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env, cwd=work, timeout=60)
        check(result.returncode >= 0, "killed by signal %d" % -result.returncode)
        check(result.returncode == 0, "status %d" % result.returncode)
        lines = result.stderr.decode(errors="replace").splitlines()
        check(len(lines) == 1 and lines[0].startswith("quorvane: cannot open a window: %s: "
                                                      % module) and wording in lines[0],
              "standard error %r: one line naming %s and %r expected" % (lines, module, wording))
    finally:
        shutil.rmtree(work, ignore_errors=True)
