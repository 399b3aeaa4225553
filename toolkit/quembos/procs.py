"""Every process a sub-command starts, so that an interrupt can end them all.

Each child runs in a session of its own: a Ctrl-C at the terminal reaches only quembos, which
then ends its children itself, in order, and within its time. No descriptor but the three
standard streams reaches a child (close_fds), so no Wine service that outlives us can hold one
of our locks or pipes. A child's standard input is /dev/null unless asked otherwise: Wine's
services inherit it and would keep a pipe open for ever.
"""
import os
import signal
import subprocess
import time

from . import messages

_children = []


def start(command, *, env=None, cwd=None, stdin=subprocess.DEVNULL, stdout=None, stderr=None,
          pass_fds=()):
    """A child process, registered for end_all."""
    try:
        child = subprocess.Popen(command, env=env, cwd=cwd, stdin=stdin, stdout=stdout,
                                 stderr=stderr, close_fds=True, pass_fds=pass_fds,
                                 start_new_session=True)
    except FileNotFoundError:
        raise messages.CannotRun("cannot run %s: no such program" % command[0])
    _children.append(child)
    return child


def finish(child, timeout=None):
    """Waits for a child started with start(); on a timeout ends it (its whole session) and
    returns None. The child's status otherwise."""
    try:
        status = child.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        end(child)
        status = None
    if child in _children:
        _children.remove(child)
    return status


def run(command, *, env=None, cwd=None, input=None, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, timeout=None):
    """Runs a command to its end, as subprocess.run does, but registered for end_all. A
    timeout ends the child and gives returncode None."""
    child = start(command, env=env, cwd=cwd,
                  stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                  stdout=stdout, stderr=stderr)
    try:
        out, err = child.communicate(input=input, timeout=timeout)
        status = child.returncode
    except subprocess.TimeoutExpired:
        end(child)
        out, err = child.communicate()
        status = None
    except BaseException:
        # An interrupt while it runs: it ends here, not after us. Taken off the list only
        # once it is gone, so that end_all would still find it.
        end(child)
        raise
    finally:
        if child in _children and child.poll() is not None:
            _children.remove(child)
    return subprocess.CompletedProcess(command, status, out, err)


def end(child, grace=1.0):
    """Ends a child and everything in its session: SIGTERM, then SIGKILL after the grace."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(child.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if child.poll() is not None:
                break
            time.sleep(0.02)
        if child.poll() is not None:
            # The leader is gone; its session's others go with the SIGKILL below anyway.
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            return
    child.wait()


def end_all():
    """Ends every child still running, newest first."""
    while _children:
        child = _children.pop()
        if child.poll() is None:
            end(child)
        else:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def running():
    return [c for c in _children if c.poll() is None]
