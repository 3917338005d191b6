"""The parent a harness gives the program it runs, as a job-control shell is: with a
terminal it is the session leader and gives the terminal to the program's process
group; it reports what becomes of the program, a line each on its report pipe:
"pid N", "stopped SIGNAL", "continued", "exited STATUS" or "killed SIGNAL"."""

import fcntl
import os
import resource
import select
import signal
import termios


def shell(argv, env, cwd, slave, stdio, report, commands=None, keep=(), ignore_hangup=False):
    """Runs in a child the harness has forked, and never returns. stdio: the program's
    standard input, output and error (None: closed); slave: the terminal, or None;
    keep: descriptors the program inherits besides; cwd None: the harness's own.

    Given a commands pipe, the shell takes the terminal back when the program stops,
    as an interactive shell does, and on "fg" gives it to the program again and
    continues it. Without one it leaves the terminal to the program, which whoever
    stopped it continues with SIGCONT."""
    try:
        if ignore_hangup:  # as nohup starts a program; the shell lives on as well
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        if slave is not None:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        pid = os.fork()
        if pid == 0:
            os.setpgid(0, 0)
            if slave is not None:
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(slave, os.getpid())
            for number in (signal.SIGTTOU, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                           signal.SIGQUIT, signal.SIGTSTP, signal.SIGPIPE):
                if not (ignore_hangup and number == signal.SIGHUP):
                    signal.signal(number, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            for target, fd in enumerate(stdio):
                if fd is None:
                    os.close(target)
                else:
                    os.dup2(fd, target)
            for fd in range(3, 256):
                if fd not in keep:
                    try:
                        os.close(fd)
                    except OSError:
                        pass
            for fd in keep:
                os.set_inheritable(fd, True)
            if cwd is not None:
                os.chdir(cwd)
            try:
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        try:
            os.setpgid(pid, pid)
        except OSError:
            pass
        if slave is not None:
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.write(report, b"pid %d\n" % pid)
        while True:
            if commands is None:
                _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
            else:
                ready, _, _ = select.select([commands], [], [], 0.01)
                if ready and os.read(commands, 16).startswith(b"fg"):
                    if slave is not None:
                        os.tcsetpgrp(slave, pid)
                    os.killpg(pid, signal.SIGCONT)
                got, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED | os.WCONTINUED)
                if got == 0:
                    continue
            if os.WIFSTOPPED(status):
                if slave is not None and commands is not None:
                    os.tcsetpgrp(slave, os.getpgrp())  # the shell takes the terminal
                os.write(report, b"stopped %d\n" % os.WSTOPSIG(status))
            elif os.WIFCONTINUED(status):
                os.write(report, b"continued\n")
            elif os.WIFEXITED(status):
                os.write(report, b"exited %d\n" % os.WEXITSTATUS(status))
                break
            elif os.WIFSIGNALED(status):
                os.write(report, b"killed %d\n" % os.WTERMSIG(status))
                break
    finally:
        os._exit(0)


def end_job(pid, shell_pid):
    """Kills the program (pid None: it never reported one), stopped or not, and waits
    for its shell to end."""
    if pid is not None:
        try:
            os.kill(pid, signal.SIGKILL)
            os.kill(pid, signal.SIGCONT)
        except OSError:
            pass
    try:
        os.waitpid(shell_pid, 0)
    except ChildProcessError:
        pass
